// The Czech string table of the configurator: every user-visible text, looked up by number.
// The strings themselves, with their names and numbers, are listed in resources/string_table.def.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace telvora {

// kStrTransferRunning, kStrDataRead, ...: the number of each string, by the name the table
// gives it.
#define TELVORA_STRING(name, id, text) inline constexpr int name = id;
#include "resources/string_table.def"
#undef TELVORA_STRING

// UTF-8 text of string `id`, empty for a number the table does not hold.
std::string_view String(int id);

// The same text as UTF-16, for the controls, which hold UTF-16 text.
std::u16string_view StringU16(int id);

// `text` with every mark "{1}", "{2}", ... replaced by the first, second, ... of `values`,
// wherever and as often as it stands. A mark with no value stays as written, and a value is
// put in as it is: a mark inside a value is not filled again.
std::string FillMarks(std::string_view text, std::span<const std::string_view> values);
std::u16string FillMarks(std::u16string_view text, std::span<const std::u16string_view> values);

// The table's text with its marks filled from `values` (see FillMarks).
std::string StringWith(int id, std::initializer_list<std::string_view> values);
std::u16string StringWithU16(int id, std::initializer_list<std::u16string_view> values);

// Every number the table holds, ascending.
struct StringEntry {
  int id;
  std::string_view text;
};
std::span<const StringEntry> StringTable();

}  // namespace telvora
