// The telephone numbers page on real widgets against a simulated unit: the list, the entry
// controls, and reading and writing the 1280-byte table.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <string>

#include "blocks/config_blocks.h"
#include "link/commands.h"
#include "text/codepage.h"
#include "window/pages/basic_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

constexpr int kList = numbers_page::kNumberList;
constexpr int kRingLength = kRingLengthEdit;
constexpr int kRingCount = kRingCountCombo;
constexpr std::size_t kRingLengthAt = 1024;
constexpr std::size_t kRingCountAt = 1088;
constexpr std::size_t kSmsMaskAt = 1152;
constexpr std::size_t kRingMaskAt = 1216;

// The check boxes of a mask's bits, bit 0 first.
std::vector<int> BoxesOf(std::string_view field) {
  const BlockField& f = FieldNamed(kNumberEntryFields, field);
  std::vector<int> ids(f.bits.size());
  for (const BitBox& b : f.bits) ids.at(static_cast<std::size_t>(b.bit)) = b.controlId;
  return ids;
}
// Ring column and SMS column.
const std::vector<int> kRingBoxIds = BoxesOf("ringMask");
const std::vector<int> kSmsBoxIds = BoxesOf("smsMask");

void PutText(NumberBlock& block, std::size_t entry, std::string_view bytes) {
  for (std::size_t k = 0; k < kNumberTextSize; ++k) {
    block.bytes[entry * kNumberTextSize + k] =
        k < bytes.size() ? static_cast<std::uint8_t>(bytes[k]) : 0;
  }
}

// A table as a unit might hold it: every entry different, entry 0 with both masks set.
NumberBlock UnitTable() {
  NumberBlock block;
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    PutText(block, i, "6021000" + std::to_string(10 + i));
    block.bytes[kRingLengthAt + i] = static_cast<std::uint8_t>(100 + i);
    block.bytes[kRingCountAt + i] = static_cast<std::uint8_t>(i % 5);
    block.bytes[kSmsMaskAt + i] = static_cast<std::uint8_t>(i & 0x7F);
    block.bytes[kRingMaskAt + i] = static_cast<std::uint8_t>(i & 0x1F);
  }
  block.bytes[kRingLengthAt] = 33;
  block.bytes[kRingCountAt] = 2;
  block.bytes[kSmsMaskAt] = 0x62;
  block.bytes[kRingMaskAt] = 0x05;
  // No zero byte at all: the row shows all 16 bytes.
  PutText(block, 5, "1234567890123456");
  // A Windows-1250 byte: 0x9A is "š".
  PutText(block, 6,
          "tel\x9A"
          "a");
  return block;
}

class NumbersPageTest : public UnitWindowTest {
 protected:
  void OpenOnUnit() {
    UnitWindowTest::OpenOnUnit();
    if (HasFatalFailure()) return;
    dlg_->sheet().ShowPage(1);
    unit_.ClearRequests();
    status_.clear();
  }
  NumbersPage& page() { return dlg_->numbersPage(); }
  QListWidget* list() { return qobject_cast<QListWidget*>(page().Control(kList)); }
  void Click(int id) { ClickAndWait(page(), id); }
  // The user moves the selection (the keyboard's way: selection and current row at once).
  void Select(int row) { list()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }
  // The user clicks a row with the mouse.
  void ClickRow(int row) {
    QListWidgetItem* item = list()->item(row);
    list()->scrollToItem(item);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualItemRect(item).center());
  }
  void Type(int row, std::u16string_view number) {
    Select(row);
    page().SetText(numbers_page::kNumberEdit, number);
    Click(numbers_page::kAddButton);
  }
  void CheckBoxes(std::span<const int> ids, unsigned mask) {
    for (std::size_t k = 0; k < ids.size(); ++k) page().SetChecked(ids[k], ((mask >> k) & 1) != 0);
  }
  unsigned Checked(std::span<const int> ids) {
    unsigned mask = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) mask |= page().IsChecked(ids[k]) ? 1U << k : 0;
    return mask;
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    rows.reserve(static_cast<std::size_t>(page().ItemCount(kList)));
    for (int i = 0; i < page().ItemCount(kList); ++i) rows.push_back(page().ItemText(kList, i));
    return rows;
  }
  std::vector<std::uint8_t> UnitTableBytes() {
    return unit_.ReadMemory(kNumberBlock.address, kNumberBlockSize);
  }

  // Everything the page shows and holds, to see that a failed transfer changed nothing.
  struct Snapshot {
    std::vector<std::u16string> rows;
    int selected;
    int entry;
    std::u16string ringLength;
    int ringCount;
    unsigned ringBoxes;
    unsigned smsBoxes;
    NumberBlock block;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  Snapshot Take() {
    return {Rows(),
            page().SelectedIndex(kList),
            page().CurrentEntry(),
            page().GetText(kRingLength),
            page().SelectedIndex(kRingCount),
            Checked(kRingBoxIds),
            Checked(kSmsBoxIds),
            page().CurrentBlock()};
  }
};

TEST_F(NumbersPageTest, StartsWithSixtyFourEmptyRowsAndDefaultEntries) {
  Open();
  EXPECT_EQ(Rows(), std::vector<std::u16string>(64, u"x"));
  EXPECT_EQ(page().SelectedIndex(kList), 0);
  EXPECT_EQ(page().CurrentEntry(), 0);
  EXPECT_EQ(page().GetText(kRingLength), u"10");
  ASSERT_EQ(page().ItemCount(kRingCount), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(page().ItemText(kRingCount, i), std::u16string(1, static_cast<char16_t>(u'1' + i)));
  }
  EXPECT_EQ(page().SelectedIndex(kRingCount), 0);
  EXPECT_EQ(Checked(kRingBoxIds), 0U);
  EXPECT_EQ(Checked(kSmsBoxIds), 0U);
  const NumberBlock& block = page().CurrentBlock();
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    EXPECT_EQ(block.bytes[kRingLengthAt + i], 10) << i;
    EXPECT_EQ(block.bytes[kRingCountAt + i], 0) << i;
    EXPECT_EQ(block.bytes[kSmsMaskAt + i], 0) << i;
    EXPECT_EQ(block.bytes[kRingMaskAt + i], 0) << i;
  }
  EXPECT_EQ(page().GetText(numbers_page::kLoadButton), u"načti čísla");
  EXPECT_EQ(page().GetText(numbers_page::kSaveButton), u"ulož čísla");
}

TEST_F(NumbersPageTest, LoadReadsFiveChunksAndReplacesEveryRowAndEntry) {
  OpenOnUnit();
  const NumberBlock table = UnitTable();
  unit_.WriteMemory(kNumberBlock.address, table.bytes);
  // Whatever the page showed before is replaced, the typing in the entry controls too.
  Type(7, u"999");
  page().SetText(kRingLength, u"55");
  page().SetChecked(EntryBitControl("ringMask", kEventIn1), true);

  Click(numbers_page::kLoadButton);
  // The unit now holds something its backup does not: the whole read is saved as one more.
  ASSERT_EQ(status_.size(), 3U);
  EXPECT_EQ(std::vector<std::u16string>(status_.begin(), status_.begin() + 2),
            (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
  EXPECT_EQ(status_[2].rfind(u"data načtena; záloha uložena: ", 0), 0U);
  const auto got = unit_.Requests();
  ASSERT_EQ(got.size(), 5U);
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].header.command, cmd::kBlock);
    EXPECT_EQ(got[k].header.type, kTypeRead);
    EXPECT_EQ(got[k].header.address, 0x0800U + 256U * k);
    EXPECT_EQ(got[k].header.length, 256U);
    EXPECT_TRUE(got[k].payload.empty());
    EXPECT_EQ(got[k].header.password, UnitSimulator::PasswordBytes("5807"));
  }

  EXPECT_EQ(page().CurrentBlock(), table);
  const std::vector<std::u16string> rows = Rows();
  ASSERT_EQ(rows.size(), 64U);
  EXPECT_EQ(rows[0], u"602100010");
  EXPECT_EQ(rows[5], u"1234567890123456");
  EXPECT_EQ(rows[6], u"telša");
  EXPECT_EQ(rows[7], u"602100017");
  EXPECT_EQ(rows[63], u"602100073");
  EXPECT_EQ(page().SelectedIndex(kList), 0);
  EXPECT_EQ(page().CurrentEntry(), 0);
  EXPECT_EQ(page().GetText(kRingLength), u"33");
  EXPECT_EQ(page().SelectedIndex(kRingCount), 2);
  EXPECT_EQ(Checked(kRingBoxIds), 0x05U);
  EXPECT_EQ(Checked(kSmsBoxIds), 0x62U);

  // Moving on shows the next entry as read, and the values of entry 0 stay as they came.
  Select(9);
  EXPECT_EQ(page().GetText(kRingLength), u"109");
  EXPECT_EQ(page().SelectedIndex(kRingCount), 4);
  EXPECT_EQ(Checked(kSmsBoxIds), 9U);
  EXPECT_EQ(page().CurrentBlock(), table);
}

TEST_F(NumbersPageTest, SaveSendsTenChunksOfTheTableAsTyped) {
  OpenOnUnit();
  // Rows no one can type come from the unit, shown as they are: sixteen characters without a
  // zero byte, and letters of the code page.
  NumberBlock read;
  SetNumberDefaults(read);
  for (std::size_t i = 0; i < kNumberEntries; ++i) PutText(read, i, "x");
  const std::u16string sixteen = u"+420777000111222";
  ASSERT_EQ(sixteen.size(), 16U);
  PutText(read, 0, "+420777000111222");
  PutText(read, 2, "\x8E\xE1r");
  unit_.WriteMemory(kNumberBlock.address, read.bytes);
  Click(numbers_page::kLoadButton);
  ASSERT_EQ(page().ItemText(kList, 0), sixteen);
  ASSERT_EQ(page().ItemText(kList, 2), u"Žár");
  unit_.WriteMemory(kNumberBlock.address, std::vector<std::uint8_t>(kNumberBlockSize, 0xEE));
  unit_.ClearRequests();
  status_.clear();
  Type(63, u"123456789012345");
  Select(0);
  // The example of the ring and SMS columns: ring in1 + analog, SMS in2 + return + system.
  page().SetChecked(EntryBitControl("ringMask", kEventIn1), true);
  page().SetChecked(EntryBitControl("ringMask", kEventAnalog), true);
  page().SetChecked(EntryBitControl("smsMask", kEventIn2), true);
  page().SetChecked(EntryBitControl("smsMask", kEventReturnSms), true);
  page().SetChecked(EntryBitControl("smsMask", kEventSystemSms), true);
  page().SetText(kRingLength, u"44");
  page().Select(kRingCount, 3);

  Click(numbers_page::kSaveButton);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data uložena"}));
  // The row keeps the whole text; only the block is cut.
  EXPECT_EQ(page().ItemText(kList, 0), sixteen);

  const std::vector<std::uint8_t> sent = UnitTableBytes();
  const auto got = unit_.Requests();
  ASSERT_EQ(got.size(), 10U);
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].header.command, cmd::kBlock);
    EXPECT_EQ(got[k].header.type, kTypeWrite);
    EXPECT_EQ(got[k].header.address, 0x0800U + 128U * k);
    EXPECT_EQ(got[k].header.length, 128U);
    EXPECT_EQ(got[k].payload,
              std::vector<std::uint8_t>(sent.begin() + 128 * k, sent.begin() + 128 * (k + 1)));
  }
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.end()),
            std::vector<std::uint8_t>(page().CurrentBlock().bytes.begin(),
                                      page().CurrentBlock().bytes.end()));

  // Sixteen characters go out as their first fifteen and a zero byte.
  EXPECT_EQ(std::string(sent.begin(), sent.begin() + 15), "+42077700011122");
  EXPECT_EQ(sent[15], 0);
  // Fifteen characters in entry 63 fill its field to the last byte and no further.
  EXPECT_EQ(std::string(sent.begin() + 1008, sent.begin() + 1023), "123456789012345");
  EXPECT_EQ(sent[1023], 0);
  EXPECT_EQ(sent[kRingLengthAt], 44);
  // Empty rows and the Windows-1250 text.
  EXPECT_EQ((std::vector<std::uint8_t>(sent.begin() + 16, sent.begin() + 19)),
            (std::vector<std::uint8_t>{'x', 0, 0}));
  EXPECT_EQ((std::vector<std::uint8_t>(sent.begin() + 32, sent.begin() + 36)),
            (std::vector<std::uint8_t>{0x8E, 0xE1, 'r', 0}));
  EXPECT_EQ(sent[kRingCountAt], 3);
  EXPECT_EQ(sent[kRingMaskAt], 0x05);
  EXPECT_EQ(sent[kSmsMaskAt], 0x62);
  // The other entries keep their defaults.
  EXPECT_EQ(sent[kRingLengthAt + 1], 10);
  EXPECT_EQ(sent[kRingMaskAt + 1], 0);
}

TEST_F(NumbersPageTest, RingLengthOutsideAByteOrNotANumberIsRefused) {
  OpenOnUnit();
  struct Case {
    std::u16string typed;
    int stored;  // -1: refused
  };
  const Case cases[] = {{u"300", -1}, {u"-1", -1},   {u"abc", -1}, {u"", -1},  {u"12x", -1},
                        {u"0", 0},    {u"255", 255}, {u" 7 ", 7},  {u"44", 44}};
  Select(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    unit_.ClearRequests();
    boxes_.clear();
    status_.clear();
    const NumberBlock before = page().CurrentBlock();
    page().SetText(kRingLength, c.typed);
    Click(numbers_page::kSaveButton);
    if (c.stored < 0) {
      ASSERT_EQ(boxes_.size(), 1U);
      EXPECT_TRUE(boxes_[0].contains(QStringLiteral("délka zvonění"))) << boxes_[0].toStdString();
      EXPECT_TRUE(page().IsInvalid(kRingLength));
      EXPECT_EQ(page().GetText(kRingLength), c.typed);
      EXPECT_TRUE(unit_.Requests().empty());
      // No earlier "data uložena" is left standing, and no transfer began.
      EXPECT_EQ(Status(), u"data neuložena: opravte označené hodnoty");
      EXPECT_EQ(std::ranges::count(status_, u"přenos "), 0);
      EXPECT_EQ(page().CurrentBlock(), before);
    } else {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_FALSE(page().IsInvalid(kRingLength));
      EXPECT_EQ(Status(), u"data uložena");
      EXPECT_EQ(UnitTableBytes()[kRingLengthAt + 4], c.stored);
    }
  }
}

TEST_F(NumbersPageTest, DeleteSendsAnEmptyNumberWithTheEntrysOtherValues) {
  OpenOnUnit();
  const NumberBlock table = UnitTable();
  unit_.WriteMemory(kNumberBlock.address, table.bytes);
  Click(numbers_page::kLoadButton);
  ASSERT_EQ(Status().rfind(u"data načtena", 0), 0U);

  Select(4);
  Click(numbers_page::kDeleteButton);
  EXPECT_EQ(page().ItemText(kList, 4), u"x");
  EXPECT_EQ(page().SelectedIndex(kList), 4);
  EXPECT_EQ(page().ItemText(kList, 3), u"602100013");

  Click(numbers_page::kSaveButton);
  ASSERT_EQ(Status(), u"data uložena");
  const std::vector<std::uint8_t> sent = UnitTableBytes();
  EXPECT_EQ((std::vector<std::uint8_t>(sent.begin() + 64, sent.begin() + 67)),
            (std::vector<std::uint8_t>{'x', 0, 0}));
  for (const std::size_t at : {kRingLengthAt, kRingCountAt, kSmsMaskAt, kRingMaskAt}) {
    EXPECT_EQ(sent[at + 4], table.bytes[at + 4]) << at;
  }
  EXPECT_EQ(std::string(sent.begin() + 48, sent.begin() + 57), "602100013");
}

TEST_F(NumbersPageTest, ChangingTheSelectionStoresTheEntryAndShowsTheNext) {
  Open();
  Select(3);
  CheckBoxes(kRingBoxIds, 0x12);
  CheckBoxes(kSmsBoxIds, 0x41);
  page().SetText(kRingLength, u"77");
  page().Select(kRingCount, 4);
  // Nothing is stored before the selection moves.
  EXPECT_EQ(page().CurrentBlock().bytes[kRingMaskAt + 3], 0);

  Select(5);
  const NumberBlock& block = page().CurrentBlock();
  EXPECT_EQ(block.bytes[kRingMaskAt + 3], 0x12);
  EXPECT_EQ(block.bytes[kSmsMaskAt + 3], 0x41);
  EXPECT_EQ(block.bytes[kRingLengthAt + 3], 77);
  EXPECT_EQ(block.bytes[kRingCountAt + 3], 4);
  EXPECT_EQ(page().CurrentEntry(), 5);
  EXPECT_EQ(page().GetText(kRingLength), u"10");
  EXPECT_EQ(page().SelectedIndex(kRingCount), 0);
  EXPECT_EQ(Checked(kRingBoxIds), 0U);
  EXPECT_EQ(Checked(kSmsBoxIds), 0U);

  Select(3);
  EXPECT_EQ(page().GetText(kRingLength), u"77");
  EXPECT_EQ(page().SelectedIndex(kRingCount), 4);
  EXPECT_EQ(Checked(kRingBoxIds), 0x12U);
  EXPECT_EQ(Checked(kSmsBoxIds), 0x41U);
}

TEST_F(NumbersPageTest, ARefusedRingLengthKeepsTheSelectionOnItsEntry) {
  OpenOnUnit();
  Select(3);
  page().SetChecked(EntryBitControl("ringMask", kEventIn1), true);
  page().SetText(kRingLength, u"300");

  ClickRow(5);
  ASSERT_TRUE(RunUntil([this] { return !boxes_.empty(); }));
  EXPECT_TRUE(boxes_[0].contains(QStringLiteral("300"))) << boxes_[0].toStdString();
  EXPECT_EQ(page().SelectedIndex(kList), 3);
  EXPECT_EQ(page().CurrentEntry(), 3);
  // The typing is still there to be corrected, and nothing of it reached the block.
  EXPECT_EQ(page().GetText(kRingLength), u"300");
  EXPECT_TRUE(page().IsChecked(EntryBitControl("ringMask", kEventIn1)));
  EXPECT_TRUE(page().IsInvalid(kRingLength));
  EXPECT_EQ(page().CurrentBlock().bytes[kRingLengthAt + 3], 10);
  EXPECT_EQ(page().CurrentBlock().bytes[kRingMaskAt + 3], 0);
  EXPECT_EQ(boxes_.size(), 1U);

  page().SetText(kRingLength, u"30");
  ClickRow(5);
  EXPECT_EQ(page().SelectedIndex(kList), 5);
  EXPECT_EQ(page().CurrentEntry(), 5);
  EXPECT_FALSE(page().IsInvalid(kRingLength));
  EXPECT_EQ(page().CurrentBlock().bytes[kRingLengthAt + 3], 30);
  EXPECT_EQ(page().CurrentBlock().bytes[kRingMaskAt + 3], 0x01);
  EXPECT_EQ(page().GetText(kRingLength), u"10");
  EXPECT_EQ(boxes_.size(), 1U);
}

// While a transfer runs the window is busy: the wait cursor shows and the transfer buttons
// are disabled. A refused entry snaps the selection back at once, but the box that says why
// waits until the window is no longer busy, and says it once.
TEST_F(NumbersPageTest, ARefusalDuringATransferIsToldOnceTheWindowIsNoLongerBusy) {
  OpenOnUnit();
  Select(3);
  page().SetText(kRingLength, u"300");
  struct Seen {
    bool waitCursor;
    bool loadEnabled;
    bool jobRunning;
  };
  std::vector<Seen> seen;
  SetMessageBoxHook(*dlg_, [this, &seen](const QString& text) {
    boxes_.push_back(text);
    seen.push_back({QApplication::overrideCursor() != nullptr,
                    page().IsEnabled(numbers_page::kLoadButton), dlg_->JobRunning()});
  });
  // The unit keeps quiet, so the read waits until it is stopped.
  unit_.InjectNext(SimFault::Silent(), 1);
  const std::uint64_t before = unit_.RequestCount();
  qobject_cast<QPushButton*>(dlg_->basicPage().Control(basic_page::kLoadButton))->click();
  ASSERT_TRUE(dlg_->JobRunning());
  ASSERT_TRUE(RunUntil([&] { return unit_.RequestCount() > before; }));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);

  // The click moves the selection; the refusal moves it back once the list is done with it.
  ClickRow(5);
  ASSERT_EQ(list()->currentRow(), 5);
  EXPECT_TRUE(RunUntil([this] { return page().SelectedIndex(kList) == 3; }));
  EXPECT_EQ(page().CurrentEntry(), 3);
  EXPECT_TRUE(page().IsInvalid(kRingLength));
  ClickRow(6);
  ASSERT_EQ(list()->currentRow(), 6);
  EXPECT_TRUE(RunUntil([this] { return page().SelectedIndex(kList) == 3; }));
  EXPECT_TRUE(dlg_->JobRunning());
  EXPECT_TRUE(boxes_.empty());

  qobject_cast<QPushButton*>(dlg_->Control(main_window::kStopJob))->click();
  ASSERT_TRUE(Idle());
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_TRUE(boxes_[0].contains(QStringLiteral("300"))) << boxes_[0].toStdString();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_FALSE(seen[0].waitCursor);
  EXPECT_TRUE(seen[0].loadEnabled);
  EXPECT_FALSE(seen[0].jobRunning);
  SetMessageBoxHook(*dlg_, [this](const QString& text) { boxes_.push_back(text); });
}

TEST_F(NumbersPageTest, ARefusedOrBrokenReadLeavesTheTableAsItWas) {
  OpenOnUnit();
  unit_.WriteMemory(kNumberBlock.address, UnitTable().bytes);
  Type(2, u"+420604111222");
  Select(2);
  page().SetChecked(EntryBitControl("ringMask", kEventT2), true);
  page().SetText(kRingLength, u"21");

  struct Case {
    const char* name;
    SimFault fault;
    std::uint64_t chunk;  // the fault hits this chunk, 1 to 5
    std::u16string status;
  };
  const Case cases[] = {
      {"wrong password", SimFault::Refuse(), 1, u"nesprávné heslo"},
      {"wrong password at the end", SimFault::Refuse(), 5, u"nesprávné heslo"},
      {"short chunk", SimFault::ShortAnswer(100), 3, u"chyba čtení dat"},
      {"no reply", SimFault::Silent(), 2, u"chyba čtení dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = Take();
    unit_.InjectAt(unit_.RequestCount() + c.chunk, c.fault);
    status_.clear();
    Click(numbers_page::kLoadButton);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", c.status}));
    EXPECT_TRUE(Take() == before);
    unit_.ClearFaults();
  }
}

TEST_F(NumbersPageTest, ARefusedOrLostWriteIsReported) {
  OpenOnUnit();
  struct Case {
    const char* name;
    SimFault fault;
    std::u16string status;
  };
  const Case cases[] = {
      {"wrong password", SimFault::Refuse(), u"nesprávné heslo"},
      {"no reply", SimFault::Silent(), u"chyba uložení dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit_.InjectAt(unit_.RequestCount() + 1, c.fault);
    status_.clear();
    Click(numbers_page::kSaveButton);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", c.status}));
    unit_.ClearFaults();
  }
}

// A number that is no telephone number never reaches the list: the user is told what the
// field takes, the edit keeps the typing to correct, and the unit gets the table as it was.
TEST_F(NumbersPageTest, ANumberThatIsNoTelephoneNumberIsRefusedWhenAddedAndNeverWritten) {
  OpenOnUnit();
  NumberBlock table = UnitTable();
  PutText(table, 5, "123456789012345");  // every row one the unit takes back as it is
  unit_.WriteMemory(kNumberBlock.address, table.bytes);
  Click(numbers_page::kLoadButton);
  ASSERT_EQ(page().CurrentBlock(), table);
  unit_.ClearRequests();
  const std::vector<std::u16string> rows = Rows();
  struct Case {
    std::u16string typed;
    bool byEnter;
  };
  // What the edit may hold when it did not come from the keyboard: typing stops at fifteen.
  const Case cases[] = {
      {u"1234567890123456", false}, {u"+420 777 123 456", false}, {u"602abc123", true},
      {u"abc#12", false},           {u"420+777", true},           {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.typed));
    boxes_.clear();
    Select(3);
    page().SetText(numbers_page::kNumberEdit, c.typed);
    if (c.byEnter) {
      QTest::keyClick(page().Control(numbers_page::kNumberEdit), Qt::Key_Return);
    } else {
      Click(numbers_page::kAddButton);
    }
    ASSERT_EQ(boxes_.size(), 1U);
    const std::string message = boxes_[0].toStdString();
    EXPECT_EQ(message.rfind("telefonní číslo: ", 0), 0U) << message;
    EXPECT_NE(message.find("nejvýše 15 znaků – číslice, * a #, + jen na začátku"),
              std::string::npos)
        << message;
    if (!c.typed.empty()) {
      EXPECT_NE(message.find("\"" + Utf16ToUtf8(c.typed) + "\""), std::string::npos) << message;
    }
    EXPECT_EQ(page().GetText(numbers_page::kNumberEdit), c.typed);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(page().SelectedIndex(kList), 3);
  }
  EXPECT_TRUE(unit_.Requests().empty());

  status_.clear();
  Click(numbers_page::kSaveButton);
  ASSERT_EQ(Status(), u"data uložena");
  EXPECT_EQ(UnitTableBytes(), std::vector<std::uint8_t>(table.bytes.begin(), table.bytes.end()));
}

// Enter in the number edit adds as the arrow button does, and the edit is emptied for the next
// number; the keyboard never gets more into it than a number's field holds.
TEST_F(NumbersPageTest, EnterAddsTheTypedNumberAndEmptiesTheEdit) {
  OpenOnUnit();
  auto* edit = qobject_cast<QLineEdit*>(page().Control(numbers_page::kNumberEdit));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->toolTip().toStdString(),
            "telefonní číslo: nejvýše 15 znaků – číslice, * a #, + jen na začátku");
  struct Case {
    int row;
    const char* typed;
    std::u16string shown;
  };
  const Case cases[] = {
      {4, "+420604111222", u"+420604111222"},
      {5, "*101#", u"*101#"},
      {6, "12345678901234567890", u"123456789012345"},
      {4, "x", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Select(c.row);
    edit->setFocus();
    QTest::keyClicks(edit, c.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(page().ItemText(kList, c.row), c.shown);
    EXPECT_EQ(page().SelectedIndex(kList), c.row);
    EXPECT_EQ(page().GetText(numbers_page::kNumberEdit), u"");
  }
  EXPECT_TRUE(boxes_.empty());
  // The arrow button empties the edit too.
  Select(7);
  page().SetText(numbers_page::kNumberEdit, u"603000111");
  Click(numbers_page::kAddButton);
  EXPECT_EQ(page().ItemText(kList, 7), u"603000111");
  EXPECT_EQ(page().GetText(numbers_page::kNumberEdit), u"");
}

// The ring length takes only what its byte holds while it is typed, and says so in its tip.
TEST_F(NumbersPageTest, TheRingLengthEditTakesOnlyAByte) {
  Open();
  auto* edit = qobject_cast<QLineEdit*>(page().Control(kRingLength));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->toolTip().toStdString(), "délka zvonění: celé číslo od 0 do 255");
  struct Case {
    const char* typed;
    std::u16string shown;
  };
  const Case cases[] = {{"300", u"30"}, {"255", u"255"}, {"256", u"25"},
                        {"-1", u"1"},   {"4a4", u"44"},  {"0", u"0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(page().GetText(kRingLength), c.shown);
  }
}

// The check boxes have no caption of their own: each, and the other entry controls, names the
// number it belongs to, and follows the selection and the row's text.
TEST_F(NumbersPageTest, TheEntryControlsNameTheNumberTheyBelongTo) {
  OpenOnUnit();
  Type(2, u"+420604111222");
  Select(2);
  const auto name = [this](int id) { return page().Control(id)->accessibleName().toStdString(); };
  EXPECT_EQ(name(EntryBitControl("ringMask", kEventIn1)), "prozvonit in1 – číslo 3: +420604111222");
  EXPECT_EQ(name(EntryBitControl("smsMask", kEventT2)), "sms teplota 2 – číslo 3: +420604111222");
  EXPECT_EQ(name(EntryBitControl("smsMask", kEventSystemSms)),
            "sms systémová sms – číslo 3: +420604111222");
  EXPECT_EQ(name(kRingLength), "délka zvonění – číslo 3: +420604111222");
  EXPECT_EQ(name(kRingCount), "počet prozvonění – číslo 3: +420604111222");
  std::vector<int> ids = kRingBoxIds;
  ids.insert(ids.end(), kSmsBoxIds.begin(), kSmsBoxIds.end());
  for (const int id : ids) {
    EXPECT_NE(name(id).find("číslo 3: +420604111222"), std::string::npos) << id;
  }

  // Another row, and the same row with a new number or none.
  Select(9);
  EXPECT_EQ(name(EntryBitControl("ringMask", kEventT1)), "prozvonit teplota 1 – číslo 10: x");
  page().SetText(numbers_page::kNumberEdit, u"777123456");
  Click(numbers_page::kAddButton);
  EXPECT_EQ(name(EntryBitControl("ringMask", kEventT1)),
            "prozvonit teplota 1 – číslo 10: 777123456");
  Click(numbers_page::kDeleteButton);
  EXPECT_EQ(name(EntryBitControl("ringMask", kEventT1)), "prozvonit teplota 1 – číslo 10: x");
}

}  // namespace
}  // namespace telvora
