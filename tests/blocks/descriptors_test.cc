// The block descriptors agree with themselves: every field inside its block, no byte claimed
// twice, the settings file the blocks back to back, and every text a field needs in the table.
#include "blocks/config_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "blocks/memory_controls.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {
namespace {

std::size_t FieldEnd(const BlockDescriptor& b, const BlockField& f) {
  return f.offset + (b.entries - 1) * f.stride + f.width;
}

TEST(BlockDescriptors, FieldsLieInsideTheirBlockAndNoByteIsClaimedTwice) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    SCOPED_TRACE(std::string(b->name));
    std::vector<int> owner(b->size, -1);
    for (std::size_t i = 0; i < b->fields.size(); ++i) {
      const BlockField& f = b->fields[i];
      SCOPED_TRACE(std::string(f.name));
      ASSERT_GT(f.width, 0U);
      ASSERT_LE(FieldEnd(*b, f), b->size);
      for (std::size_t e = 0; e < b->entries; ++e) {
        for (std::size_t k = 0; k < f.width; ++k) {
          int& o = owner[f.offset + e * f.stride + k];
          EXPECT_EQ(o, -1) << "byte " << f.offset + e * f.stride + k;
          o = static_cast<int>(i);
        }
      }
      // The bits of a mask or word are the only sharing there is: they share its bytes.
      for (const BitBox& bit : f.bits) {
        EXPECT_LT(static_cast<std::size_t>(bit.bit), f.width * 8);
      }
    }
    // Every byte belongs to a field (reserved bytes included).
    for (std::size_t at = 0; at < b->size; ++at) EXPECT_NE(owner[at], -1) << "byte " << at;
  }
}

TEST(BlockDescriptors, SettingsFileHoldsTheBlocksBackToBack) {
  std::size_t next = 0;
  for (const BlockDescriptor* b : kConfigBlocks) {
    EXPECT_EQ(b->fileOffset, next) << b->name;
    next += b->size;
  }
  EXPECT_EQ(next, 2098U);
  EXPECT_EQ(kSettingsFileSize, 2098U);
  EXPECT_EQ(SettingsImage{}.size(), 2098U);
}

TEST(BlockDescriptors, TransfersTakeTheirNumbersFromTheDescriptor) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    const BlockSpec spec = b->Spec();
    EXPECT_EQ(spec.address, b->address);
    EXPECT_EQ(spec.length, b->size);
    EXPECT_EQ(spec.readChunk, b->readChunk);
    EXPECT_EQ(spec.writeChunk, b->writeChunk);
    EXPECT_EQ(spec.timeoutSeconds, b->replyTimeoutSeconds);
    EXPECT_GT(b->readChunk, 0U);
    EXPECT_GT(b->writeChunk, 0U);
    EXPECT_GT(b->replyTimeoutSeconds, 0);
  }
  // No two blocks overlap in the unit's memory.
  for (const BlockDescriptor* a : kConfigBlocks) {
    for (const BlockDescriptor* b : kConfigBlocks) {
      if (a == b) continue;
      EXPECT_TRUE(a->address + a->size <= b->address || b->address + b->size <= a->address)
          << a->name << " " << b->name;
    }
  }
}

TEST(BlockDescriptors, EveryFieldHasItsTextsAndDefaultsWithinItsRange) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    std::set<int> ids;
    for (const BlockField& f : b->fields) {
      SCOPED_TRACE(std::string(b->name) + "." + std::string(f.name));
      if (f.kind == FieldKind::kReserved) continue;
      EXPECT_FALSE(String(f.labelId).empty());
      if (f.unitId != 0) {
        EXPECT_FALSE(String(f.unitId).empty());
      }
      if (f.defaultTextId != 0) {
        EXPECT_FALSE(String(f.defaultTextId).empty());
      }
      const FieldRange storable = StorableRange(f.kind, f.width);
      EXPECT_LE(storable.min, f.range.min);
      EXPECT_LE(f.range.max, storable.max);
      EXPECT_LE(f.range.min, f.range.max);
      if (IsNumericEdit(f.kind) || f.kind == FieldKind::kCombo) {
        EXPECT_LE(f.range.min, f.defaultNumber);
        EXPECT_LE(f.defaultNumber, f.range.max);
      }
      if (f.kind == FieldKind::kCombo) {
        ASSERT_FALSE(f.items.empty());
        for (const ComboItem& item : f.items) EXPECT_FALSE(ComboItemText(item).empty());
      }
      if (f.controlId != 0) {
        EXPECT_TRUE(ids.insert(f.controlId).second) << f.controlId;
      }
      for (const BitBox& bit : f.bits) EXPECT_TRUE(ids.insert(bit.controlId).second);
    }
  }
}

// A value one past either end of a numeric field's range is refused with a message that
// names the field as the user knows it and gives the range in the field's unit.
TEST(BlockDescriptors, RefusedValueNamesLabelRangeAndUnitOnly) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    for (const BlockField& f : b->fields) {
      if (!IsNumericEdit(f.kind) || f.controlId == 0) continue;
      SCOPED_TRACE(std::string(f.name));
      const std::string min = std::to_string(f.range.min);
      const std::string max = std::to_string(f.range.max);
      std::string range = "od " + min + " do " + max;
      if (f.unitId != 0) range += " (" + std::string(String(f.unitId)) + ")";
      for (const std::int64_t typed : {f.range.min - 1, f.range.max + 1}) {
        MemoryControls controls;
        SetFieldDefaults(b->fields, controls);
        const std::string text = std::to_string(typed);
        controls.SetText(f.controlId, std::u16string(text.begin(), text.end()));
        const std::vector<FieldProblem> problems = ValidateFields(b->fields, controls);
        ASSERT_EQ(problems.size(), 1U);
        const std::string& message = problems[0].message;
        EXPECT_EQ(message.rfind(std::string(String(f.labelId)) + ": ", 0), 0U) << message;
        EXPECT_NE(message.find(text), std::string::npos) << message;
        EXPECT_NE(message.find(range), std::string::npos) << message;
        EXPECT_EQ(message.find(f.name), std::string::npos) << message;
        EXPECT_EQ(message.find(std::to_string(f.controlId)), std::string::npos) << message;
      }
    }
  }
}

// What a numeric edit takes while it is typed: the numbers its field holds and the starts of
// them, never what no further digit could bring into the range.
TEST(BlockDescriptors, TypedNumbersAreHeldToTheFieldsRange) {
  struct Case {
    std::string_view field;
    std::u16string typed;
    TypedState state;
  };
  const Case cases[] = {
      {"exitDelay", u"", TypedState::kIntermediate},
      {"exitDelay", u"0", TypedState::kAcceptable},
      {"exitDelay", u"65535", TypedState::kAcceptable},
      {"exitDelay", u"65536", TypedState::kInvalid},
      {"exitDelay", u"-", TypedState::kInvalid},
      {"exitDelay", u"-1", TypedState::kInvalid},
      {"exitDelay", u"+", TypedState::kIntermediate},
      {"exitDelay", u"+12", TypedState::kAcceptable},
      {"exitDelay", u"007", TypedState::kAcceptable},
      {"exitDelay", u"1 000", TypedState::kInvalid},
      {"exitDelay", u" 7", TypedState::kInvalid},
      {"exitDelay", u"12a", TypedState::kInvalid},
      {"exitDelay", u"99999999999999999999999", TypedState::kInvalid},
      {"t1Min", u"-", TypedState::kIntermediate},
      {"t1Min", u"-32768", TypedState::kAcceptable},
      {"t1Min", u"-32769", TypedState::kInvalid},
      {"t1Min", u"32767", TypedState::kAcceptable},
      {"t1Min", u"32768", TypedState::kInvalid},
      {"t1Min", u"--1", TypedState::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::string(c.typed.begin(), c.typed.end()));
    EXPECT_EQ(TypedNumberState(FieldNamed(kBasicFields, c.field), c.typed), c.state);
  }
  const BlockField& ringLength = FieldNamed(kNumberEntryFields, "ringLength");
  EXPECT_EQ(TypedNumberState(ringLength, u"255"), TypedState::kAcceptable);
  EXPECT_EQ(TypedNumberState(ringLength, u"256"), TypedState::kInvalid);
  // A range that starts above zero or ends below it waits for more digits.
  BlockField from10 = ringLength;
  from10.range = {10, 99};
  EXPECT_EQ(TypedNumberState(from10, u"5"), TypedState::kIntermediate);
  EXPECT_EQ(TypedNumberState(from10, u"-5"), TypedState::kInvalid);
  BlockField below = FieldNamed(kBasicFields, "t1Min");
  below.range = {-99, -10};
  EXPECT_EQ(TypedNumberState(below, u"-5"), TypedState::kIntermediate);
  EXPECT_EQ(TypedNumberState(below, u"-50"), TypedState::kAcceptable);
  EXPECT_EQ(TypedNumberState(below, u"-500"), TypedState::kInvalid);
}

// Every edit of every block says what it takes: a text how many characters its field stores,
// a number its range in the field's unit.
TEST(BlockDescriptors, EveryEditsTipNamesTheFieldAndWhatItTakes) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    for (const BlockField& f : b->fields) {
      SCOPED_TRACE(std::string(f.name));
      const std::string tip = FieldEditTip(f);
      if (f.controlId == 0 || (f.kind != FieldKind::kText && !IsNumericEdit(f.kind))) {
        EXPECT_EQ(tip, "");
        continue;
      }
      const std::string label(String(f.labelId));
      if (f.kind == FieldKind::kText) {
        EXPECT_EQ(tip, label + ": nejvýše " + std::to_string(f.width - 1) + " znaků");
      } else {
        EXPECT_EQ(tip, label + ": celé číslo " + RangeText(f));
      }
    }
  }
  EXPECT_EQ(FieldEditTip(FieldNamed(kBasicFields, "t2Max")),
            "teplota 2 max.: celé číslo od -32768 do 32767 (0,1 °C)");
  EXPECT_EQ(FieldEditTip(FieldNamed(kNumberEntryFields, "ringLength")),
            "délka zvonění: celé číslo od 0 do 255");
  EXPECT_EQ(FieldEditTip(FieldNamed(kInternetFields, "serverName")),
            "internetová adresa obslužného serveru: nejvýše 63 znaků");
}

// A text takes one byte a character in its field; what the code page lacks becomes '?'.
TEST(BlockDescriptors, TextsTakeOneByteACharacter) {
  struct Case {
    std::u16string text;
    std::size_t bytes;
    std::size_t unstorable;
  };
  const Case cases[] = {
      {u"", 0, 0},
      {u"Chata Lipno", 11, 0},
      {u"Dveře č.2 ŽÁR", 13, 0},
      {u"a?b", 3, 0},
      {u"中文", 2, 2},
      {u"a\U0001F600b", 3, 1},
      {std::u16string(1, char16_t{0xD800}) + u"a", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(StoredLength(c.text), c.bytes);
    EXPECT_EQ(UnstorableCount(c.text), c.unstorable);
  }
}

// Every byte of a block is found in the field that owns it, the numbers by their entry; the
// reserved bytes too, so that a caller can tell them apart.
TEST(BlockDescriptors, EveryByteIsFoundInItsField) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    SCOPED_TRACE(std::string(b->name));
    for (const BlockField& f : b->fields) {
      for (std::size_t e = 0; e < b->entries; ++e) {
        for (std::size_t k = 0; k < f.width; ++k) {
          const FieldPlace place = FieldAt(*b, f.offset + e * f.stride + k);
          ASSERT_EQ(place.field, &f) << f.name << " entry " << e << " byte " << k;
          ASSERT_EQ(place.entry, e);
        }
      }
    }
    EXPECT_EQ(FieldAt(*b, b->size).field, nullptr);
  }
  EXPECT_EQ(FieldLabelOf(kNumberBlock, kNumberEntryFields[1], 2), "číslo 3: délka zvonění");
  EXPECT_EQ(FieldLabelOf(kBasicBlock, kBasicFields[0], 0), "název uživatele");
}

TEST(BlockDescriptors, ValuesReadAsTheUserKnowsThem) {
  struct Case {
    std::string_view field;
    std::int64_t value;
    std::string shown;
  };
  const Case cases[] = {
      {"t1Min", -1000, "-1000"},
      {"in1Mode", 5, "zap/vyp"},
      // The mode boxes' item with a blank at its end.
      {"in1Mode", 1, "rozpínací"},
      {"in1Mode", 255, "255"},
      {"userNameInSms", 1, "ano"},
      {"userNameInSms", 0, "ne"},
      {"alarmMask", 0, "–"},
      {"zone24hMask", 0b10101, "in1, analog, teplota 2"},
      {"returnSmsMask", 0b1001, "in1, teploty"},
      {"analogFlags", 0x83, "bit 0, bit 1, zapnuto"},
      {"out2Control", (1 << 4) | (1 << 13), "in1, inverze"},
      // "neautorizuj čísla " loses its trailing blank.
      {"systemOptions", 1 << 4, "neautorizuj čísla"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    std::array<std::uint8_t, kBasicBlockSize> block{};
    const BlockField& f = *FindField(kBasicFields, c.field);
    WriteNumber(block, f, c.value);
    EXPECT_EQ(FieldValueText(block, f), c.shown);
  }
}

// A reader of a report is shown a number in its unit, as Czech is written: the stored tenths
// behind a decimal comma, a space, the unit. Fields that are no numbers read as the user
// knows them.
TEST(BlockDescriptors, ValuesInTheirUnitsAsACzechReaderWritesThem) {
  struct Case {
    const BlockDescriptor& block;
    std::string_view field;
    std::int64_t value;
    std::string shown;
    std::string title;  // the name beside it: without the unit the value carries
  };
  const Case cases[] = {
      {kBasicBlock, "analogMin", 110, "11,0 V", "analogový vstup min."},
      {kBasicBlock, "analogMax", 300, "30,0 V", "analogový vstup max."},
      {kBasicBlock, "analogMax", 65535, "6553,5 V", "analogový vstup max."},
      {kBasicBlock, "analogHysteresis", 5, "0,5 V", "hystereze analogového vstupu"},
      {kBasicBlock, "t1Min", -200, "-20,0 °C", "teplota 1 min."},
      // Less than a whole degree below zero keeps its sign.
      {kBasicBlock, "t1Min", -5, "-0,5 °C", "teplota 1 min."},
      {kBasicBlock, "t2Min", -32768, "-3276,8 °C", "teplota 2 min."},
      {kBasicBlock, "t1Max", 990, "99,0 °C", "teplota 1 max."},
      {kBasicBlock, "t2Hysteresis", 0, "0,0 °C", "hystereze teploty 2"},
      {kBasicBlock, "in1MinPulse", 5, "0,5 s", "min. délka impulzu in1"},
      {kBasicBlock, "in2MinPulse", 12, "1,2 s", "min. délka impulzu in2"},
      {kBasicBlock, "out1OnTime", 5, "5 s", "doba sepnutí out1"},
      {kBasicBlock, "exitDelay", 30, "30 s", "zpoždění při odchodu"},
      {kBasicBlock, "in1EntryDelay", 65535, "65535 s", "zpoždění příchodu in1"},
      {kBasicBlock, "in1Mode", 2, "změna", "mód spínání in1"},
      {kBasicBlock, "alarmMask", 0b1001, "in1, teplota 1", "poplach"},
      {kBasicBlock, "userNameInSms", 1, "ano", "název uživatele v sms"},
      // The unit does not say what it counts the ring length in.
      {kNumberBlock, "ringLength", 44, "44", "délka zvonění"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
    std::vector<std::uint8_t> block(c.block.size);
    const BlockField& f = *FindField(c.block.fields, c.field);
    WriteNumber(block, f, c.value);
    EXPECT_EQ(FieldValueInUnit(block, f), c.shown);
    EXPECT_EQ(FieldTitleForValueInUnit(f), c.title);
  }
  std::vector<std::uint8_t> block(kBasicBlock.size);
  const BlockField& name = *FindField(kBasicFields, "in1Name");
  WriteText(block, name, u"Dveře 2");
  EXPECT_EQ(FieldValueInUnit(block, name), "Dveře 2");
  EXPECT_EQ(FieldTitleForValueInUnit(name), "název vstupu in1");
}

// The step a page names ("0,1 V") says what the unit and the decimal places say, so that the
// page, its messages and the report never disagree about a field.
TEST(BlockDescriptors, AFieldsStepAgreesWithItsUnitAndPlaces) {
  int withUnit = 0;
  for (const BlockDescriptor* b : kConfigBlocks) {
    for (const BlockField& f : b->fields) {
      SCOPED_TRACE(std::string(b->name) + "." + std::string(f.name));
      EXPECT_EQ(f.unitId != 0, f.unitSymbolId != 0);
      if (f.unitId == 0) {
        EXPECT_EQ(f.unitDecimals, 0);
        continue;
      }
      ++withUnit;
      EXPECT_TRUE(IsNumericEdit(f.kind));
      std::string step(String(f.unitSymbolId));
      if (f.unitDecimals > 0) {
        step = "0," + std::string(static_cast<std::size_t>(f.unitDecimals - 1), '0') + "1 " + step;
      }
      EXPECT_EQ(String(f.unitId), step);
    }
  }
  EXPECT_GT(withUnit, 0);
}

// Which fields are the unit's own: exactly its user name and its relay user identifier.
// Copying them moves every byte of those fields, the bytes behind a text's zero too, and
// nothing else.
TEST(BlockDescriptors, OnlyTheUnitsIdentityIsItsOwnAndCopiesByteForByte) {
  std::set<std::string> own;
  for (const BlockDescriptor* b : kConfigBlocks) {
    for (const BlockField& f : b->fields) {
      if (f.unitOwn) own.insert(std::string(b->name) + "." + std::string(f.name));
    }
  }
  EXPECT_EQ(own, (std::set<std::string>{"basic.userName", "internet.userId"}));

  for (const BlockDescriptor* b : kConfigBlocks) {
    SCOPED_TRACE(std::string(b->name));
    std::vector<std::uint8_t> from(b->size);
    std::vector<std::uint8_t> to(b->size);
    for (std::size_t i = 0; i < b->size; ++i) {
      from[i] = static_cast<std::uint8_t>(i * 7 + 1);
      to[i] = static_cast<std::uint8_t>(0xF0 ^ i);
    }
    const std::vector<std::uint8_t> before = to;
    CopyUnitFields(*b, from, to);
    for (std::size_t i = 0; i < b->size; ++i) {
      const FieldPlace place = FieldAt(*b, i);
      const bool unitOwn = place.field != nullptr && place.field->unitOwn;
      EXPECT_EQ(to[i], unitOwn ? from[i] : before[i]) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace telvora
