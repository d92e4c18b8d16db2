// Field tables of the configuration blocks and the operations driven by them: packing,
// gathering from controls, spreading into controls, defaults, validation and the JSON view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/controls.h"
#include "link/block_spec.h"

namespace telvora {

class JsonWriter;

enum class FieldKind : std::uint8_t {
  kText,      // 8-bit text: at most width - 1 characters, then a zero byte
  kU8,        // numeric edit, unsigned byte
  kU16,       // numeric edit, unsigned 16 bits
  kS16,       // numeric edit, signed 16 bits
  kBits,      // mask or word, one check box per bit
  kCombo,     // index of the chosen item of a combo box; no choice stores 255
  kFlag,      // one check box stored as 0 or 1
  kReserved,  // never written, never shown
};

// One bit of a mask or word and the check box that shows it.
struct BitBox {
  int bit;
  int controlId;
};

// What one bit of a mask or word stands for, as the user knows it.
struct BitName {
  int bit;
  int labelId;
};

// One field of a block. Multi-byte values are little-endian. Fields of a table of entries
// (the telephone numbers) give the step between entries as `stride`.
struct FieldRange {
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// One item of a combo box: its text from the string table (or given as it is) and, where
// choosing it puts something into another control, that text.
struct ComboItem {
  int stringId = 0;
  std::u16string_view text{};
  std::u16string_view code{};
};

// The unit a numeric edit counts in. The page and its messages name one step of the stored
// number ("0,1 V"); a reader of a report is shown the value itself in the unit ("11,0 V"): the
// stored integer with its last `decimals` digits behind the decimal comma.
struct FieldUnit {
  int stepId = 0;    // string-table id of one step: "0,1 V", "s"
  int symbolId = 0;  // string-table id of the unit itself: "V", "s"
  int decimals = 0;  // 1 for a field that counts tenths
};

struct BlockField {
  std::string_view name;  // the JSON view's key; never shown to the user
  std::size_t offset = 0;
  std::size_t width = 0;
  FieldKind kind = FieldKind::kReserved;
  int controlId = 0;  // edit, combo box or check box; 0 when the field has none
  std::span<const BitBox> bits{};
  std::span<const BitName> bitNames{};  // masks and words; a bit not named here is not shown
  int labelId = 0;                      // string-table id of the field's Czech name
  int unitId = 0;        // string-table id of the unit a numeric edit counts in; 0 for none
  int unitSymbolId = 0;  // string-table id of the unit a value is shown in; 0 for none
  int unitDecimals = 0;  // digits of the stored number behind the decimal comma
  FieldRange range{};
  std::int32_t defaultNumber = 0;
  int defaultTextId = 0;  // string-table id of a text edit's initial text
  std::u16string_view defaultText{};
  std::span<const ComboItem> items{};  // combo boxes
  std::size_t stride = 0;
  // The unit's own identity rather than part of a configuration: a configuration taken from
  // one unit onto another keeps the other unit's value here unless told otherwise.
  bool unitOwn = false;
};

// Where a block lives in the unit, how it travels, where it stands in a settings file, and its
// fields. Everything that handles a block takes these numbers from here.
struct BlockDescriptor {
  std::string_view name;  // key of the block in the JSON view
  int labelId = 0;        // string-table id of the block's Czech name
  std::uint32_t address = 0;
  std::size_t size = 0;
  std::uint32_t readChunk = 0;
  std::uint32_t writeChunk = 0;
  int replyTimeoutSeconds = 0;
  std::size_t fileOffset = 0;
  std::span<const BlockField> fields{};
  // A table of entries (the telephone numbers) repeats its fields this often, each field
  // `stride` bytes further per entry.
  std::size_t entries = 1;

  constexpr std::size_t FileEnd() const { return fileOffset + size; }
  constexpr BlockSpec Spec() const {
    BlockSpec spec;
    spec.address = address;
    spec.length = static_cast<std::uint32_t>(size);
    spec.readChunk = readChunk;
    spec.writeChunk = writeChunk;
    spec.timeoutSeconds = replyTimeoutSeconds;
    return spec;
  }
};

// Input that was refused: which control, which field, and a message for the user.
struct FieldProblem {
  int controlId = 0;
  std::string_view field;
  std::string message;  // UTF-8
};

constexpr std::size_t WidthOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kU16:
    case FieldKind::kS16:
      return 2;
    default:
      return 1;
  }
}

constexpr bool IsNumericEdit(FieldKind kind) {
  return kind == FieldKind::kU8 || kind == FieldKind::kU16 || kind == FieldKind::kS16;
}

// The values a field of this kind and width can hold.
constexpr FieldRange StorableRange(FieldKind kind, std::size_t width) {
  switch (kind) {
    case FieldKind::kS16:
      return {-32768, 32767};
    case FieldKind::kU16:
      return {0, 65535};
    default:
      return {0, width >= 2 ? 65535 : 255};
  }
}

// What a numeric edit accepts.
constexpr FieldRange RangeOf(const BlockField& f) {
  return f.range;
}

// The characters a text field holds in front of its zero byte.
constexpr std::size_t TextCapacity(const BlockField& f) {
  return f.width - 1;
}

// A text field whose initial text is string `defaultTextId` (0: empty).
constexpr BlockField TextField(std::string_view name, std::size_t offset, std::size_t width,
                               int controlId, int labelId, int defaultTextId = 0) {
  BlockField f{.name = name, .offset = offset, .width = width, .kind = FieldKind::kText};
  f.controlId = controlId;
  f.labelId = labelId;
  f.defaultTextId = defaultTextId;
  return f;
}

// A numeric edit accepting every value its bytes can hold, counted in `unit`.
constexpr BlockField NumberField(FieldKind kind, std::string_view name, std::size_t offset,
                                 int controlId, int labelId, FieldUnit unit,
                                 std::int32_t defaultNumber = 0) {
  BlockField f{.name = name, .offset = offset, .width = WidthOf(kind), .kind = kind};
  f.controlId = controlId;
  f.labelId = labelId;
  f.unitId = unit.stepId;
  f.unitSymbolId = unit.symbolId;
  f.unitDecimals = unit.decimals;
  f.range = StorableRange(kind, f.width);
  f.defaultNumber = defaultNumber;
  return f;
}

constexpr BlockField BitsField(std::string_view name, std::size_t offset, std::size_t width,
                               std::span<const BitBox> bits, int labelId,
                               std::span<const BitName> bitNames) {
  BlockField f{.name = name, .offset = offset, .width = width, .kind = FieldKind::kBits};
  f.bits = bits;
  f.bitNames = bitNames;
  f.labelId = labelId;
  f.range = StorableRange(f.kind, width);
  return f;
}

constexpr BlockField ComboField(std::string_view name, std::size_t offset, int controlId,
                                std::span<const ComboItem> items, int labelId,
                                std::int32_t defaultIndex = 0) {
  BlockField f{.name = name, .offset = offset, .width = 1, .kind = FieldKind::kCombo};
  f.controlId = controlId;
  f.labelId = labelId;
  f.defaultNumber = defaultIndex;
  f.items = items;
  f.range = {0, static_cast<std::int64_t>(items.size()) - 1};
  return f;
}

constexpr BlockField FlagField(std::string_view name, std::size_t offset, int controlId,
                               int labelId) {
  BlockField f{.name = name, .offset = offset, .width = 1, .kind = FieldKind::kFlag};
  f.controlId = controlId;
  f.labelId = labelId;
  f.range = {0, 1};
  return f;
}

constexpr BlockField ReservedField(std::string_view name, std::size_t offset) {
  return BlockField{.name = name, .offset = offset, .width = 1, .kind = FieldKind::kReserved};
}

// A field that names the unit itself (see BlockField::unitOwn).
constexpr BlockField UnitOwn(BlockField f) {
  f.unitOwn = true;
  return f;
}

constexpr BlockField WithStride(BlockField f, std::size_t stride) {
  f.stride = stride;
  return f;
}

// Where the field called `name` stands in the table; fields.size() when there is none.
constexpr std::size_t FieldIndex(std::span<const BlockField> fields, std::string_view name) {
  std::size_t i = 0;
  while (i < fields.size() && fields[i].name != name) {
    ++i;
  }
  return i;
}

// The field called `name`, or null.
constexpr const BlockField* FindField(std::span<const BlockField> fields, std::string_view name) {
  const std::size_t i = FieldIndex(fields, name);
  return i < fields.size() ? &fields[i] : nullptr;
}

// Where a byte of a block belongs: a field, and the entry of a table of entries.
struct FieldPlace {
  const BlockField* field = nullptr;  // null for a byte outside every field
  std::size_t entry = 0;
};

constexpr FieldPlace FieldAt(const BlockDescriptor& block, std::size_t offset) {
  for (const BlockField& f : block.fields) {
    if (offset < f.offset) {
      continue;
    }
    const std::size_t step = block.entries > 1 ? f.stride : f.width;
    const std::size_t entry = (offset - f.offset) / step;
    if (entry < block.entries && offset - f.offset - entry * step < f.width) {
      return {&f, entry};
    }
  }
  return {};
}

// Every bit that has a check box also has a name, and names only bits inside the field.
constexpr bool BitsNamed(std::span<const BlockField> fields) {
  for (const BlockField& f : fields) {
    for (const BitBox& b : f.bits) {
      bool named = false;
      for (const BitName& n : f.bitNames) {
        named = named || n.bit == b.bit;
      }
      if (!named) {
        return false;
      }
    }
    for (const BitName& n : f.bitNames) {
      if (n.bit < 0 || static_cast<std::size_t>(n.bit) >= f.width * 8 || n.labelId == 0) {
        return false;
      }
    }
  }
  return true;
}

// Reached only when a table is asked for a field or a check box it does not have. It is no
// constant expression, so such a question in a constant table stops the build.
[[noreturn]] void NoSuchFieldControl();

// The field called `name`, which the table must have.
// No pointer is compared with null here: GCC's undefined-behaviour checks make such a
// comparison no constant expression, and the sanitized build would stop.
constexpr const BlockField& FieldNamed(std::span<const BlockField> fields, std::string_view name) {
  for (const BlockField& f : fields) {
    if (f.name == name) return f;
  }
  NoSuchFieldControl();
}

// The check box that shows bit `bit` of a mask or word, which the field must have.
constexpr int BitControlId(const BlockField& field, int bit) {
  for (const BitBox& b : field.bits) {
    if (b.bit == bit) return b.controlId;
  }
  NoSuchFieldControl();
}

// Table checks for static_assert. Every field of a block, and each of its entries, lies inside
// the block; no two fields share a byte.
constexpr bool FieldsInside(const BlockDescriptor& block) {
  for (const BlockField& f : block.fields) {
    const std::size_t last = f.offset + (block.entries - 1) * f.stride + f.width;
    if (f.width == 0 || last > block.size || (block.entries > 1 && f.stride < f.width)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < block.fields.size(); ++i) {
    for (std::size_t j = i + 1; j < block.fields.size(); ++j) {
      const BlockField& a = block.fields[i];
      const BlockField& b = block.fields[j];
      const std::size_t aEnd = a.offset + (block.entries - 1) * a.stride + a.width;
      const std::size_t bEnd = b.offset + (block.entries - 1) * b.stride + b.width;
      if (a.offset < bEnd && b.offset < aEnd) {
        return false;
      }
    }
  }
  return true;
}

// The fields follow one another from offset 0 and fill
// exactly `size` bytes.
constexpr bool FieldsTile(std::span<const BlockField> fields, std::size_t size) {
  std::size_t next = 0;
  for (const BlockField& f : fields) {
    if (f.offset != next || f.width == 0) {
      return false;
    }
    next += f.width;
  }
  return next == size;
}

// Every bit lies inside its field, no bit is given twice, and no control id serves two
// fields or bits.
constexpr bool ControlsWellFormed(std::span<const BlockField> fields) {
  std::array<int, 512> ids{};
  std::size_t count = 0;
  const auto add = [&](int id) {
    if (count == ids.size()) {
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (ids[i] == id) {
        return false;
      }
    }
    ids[count++] = id;
    return true;
  };
  for (const BlockField& f : fields) {
    if (f.controlId != 0 && !add(f.controlId)) {
      return false;
    }
    std::uint32_t seen = 0;
    for (const BitBox& b : f.bits) {
      if (b.bit < 0 || static_cast<std::size_t>(b.bit) >= f.width * 8) {
        return false;
      }
      if ((seen >> b.bit) & 1U) {
        return false;
      }
      seen |= 1U << b.bit;
      if (!add(b.controlId)) {
        return false;
      }
    }
  }
  return true;
}

// Copies every byte of the unit's own fields (each entry of a table of entries) from `from`
// into `to`, both whole images of `block`; the other bytes of `to` stay as they are.
void CopyUnitFields(const BlockDescriptor& block, std::span<const std::uint8_t> from,
                    std::span<std::uint8_t> to);

// The field's Czech name, with its unit in brackets when it counts in one: "doba sepnutí out1 [s]".
std::string FieldTitle(const BlockField& field);

// What a numeric edit accepts, as its messages say it: "od 0 do 65535 (0,1 s)".
std::string RangeText(const BlockField& field);
// What an edit of the field takes, for its tool tip: "název uživatele: nejvýše 63 znaků",
// "teplota 1 min.: celé číslo od -32768 do 32767 (0,1 °C)"; empty for a field without an edit.
std::string FieldEditTip(const BlockField& field);
// What bit `bit` of a mask or word stands for, on one line: "teplota 1"; "bit N" when unnamed.
std::string BitNameText(const BlockField& field, int bit);
// Text the user typed, as a message quotes it: long texts end in an ellipsis.
std::string QuotedInput(std::u16string_view text);

// The bytes `text` takes in a text field: one a character (Windows-1250), a character outside
// the code page too.
std::size_t StoredLength(std::u16string_view text);
// The characters of `text` that Windows-1250 lacks, which a field would hold only as '?'.
std::size_t UnstorableCount(std::u16string_view text);

// How far the text of a numeric edit has come while it is typed: a number the field holds,
// the start of one (nothing yet, a lone sign, a number that more digits bring into range), or
// neither. Blanks are not typed: gathering would take them around a number, but between digits
// they would only make one that is not.
enum class TypedState : std::uint8_t { kAcceptable, kIntermediate, kInvalid };
TypedState TypedNumberState(const BlockField& field, std::u16string_view text);

// A field's value as the user reads it (UTF-8): a text as it is, a number in decimal, a combo
// box's chosen item, "ano" or "ne" for a check box, and of a mask or word the names of the
// bits that are set ("–" for none; a set bit without a name as "bit N").
std::string FieldValueText(std::span<const std::uint8_t> block, const BlockField& field,
                           std::size_t entry = 0);
// The value as a reader writes it, in the unit itself with a decimal comma: "11,0 V",
// "-20,0 °C", "0,5 s", "30 s". A field without a unit is shown as FieldValueText shows it.
std::string FieldValueInUnit(std::span<const std::uint8_t> block, const BlockField& field,
                             std::size_t entry = 0);
// The name that goes with FieldValueInUnit: the Czech name alone where the value carries its
// unit, else FieldTitle.
std::string FieldTitleForValueInUnit(const BlockField& field);
// The field's Czech name, with the entry's position in front for a table of entries:
// "číslo 3: délka zvonění".
std::string FieldLabelOf(const BlockDescriptor& block, const BlockField& field, std::size_t entry);

// A text field's initial text; a combo item's text.
std::u16string_view DefaultText(const BlockField& field);
std::u16string_view ComboItemText(const ComboItem& item);

// A signed decimal integer, blanks around it allowed. Values too large for 64 bits saturate,
// so they still fall outside every range. Anything else is not a number.
std::optional<std::int64_t> ParseDecimal(std::u16string_view text);

// Typed access to one field of a block (entry `entry` in a table of entries).
std::int64_t ReadNumber(std::span<const std::uint8_t> block, const BlockField& field,
                        std::size_t entry = 0);
// Stores the low bits of `value` that the field's width holds.
void WriteNumber(std::span<std::uint8_t> block, const BlockField& field, std::int64_t value,
                 std::size_t entry = 0);
// The bytes before the first zero (all of them when there is none), as Windows-1250.
std::u16string ReadText(std::span<const std::uint8_t> block, const BlockField& field,
                        std::size_t entry = 0);
// Encodes as Windows-1250, cuts to width - 1 bytes and writes them with one zero byte behind
// and a second when there is room before the last byte; the rest of the field is left alone.
void WriteText(std::span<std::uint8_t> block, const BlockField& field, std::u16string_view text,
               std::size_t entry = 0);

// Checks every numeric edit of the table; nothing else can be refused.
std::vector<FieldProblem> ValidateFields(std::span<const BlockField> fields,
                                         const DialogControls& controls);
// Validates, then writes every field that has controls. When anything is refused nothing at
// all is written and the problems are returned.
std::vector<FieldProblem> GatherFields(std::span<const BlockField> fields,
                                       const DialogControls& controls,
                                       std::span<std::uint8_t> block, std::size_t entry = 0);
void SpreadFields(std::span<const BlockField> fields, std::span<const std::uint8_t> block,
                  DialogControls& controls, std::size_t entry = 0);
// The initial texts, numbers and choices; every box unchecked, every mark of refusal cleared.
void SetFieldDefaults(std::span<const BlockField> fields, DialogControls& controls);
// Marks the controls named by `problems` as invalid and clears the mark on the other edits.
void MarkProblems(std::span<const BlockField> fields, std::span<const FieldProblem> problems,
                  DialogControls& controls);
// The messages one a line, for a message box or the console.
std::string ProblemsText(std::span<const FieldProblem> problems);

// The fields as JSON members, by their names: texts as strings, everything else as its
// number; reserved bytes are left out.
void WriteFieldsJson(std::span<const BlockField> fields, std::span<const std::uint8_t> block,
                     JsonWriter& json, std::size_t entry = 0);

}  // namespace telvora
