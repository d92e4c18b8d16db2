// The port row on real widgets against simulated units: the port list naming each port's
// device, the search that skips numbers without one, a port chosen by hand and asked before
// it is called found, the indicator that only shows, and the clock field after setting it.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "link/device_queries.h"
#include "resources/strings.h"
#include "window/pages/basic_page.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace telvora {
namespace {

QComboBox* PortList(MainWindow& window) {
  return qobject_cast<QComboBox*>(window.Control(main_window::kPortSelector));
}

std::string EntryText(QComboBox* combo, int row) {
  return combo->itemText(row).toStdString();
}

// The ports present come first, each named with its device; choosing one opens that number.
TEST_F(MainWindowTest, TheListNamesEachPortsDeviceFirstAndChoosingOneOpensItsNumber) {
  UnitSimulator first(FastUnit());
  UnitSimulator fifth(FastUnit());
  ASSERT_TRUE(first.Start() && fifth.Start());
  // One found in the device folder, one given its number by hand.
  const std::string usb0 = (devices_ / "ttyUSB0").string();
  std::filesystem::create_symlink(first.DevicePath(), usb0);
  ports_.Set(5, fifth.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  QComboBox* combo = PortList(*dlg_);
  ASSERT_EQ(combo->count(), 257);

  struct Row {
    int row;
    int portIndex;
    std::string textStart;
  };
  const Row rows[] = {
      {0, 0, "com1 – " + usb0}, {1, 4, "com5 – " + fifth.DevicePath()},
      {2, 1, "com2"},           {3, 2, "com3"},
      {5, 5, "com6"},           {255, 255, "com256"},
      {256, 256, "žádný port"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(combo->itemData(r.row, Qt::UserRole).toInt(), r.portIndex) << r.row;
    EXPECT_EQ(EntryText(combo, r.row).rfind(r.textStart, 0), 0U)
        << r.row << ": " << EntryText(combo, r.row);
  }
  // A number without a device is just its name.
  EXPECT_EQ(EntryText(combo, 2), "com2");
  // Every number is in the list once.
  std::vector<int> seen;
  for (int row = 0; row < combo->count(); ++row) {
    seen.push_back(combo->itemData(row, Qt::UserRole).toInt());
  }
  std::ranges::sort(seen);
  for (int i = 0; i < 257; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);

  // The search found com1, and its entry is the one shown.
  EXPECT_EQ(dlg_->openPort(), 0);
  EXPECT_EQ(combo->currentIndex(), 0);

  // The second entry stands for com5, whatever its row.
  const std::uint64_t before = fifth.RequestCount();
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(dlg_->openPort(), 4);
  EXPECT_EQ(SelectedPort(), 4);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_GT(fifth.RequestCount(), before);
  EXPECT_EQ(Status(), u"port nalezen !");
  // What the status bar knows of the unit names the port by its number, not by its row.
  const QString facts = dlg_->statusBar().unitFacts().text();
  EXPECT_TRUE(facts.startsWith(QStringLiteral("com5 "))) << facts.toStdString();
}

// With no device at all there is nothing to ask: the search gives up at once.
TEST_F(MainWindowTest, WithNoDeviceTheSearchGivesUpWithoutAskingAnyNumber) {
  const auto start = std::chrono::steady_clock::now();
  Open();
  ASSERT_TRUE(RunUntil([this] { return !boxes_.empty(); })) << Situation();
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "[ benchmark ] search with no device gave up after %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(dlg_->searchState(), MainWindow::SearchState::kGivenUp);
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_TRUE(boxes_[0].startsWith(QStringLiteral("port nenalezen ! \n")));
  // No number was asked: the search's opening text stands until the blank that ends it.
  EXPECT_EQ(status_, (std::vector<std::u16string>{u" "}));
  EXPECT_EQ(SelectedPort(), 256);
}

// The search names the port it asks, in turn, and only ports that have a device.
TEST_F(MainWindowTest, TheSearchSaysWhichPortItAsks) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(4, (devices_ / "gone").string());
  ports_.Set(9, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"hledám jednotku na com4…",
                                                  u"hledám jednotku na com9…", u"port nalezen !"}));
  EXPECT_EQ(dlg_->openPort(), 8);
}

// A port chosen by hand is asked for the unit's firmware before it is called found. One that
// does not answer is reported and stays open, so that a slow unit can still be worked with.
TEST_F(UnitWindowTest, AHandChosenPortIsAskedBeforeItIsCalledFound) {
  struct Case {
    std::string name;
    std::optional<SimFault> fault;
    std::u16string status;
    MainWindow::SearchState state;
  };
  const std::vector<Case> cases = {
      {"answers", std::nullopt, u"port nalezen !", MainWindow::SearchState::kFound},
      // A wrong password is still a unit that answers.
      {"refuses", SimFault::Refuse(), u"port nalezen !", MainWindow::SearchState::kFound},
      {"silent", SimFault::Silent(), u"na com2 jednotka neodpovídá",
       MainWindow::SearchState::kSilent},
  };
  UnitSimulator second(FastUnit());
  ASSERT_TRUE(second.Start());
  ports_.Set(2, second.DevicePath());
  OpenFound();
  ASSERT_EQ(dlg_->openPort(), 0);
  for (const Case& c : cases) {
    ChoosePort(0);
    ASSERT_EQ(dlg_->openPort(), 0) << c.name;
    second.ClearRequests();
    if (c.fault) second.InjectNext(*c.fault);
    status_.clear();
    ChoosePort(1);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"hledám jednotku na com2…", c.status}))
        << c.name;
    EXPECT_EQ(dlg_->searchState(), c.state) << c.name;
    const std::vector<ReceivedRequest> asked = second.Requests();
    ASSERT_EQ(asked.size(), 1U) << c.name;
    EXPECT_EQ(asked[0].header.command, cmd::kFirmware) << c.name;
    // Open either way, and shown as such.
    EXPECT_EQ(dlg_->openPort(), 1) << c.name;
    EXPECT_EQ(SelectedPort(), 1) << c.name;
    EXPECT_TRUE(dlg_->IsChecked(main_window::kPortIndicator)) << c.name;
  }
  // The silent port still serves the next request once the unit answers.
  ClickAndWait(dlg_->basicPage(), basic_page::kFirmwareButton);
  EXPECT_EQ(Status(), u"data načtena ");
}

// The indicator shows whether a port is in use; a click does not change it.
TEST_F(UnitWindowTest, TheIndicatorCannotBeToggledByAClick) {
  OpenFound();
  auto* indicator = qobject_cast<QCheckBox*>(dlg_->Control(main_window::kPortIndicator));
  ASSERT_NE(indicator, nullptr);
  ASSERT_TRUE(indicator->isChecked());
  // Through the window, where a user's click lands, and straight at the box.
  QWidget* top = indicator->window();
  const QPoint at = indicator->mapTo(top, indicator->rect().center());
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(indicator->isChecked());
  QTest::mouseClick(indicator, Qt::LeftButton);
  EXPECT_TRUE(indicator->isChecked());
  indicator->click();
  EXPECT_TRUE(indicator->isChecked());
  // Nor does it take the keyboard's focus.
  EXPECT_EQ(indicator->focusPolicy(), Qt::NoFocus);

  ChoosePort(256);
  ASSERT_FALSE(indicator->isChecked());
  indicator->click();
  EXPECT_FALSE(indicator->isChecked());
}

// A transfer that finds the port gone clears the indicator.
TEST_F(UnitWindowTest, TheIndicatorClearsWhenThePortIsLost) {
  OpenFound();
  ASSERT_TRUE(dlg_->IsChecked(main_window::kPortIndicator));
  unit_.InjectAt(unit_.RequestCount() + 1, SimFault::HangUp());
  ClickAndWait(dlg_->basicPage(), basic_page::kReadClockButton);
  EXPECT_EQ(Status(), StringU16(kStrPortLost));
  EXPECT_FALSE(dlg_->IsChecked(main_window::kPortIndicator));
  // The next request on the dead port leaves it clear.
  ClickAndWait(dlg_->basicPage(), basic_page::kFirmwareButton);
  EXPECT_FALSE(dlg_->IsChecked(main_window::kPortIndicator));
}

// An adapter plugged in after the search gave up is found without anyone asking: the window
// notices it and searches again.
TEST_F(MainWindowTest, AnAdapterPluggedInAfterStartIsFoundWithoutAUsersAction) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  Open();
  ASSERT_TRUE(RunUntil([this] { return !boxes_.empty(); })) << Situation();
  ASSERT_TRUE(Idle());
  ASSERT_EQ(dlg_->searchState(), MainWindow::SearchState::kGivenUp);

  const auto plugged = std::chrono::steady_clock::now();
  std::filesystem::create_symlink(unit.DevicePath(), devices_ / "ttyUSB0");
  ASSERT_TRUE(RunUntil([this] { return dlg_->searchState() == MainWindow::SearchState::kFound; }))
      << Situation();
  const auto took = std::chrono::steady_clock::now() - plugged;
  std::printf(
      "[ benchmark ] an adapter plugged in was found after %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(dlg_->openPort(), 0);
  EXPECT_EQ(SelectedPort(), 0);
  EXPECT_TRUE(dlg_->IsChecked(main_window::kPortIndicator));
  EXPECT_EQ(Status(), u"port nalezen !");
  // The one box is the first search's; the second found its unit.
  EXPECT_EQ(boxes_.size(), 1U);
  EXPECT_EQ(EntryText(PortList(*dlg_), 0).rfind("com1 – " + (devices_ / "ttyUSB0").string(), 0),
            0U);
}

// The open port's adapter pulled out: the port closes and the window says so at once, with
// no transfer to fail first; the adapter plugged in again is searched and found.
TEST_F(MainWindowTest, TheOpenPortsAdapterPulledOutClosesThePortAndComesBackWhenPluggedIn) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  const auto usb0 = devices_ / "ttyUSB0";
  std::filesystem::create_symlink(unit.DevicePath(), usb0);
  Open();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(dlg_->openPort(), 0);
  const std::uint64_t asked = unit.RequestCount();

  std::filesystem::remove(usb0);
  ASSERT_TRUE(Shown(StringU16(kStrPortLost))) << Situation();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(dlg_->openPort(), -1);
  EXPECT_FALSE(dlg_->IsChecked(main_window::kPortIndicator));
  EXPECT_EQ(SelectedPort(), 256);
  // Nothing was sent to find out.
  EXPECT_EQ(unit.RequestCount(), asked);
  // The list no longer names the device.
  EXPECT_EQ(EntryText(PortList(*dlg_), 0), "com1");
  EXPECT_TRUE(boxes_.empty());

  status_.clear();
  std::filesystem::create_symlink(unit.DevicePath(), usb0);
  ASSERT_TRUE(RunUntil([this] { return dlg_->searchState() == MainWindow::SearchState::kFound; }))
      << Situation();
  EXPECT_EQ(dlg_->openPort(), 0);
  EXPECT_EQ(Status(), u"port nalezen !");
}

// After the clock is set, its field shows the time the unit was given.
TEST_F(UnitWindowTest, SettingTheClockShowsTheTimeSet) {
  OpenOnUnit();
  BasicPage& page = dlg_->basicPage();
  page.SetText(basic_page::kClockEdit, u"před");
  const std::time_t before = std::time(nullptr);
  ClickAndWait(page, basic_page::kWriteClockButton);
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(Status(), u"data uložena");
  const std::u16string shown = page.GetText(basic_page::kClockEdit);
  bool matches = false;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    const std::array<std::uint8_t, 6> bytes = {
        static_cast<std::uint8_t>(local.tm_mday),
        static_cast<std::uint8_t>(local.tm_mon + 1),
        static_cast<std::uint8_t>(local.tm_year + 1900 - 2000),
        static_cast<std::uint8_t>(local.tm_hour),
        static_cast<std::uint8_t>(local.tm_min),
        static_cast<std::uint8_t>(local.tm_sec)};
    matches = matches || shown == FormatClock(bytes);
  }
  EXPECT_TRUE(matches) << QString::fromStdU16String(shown).toStdString();
  // It is what the unit's payload said, as the read-back shows it.
  const std::vector<ReceivedRequest> sent = unit_.Requests();
  ASSERT_EQ(sent.size(), 1U);
  ASSERT_EQ(sent[0].payload.size(), 6U);
  const std::array<std::uint8_t, 6> asSent = {sent[0].payload[2], sent[0].payload[1],
                                              sent[0].payload[0], sent[0].payload[3],
                                              sent[0].payload[4], sent[0].payload[5]};
  EXPECT_EQ(shown, FormatClock(asSent));

  // A refused setting leaves the field as it was.
  page.SetText(basic_page::kClockEdit, u"před");
  unit_.InjectNext(SimFault::Refuse());
  ClickAndWait(page, basic_page::kWriteClockButton);
  EXPECT_EQ(page.GetText(basic_page::kClockEdit), u"před");
}

}  // namespace
}  // namespace telvora
