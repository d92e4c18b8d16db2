// The telephone-number table against the number page's rows and entry controls.
#include "blocks/number_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/memory_controls.h"
#include "text/codepage.h"

namespace telvora {
namespace {

// Entries 0 to 63 keep their numbers as 16-byte fields in bytes 0 to 1023; the four one-byte
// columns follow, each 64 bytes long, one byte per entry.
constexpr std::size_t kRingLengthAt = 1024;
constexpr std::size_t kRingCountAt = 1088;
constexpr std::size_t kSmsMaskAt = 1152;
constexpr std::size_t kRingMaskAt = 1216;

struct BoxBit {
  std::size_t at;  // where entry 0's byte lies
  int bit;
  // The id of the check box on the page.
  int id;
};
// The two columns of the page, written out independently of the table.
constexpr BoxBit kBoxBits[] = {
    {kSmsMaskAt, 0, 1048},  {kSmsMaskAt, 1, 1050},  {kSmsMaskAt, 2, 1052},  {kSmsMaskAt, 3, 1088},
    {kSmsMaskAt, 4, 1090},  {kSmsMaskAt, 5, 1063},  {kSmsMaskAt, 6, 1062},  {kRingMaskAt, 0, 1047},
    {kRingMaskAt, 1, 1049}, {kRingMaskAt, 2, 1051}, {kRingMaskAt, 3, 1055}, {kRingMaskAt, 4, 1089},
};

class NumberBlockTest : public ::testing::Test {
 protected:
  // Every test starts from default entry values, 64 rows of "x" and entry 0 shown in the controls.
  void SetUp() override {
    SetNumberDefaults(block_);
    rows_ = DefaultNumberRows();
    ShowEntry(block_, 0, controls_);
  }

  // Fills each byte with a value from 0x30 to 0x6F that varies with its position, so any write
  // that strays from its target is caught.
  static NumberBlock Patterned() {
    NumberBlock b;
    for (std::size_t i = 0; i < kNumberBlockSize; ++i) {
      b.bytes[i] = static_cast<std::uint8_t>(0x30 + (i * 11) % 0x40);
    }
    return b;
  }

  NumberBlock block_;
  std::vector<std::u16string> rows_;
  MemoryControls controls_;
};

// Defaults touch only the four entry columns, ring length 10 and zero counts and masks, while
// bytes 0 to 1023 keep the pattern.
TEST_F(NumberBlockTest, DefaultsSetEntryValuesAndLeaveTheNumbersAlone) {
  NumberBlock b = Patterned();
  const NumberBlock before = b;
  SetNumberDefaults(b);
  for (std::size_t i = 0; i < kRingLengthAt; ++i) {
    EXPECT_EQ(b.bytes[i], before.bytes[i]) << i;
  }
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    EXPECT_EQ(b.bytes[kRingLengthAt + i], 10);
    EXPECT_EQ(b.bytes[kRingCountAt + i], 0);
    EXPECT_EQ(b.bytes[kSmsMaskAt + i], 0);
    EXPECT_EQ(b.bytes[kRingMaskAt + i], 0);
  }
  // The SetUp defaults show through: 64 rows of "x" and entry 0 with ring length 10 and the first
  // ring count item selected.
  EXPECT_EQ(rows_, std::vector<std::u16string>(64, u"x"));
  EXPECT_EQ(controls_.GetText(1086), u"10");
  EXPECT_EQ(controls_.SelectedIndex(1087), 0);
}

// With ring boxes in1 (bit 0) and analog (bit 2) the ring mask is 0x01|0x04 = 0x05; SMS in2 (bit
// 1), return (bit 5) and system (bit 6) give 0x02|0x20|0x40 = 0x62 in the SMS mask.
TEST_F(NumberBlockTest, RingInputAndAnalogWithSmsInput2ReturnAndSystemGiveTheDocumentedMasks) {
  controls_.SetChecked(1047, true);  // ring in1
  controls_.SetChecked(1051, true);  // ring analog
  controls_.SetChecked(1050, true);  // SMS in2
  controls_.SetChecked(1063, true);  // return SMS
  controls_.SetChecked(1062, true);  // system SMS
  ASSERT_TRUE(StoreEntry(controls_, 3, block_).empty());
  EXPECT_EQ(block_.bytes[kRingMaskAt + 3], 0x05);
  EXPECT_EQ(block_.bytes[kSmsMaskAt + 3], 0x62);
  // Neighbouring entries stay zero, so only entry 3's byte in each column changed.
  EXPECT_EQ(block_.bytes[kRingMaskAt + 2], 0);
  EXPECT_EQ(block_.bytes[kSmsMaskAt + 4], 0);
}

TEST_F(NumberBlockTest, EachCheckBoxStoresAndShowsExactlyItsOwnBit) {
  std::size_t boxes = 0;
  for (const BlockField& f : kNumberEntryFields) {
    boxes += f.bits.size();
  }
  // The descriptor holds as many bits as the independent table, so neither leaves a box out.
  EXPECT_EQ(boxes, std::size(kBoxBits));

  for (const BoxBit& b : kBoxBits) {
    SCOPED_TRACE(b.id);
    MemoryControls entry;
    // A valid ring length is needed, since StoreEntry refuses an empty one and would then store
    // nothing.
    entry.SetText(1086, u"10");
    entry.SetChecked(b.id, true);
    NumberBlock nb;
    ASSERT_TRUE(StoreEntry(entry, 9, nb).empty());
    EXPECT_EQ(nb.bytes[b.at + 9], 1 << b.bit);
    // The column the box does not belong to stays zero.
    EXPECT_EQ(nb.bytes[(b.at == kSmsMaskAt ? kRingMaskAt : kSmsMaskAt) + 9], 0);

    MemoryControls shown;
    ShowEntry(nb, 9, shown);
    // Showing the entry back checks exactly that one box and clears all the others.
    for (const BoxBit& other : kBoxBits) {
      EXPECT_EQ(shown.IsChecked(other.id), other.id == b.id) << "box " << other.id;
    }
  }
}

TEST_F(NumberBlockTest, StoreAndShowTouchOnlyTheirOwnEntry) {
  NumberBlock b = Patterned();
  const NumberBlock before = b;
  controls_.SetText(1086, u"7");
  controls_.Select(1087, 4);
  controls_.SetChecked(1089, true);
  controls_.SetChecked(1062, true);
  // Only entry 63's four column bytes may change; box 1089 is ring bit 4 (0x10) and 1062 is SMS
  // bit 6 (0x40).
  ASSERT_TRUE(StoreEntry(controls_, 63, b).empty());
  for (std::size_t i = 0; i < kNumberBlockSize; ++i) {
    if (i == kRingLengthAt + 63 || i == kRingCountAt + 63 || i == kSmsMaskAt + 63 ||
        i == kRingMaskAt + 63) {
      continue;
    }
    EXPECT_EQ(b.bytes[i], before.bytes[i]) << i;
  }
  EXPECT_EQ(b.bytes[kRingLengthAt + 63], 7);
  EXPECT_EQ(b.bytes[kRingCountAt + 63], 4);
  EXPECT_EQ(b.bytes[kSmsMaskAt + 63], 0x40);
  EXPECT_EQ(b.bytes[kRingMaskAt + 63], 0x10);

  MemoryControls shown;
  ShowEntry(b, 63, shown);
  EXPECT_EQ(shown.GetText(1086), u"7");
  EXPECT_EQ(shown.SelectedIndex(1087), 4);
}

TEST_F(NumberBlockTest, RingLengthOutsideAByteOrNotANumberIsRefusedAndNothingStored) {
  // Each refused text yields one problem on the ring length control, worded with the field's label
  // and range but not its internal name or control id, and leaves the whole block as it was.
  const std::u16string refused[] = {u"300", u"-1", u"256", u"abc", u""};
  for (const std::u16string& typed : refused) {
    SCOPED_TRACE(std::string(typed.begin(), typed.end()));
    NumberBlock b = Patterned();
    const NumberBlock before = b;
    controls_.SetText(1086, typed);
    controls_.SetChecked(1047, true);
    controls_.Select(1087, 2);
    const std::vector<FieldProblem> problems = StoreEntry(controls_, 5, b);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].controlId, 1086);
    EXPECT_NE(problems[0].message.find("od 0 do 255"), std::string::npos) << problems[0].message;
    EXPECT_EQ(problems[0].message.rfind("délka zvonění: ", 0), 0U) << problems[0].message;
    EXPECT_EQ(problems[0].message.find("ringLength"), std::string::npos) << problems[0].message;
    EXPECT_EQ(problems[0].message.find("1086"), std::string::npos) << problems[0].message;
    EXPECT_EQ(b, before);
  }
  // Both ends of the byte range are stored as typed.
  for (const std::u16string typed : {u"0", u"255"}) {
    controls_.SetText(1086, typed);
    NumberBlock b;
    ASSERT_TRUE(StoreEntry(controls_, 5, b).empty());
    EXPECT_EQ(b.bytes[kRingLengthAt + 5], typed == u"0" ? 0 : 255);
  }
}

TEST_F(NumberBlockTest, RingCountBeyondTheFiveItemsShowsNoChoiceAndStoresAs255) {
  struct Case {
    std::uint8_t stored;
    int shown;
    std::uint8_t restored;
  };
  // Counts 0 to 4 select that item; a larger count selects nothing (-1), and storing with no
  // selection writes 255.
  const Case cases[] = {{0, 0, 0}, {4, 4, 4}, {5, -1, 255}, {255, -1, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    NumberBlock b;
    b.bytes[kRingLengthAt + 1] = 10;
    b.bytes[kRingCountAt + 1] = c.stored;
    ShowEntry(b, 1, controls_);
    EXPECT_EQ(controls_.SelectedIndex(1087), c.shown);
    ASSERT_TRUE(StoreEntry(controls_, 1, b).empty());
    EXPECT_EQ(b.bytes[kRingCountAt + 1], c.restored);
  }
}

TEST_F(NumberBlockTest, ANumberIsCutToFifteenCharactersAndAZero) {
  NumberBlock b = Patterned();
  const NumberBlock before = b;
  rows_[2] = u"+420123456789012345";  // 19 characters, shown in full in the row
  // Entry 2 occupies bytes 32 to 47: fifteen characters, then a zero in its last byte.
  GatherNumbers(rows_, b);
  const std::string want = "+42012345678901";
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(b.bytes[32 + i], want[i]) << i;
  }
  EXPECT_EQ(b.bytes[47], 0);
  // The neighbours are rows "x", each with its two zeros, and nothing more.
  EXPECT_EQ(b.bytes[16], 'x');
  EXPECT_EQ(b.bytes[48], 'x');
  // Rows "x" write 'x' and two zeros, so bytes 19 to 31 of entry 1 keep the pattern.
  for (std::size_t i = 19; i < 32; ++i) {
    EXPECT_EQ(b.bytes[i], before.bytes[i]) << i;
  }
  EXPECT_EQ(SpreadNumbers(b)[2], u"+42012345678901");
}

TEST_F(NumberBlockTest, AFifteenCharacterNumberInTheLastEntryLeavesTheRingLengthsAlone) {
  NumberBlock b = Patterned();
  b.bytes[kRingLengthAt] = 77;
  std::vector<std::u16string> rows(64, u"x");
  rows[63] = u"123456789012345";
  // Entry 63 ends at byte 1023, where its zero goes, directly before entry 0's ring length at
  // 1024, which must not be overwritten.
  GatherNumbers(rows, b);
  const std::string want = "123456789012345";
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(b.bytes[1008 + i], want[i]) << i;
  }
  EXPECT_EQ(b.bytes[1023], 0);
  EXPECT_EQ(b.bytes[kRingLengthAt], 77);
}

TEST_F(NumberBlockTest, DeletedRowSendsXAndKeepsTheEntryValues) {
  NumberBlock b = Patterned();
  rows_[5] = u"603123456";
  GatherNumbers(rows_, b);
  b.bytes[kRingLengthAt + 5] = 30;
  b.bytes[kSmsMaskAt + 5] = 0x41;
  const NumberBlock before = b;

  rows_[5] = std::u16string(kEmptyNumber);  // what the delete button puts in the row
  GatherNumbers(rows_, b);
  // Deleting writes only 'x' and two zeros at bytes 80 to 82 of entry 5; the rest of its field and
  // its column values keep what they had.
  EXPECT_EQ(b.bytes[80], 'x');
  EXPECT_EQ(b.bytes[81], 0);
  EXPECT_EQ(b.bytes[82], 0);
  for (std::size_t i = 83; i < kNumberBlockSize; ++i) {
    EXPECT_EQ(b.bytes[i], before.bytes[i]) << i;
  }
  EXPECT_EQ(SpreadNumbers(b)[5], u"x");
}

// Sixteen bytes without a zero are read as sixteen characters, not cut at fifteen.
TEST_F(NumberBlockTest, ANumberFieldWithoutZeroShowsAllSixteenBytes) {
  NumberBlock b;
  for (std::size_t i = 0; i < 16; ++i) {
    b.bytes[16 * 7 + i] = static_cast<std::uint8_t>('0' + i % 10);
  }
  EXPECT_EQ(SpreadNumbers(b)[7], u"0123456789012345");
  EXPECT_EQ(SpreadNumbers(b)[6], u"");
}

TEST_F(NumberBlockTest, NumbersRoundTripThroughTheRows) {
  NumberBlock b = Patterned();
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    // Every third row is "x" and the others are short numbers, so gathering and spreading must
    // give back the same 64 rows.
    rows_[i] =
        i % 3 == 0 ? u"x" : u"+42060" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
  }
  GatherNumbers(rows_, b);
  EXPECT_EQ(SpreadNumbers(b), rows_);
}

// The plus counts toward the fifteen characters and may appear only first; lower-case "x" alone is
// the empty marker and passes, while "X", "xx" and other scripts' digits are refused.
TEST(TelephoneNumber, TakesDigitsStarHashAndALeadingPlusUpToFifteen) {
  struct Case {
    std::u16string text;
    NumberFault fault;
  };
  const Case cases[] = {
      {u"+420777123456", NumberFault::kNone},
      {u"602123456", NumberFault::kNone},
      {u"*101#", NumberFault::kNone},
      {u"#31#604111222", NumberFault::kNone},
      {u"123456789012345", NumberFault::kNone},
      {u"+12345678901234", NumberFault::kNone},
      // The empty marker passes as it is.
      {u"x", NumberFault::kNone},
      {u"", NumberFault::kEmpty},
      {u"1234567890123456", NumberFault::kTooLong},
      {u"+123456789012345", NumberFault::kTooLong},
      {u"+420 777 123 456", NumberFault::kBadCharacter},
      {u"abc#12", NumberFault::kBadCharacter},
      {u"420+777", NumberFault::kBadCharacter},
      {u"++420", NumberFault::kBadCharacter},
      {u"X", NumberFault::kBadCharacter},
      {u"xx", NumberFault::kBadCharacter},
      {u"602-123-456", NumberFault::kBadCharacter},
      {u"٦٠٢", NumberFault::kBadCharacter},  // digits, but not the unit's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(CheckTelephoneNumber(c.text), c.fault);
    // TelephoneNumberProblem reports a problem exactly when CheckTelephoneNumber finds a fault.
    EXPECT_EQ(TelephoneNumberProblem(c.text).has_value(), c.fault != NumberFault::kNone);
  }
}

TEST(TelephoneNumber, ARefusalNamesTheFieldWhatWasTypedAndWhatItTakes) {
  const std::string rule = "nejvýše 15 znaků – číslice, * a #, + jen na začátku";
  const auto problem = TelephoneNumberProblem(u"+420 777 123 456");
  ASSERT_TRUE(problem.has_value());
  // The message quotes what was typed and states the same rule the tip gives.
  EXPECT_EQ(problem->message,
            "telefonní číslo: \"+420 777 123 456\" nelze přidat; číslo smí mít " + rule);
  EXPECT_EQ(problem->field, "number");
  const auto empty = TelephoneNumberProblem(u"");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->message, "telefonní číslo: pole je prázdné; zadejte číslo (" + rule +
                                "), nebo řádek vymažte tlačítkem \"vymaž\"");
  EXPECT_EQ(TelephoneNumberTip(), "telefonní číslo: " + rule);
  // A long text is quoted only in part.
  const auto longText = TelephoneNumberProblem(std::u16string(40, u'9'));
  ASSERT_TRUE(longText.has_value());
  // Text of 40 nines is quoted as its first 24 characters followed by an ellipsis.
  EXPECT_NE(longText->message.find("\"" + std::string(24, '9') + "…\""), std::string::npos)
      << longText->message;
}

TEST_F(NumberBlockTest, JsonListsAllSixtyFourEntriesOneALine) {
  rows_[1] = u"+420 777 123";
  // GatherNumbers stores row 1 with its spaces, and the masks 0x62 and 0x05 appear in the JSON as
  // decimal 98 and 5.
  GatherNumbers(rows_, block_);
  block_.bytes[kSmsMaskAt + 1] = 0x62;
  block_.bytes[kRingMaskAt + 1] = 0x05;
  const std::string json = NumberBlockToJson(block_);
  // Entry 0 opens the array on its own line with its defaults, one record per line.
  EXPECT_EQ(json.rfind("[\n  {\"number\": \"x\", \"ringLength\": 10, \"ringCount\": 0, "
                       "\"smsMask\": 0, \"ringMask\": 0},\n",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find("  {\"number\": \"+420 777 123\", \"ringLength\": 10, \"ringCount\": 0, "
                      "\"smsMask\": 98, \"ringMask\": 5},\n"),
            std::string::npos);
  // Counting each "number" key gives one per entry, 64 in all.
  std::size_t entries = 0;
  for (std::size_t at = json.find("\"number\""); at != std::string::npos;
       at = json.find("\"number\"", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 64u);
}

}  // namespace
}  // namespace telvora
