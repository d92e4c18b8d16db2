// Entries, rows, defaults and the JSON view of the telephone-number table.
#include "blocks/number_block.h"

#include "text/json_writer.h"

namespace telvora {
namespace {

// Finds the "number" field once, at compile time. FieldIndex returns the table's size when no
// field has that name, so the static_assert stops the build before the index below could run past
// the table.
constexpr std::size_t kNumberIndex = FieldIndex(kNumberEntryFields, "number");
static_assert(kNumberIndex < kNumberEntryFields.size());
constexpr const BlockField& kNumberField = kNumberEntryFields[kNumberIndex];

}  // namespace

// The marker of an unused entry is accepted as it is, before any other rule. After that an empty
// text is refused. Every character must then be a digit, '*' or '#', or a '+' in first place:
// "+12*3" passes, while "4+2" fails at the '+'.
NumberFault CheckTelephoneNumber(std::u16string_view text) {
  if (text == kEmptyNumber) {
    return NumberFault::kNone;
  }
  if (text.empty()) {
    return NumberFault::kEmpty;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool digit = c >= u'0' && c <= u'9';
    if (!digit && c != u'*' && c != u'#' && !(c == u'+' && i == 0)) {
      return NumberFault::kBadCharacter;
    }
  }
  // Every character left is one byte in the field, so characters and bytes count alike.
  return text.size() > kNumberMaxLength ? NumberFault::kTooLong : NumberFault::kNone;
}

// An empty text gets its own message that points the user to the delete button. Any other fault
// quotes the typed text. Both messages state the rule with kNumberMaxLength.
std::optional<FieldProblem> TelephoneNumberProblem(std::u16string_view text) {
  const NumberFault fault = CheckTelephoneNumber(text);
  if (fault == NumberFault::kNone) {
    return std::nullopt;
  }
  const std::string label(String(kNumberField.labelId));
  const std::string rule = StringWith(kStrNumberRule, {std::to_string(kNumberMaxLength)});
  std::string message =
      fault == NumberFault::kEmpty
          ? StringWith(kStrNumberEmptyNotAdded, {label, rule, String(kStrButtonDelete)})
          : StringWith(kStrNumberNotAdded, {label, QuotedInput(text), rule});
  return FieldProblem{0, kNumberField.name, std::move(message)};
}

std::string TelephoneNumberTip() {
  return StringWith(kStrFieldTip, {String(kNumberField.labelId),
                                   StringWith(kStrNumberRule, {std::to_string(kNumberMaxLength)})});
}

// An entry past the table writes nothing and reports nothing. Otherwise GatherFields writes the
// entry's fields, each at its stride, and only when none of them is refused.
std::vector<FieldProblem> StoreEntry(const DialogControls& controls, std::size_t entry,
                                     NumberBlock& block) {
  if (entry >= kNumberEntries) {
    return {};
  }
  return GatherFields(kNumberEntryFields, controls, block.bytes, entry);
}

void ShowEntry(const NumberBlock& block, std::size_t entry, DialogControls& controls) {
  if (entry >= kNumberEntries) {
    return;
  }
  SpreadFields(kNumberEntryFields, block.bytes, controls, entry);
}

// Rows beyond kNumberEntries are ignored, and entries without a row keep their bytes. The texts
// are not checked here; WriteText cuts each one to the field's width less one.
void GatherNumbers(std::span<const std::u16string> rows, NumberBlock& block) {
  for (std::size_t i = 0; i < rows.size() && i < kNumberEntries; ++i) {
    WriteText(block.bytes, kNumberField, rows[i], i);
  }
}

// Always returns kNumberEntries rows, one for each entry, unused entries included.
std::vector<std::u16string> SpreadNumbers(const NumberBlock& block) {
  std::vector<std::u16string> rows;
  rows.reserve(kNumberEntries);
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    rows.push_back(ReadText(block.bytes, kNumberField, i));
  }
  return rows;
}

std::vector<std::u16string> DefaultNumberRows() {
  return std::vector<std::u16string>(kNumberEntries, std::u16string(kEmptyNumber));
}

// Only the numeric fields of each entry get their default numbers; the number texts keep whatever
// the block holds.
void SetNumberDefaults(NumberBlock& block) {
  for (const BlockField& f : kNumberEntryFields) {
    if (f.kind == FieldKind::kText) {
      continue;
    }
    for (std::size_t i = 0; i < kNumberEntries; ++i) {
      WriteNumber(block.bytes, f, f.defaultNumber, i);
    }
  }
}

// Writes an array with one one-line object for each entry, unused entries included.
void WriteNumberBlockJson(JsonWriter& json, const NumberBlock& block) {
  json.BeginArray();
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    json.BeginObject(/*oneLine=*/true);
    WriteFieldsJson(kNumberEntryFields, block.bytes, json, i);
    json.EndObject();
  }
  json.EndArray();
}

std::string NumberBlockToJson(const NumberBlock& block) {
  JsonWriter json;
  WriteNumberBlockJson(json, block);
  return json.Take();
}

}  // namespace telvora
