// The generic operations over a block's field table.
#include "blocks/block_field.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "resources/strings.h"
#include "text/codepage.h"
#include "text/json_writer.h"

namespace telvora {
namespace {

// Anything beyond this magnitude is out of every range anyway; stopping here keeps the
// arithmetic far from overflow.
constexpr std::int64_t kSaturation = 1'000'000'000'000'000;

// Typed text is quoted in messages only up to this length.
constexpr std::size_t kQuotedTextMax = 24;

// Byte position of one entry of a field: offset plus entry times stride, so entry 2 of a field at
// offset 4 with stride 10 starts at byte 24, and entry 0 always starts at the offset.
std::size_t PositionOf(const BlockField& field, std::size_t entry) {
  return field.offset + entry * field.stride;
}

std::u16string DecimalText(std::int64_t value) {
  // Only ASCII digits and a minus sign come out of to_string, so widening each char to char16_t
  // keeps them unchanged.
  const std::string digits = std::to_string(value);
  return {digits.begin(), digits.end()};
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The problem with the text of a numeric edit, if any.
std::optional<FieldProblem> CheckNumber(const BlockField& f, std::u16string_view text) {
  const FieldRange range = RangeOf(f);
  const std::string_view label = String(f.labelId);
  std::string message;
  const std::optional<std::int64_t> value = ParseDecimal(text);
  if (!value) {
    // blank starts true and stays true for empty text, so an emptied edit gets the "empty" message
    // rather than "not a number".
    bool blank = true;
    for (const char16_t c : text) {
      blank = blank && IsBlank(c);
    }
    message = blank ? StringWith(kStrRefusedEmpty, {label, RangeText(f)})
                    : StringWith(kStrRefusedNotNumber, {label, QuotedInput(text), RangeText(f)});
  } else if (*value < range.min || *value > range.max) {
    // A parsed value outside RangeOf is refused with the typed text quoted back, cut by
    // QuotedInput.
    message = StringWith(kStrRefusedOutOfRange, {label, QuotedInput(text), RangeText(f)});
  } else {
    return std::nullopt;
  }
  // The control id lets MarkProblems flag the edit; the name and message go to the caller.
  return FieldProblem{f.controlId, f.name, std::move(message)};
}

bool HasControl(const BlockField& f) {
  // A bits field has a control only through its check boxes, so one with no boxes is skipped;
  // other kinds need a non-zero id and must not be reserved. Gathering, spreading and defaults all
  // skip fields this returns false for.
  return f.kind == FieldKind::kBits ? !f.bits.empty()
                                    : f.controlId != 0 && f.kind != FieldKind::kReserved;
}

// A caption as one line: the page's captions may break lines or end in a blank.
std::string OneLine(std::string_view caption) {
  std::string text(caption);
  // A caption "A\nB " becomes "A B": line breaks turn into spaces, then trailing spaces are
  // dropped.
  std::ranges::replace(text, '\n', ' ');
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

std::string BitNamesText(const BlockField& f, std::int64_t value) {
  std::string text;
  // Walks every bit of the field's width, 16 for a two-byte field: value 0b101 gives the names of
  // bits 0 and 2 joined by ", ", and value 0 gives the "nothing set" text.
  for (std::size_t bit = 0; bit < f.width * 8; ++bit) {
    if (((value >> bit) & 1) == 0) {
      continue;
    }
    if (!text.empty()) {
      text += ", ";
    }
    text += BitNameText(f, static_cast<int>(bit));
  }
  return text.empty() ? std::string(String(kStrNothingSet)) : text;
}

}  // namespace

std::string BitNameText(const BlockField& field, int bit) {
  // A set bit that the field's name list lacks is still shown, as the unnamed-bit text with its
  // number.
  const auto named = std::ranges::find(field.bitNames, bit, &BitName::bit);
  return named != field.bitNames.end() ? OneLine(String(named->labelId))
                                       : StringWith(kStrUnnamedBit, {std::to_string(bit)});
}

void NoSuchFieldControl() {
  // A test that asked for a field by a name the table lacks; the constant tables cannot.
  std::abort();
}

void CopyUnitFields(const BlockDescriptor& block, std::span<const std::uint8_t> from,
                    std::span<std::uint8_t> to) {
  // Both spans must be whole blocks of block.size bytes, since positions come from the field
  // table.
  assert(from.size() == block.size && to.size() == block.size);
  for (const BlockField& f : block.fields) {
    // Only fields marked unitOwn are copied, each for every entry and for its full width.
    if (!f.unitOwn) continue;
    for (std::size_t entry = 0; entry < block.entries; ++entry) {
      // The whole field, the bytes behind a text's zero byte too: the unit's field stays
      // byte for byte what it was.
      const std::size_t at = PositionOf(f, entry);
      std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), f.width,
                  to.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

std::string FieldTitle(const BlockField& field) {
  // With a unit the label gets the unit name in brackets, as "label [unit]"; without one it is the
  // label alone.
  std::string title(String(field.labelId));
  if (field.unitId != 0) {
    title += " [";
    title += String(field.unitId);
    title += "]";
  }
  return title;
}

std::string RangeText(const BlockField& field) {
  const FieldRange r = RangeOf(field);
  const std::string min = std::to_string(r.min);
  const std::string max = std::to_string(r.max);
  // Fields without a unit get the plain range text; the others add the unit name after min and
  // max.
  if (field.unitId == 0) {
    return StringWith(kStrRange, {min, max});
  }
  return StringWith(kStrRangeWithUnit, {min, max, String(field.unitId)});
}

std::string FieldEditTip(const BlockField& field) {
  // Fields without a control get no tip; of the rest only text and numeric edits get one, a text
  // giving its capacity and a number its range.
  if (field.controlId == 0) {
    return {};
  }
  const std::string label(String(field.labelId));
  if (field.kind == FieldKind::kText) {
    return StringWith(kStrFieldTip,
                      {label, StringWith(kStrTextLimit, {std::to_string(TextCapacity(field))})});
  }
  if (IsNumericEdit(field.kind)) {
    return StringWith(kStrFieldTip, {label, StringWith(kStrWholeNumber, {RangeText(field)})});
  }
  return {};
}

std::string QuotedInput(std::u16string_view text) {
  // Text longer than 24 code units is cut to 24 before conversion and the ellipsis string
  // appended.
  std::string utf8 = Utf16ToUtf8(text.substr(0, kQuotedTextMax));
  if (text.size() > kQuotedTextMax) {
    utf8 += String(kStrEllipsis);
  }
  return utf8;
}

std::size_t StoredLength(std::u16string_view text) {
  // The length counted in CP1250 bytes, which is what WriteText stores before cutting at the
  // field's capacity.
  return EncodeCp1250(text).size();
}

// Counts characters CP1250 cannot hold: a non-'?' character that encodes as '?' was replaced, and
// a surrogate pair counts as one.
std::size_t UnstorableCount(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A character beyond the 16-bit plane (one, with its second half) or a lone half.
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
      }
      ++count;
    } else if (c != u'?' && EncodeCp1250Char(c) == '?') {
      ++count;
    }
  }
  return count;
}

TypedState TypedNumberState(const BlockField& field, std::u16string_view text) {
  // Any blank makes typed text invalid even though ParseDecimal would trim it, so blanks cannot be
  // typed into a number.
  if (std::ranges::any_of(text, IsBlank)) {
    return TypedState::kInvalid;
  }
  const FieldRange range = RangeOf(field);
  // Empty text or a lone plus may still become a number, so typing can go on.
  if (text.empty() || text == u"+") {
    return TypedState::kIntermediate;
  }
  if (text == u"-") {
    // A lone minus can lead somewhere only when the range allows negative values.
    return range.min < 0 ? TypedState::kIntermediate : TypedState::kInvalid;
  }
  const std::optional<std::int64_t> value = ParseDecimal(text);
  if (!value) {
    return TypedState::kInvalid;
  }
  if (*value >= range.min && *value <= range.max) {
    return TypedState::kAcceptable;
  }
  // More digits only move a number further from zero: one below a range above zero, or above
  // a range below zero, may still get there.
  const bool negative = text.front() == u'-';
  // With a range of 100 to 300, typing "5" is intermediate since "150" fits, while "400" is
  // invalid because more digits only grow it.
  if ((!negative && *value < range.min) || (negative && *value > range.max)) {
    return TypedState::kIntermediate;
  }
  return TypedState::kInvalid;
}

std::string FieldValueText(std::span<const std::uint8_t> block, const BlockField& field,
                           std::size_t entry) {
  // Texts are decoded from CP1250; every other kind is read as a number first and shown by kind.
  if (field.kind == FieldKind::kText) {
    return Utf16ToUtf8(ReadText(block, field, entry));
  }
  const std::int64_t value = ReadNumber(block, field, entry);
  switch (field.kind) {
    case FieldKind::kBits:
      return BitNamesText(field, value);
    case FieldKind::kFlag:
      return std::string(String(value != 0 ? kStrYes : kStrNo));
    case FieldKind::kCombo:
      // No choice (255) or an index past the items is shown as the number the block holds.
      if (value >= 0 && static_cast<std::size_t>(value) < field.items.size()) {
        return OneLine(Utf16ToUtf8(ComboItemText(field.items[static_cast<std::size_t>(value)])));
      }
      return std::to_string(value);
    default:
      return std::to_string(value);
  }
}

namespace {

// "-20,0": the stored integer with its last `decimals` digits behind the decimal comma.
std::string WithDecimalComma(std::int64_t value, int decimals) {
  // With one decimal, -200 becomes "200", split before its last digit, giving "-20,0"; with
  // decimals of 0 or less the plain integer is returned.
  if (decimals <= 0) {
    return std::to_string(value);
  }
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  const auto places = static_cast<std::size_t>(decimals);
  if (digits.size() <= places) {
    // Pads with zeros so at least one digit stands before the comma: 5 with one decimal becomes
    // "05" and so "0,5".
    digits.insert(0, places + 1 - digits.size(), '0');
  }
  const std::size_t point = digits.size() - places;
  return (value < 0 ? "-" : "") + digits.substr(0, point) + std::string(String(kStrDecimalComma)) +
         digits.substr(point);
}

}  // namespace

std::string FieldValueInUnit(std::span<const std::uint8_t> block, const BlockField& field,
                             std::size_t entry) {
  // Only numeric edits with a unit symbol are scaled; with unitDecimals 1 a stored 123 shows as
  // "12,3" and the symbol, everything else falls back to FieldValueText.
  if (!IsNumericEdit(field.kind) || field.unitSymbolId == 0) {
    return FieldValueText(block, field, entry);
  }
  return StringWith(kStrValueInUnit,
                    {WithDecimalComma(ReadNumber(block, field, entry), field.unitDecimals),
                     String(field.unitSymbolId)});
}

std::string FieldTitleForValueInUnit(const BlockField& field) {
  // When the value already carries its unit symbol the title drops the bracketed unit, to avoid
  // showing it twice.
  return IsNumericEdit(field.kind) && field.unitSymbolId != 0 ? std::string(String(field.labelId))
                                                              : FieldTitle(field);
}

std::string FieldLabelOf(const BlockDescriptor& block, const BlockField& field, std::size_t entry) {
  std::string label(String(field.labelId));
  // Blocks with several entries number the label from 1, so entry 0 is labelled as number 1.
  if (block.entries <= 1) {
    return label;
  }
  return StringWith(kStrNumberEntryLabel, {std::to_string(entry + 1), label});
}

std::u16string_view DefaultText(const BlockField& field) {
  // A string id, when non-zero, wins over the field's inline default text; ComboItemText below
  // follows the same rule.
  return field.defaultTextId != 0 ? StringU16(field.defaultTextId) : field.defaultText;
}

std::u16string_view ComboItemText(const ComboItem& item) {
  return item.stringId != 0 ? StringU16(item.stringId) : item.text;
}

std::optional<std::int64_t> ParseDecimal(std::u16string_view text) {
  // Leading and trailing blanks are trimmed, then one optional sign is taken; a sign or blanks
  // alone give nullopt, as does any non-digit.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) {
    ++begin;
  }
  while (end > begin && IsBlank(text[end - 1])) {
    --end;
  }
  bool negative = false;
  if (begin < end && (text[begin] == u'-' || text[begin] == u'+')) {
    negative = text[begin] == u'-';
    ++begin;
  }
  if (begin == end) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
    // Once the value reaches 10^15 further digits are still checked but no longer added, so twenty
    // nines parse to a huge value that fails every range instead of overflowing.
    if (value < kSaturation) {
      value = value * 10 + (c - u'0');
    }
  }
  return negative ? -value : value;
}

std::int64_t ReadNumber(std::span<const std::uint8_t> block, const BlockField& field,
                        std::size_t entry) {
  const std::size_t pos = PositionOf(field, entry);
  assert(pos + field.width <= block.size());
  std::uint64_t value = 0;
  // Bytes are assembled low byte first: 0x18 then 0xFC with width 2 give 0xFC18.
  for (std::size_t i = 0; i < field.width; ++i) {
    value |= static_cast<std::uint64_t>(block[pos + i]) << (8 * i);
  }
  // Only kS16 is sign-extended, turning 0xFC18 into -1000; all other kinds stay unsigned.
  if (field.kind == FieldKind::kS16) {
    return static_cast<std::int16_t>(value);
  }
  return static_cast<std::int64_t>(value);
}

void WriteNumber(std::span<std::uint8_t> block, const BlockField& field, std::int64_t value,
                 std::size_t entry) {
  const std::size_t pos = PositionOf(field, entry);
  assert(pos + field.width <= block.size());
  // Writes the low width bytes low byte first and drops the higher bits, so -1000 in two bytes
  // becomes 0x18, 0xFC.
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < field.width; ++i) {
    block[pos + i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
  }
}

std::u16string ReadText(std::span<const std::uint8_t> block, const BlockField& field,
                        std::size_t entry) {
  const std::size_t pos = PositionOf(field, entry);
  assert(pos + field.width <= block.size());
  std::size_t len = 0;
  // Reading stops at the first zero byte or at the width, so a text filling its whole field is
  // read entirely.
  while (len < field.width && block[pos + len] != 0) {
    ++len;
  }
  return DecodeCp1250(block.subspan(pos, len));
}

void WriteText(std::span<std::uint8_t> block, const BlockField& field, std::u16string_view text,
               std::size_t entry) {
  const std::size_t pos = PositionOf(field, entry);
  assert(field.width >= 2 && pos + field.width <= block.size());
  std::vector<std::uint8_t> bytes = EncodeCp1250(text);
  // One byte is kept for the terminating zero: a 64-byte field stores at most 63 encoded bytes and
  // cuts longer text there.
  const std::size_t capacity = field.width - 1;
  if (bytes.size() > capacity) {
    bytes.resize(capacity);
  }
  std::size_t at = pos;
  for (const std::uint8_t b : bytes) {
    block[at++] = b;
  }
  block[at++] = 0;
  // The second zero byte is what the unit's own firmware writes; the bytes behind it keep
  // whatever the last whole-block copy put there.
  if (bytes.size() < capacity) {
    block[at] = 0;
  }
}

std::vector<FieldProblem> ValidateFields(std::span<const BlockField> fields,
                                         const DialogControls& controls) {
  std::vector<FieldProblem> problems;
  // Only numeric edits with a control are checked; texts, boxes and combos cannot be refused.
  for (const BlockField& f : fields) {
    if (!IsNumericEdit(f.kind) || f.controlId == 0) {
      continue;
    }
    if (auto problem = CheckNumber(f, controls.GetText(f.controlId))) {
      problems.push_back(std::move(*problem));
    }
  }
  return problems;
}

std::vector<FieldProblem> GatherFields(std::span<const BlockField> fields,
                                       const DialogControls& controls,
                                       std::span<std::uint8_t> block, std::size_t entry) {
  // Validation runs over every field first, so a single refused number leaves the whole block
  // untouched rather than half written.
  std::vector<FieldProblem> problems = ValidateFields(fields, controls);
  if (!problems.empty()) {
    return problems;
  }
  for (const BlockField& f : fields) {
    if (!HasControl(f)) {
      continue;
    }
    switch (f.kind) {
      case FieldKind::kText:
        WriteText(block, f, controls.GetText(f.controlId), entry);
        break;
      case FieldKind::kU8:
      case FieldKind::kU16:
      case FieldKind::kS16:
        // value_or(0) is never reached with a failed parse here, because validation already
        // refused such text.
        WriteNumber(block, f, ParseDecimal(controls.GetText(f.controlId)).value_or(0), entry);
        break;
      case FieldKind::kBits: {
        std::int64_t value = 0;
        // The value is rebuilt from the boxes alone, so any bit without a box is written as 0.
        for (const BitBox& b : f.bits) {
          if (controls.IsChecked(b.controlId)) {
            value |= std::int64_t{1} << b.bit;
          }
        }
        WriteNumber(block, f, value, entry);
        break;
      }
      case FieldKind::kCombo: {
        const int sel = controls.SelectedIndex(f.controlId);
        // No selection is stored as 0xFF; otherwise only the index's low 8 bits are kept.
        WriteNumber(block, f, sel < 0 ? 0xFF : (sel & 0xFF), entry);
        break;
      }
      case FieldKind::kFlag:
        WriteNumber(block, f, controls.IsChecked(f.controlId) ? 1 : 0, entry);
        break;
      case FieldKind::kReserved:
        break;
    }
  }
  return problems;
}

void SpreadFields(std::span<const BlockField> fields, std::span<const std::uint8_t> block,
                  DialogControls& controls, std::size_t entry) {
  for (const BlockField& f : fields) {
    if (!HasControl(f)) {
      continue;
    }
    switch (f.kind) {
      case FieldKind::kText:
        controls.SetText(f.controlId, ReadText(block, f, entry));
        break;
      case FieldKind::kU8:
      case FieldKind::kU16:
      case FieldKind::kS16:
        controls.SetText(f.controlId, DecimalText(ReadNumber(block, f, entry)));
        break;
      case FieldKind::kBits: {
        const std::int64_t value = ReadNumber(block, f, entry);
        for (const BitBox& b : f.bits) {
          controls.SetChecked(b.controlId, ((value >> b.bit) & 1) != 0);
        }
        break;
      }
      case FieldKind::kCombo: {
        const std::int64_t value = ReadNumber(block, f, entry);
        const auto count = static_cast<std::int64_t>(f.items.size());
        // A stored index at or past the item count, such as 255, selects nothing (-1).
        controls.Select(f.controlId, value < count ? static_cast<int>(value) : -1);
        break;
      }
      case FieldKind::kFlag:
        controls.SetChecked(f.controlId, ReadNumber(block, f, entry) != 0);
        break;
      case FieldKind::kReserved:
        break;
    }
  }
}

void SetFieldDefaults(std::span<const BlockField> fields, DialogControls& controls) {
  for (const BlockField& f : fields) {
    if (!HasControl(f)) {
      continue;
    }
    switch (f.kind) {
      case FieldKind::kText:
        controls.SetText(f.controlId, DefaultText(f));
        break;
      case FieldKind::kU8:
      case FieldKind::kU16:
      case FieldKind::kS16:
        controls.SetText(f.controlId, DecimalText(f.defaultNumber));
        // Clears any invalid mark a refused value left on the edit.
        controls.SetInvalid(f.controlId, false);
        break;
      case FieldKind::kBits:
        for (const BitBox& b : f.bits) {
          // Boxes and flags default to unchecked, whereas combos select defaultNumber as an index.
          controls.SetChecked(b.controlId, false);
        }
        break;
      case FieldKind::kCombo:
        controls.Select(f.controlId, f.defaultNumber);
        break;
      case FieldKind::kFlag:
        controls.SetChecked(f.controlId, false);
        break;
      case FieldKind::kReserved:
        break;
    }
  }
}

void MarkProblems(std::span<const BlockField> fields, std::span<const FieldProblem> problems,
                  DialogControls& controls) {
  for (const BlockField& f : fields) {
    if (!IsNumericEdit(f.kind) || f.controlId == 0) {
      continue;
    }
    bool refused = false;
    for (const FieldProblem& p : problems) {
      // An edit is flagged when any problem names its control and cleared otherwise, so passing no
      // problems clears every mark.
      refused = refused || p.controlId == f.controlId;
    }
    controls.SetInvalid(f.controlId, refused);
  }
}

std::string ProblemsText(std::span<const FieldProblem> problems) {
  std::string text;
  // Messages are joined one per line, without a trailing newline; empty input gives empty text.
  for (const FieldProblem& p : problems) {
    if (!text.empty()) {
      text += '\n';
    }
    text += p.message;
  }
  return text;
}

void WriteFieldsJson(std::span<const BlockField> fields, std::span<const std::uint8_t> block,
                     JsonWriter& json, std::size_t entry) {
  for (const BlockField& f : fields) {
    // Reserved fields are left out; each other field is keyed by its name, with texts as strings
    // and all other kinds as the raw stored number, so bits and combo choices appear as integers.
    if (f.kind == FieldKind::kReserved) {
      continue;
    }
    json.Key(f.name);
    if (f.kind == FieldKind::kText) {
      json.String(Utf16ToUtf8(ReadText(block, f, entry)));
    } else {
      json.Number(ReadNumber(block, f, entry));
    }
  }
}

}  // namespace telvora
