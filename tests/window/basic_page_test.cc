// The basic configuration page on real widgets against a simulated unit: the 690-byte block
// to and from the unit, refused input, and the live queries with their shown texts.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "link/commands.h"
#include "tools/relay_server.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shorthands for the page's read and write buttons, the two ids that start a whole-block transfer.
constexpr int kLoad = basic_page::kLoadButton;
constexpr int kSave = basic_page::kSaveButton;

// Copies only the characters, with no terminating zero. The zero after each name comes from the
// zero-filled vector it is written into, and the caller must keep offset plus length inside the
// vector.
void PutText(Bytes& b, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Stores the value little-endian after wrapping it to 16 bits, so negative numbers come out as
// two's complement: -1000 becomes 0xFC18, stored as 0x18 then 0xFC.
void PutLe16(Bytes& b, std::size_t offset, int value) {
  const auto v = static_cast<std::uint16_t>(value);
  b[offset] = static_cast<std::uint8_t>(v & 0xFF);
  b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

// What the page holds before anything is read, written out by hand.
Bytes DefaultBlock() {
  // Zero-filled at kBasicBlockSize bytes, which is 690 (6 write frames of 128, 128, 128, 128, 128
  // and 50, or 3 reads of 256, 256 and 178). Bytes the page leaves untouched stay zero.
  Bytes b(kBasicBlockSize, 0);
  // The ten names sit at a stride of 64 bytes, from 0 to 576. Each 64-byte field keeps its last
  // byte for the terminating zero.
  PutText(b, 0, "Nazev uzivatele ");
  PutText(b, 64, "vstup1 ");
  PutText(b, 128, "vstup2");
  PutText(b, 192, "vstup1 navrat");
  PutText(b, 256, "vstup2 navrat");
  PutText(b, 320, "napeti");
  PutText(b, 384, "teplota1");
  PutText(b, 448, "teplota2");
  PutText(b, 512, "vystup1");
  PutText(b, 576, "vystup2");
  // Numbers from 644 on: analogMax 300 at 654, the sensor limits -1000 and 990 at 658 to 664, and
  // out1OnTime 5 at 666. exitDelay at 688 stays zero, which matches the "0" the page shows.
  PutLe16(b, 644, 5);
  PutLe16(b, 646, 5);
  PutLe16(b, 654, 300);
  PutLe16(b, 658, -1000);
  PutLe16(b, 660, -1000);
  PutLe16(b, 662, 990);
  PutLe16(b, 664, 990);
  PutLe16(b, 666, 5);
  PutLe16(b, 668, 20);
  return b;
}

// Widens each char to one UTF-16 unit, so it is used only for ASCII such as digits and Latin
// names.
std::u16string Ascii(std::string_view text) {
  return {text.begin(), text.end()};
}

// Runs the real BasicPage inside the main window fixture. Requests, memory and faults go through
// unit_, the simulator, while status_ and boxes_ collect the status lines and message boxes.
class BasicPageTest : public UnitWindowTest {
 protected:
  // Clears the status lines and boxes left by opening the port, so that each expectation sees only
  // what its own clicks produced.
  void OpenOnUnit() {
    UnitWindowTest::OpenOnUnit();
    status_.clear();
    boxes_.clear();
  }
  BasicPage& page() { return dlg_->basicPage(); }
  // Waits for the job the button starts, so its requests, status lines and page changes are all in
  // place when the next line runs.
  void Click(int id) { ClickAndWait(page(), id); }
  // Replaces the whole text in one insert, rather than one key at a time as QTest::keyClicks does.
  void Type(int id, std::u16string_view text) {
    auto* edit = qobject_cast<QLineEdit*>(page().Control(id));
    edit->selectAll();
    edit->del();
    // As typed, but also for letters that have no key on the test's keyboard.
    edit->insert(QString::fromStdU16String(std::u16string(text)));
  }
  // Text the keyboard cannot put there, as it stands in an edit after a block from elsewhere.
  void Put(int id, std::u16string_view text) { page().SetText(id, text); }
  // Reads the simulator's memory directly, so it shows what the unit holds without going through
  // the page.
  Bytes UnitBlock() const { return unit_.ReadMemory(kBasicBlock.address, kBasicBlockSize); }
  // The page's transfer buffer. It stays all zeros until a whole read or write succeeds, which
  // several cases below rely on.
  Bytes Current() {
    return {page().CurrentBlock().bytes.begin(), page().CurrentBlock().bytes.end()};
  }
  // Every call also checks that the page accepts its current values, because a refused value makes
  // PackBlock return false.
  Bytes Pack() {
    std::array<std::uint8_t, kBasicBlockSize> out{};
    EXPECT_TRUE(page().PackBlock(out));
    return {out.begin(), out.end()};
  }
  void Unpack(const Bytes& b) {
    page().UnpackBlock(std::span<const std::uint8_t, kBasicBlockSize>(b.data(), kBasicBlockSize));
  }
  // The payloads of the six write frames of a save, checked for address and length.
  Bytes WrittenBlock() {
    // Walks the six frames of one save in order. Frame k must address 0x400 + 128·k, for example k
    // = 5 gives 0x680 with the final 50 bytes. The payloads are joined back into the 690-byte
    // block.
    const auto got = unit_.Requests();
    EXPECT_EQ(got.size(), 6U);
    Bytes block;
    for (std::size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].header.command, cmd::kBlock);
      EXPECT_EQ(got[k].header.type, kTypeWrite);
      EXPECT_EQ(got[k].header.address, 0x0400U + 128U * k);
      EXPECT_EQ(got[k].header.length, k < 5 ? 128U : 50U);
      EXPECT_EQ(got[k].payload.size(), got[k].header.length);
      block.insert(block.end(), got[k].payload.begin(), got[k].payload.end());
    }
    return block;
  }
  // The one request a query sends.
  ReceivedRequest OnlyRequest() {
    // Returns an empty request when none came, so the expectations that follow fail instead of
    // reading past an empty vector.
    const auto got = unit_.Requests();
    EXPECT_EQ(got.size(), 1U);
    return got.empty() ? ReceivedRequest{} : got.front();
  }

  // Everything every control of the page shows.
  struct Shown {
    // One entry per control with an id, holding the text, check state, selected index and invalid
    // mark. Two snapshots are equal only if every control shows the same.
    std::u16string text;
    bool checked;
    int selection;
    bool invalid;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  // Follows the template's control order, so two snapshots compare control against control.
  std::vector<Shown> Snapshot() {
    std::vector<Shown> all;
    for (const ControlTemplate& c : page().Template().controls) {
      if (c.id == kNoControlId) continue;
      all.push_back({page().GetText(c.id), page().IsChecked(c.id), page().SelectedIndex(c.id),
                     page().IsInvalid(c.id)});
    }
    return all;
  }
};

// Uses Open() without a unit, so nothing has been read and the transfer buffer must be all zeros.
TEST_F(BasicPageTest, StartsWithDefaultsListsAndAZeroBlock) {
  Open();
  EXPECT_EQ(page().GetText(BasicControl("userName")), u"Nazev uzivatele ");
  EXPECT_EQ(page().GetText(BasicControl("in1Name")), u"vstup1 ");
  EXPECT_EQ(page().GetText(BasicControl("t1Min")), u"-1000");
  EXPECT_EQ(page().GetText(BasicControl("analogMax")), u"300");
  EXPECT_EQ(page().GetText(BasicControl("exitDelay")), u"0");
  // The trailing space in the second mode is part of the expected text.
  const std::vector<std::u16string> modes = {u"spínací", u"rozpínací ", u"změna",
                                             u"zapnutí", u"vypnutí",    u"zap/vyp"};
  for (int combo : {BasicControl("in1Mode"), BasicControl("in2Mode")}) {
    ASSERT_EQ(page().ItemCount(combo), 6) << combo;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(page().ItemText(combo, i), modes[i]) << combo;
    EXPECT_EQ(page().SelectedIndex(combo), 0) << combo;
  }
  const std::vector<std::u16string> operators = {u"Vodafone", u"Tmobile", u"O2", u"Blesk mobil"};
  ASSERT_EQ(page().ItemCount(basic_page::kOperatorCombo), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(page().ItemText(basic_page::kOperatorCombo, i), operators[i]);
  // Index 3 is the operator whose code, *161*#, is the default credit code checked next.
  EXPECT_EQ(page().SelectedIndex(basic_page::kOperatorCombo), 3);
  EXPECT_EQ(page().GetText(basic_page::kCreditCode), u"*161*#");
  EXPECT_EQ(page().GetText(kLoad), u"načti data");
  EXPECT_EQ(page().GetText(kSave), u"ulož data");
  // The switched-on box starts disabled.
  EXPECT_FALSE(page().IsEnabled(kSwitchedOnBox));
  EXPECT_EQ(Current(), Bytes(kBasicBlockSize, 0));
}

// Every frame of the save must carry the password "5807" in its header.
TEST_F(BasicPageTest, SaveRightAfterStartSendsTheDefaultBlock) {
  OpenOnUnit();
  Click(kSave);
  // A successful transfer posts exactly two status lines, the start and the result.
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data uložena"}));
  EXPECT_EQ(WrittenBlock(), DefaultBlock());
  EXPECT_EQ(UnitBlock(), DefaultBlock());
  EXPECT_EQ(Current(), DefaultBlock());
  for (const auto& r : unit_.Requests()) {
    EXPECT_EQ(r.header.password, UnitSimulator::PasswordBytes("5807"));
  }
}

TEST_F(BasicPageTest, ReadThenWriteReturnsTheUnitsBlockBarTheHiddenFlags) {
  OpenOnUnit();
  const Bytes original = UnitBlock();
  Click(kLoad);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
  const auto reads = unit_.Requests();
  ASSERT_EQ(reads.size(), 3U);
  // The three reads split the 690 bytes as 256 + 256 + 178, at 0x400, 0x500 and 0x600. A read
  // frame carries no payload.
  const std::array<std::uint32_t, 3> lengths = {256, 256, 178};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(reads[k].header.type, kTypeRead);
    EXPECT_EQ(reads[k].header.address, 0x0400U + 256U * k);
    EXPECT_EQ(reads[k].header.length, lengths[k]);
    EXPECT_TRUE(reads[k].payload.empty());
  }
  // After a successful read the transfer buffer holds the unit's block byte for byte.
  EXPECT_EQ(Current(), original);
  // Windows-1250 texts come back as the user reads them.
  EXPECT_EQ(page().GetText(BasicControl("userName")), u"Chata Lipno");
  EXPECT_EQ(page().GetText(BasicControl("in2Name")), u"Dveře");
  EXPECT_EQ(page().GetText(BasicControl("analogName")), u"napájení");
  EXPECT_EQ(page().GetText(BasicControl("t2Min")), u"-200");
  EXPECT_EQ(page().SelectedIndex(BasicControl("in2Mode")), 2);
  EXPECT_TRUE(page().IsChecked(BasicBitControl("analogFlags", kAnalogMainsWatch)));
  EXPECT_TRUE(page().IsChecked(kSwitchedOnBox));
  EXPECT_TRUE(page().IsChecked(BasicBitControl("out1Control", kOutInverted)));

  unit_.ClearRequests();
  status_.clear();
  Click(kSave);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data uložena"}));
  // Bits 0 and 1 of analogFlags have no check box; everything else, the reserved bytes and
  // the tail of an older user name behind "Chata Lipno" included, goes back as it came.
  Bytes expected = original;
  // The analogFlags byte comes back as 0x80. Only the bits that have boxes survive, so bits 0 and
  // 1 are written as zero.
  expected[656] = 0x80;
  EXPECT_EQ(WrittenBlock(), expected);
  EXPECT_EQ(UnitBlock(), expected);
}

// Typing into the real edits lands in the right bytes.
TEST_F(BasicPageTest, TypedTextsAndNumbersLandInTheirBytes) {
  // Each case gives the bytes expected from offset on. put marks texts longer than the edit lets
  // through by typing.
  struct Case {
    const char* what;
    int id;
    std::u16string typed;
    std::size_t offset;
    Bytes bytes;       // from `offset` on
    bool put = false;  // longer than the keyboard lets through: put there as from elsewhere
  };
  // name80 is 63 b's followed by 17 c's, so cutting it to 63 characters leaves only b's and a
  // zero, with no c at all.
  const std::string name63(63, 'a');
  const std::string name80 = std::string(63, 'b') + std::string(17, 'c');
  Bytes full63(name63.begin(), name63.end());
  full63.push_back(0);
  Bytes cut80(63, 'b');
  cut80.push_back(0);
  // The name case expects ř as 0xF8 and č as 0xE8, followed by two zero bytes. The int16 cases:
  // 990 is 0x03DE and -32768 is 0x8000, both stored low byte first.
  const std::vector<Case> cases = {
      {"63 characters fill the field", BasicControl("in1Name"), Ascii(name63), 64, full63},
      {"80 characters are cut to 63", BasicControl("out1Name"), Ascii(name80), 512, cut80, true},
      {"Czech letters go out as Windows-1250",
       BasicControl("userName"),
       u"Dveře č.2",
       0,
       {'D', 'v', 'e', 0xF8, 'e', ' ', 0xE8, '.', '2', 0, 0}},
      {"-1000 as a sensor's upper limit", BasicControl("t1Max"), u"-1000", 662, {0x18, 0xFC}},
      {"990 as a sensor's lower limit", BasicControl("t1Min"), u"990", 658, {0xDE, 0x03}},
      {"65535 in a u16 field", BasicControl("exitDelay"), u"65535", 688, {0xFF, 0xFF}},
      {"-32768 in an s16 field", BasicControl("t2Max"), u"-32768", 664, {0x00, 0x80}},
  };
  // Only packing is checked here, so no unit is needed.
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put sets the text through the page, so the 80-character name reaches the packer uncut.
    if (c.put) {
      Put(c.id, c.typed);
    } else {
      Type(c.id, c.typed);
    }
    const Bytes packed = Pack();
    EXPECT_EQ(Bytes(packed.begin() + static_cast<std::ptrdiff_t>(c.offset),
                    packed.begin() + static_cast<std::ptrdiff_t>(c.offset + c.bytes.size())),
              c.bytes);
    // The edit keeps what it was given, also beyond the field's 63 characters.
    EXPECT_EQ(page().GetText(c.id), c.typed);
  }
  // No case may raise a message box, so every value here is accepted.
  EXPECT_TRUE(boxes_.empty());
}

// Shows that packing writes into the field from what the earlier pack left behind.
TEST_F(BasicPageTest, AShorterNameKeepsTheTailOfTheLongerOne) {
  Open();
  Type(BasicControl("t1Name"), u"kotelna u garaze");
  // The first pack leaves "kotelna u garaze" in the field's bytes.
  Pack();
  Type(BasicControl("t1Name"), u"dum");
  const Bytes packed = Pack();
  // The t1Name field runs from 384 to 447.
  const Bytes field(packed.begin() + 384, packed.begin() + 448);
  // After "dum" come two zero bytes, at 3 and 4. From 5 on, the tail of the longer name is kept.
  Bytes expected(64, 0);
  PutText(expected, 0, "dum");
  PutText(expected, 5, "na u garaze");
  EXPECT_EQ(field, expected);
  // Read back, the field holds only the new name.
  Unpack(packed);
  EXPECT_EQ(page().GetText(BasicControl("t1Name")), u"dum");
}

// Every check box of every mask and word, clicked on its own, sets its bit and nothing else;
// a block with only that bit set shows only that box checked.
TEST_F(BasicPageTest, EveryCheckBoxIsItsOwnBit) {
  // The baseline is the packed defaults. Each expected block assigns only the single bit, so every
  // other bit of that field must be zero in the baseline.
  Open();
  const Bytes baseline = Pack();
  for (const BlockField& f : kBasicFields) {
    if (f.kind != FieldKind::kBits) continue;
    for (const BitBox& b : f.bits) {
      SCOPED_TRACE(std::string(f.name) + " bit " + std::to_string(b.bit));
      auto* box = qobject_cast<QCheckBox*>(page().Control(b.controlId));
      ASSERT_NE(box, nullptr);
      box->click();
      Bytes expected = baseline;
      // For a two-byte word, bit 9 gives 0x0200, stored as 0x00 then 0x02. A one-byte mask gets
      // only the low byte.
      const unsigned value = 1U << b.bit;
      expected[f.offset] = static_cast<std::uint8_t>(value & 0xFF);
      if (f.width == 2) expected[f.offset + 1] = static_cast<std::uint8_t>(value >> 8);
      if (b.controlId == kAlwaysOnBox) {
        // Checked by hand, "vždy zapnuto" leaves "zapnuto" alone.
        EXPECT_FALSE(page().IsChecked(kSwitchedOnBox));
      }
      EXPECT_EQ(Pack(), expected);
      // The second click unchecks the box, so the next bit starts from the baseline.
      box->click();

      // Unpacking a block with just this bit set must check this box only.
      Unpack(expected);
      for (const BlockField& g : kBasicFields) {
        for (const BitBox& other : g.bits) {
          EXPECT_EQ(page().IsChecked(other.controlId), other.controlId == b.controlId)
              << other.controlId;
        }
      }
      // Spread, "vždy zapnuto" shows the unit as switched on, and saving says so.
      EXPECT_EQ(page().IsChecked(kSwitchedOnBox), b.controlId == kAlwaysOnBox);
      // The spread sets offset 676, the switched-on byte, to 1 on the next pack. The box is then
      // cleared by hand before the baseline is unpacked again.
      if (b.controlId == kAlwaysOnBox) {
        EXPECT_EQ(Pack()[676], 1);
        page().SetChecked(kSwitchedOnBox, false);
      }
      Unpack(baseline);
    }
  }
}

// Offsets 648 and 649 hold in1Mode and in2Mode. With six items, 5 is the last valid index. 6 shows
// no choice and is packed as 255, while 5 goes back unchanged.
TEST_F(BasicPageTest, ModesOutsideTheListShowNoChoiceAndStore255) {
  Open();
  Bytes block = DefaultBlock();
  block[648] = 5;
  block[649] = 6;
  Unpack(block);
  EXPECT_EQ(page().SelectedIndex(BasicControl("in1Mode")), 5);
  EXPECT_EQ(page().SelectedIndex(BasicControl("in2Mode")), -1);
  const Bytes packed = Pack();
  EXPECT_EQ(packed[648], 5);
  EXPECT_EQ(packed[649], 255);
}

// The keyboard cannot put these into the edits; an empty edit, or a value that came some other
// way, is still refused when the page is saved.
TEST_F(BasicPageTest, OutOfRangeOrNonNumericInputIsRefusedBeforeAnythingIsSent) {
  // Each case gives the label and range text that the refusal box must name.
  struct Case {
    int id;
    std::u16string typed;
    std::string label;
    std::string range;
  };
  const std::vector<Case> cases = {
      {BasicControl("in1MinPulse"), u"65536", "min. délka impulzu in1", "od 0 do 65535 (0,1 s)"},
      {BasicControl("out1OnTime"), u"-1", "doba sepnutí out1", "od 0 do 65535 (s)"},
      {BasicControl("t1Min"), u"-32769", "teplota 1 min.", "od -32768 do 32767 (0,1 °C)"},
      {BasicControl("analogMax"), u"12a", "analogový vstup max.", "od 0 do 65535 (0,1 V)"},
      {BasicControl("exitDelay"), u"", "zpoždění při odchodu", "od 0 do 65535 (s)"},
  };
  // The unit's block is kept so it can be shown unchanged after every refused save.
  OpenOnUnit();
  const Bytes before = UnitBlock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    boxes_.clear();
    status_.clear();
    // The default text is kept so it can be restored at the end of the case. The final save then
    // writes exactly DefaultBlock.
    const std::u16string good = page().GetText(c.id);
    Put(c.id, c.typed);
    Click(kSave);
    // Not one frame may go out, not even the first of a read or write.
    EXPECT_TRUE(unit_.Requests().empty());
    // No earlier "data uložena" is left standing, and no transfer began.
    EXPECT_EQ(Status(), u"data neuložena: opravte označené hodnoty");
    EXPECT_EQ(std::ranges::count(status_, u"přenos "), 0);
    ASSERT_EQ(boxes_.size(), 1U);
    const std::string message = boxes_[0].toStdString();
    EXPECT_NE(message.find(c.label), std::string::npos) << message;
    EXPECT_NE(message.find(c.range), std::string::npos) << message;
    // The message names the field by its label, never by its numeric control id.
    EXPECT_EQ(message.find(std::to_string(c.id)), std::string::npos) << message;
    EXPECT_TRUE(page().IsInvalid(c.id));
    // A refused save leaves the transfer buffer as it was, all zeros.
    EXPECT_EQ(Current(), Bytes(kBasicBlockSize, 0));

    // A settings file gets nothing either.
    std::array<std::uint8_t, kBasicBlockSize> out{};
    // The 0xEE fill detects any byte that a failed pack might still write.
    out.fill(0xEE);
    EXPECT_FALSE(page().PackBlock(out));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));

    // Corrected, the mark goes at once.
    Type(c.id, good);
    EXPECT_FALSE(page().IsInvalid(c.id));
  }
  EXPECT_EQ(UnitBlock(), before);
  status_.clear();
  // All five fields are back at their defaults, so this save writes DefaultBlock and posts both
  // status lines.
  Click(kSave);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data uložena"}));
  EXPECT_EQ(UnitBlock(), DefaultBlock());
}

// Refused values come from Put, because the keyboard would not let "x" or 70000 in.
TEST_F(BasicPageTest, TwoRefusedValuesAreNamedTogetherAndMarkedApart) {
  OpenOnUnit();
  Put(BasicControl("in1MinPulse"), u"x");
  Put(BasicControl("out2OnTime"), u"70000");
  Click(kSave);
  ASSERT_EQ(boxes_.size(), 1U);
  const std::string message = boxes_[0].toStdString();
  EXPECT_NE(message.find("in1"), std::string::npos) << message;
  EXPECT_NE(message.find("out2"), std::string::npos) << message;
  EXPECT_TRUE(page().IsInvalid(BasicControl("in1MinPulse")));
  EXPECT_TRUE(page().IsInvalid(BasicControl("out2OnTime")));
  EXPECT_FALSE(page().IsInvalid(BasicControl("in2MinPulse")));
  Type(BasicControl("in1MinPulse"), u"7");
  EXPECT_FALSE(page().IsInvalid(BasicControl("in1MinPulse")));
  EXPECT_TRUE(page().IsInvalid(BasicControl("out2OnTime")));
  // Still out of range after an edit: the mark stays.
  Put(BasicControl("out2OnTime"), u"65536");
  EXPECT_TRUE(page().IsInvalid(BasicControl("out2OnTime")));
  EXPECT_TRUE(unit_.Requests().empty());
}

// A name longer than its field stops where the field does: what the edit shows is what the unit
// gets. A name the unit holds without its zero byte is shown whole, and typing never lengthens it.
TEST_F(BasicPageTest, ANameLongerThanItsFieldCannotBeTyped) {
  // keyClicks goes key by key, the way a user types, so the edit's length limit applies.
  OpenOnUnit();
  const int id = BasicControl("userName");
  auto* edit = qobject_cast<QLineEdit*>(page().Control(id));
  std::string name73;
  for (int i = 0; i < 73; ++i) name73 += static_cast<char>('a' + i % 26);
  edit->selectAll();
  edit->del();
  QTest::keyClicks(edit, QString::fromStdString(name73));
  EXPECT_EQ(page().GetText(id), Ascii(name73.substr(0, 63)));
  Click(kSave);
  ASSERT_EQ(Status(), u"data uložena");
  const Bytes unit = UnitBlock();
  // The 63 typed characters are followed by the field's zero at byte 63.
  EXPECT_EQ(std::string(unit.begin(), unit.begin() + 63), name73.substr(0, 63));
  EXPECT_EQ(unit[63], 0);
  EXPECT_TRUE(boxes_.empty());

  // A block whose 64-byte name field has no zero byte at all.
  Bytes full = unit;
  std::fill(full.begin(), full.begin() + 64, 'N');
  unit_.WriteMemory(kBasicBlock.address, full);
  Click(kLoad);
  // A starts-with test, because the read's status line ends with a space.
  ASSERT_EQ(Status().rfind(u"data načtena", 0), 0U);
  EXPECT_EQ(page().GetText(id), std::u16string(64, u'N'));
  // Moves the cursor to the end without selecting, so the key adds text rather than replacing it.
  edit->end(false);
  QTest::keyClicks(edit, "x");
  EXPECT_EQ(page().GetText(id), std::u16string(64, u'N'));
  // After one backspace the text is 63 characters, the limit, so "xy" still adds nothing.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "xy");
  EXPECT_EQ(page().GetText(id), std::u16string(63, u'N'));
}

// A numeric edit takes only numbers its field holds while it is typed; what it shows is what
// the unit gets.
TEST_F(BasicPageTest, NumericEditsRefuseWhatTheirFieldCannotHold) {
  // Each typed string has one character the edit refuses. -40000 is below the s16 minimum, so its
  // last 0 is dropped, leaving -4000 (0xF060). 70000 is over 65535, leaving 7000 (0x1B58). A minus
  // sign is refused in a u16 field, so -5 gives 5. The x in 1x2 is refused, leaving 12 (0x0C).
  struct Case {
    std::string_view field;
    const char* typed;
    std::u16string shown;
    std::size_t offset;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"t1Min", "-40000", u"-4000", 658, {0x60, 0xF0}},
      {"out1OnTime", "70000", u"7000", 666, {0x58, 0x1B}},
      {"exitDelay", "-5", u"5", 688, {0x05, 0x00}},
      {"analogMax", "1x2", u"12", 654, {0x0C, 0x00}},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    auto* edit = qobject_cast<QLineEdit*>(page().Control(BasicControl(c.field)));
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(page().GetText(BasicControl(c.field)), c.shown);
  }
  // The save must accept what the edits show and write exactly those numbers.
  Click(kSave);
  ASSERT_EQ(Status(), u"data uložena");
  EXPECT_TRUE(boxes_.empty());
  const Bytes unit = UnitBlock();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    EXPECT_EQ(Bytes(unit.begin() + static_cast<std::ptrdiff_t>(c.offset),
                    unit.begin() + static_cast<std::ptrdiff_t>(c.offset + c.bytes.size())),
              c.bytes);
  }
}

// Every edit of a block field, on all three pages, takes from the keyboard no more than its
// field holds and says in its tip what that is.
TEST_F(BasicPageTest, EveryFieldEditOfEveryPageIsHeldToItsField) {
  // Covers the basic, numbers and internet pages in one pass.
  Open();
  struct PageFields {
    TemplateForm* page;
    std::span<const BlockField> fields;
  };
  const PageFields pages[] = {{&dlg_->basicPage(), kBasicFields},
                              {&dlg_->numbersPage(), kNumberEntryFields},
                              {&dlg_->internetPage(), kInternetFields}};
  int text = 0;
  int numeric = 0;
  for (const PageFields& p : pages) {
    for (const BlockField& f : p.fields) {
      // Skips fields without an edit and fields that are neither text nor number, such as bit
      // masks.
      if (f.controlId == 0 || (f.kind != FieldKind::kText && !IsNumericEdit(f.kind))) continue;
      SCOPED_TRACE(std::string(f.name));
      auto* edit = qobject_cast<QLineEdit*>(p.page->Control(f.controlId));
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->toolTip().toStdString(), FieldEditTip(f));
      edit->selectAll();
      edit->del();
      if (f.kind == FieldKind::kText) {
        ++text;
        // Four characters past the field width. A text field keeps width − 1, leaving one byte for
        // the zero.
        QTest::keyClicks(edit, QString(static_cast<qsizetype>(f.width + 4), QLatin1Char('a')));
        EXPECT_EQ(p.page->GetText(f.controlId), std::u16string(f.width - 1, u'a'));
      } else {
        ++numeric;
        const std::string max = std::to_string(f.range.max);
        // One digit more than the maximum must be refused. For a negative minimum, the digit after
        // it must be refused too.
        QTest::keyClicks(edit, QString::fromStdString(max + "1"));
        EXPECT_EQ(p.page->GetText(f.controlId), Ascii(max));
        if (f.range.min < 0) {
          const std::string min = std::to_string(f.range.min);
          edit->selectAll();
          edit->del();
          QTest::keyClicks(edit, QString::fromStdString(min + "1"));
          EXPECT_EQ(p.page->GetText(f.controlId), Ascii(min));
        }
      }
    }
  }
  // Ten names and the internet page's two texts; sixteen numbers and the ring length.
  EXPECT_EQ(text, 12);
  EXPECT_EQ(numeric, 17);
  // The balance code is no block field, but the unit takes no more of it.
  auto* code = qobject_cast<QLineEdit*>(page().Control(basic_page::kCreditCode));
  code->selectAll();
  code->del();
  QTest::keyClicks(code, "*1234567890123456#");
  // "*1234567890123456#" is cut to its first 15 characters.
  EXPECT_EQ(page().GetText(basic_page::kCreditCode), u"*12345678901234");
  EXPECT_EQ(code->toolTip().toStdString(), "kód operátora pro zjištění kreditu: nejvýše 15 znaků");
}

TEST_F(BasicPageTest, ABlockReadThatIsNotWholeChangesNothing) {
  struct Case {
    const char* what;
    // chunk counts from the next request, so 1 is the first read frame of this load.
    std::uint64_t chunk;  // 1 to 3
    SimFault fault;
    std::u16string status;
  };
  const std::vector<Case> cases = {
      {"wrong password on the last chunk", 3, SimFault::Refuse(), u"nesprávné heslo"},
      {"wrong password on the first chunk", 1, SimFault::Refuse(), u"nesprávné heslo"},
      {"short second chunk", 2, SimFault::ShortAnswer(100), u"chyba čtení dat"},
      {"notice instead of the last chunk", 3, SimFault::NoticeInstead("SMS"), u"chyba čtení dat"},
      {"silent last chunk", 3, SimFault::Silent(), u"chyba čtení dat"},
  };
  OpenOnUnit();
  // The page as the user left it: some values of the user's own.
  Type(BasicControl("userName"), u"rozepsaný název");
  Type(BasicControl("out1OnTime"), u"77");
  page().SetChecked(BasicBitControl("out1Control", kOutAlarm), true);
  page().Select(BasicControl("in1Mode"), 4);
  const std::vector<Shown> shown = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status_.clear();
    // The fault goes on the chunk-th request after those already made.
    unit_.InjectAt(unit_.RequestCount() + c.chunk, c.fault);
    Click(kLoad);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", c.status}));
    EXPECT_TRUE(Snapshot() == shown);
    // A failed read leaves the transfer buffer as it was, all zeros.
    EXPECT_EQ(Current(), Bytes(kBasicBlockSize, 0));
    // Drops any fault still pending, so the next case starts with a unit that answers.
    unit_.ClearFaults();
  }
}

TEST_F(BasicPageTest, ASaveThatTimesOutAtTheFourthChunkLeavesThreeChunksWritten) {
  OpenOnUnit();
  const Bytes before = UnitBlock();
  // The fourth write frame gets no answer.
  unit_.InjectAt(unit_.RequestCount() + 4, SimFault::Silent());
  Click(kSave);
  // Three chunks went in: the unit holds a mix of old and new settings, and the status says so.
  EXPECT_EQ(status_, (std::vector<std::u16string>{
                         u"přenos ", u"chyba uložení dat",
                         u"chyba uložení dat; zápis nedokončen, jednotka drží směs nastavení"}));
  // Three answered frames and the silent fourth. Nothing is retried and nothing is sent after.
  EXPECT_EQ(unit_.Requests().size(), 4U);
  Bytes expected = before;
  const Bytes block = DefaultBlock();
  // Three frames of 128 bytes make 384. Those first bytes hold the defaults, and the rest still
  // holds the unit's old data.
  std::copy(block.begin(), block.begin() + 384, expected.begin());
  EXPECT_EQ(UnitBlock(), expected);
}

TEST_F(BasicPageTest, ASaveWithTheWrongPasswordSaysSo) {
  OpenOnUnit();
  const Bytes before = UnitBlock();
  // The password comes from the main window, not from the page. The wrong one must leave the
  // unit's block unchanged.
  dlg_->SetText(main_window::kPassword, u"1111");
  Click(kSave);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"nesprávné heslo"}));
  EXPECT_EQ(UnitBlock(), before);
}

// ---- Queries ----

TEST_F(BasicPageTest, TextQueriesSendTheirCommandAndShowTheAnswer) {
  // Each query is one read frame with address 0, length 0 and no payload. Its text answer goes to
  // the edit beside its button.
  struct Case {
    int button;
    int edit;
    std::uint8_t command;
    std::u16string shown;
  };
  const std::vector<Case> cases = {
      {basic_page::kFirmwareButton, basic_page::kFirmwareEdit, cmd::kFirmware, u"TELVORA 14.01.21"},
      {basic_page::kImeiButton, basic_page::kImeiEdit, cmd::kImei, u"356938035643809"},
      {basic_page::kSignalButton, basic_page::kSignalEdit, cmd::kSignal, u"23"},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    unit_.ClearRequests();
    status_.clear();
    Click(c.button);
    const ReceivedRequest r = OnlyRequest();
    EXPECT_EQ(r.header.command, c.command);
    EXPECT_EQ(r.header.type, kTypeRead);
    EXPECT_EQ(r.header.address, 0U);
    EXPECT_EQ(r.header.length, 0U);
    EXPECT_TRUE(r.payload.empty());
    EXPECT_EQ(r.header.password, UnitSimulator::PasswordBytes("5807"));
    EXPECT_EQ(page().GetText(c.edit), c.shown);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
  }
  // The IMEI query also sets the window's IMEI.
  EXPECT_EQ(dlg_->ImeiText(), u"356938035643809");
}

TEST_F(BasicPageTest, ALongImeiIsShownWholeButKeptToFifteen) {
  OpenOnUnit();
  // A sixteen-digit IMEI from the simulator.
  unit_.Configure([](UnitSimulatorOptions& o) { o.imei = "3569380356438091"; });
  Click(basic_page::kImeiButton);
  EXPECT_EQ(page().GetText(basic_page::kImeiEdit), u"3569380356438091");
  // The edit shows all 16 digits, but the window keeps only the first 15.
  EXPECT_EQ(dlg_->ImeiText(), u"356938035643809");
}

TEST_F(BasicPageTest, ClockReadShowsDayFirst) {
  struct Case {
    UnitClock clock;
    std::u16string shown;
  };
  // Day and month have no leading zero, two spaces come before the time, and the time fields
  // always take two digits.
  const std::vector<Case> cases = {
      {{2024, 12, 9, 8, 5, 7}, u"9.12. 2024  08:05:07"},
      {{2005, 1, 1, 0, 0, 0}, u"1.1. 2005  00:00:00"},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    unit_.ClearRequests();
    status_.clear();
    unit_.SetClock(c.clock, false);
    Click(basic_page::kReadClockButton);
    const ReceivedRequest r = OnlyRequest();
    EXPECT_EQ(r.header.command, cmd::kClock);
    EXPECT_EQ(r.header.type, kTypeRead);
    EXPECT_EQ(r.header.length, 0U);
    EXPECT_EQ(page().GetText(basic_page::kClockEdit), c.shown);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
  }
}

TEST_F(BasicPageTest, SetClockSendsThePcsTimeYearFirst) {
  OpenOnUnit();
  // The payload expected for a given second: year minus 2000, month counted from 1, then day,
  // hour, minute and second. 2024 goes out as 24.
  const auto payloadOf = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return Bytes{static_cast<std::uint8_t>(local.tm_year + 1900 - 2000),
                 static_cast<std::uint8_t>(local.tm_mon + 1),
                 static_cast<std::uint8_t>(local.tm_mday),
                 static_cast<std::uint8_t>(local.tm_hour),
                 static_cast<std::uint8_t>(local.tm_min),
                 static_cast<std::uint8_t>(local.tm_sec)};
  };
  // The click may cross a second boundary, so any second from before to after is accepted.
  const std::time_t before = std::time(nullptr);
  Click(basic_page::kWriteClockButton);
  const std::time_t after = std::time(nullptr);
  const ReceivedRequest r = OnlyRequest();
  EXPECT_EQ(r.header.command, cmd::kClock);
  EXPECT_EQ(r.header.type, kTypeWrite);
  EXPECT_EQ(r.header.address, 0U);
  EXPECT_EQ(r.header.length, 6U);
  bool matches = false;
  for (std::time_t t = before; t <= after; ++t) matches = matches || r.payload == payloadOf(t);
  EXPECT_TRUE(matches);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data uložena"}));
}

TEST_F(BasicPageTest, ChoosingAnOperatorPutsItsCode) {
  Open();
  auto* combo = qobject_cast<QComboBox*>(page().Control(basic_page::kOperatorCombo));
  const std::vector<std::u16string> codes = {u"*22#", u"*101#", u"*104*#", u"*161*#"};
  // The order makes each step pick a different code from the one before. activated is emitted by
  // hand because setCurrentIndex alone does not emit it.
  for (int i : {2, 0, 1, 3}) {
    combo->setCurrentIndex(i);
    emit combo->activated(i);
    EXPECT_EQ(page().GetText(basic_page::kCreditCode), codes[static_cast<std::size_t>(i)]);
  }
  // Typing an operator's name without choosing an item leaves the code alone.
  page().SetText(basic_page::kCreditCode, u"*99#");
  // Types into the combo's own line edit, which changes the text without activating an item.
  QTest::keyClicks(combo->lineEdit(), "O2");
  EXPECT_EQ(page().GetText(basic_page::kCreditCode), u"*99#");
}

TEST_F(BasicPageTest, CreditSendsTheCodeCutToFifteenAndShowsTheAnswer) {
  struct Case {
    std::u16string typed;
    std::string sent;
  };
  // The code goes out cut to 15 characters plus a zero byte, so the empty code sends a single
  // zero.
  const std::vector<Case> cases = {
      {u"*1234567890123456789", "*12345678901234"},
      {u"*104*#", "*104*#"},
      {u"", ""},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    unit_.ClearRequests();
    status_.clear();
    page().SetText(basic_page::kCreditCode, c.typed);
    Click(basic_page::kCreditButton);
    const ReceivedRequest r = OnlyRequest();
    EXPECT_EQ(r.header.command, cmd::kCredit);
    EXPECT_EQ(r.header.type, kTypeWrite);
    EXPECT_EQ(r.header.length, c.sent.size() + 1);
    Bytes payload(c.sent.begin(), c.sent.end());
    payload.push_back(0);
    EXPECT_EQ(r.payload, payload);
    // The first status line is the code sent, not "přenos ". The second is the simulator's answer,
    // which starts with that code.
    EXPECT_EQ(status_,
              (std::vector<std::u16string>{Ascii(c.sent), Ascii(c.sent + " Zustatek 123,45 Kc")}));
    // The edit keeps the uncut text.
    EXPECT_EQ(page().GetText(basic_page::kCreditCode), c.typed);
  }
}

TEST_F(BasicPageTest, VoltageShowsTenthsAndTheRawValue) {
  struct Case {
    std::int32_t tenths;
    std::u16string shown;
    std::u16string raw;
  };
  // The whole part and the remainder are each printed in two columns, and a negative remainder
  // keeps its sign. For example, -15 gives -1 and -5, shown as "-1.-5". The raw tenths then follow
  // as a third status line.
  const std::vector<Case> cases = {
      {0, u" 0. 0", u"0"}, {-15, u"-1.-5", u"-15"},    {123, u"12. 3", u"123"},
      {5, u" 0. 5", u"5"}, {1000, u"100. 0", u"1000"},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenths);
    unit_.ClearRequests();
    status_.clear();
    unit_.Configure([&](UnitSimulatorOptions& o) { o.voltageTenths = c.tenths; });
    Click(basic_page::kVoltageButton);
    const ReceivedRequest r = OnlyRequest();
    EXPECT_EQ(r.header.command, cmd::kVoltage);
    EXPECT_EQ(r.header.type, kTypeRead);
    EXPECT_EQ(r.header.length, 0U);
    EXPECT_EQ(page().GetText(basic_page::kVoltageEdit), c.shown);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena ", c.raw}));
  }
}

TEST_F(BasicPageTest, TemperaturesShowTenthsWithTheirSign) {
  struct Case {
    std::int16_t tenths;
    std::u16string shown;
  };
  // A negative value gets a leading minus, then a two-column whole part and one decimal. So -5
  // shows as "- 0.5", and 5 as " 0.5" with no sign column.
  const std::vector<Case> cases = {
      {235, u"23.5"},   {5, u" 0.5"},         {-5, u"- 0.5"},
      {-123, u"-12.3"}, {-32768, u"-3276.8"}, {-1000, u"-100.0"},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenths);
    unit_.ClearRequests();
    status_.clear();
    // Sensor 2 gets another value, so that a mix-up of the two shows.
    const auto other = static_cast<std::int16_t>(c.tenths == 235 ? 5 : 235);
    unit_.Configure([&](UnitSimulatorOptions& o) {
      o.temperature1Tenths = c.tenths;
      o.temperature2Tenths = other;
    });
    Click(basic_page::kTemperatureButton);
    const ReceivedRequest r = OnlyRequest();
    EXPECT_EQ(r.header.command, cmd::kTemperatures);
    EXPECT_EQ(r.header.type, kTypeRead);
    EXPECT_EQ(page().GetText(basic_page::kTemperature1Edit), c.shown);
    EXPECT_EQ(page().GetText(basic_page::kTemperature2Edit), other == 5 ? u" 0.5" : u"23.5");
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
  }
}

// A refused query or one whose answer lacks the bytes its value needs shows why and leaves
// every edit, and the IMEI, as they were.
TEST_F(BasicPageTest, RefusedOrShortAnswersChangeNothing) {
  struct Case {
    const char* what;
    int button;
    SimFault fault;
    std::u16string status;
  };
  const std::vector<Case> cases = {
      {"firmware refused", basic_page::kFirmwareButton, SimFault::Refuse(), u"nesprávné heslo"},
      {"firmware without text", basic_page::kFirmwareButton, SimFault::ShortAnswer(0),
       u"chyba čtení dat"},
      {"imei refused", basic_page::kImeiButton, SimFault::Refuse(), u"nesprávné heslo"},
      {"imei without text", basic_page::kImeiButton, SimFault::ShortAnswer(0), u"chyba čtení dat"},
      {"signal refused", basic_page::kSignalButton, SimFault::Refuse(), u"nesprávné heslo"},
      {"signal without text", basic_page::kSignalButton, SimFault::ShortAnswer(0),
       u"chyba čtení dat"},
      {"clock refused", basic_page::kReadClockButton, SimFault::Refuse(), u"nesprávné heslo"},
      {"clock with five bytes", basic_page::kReadClockButton, SimFault::ShortAnswer(5),
       u"chyba čtení dat"},
      {"set clock refused", basic_page::kWriteClockButton, SimFault::Refuse(), u"nesprávné heslo"},
      {"voltage refused", basic_page::kVoltageButton, SimFault::Refuse(), u"nesprávné heslo"},
      {"voltage with three bytes", basic_page::kVoltageButton, SimFault::ShortAnswer(3),
       u"chyba čtení dat"},
      {"temperatures refused", basic_page::kTemperatureButton, SimFault::Refuse(),
       u"nesprávné heslo"},
      {"temperatures with three bytes", basic_page::kTemperatureButton, SimFault::ShortAnswer(3),
       u"chyba čtení dat"},
  };
  OpenOnUnit();
  // Earlier answers in every edit and in the transfer buffer: none may come back as new.
  Click(basic_page::kFirmwareButton);
  Click(basic_page::kImeiButton);
  Click(basic_page::kSignalButton);
  Click(basic_page::kReadClockButton);
  Click(basic_page::kVoltageButton);
  Click(basic_page::kTemperatureButton);
  const std::vector<Shown> shown = Snapshot();
  const std::u16string imei = dlg_->ImeiText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status_.clear();
    // Only the next request gets the fault.
    unit_.InjectNext(c.fault);
    Click(c.button);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", c.status}));
    EXPECT_TRUE(Snapshot() == shown);
    EXPECT_EQ(dlg_->ImeiText(), imei);
  }
}

// The first status line is the default code sent. The second must be the error, never that code
// shown again as an answer.
TEST_F(BasicPageTest, ARefusedOrEmptyCreditAnswerIsNeverTheCodeAgain) {
  struct Case {
    SimFault fault;
    std::u16string status;
  };
  const std::vector<Case> cases = {
      {SimFault::Refuse(), u"nesprávné heslo"},
      {SimFault::ShortAnswer(0), u"chyba čtení dat"},
  };
  OpenOnUnit();
  for (const Case& c : cases) {
    status_.clear();
    unit_.InjectNext(c.fault);
    Click(basic_page::kCreditButton);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"*161*#", c.status}));
  }
}

TEST_F(BasicPageTest, AQueryWithoutReplyEndsInReadError) {
  OpenOnUnit();
  page().SetText(basic_page::kClockEdit, u"před");
  unit_.InjectNext(SimFault::Silent());
  // A write with no reply still ends in the read error, because no answer came back to read.
  Click(basic_page::kWriteClockButton);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"chyba čtení dat"}));
  status_.clear();
  unit_.InjectNext(SimFault::Silent());
  Click(basic_page::kReadClockButton);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"chyba čtení dat"}));
  // The failed read leaves the clock edit's earlier text in place.
  EXPECT_EQ(page().GetText(basic_page::kClockEdit), u"před");
}

// With no port open the firmware query goes through the relay and says when the socket is
// closed, once, whatever the outcome.
TEST_F(BasicPageTest, FirmwareWithoutAPortGoesThroughTheRelay) {
  OpenOnUnit();
  // Choosing 256 closes the port, so openPort reports -1.
  ChoosePort(256);
  ASSERT_EQ(dlg_->openPort(), -1);

  RelayServerOptions options;
  options.listenAddress = "127.0.0.1";
  // Port 0 lets the system choose the port. The chosen port is passed to the page through
  // server.Port().
  options.port = 0;
  // The relay forwards frames to the simulator's device, so the unit records the query like a
  // local one.
  options.unitDevice = unit_.DevicePath();
  RelayServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  dlg_->internetPage().SetText(kServerNameEdit, u"127.0.0.1");
  dlg_->internetPage().SetText(kUserIdEdit, u"chata");
  dlg_->internetPage().SetRelayPort(server.Port());

  // Counts every "socket ukončen" line so far, to check that it is reported exactly once.
  const auto closedCount = [this] {
    return std::count(status_.begin(), status_.end(), std::u16string(u"socket ukončen"));
  };
  status_.clear();
  Click(basic_page::kFirmwareButton);
  EXPECT_EQ(page().GetText(basic_page::kFirmwareEdit), u"TELVORA 14.01.21");
  ASSERT_GE(status_.size(), 2U);
  EXPECT_EQ(status_[0], u"přenos ");
  EXPECT_NE(std::find(status_.begin(), status_.end(), u"data načtena "), status_.end());
  // The socket's end is posted after the query's result, so this waits for it.
  ASSERT_TRUE(RunUntil([&] { return closedCount() > 0; }));
  EXPECT_EQ(Status(), u"socket ukončen");
  const auto frames = unit_.Requests();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].header.command, cmd::kFirmware);

  // Nothing listens: the query fails, and the socket's end is reported all the same.
  server.Stop();
  page().SetText(basic_page::kFirmwareEdit, u"");
  status_.clear();
  Click(basic_page::kFirmwareButton);
  EXPECT_NE(std::find(status_.begin(), status_.end(), u"chyba čtení dat"), status_.end());
  ASSERT_TRUE(RunUntil([&] { return closedCount() > 0; }));
  // Whatever the query left queued has been shown once a later job's result is back.
  ASSERT_TRUE(CaughtUp());
  // status_ was cleared before the second query, so this one count belongs to it alone.
  EXPECT_EQ(closedCount(), 1);
  // The failed query must not put anything into the firmware edit.
  EXPECT_EQ(page().GetText(basic_page::kFirmwareEdit), u"");
}

}  // namespace
}  // namespace telvora
