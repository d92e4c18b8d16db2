// The string table's lookup and the filling of its marks.
#include "resources/strings.h"

#include "text/codepage.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace telvora {
namespace {

// The table's lines in the order they are written, by subject.
constexpr StringEntry kListed[] = {
#define TELVORA_STRING(name, id, text) {id, text},
#include "resources/string_table.def"
#undef TELVORA_STRING
};

// Sorted by number once, while compiling, so that String() can search by halving.
constexpr auto kTable = [] {
  std::array<StringEntry, std::size(kListed)> sorted{};
  std::copy(std::begin(kListed), std::end(kListed), sorted.begin());
  std::sort(sorted.begin(), sorted.end(),
            [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
  return sorted;
}();

// Two strings under one number would leave one of them unreachable.
constexpr bool NumbersAreUnique() {
  return std::adjacent_find(kTable.begin(), kTable.end(),
                            [](const StringEntry& a, const StringEntry& b) {
                              return a.id == b.id;
                            }) == kTable.end();
}
static_assert(NumbersAreUnique());

const StringEntry* Find(int id) {
  const auto* it = std::lower_bound(kTable.begin(), kTable.end(), id,
                                    [](const StringEntry& e, int key) { return e.id < key; });
  return it != kTable.end() && it->id == id ? it : nullptr;
}

struct Mark {
  std::size_t value;   // index into the values, from 0
  std::size_t length;  // of the mark in the text, braces included
};

// The mark "{n}" (n from 1, no leading zero) that starts at `at`, if one does.
template <class Char>
std::optional<Mark> MarkAt(std::basic_string_view<Char> text, std::size_t at) {
  if (text[at] != Char('{')) return std::nullopt;
  const auto isDigit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
  std::size_t end = at + 1;
  std::size_t n = 0;
  // Nine digits are more than any text has values and cannot overflow.
  while (end < text.size() && isDigit(text[end]) && end - at <= 9) {
    n = n * 10 + static_cast<std::size_t>(text[end] - Char('0'));
    ++end;
  }
  if (end == at + 1 || text[at + 1] == Char('0') || end >= text.size() || text[end] != Char('}')) {
    return std::nullopt;
  }
  return Mark{n - 1, end + 1 - at};
}

// One pass over the text, so that what a value brings in is never read as a mark.
template <class Char>
std::basic_string<Char> Fill(std::basic_string_view<Char> text,
                             std::span<const std::basic_string_view<Char>> values) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::optional<Mark> mark = MarkAt(text, at);
    if (mark && mark->value < values.size()) {
      out.append(values[mark->value]);
      at += mark->length;
    } else {
      out.push_back(text[at]);
      ++at;
    }
  }
  return out;
}

}  // namespace

std::string_view String(int id) {
  const StringEntry* e = Find(id);
  return e != nullptr ? e->text : std::string_view{};
}

std::u16string_view StringU16(int id) {
  // Built once, in table order, so that views into it stay valid for the whole run.
  static const std::vector<std::u16string> utf16 = [] {
    std::vector<std::u16string> v;
    v.reserve(kTable.size());
    for (const StringEntry& e : kTable) {
      v.push_back(Utf8ToUtf16(e.text));
    }
    return v;
  }();
  const StringEntry* e = Find(id);
  if (e == nullptr) {
    return {};
  }
  return utf16[static_cast<std::size_t>(e - kTable.data())];
}

std::span<const StringEntry> StringTable() {
  return kTable;
}

std::string FillMarks(std::string_view text, std::span<const std::string_view> values) {
  return Fill(text, values);
}

std::u16string FillMarks(std::u16string_view text, std::span<const std::u16string_view> values) {
  return Fill(text, values);
}

std::string StringWith(int id, std::initializer_list<std::string_view> values) {
  return FillMarks(String(id), std::span(values.begin(), values.size()));
}

std::u16string StringWithU16(int id, std::initializer_list<std::u16string_view> values) {
  return FillMarks(StringU16(id), std::span(values.begin(), values.size()));
}

}  // namespace telvora
