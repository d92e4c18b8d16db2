// The main window on real widgets: the port selector, the search, the manual choice, the
// password change, jobs with their progress and cancel, the relay status and closing.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QWindow>

#include <fstream>
#include <set>

#include "blocks/config_blocks.h"
#include "configuration/comm_log.h"
#include "link/commands.h"
#include "link/serial_transport.h"
#include "resources/strings.h"
#include "window/application.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

using std::chrono::steady_clock;

using main_window::kProgress;
constexpr int kCancelButton = main_window::kStopJob;

TEST_F(MainWindowTest, StartsSearchingWithDefaultsAndAFullPortSelector) {
  Open();
  // The caption as the window shows it.
  ASSERT_NE(dlg_->windowHandle(), nullptr);
  EXPECT_EQ(dlg_->windowHandle()->title(), QStringLiteral("Telvora v14-01-21-CZ"));
  EXPECT_EQ(Status(), u"vyhledávání portu");
  for (int id : {main_window::kPassword, main_window::kNewPassword, main_window::kConfirmation})
    EXPECT_EQ(dlg_->GetText(id), u"5807") << id;
  ASSERT_EQ(dlg_->ItemCount(main_window::kPortSelector), 257);
  EXPECT_EQ(dlg_->ItemText(main_window::kPortSelector, 0), u"com1");
  EXPECT_EQ(dlg_->ItemText(main_window::kPortSelector, 255), u"com256");
  EXPECT_EQ(dlg_->ItemText(main_window::kPortSelector, 256), u"žádný port");
  EXPECT_EQ(dlg_->SelectedIndex(main_window::kPortSelector), -1);
  EXPECT_EQ(dlg_->sheet().PageCount(), 4);
  EXPECT_EQ(dlg_->sheet().ActivePageIndex(), 0);
  EXPECT_EQ(dlg_->GetText(kCancelButton), u"zrušit");
}

TEST_F(MainWindowTest, EnterLeavesTheWindowOpen) {
  Open();
  QWidget* edit = dlg_->Control(main_window::kPassword);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(dlg_.get(), Qt::Key_Enter);
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(dlg_->GetText(main_window::kPassword), u"5807");
}

TEST_F(MainWindowTest, SearchFindsTheUnitAtCom3AndNeverOpensCom4) {
  UnitSimulator silent(FastUnit());
  UnitSimulator unit(FastUnit());
  UnitSimulator beyond(FastUnit());
  ASSERT_TRUE(silent.Start() && unit.Start() && beyond.Start());
  silent.InjectNext(SimFault::Silent(), 100);
  ports_.Set(1, "/dev/telvora-missing");
  ports_.Set(2, silent.DevicePath());
  ports_.Set(3, unit.DevicePath());
  ports_.Set(4, beyond.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  const std::vector<std::u16string> expected = {u"hledám jednotku na com1…",
                                                u"hledám jednotku na com2…",
                                                u"hledám jednotku na com3…", u"port nalezen !"};
  EXPECT_EQ(status_, expected);
  EXPECT_EQ(SelectedPort(), 2);
  EXPECT_TRUE(dlg_->IsChecked(main_window::kPortIndicator));
  EXPECT_EQ(dlg_->openPort(), 2);
  EXPECT_EQ(beyond.RequestCount(), 0U);
  // The port's device is named where the user looks for it.
  auto* combo = qobject_cast<QComboBox*>(dlg_->Control(main_window::kPortSelector));
  EXPECT_EQ(combo->itemData(combo->currentIndex(), Qt::ToolTipRole).toString().toStdString(),
            unit.DevicePath());
}

// The window's communication log holds the probes it sent and what came back, the password
// masked.
TEST_F(MainWindowTest, TheCommunicationLogRecordsTheSearch) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  // Earlier tests of this program wrote to the same log: only what follows is this test's.
  const std::filesystem::path file = DefaultLogFolder() / CommLogFile::kFileName;
  std::error_code ec;
  const auto earlier = static_cast<std::streamoff>(
      std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0);
  Open();
  ASSERT_TRUE(Settled());
  // The port's reader thread writes the answer's line, possibly after the window has already
  // announced the port.
  std::string log;
  const auto answered = [&] {
    std::ifstream in(file, std::ios::binary);
    in.seekg(earlier);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto answer = log.find("<- firmware (4) adr 0x0000");
    return answer != std::string::npos && log.find("[hotovo]", answer) != std::string::npos;
  };
  RunUntil(answered);
  EXPECT_NE(log.find("-> firmware (4) adr 0x0000 délka 0 typ r heslo ****"), std::string::npos)
      << log;
  const auto answer = log.find("<- firmware (4) adr 0x0000");
  ASSERT_NE(answer, std::string::npos);
  EXPECT_NE(log.find("[hotovo]", answer), std::string::npos);
  EXPECT_EQ(log.find("5807"), std::string::npos);
}

TEST_F(MainWindowTest, NoPortAtAllEndsInNotOpen) {
  Open();
  ASSERT_TRUE(RunUntil([this] { return !dlg_->JobRunning(); })) << Situation();
  ASSERT_EQ(dlg_->searchState(), MainWindow::SearchState::kGivenUp) << Situation();
  ASSERT_EQ(boxes_.size(), 1U);
  // The old text stays the first line; the checklist below says no adapter was found.
  const QStringList lines = boxes_[0].split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("port nenalezen ! "));
  EXPECT_EQ(lines[1], QString::fromUtf8(String(kStrCheckHeading)));
  EXPECT_EQ(lines[2], QString::fromUtf8(String(kStrCheckNoAdapter)));
  EXPECT_EQ(Status(), u" ");
  EXPECT_EQ(dlg_->SelectedIndex(main_window::kPortSelector), 256);
  EXPECT_EQ(SelectedPort(), 256);
  EXPECT_FALSE(dlg_->IsChecked(main_window::kPortIndicator));
  EXPECT_EQ(dlg_->openPort(), -1);
  // No number without a device was asked.
  const std::vector<std::u16string> expected = {u" "};
  EXPECT_EQ(status_, expected);
}

TEST_F(MainWindowTest, ManualChoiceNotOpenAndRestart) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(2, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(SelectedPort(), 1);
  const std::uint64_t probes = unit.RequestCount();

  // "žádný port" closes the port and leaves the search where it was.
  ChoosePort(256);
  EXPECT_EQ(dlg_->openPort(), -1);
  EXPECT_FALSE(dlg_->IsChecked(main_window::kPortIndicator));
  EXPECT_EQ(dlg_->searchState(), MainWindow::SearchState::kFound);

  // Choosing the unit's port by hand asks the unit before announcing it.
  status_.clear();
  ChoosePort(1);
  EXPECT_TRUE(dlg_->IsChecked(main_window::kPortIndicator));
  EXPECT_EQ(dlg_->openPort(), 1);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"hledám jednotku na com2…", u"port nalezen !"}));
  EXPECT_EQ(unit.RequestCount(), probes + 1);

  // "?" starts again from the first port with a device.
  status_.clear();
  qobject_cast<QPushButton*>(dlg_->Control(main_window::kSearchRestart))->click();
  ASSERT_TRUE(Settled());
  const std::vector<std::u16string> expected = {u"vyhledávání portu", u"hledám jednotku na com2…",
                                                u"port nalezen !"};
  EXPECT_EQ(status_, expected);
}

// "?" while the search steps starts it over at COM1; the port list stays usable meanwhile.
TEST_F(MainWindowTest, RestartDuringTheSearchStartsOverAtCom1) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  // Devices that do not open keep the search stepping a while before it reaches the unit.
  for (int n = 1; n < 40; ++n) ports_.Set(n, (devices_ / ("gone" + std::to_string(n))).string());
  ports_.Set(40, unit.DevicePath());
  Open();
  ASSERT_TRUE(Shown(u"hledám jednotku na com5…")) << Situation();
  ASSERT_TRUE(dlg_->JobRunning());
  EXPECT_TRUE(dlg_->Control(main_window::kSearchRestart)->isEnabled());
  EXPECT_TRUE(dlg_->Control(main_window::kPortSelector)->isEnabled());
  EXPECT_FALSE(dlg_->Control(main_window::kChangePassword)->isEnabled());
  status_.clear();
  qobject_cast<QPushButton*>(dlg_->Control(main_window::kSearchRestart))->click();
  ASSERT_TRUE(Settled());
  // Steps the old search reported before the click may still show first; the new search
  // begins with its own text.
  const std::vector<std::u16string> restarted = StatusFrom(u"vyhledávání portu");
  ASSERT_GE(restarted.size(), 3U) << Situation();
  EXPECT_EQ(restarted[1], u"hledám jednotku na com1…");
  EXPECT_EQ(restarted.back(), u"port nalezen !");
  EXPECT_EQ(dlg_->openPort(), 39);
  EXPECT_TRUE(boxes_.empty());
}

// An adapter plugged in after the window started has a number by the next search.
TEST_F(MainWindowTest, AnAdapterPluggedInLaterIsFoundByTheNextSearch) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  Open();
  // With nothing plugged in the search gives up at once.
  ASSERT_TRUE(RunUntil([this] { return !boxes_.empty(); })) << Situation();
  ASSERT_TRUE(Idle());
  std::filesystem::create_symlink(unit.DevicePath(), devices_ / "ttyUSB0");
  status_.clear();
  qobject_cast<QPushButton*>(dlg_->Control(main_window::kSearchRestart))->click();
  ASSERT_TRUE(Settled());
  const std::vector<std::u16string> expected = {u"vyhledávání portu", u"hledám jednotku na com1…",
                                                u"port nalezen !"};
  EXPECT_EQ(status_, expected) << Situation();
  EXPECT_EQ(dlg_->openPort(), 0);
  auto* combo = qobject_cast<QComboBox*>(dlg_->Control(main_window::kPortSelector));
  EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString().toStdString(),
            (devices_ / "ttyUSB0").string());

  // Opening the list looks again: a second adapter gets the next number.
  UnitSimulator second(FastUnit());
  ASSERT_TRUE(second.Start());
  std::filesystem::create_symlink(second.DevicePath(), devices_ / "ttyUSB1");
  combo->showPopup();
  combo->hidePopup();
  EXPECT_EQ(dlg_->portMap().DeviceFor(1), (devices_ / "ttyUSB1").string());
  ChoosePort(1);
  EXPECT_EQ(dlg_->openPort(), 1);
  EXPECT_TRUE(dlg_->IsChecked(main_window::kPortIndicator));
}

TEST_F(MainWindowTest, PasswordChangeSendsOneFrameOrRefusesMistypedInput) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  unit.ClearRequests();

  struct Mistyped {
    std::u16string next;
    std::u16string confirmation;
    QString box;
  };
  const QString differ = QStringLiteral("nové heslo a jeho potvrzení se liší");
  const QString length = QStringLiteral("nové heslo musí mít právě 4 znaky");
  const Mistyped cases[] = {{u"1234", u"1235", differ},
                            {u"1234", u"1234 ", differ},
                            {u"12345", u"12345", length},
                            {u"", u"", length}};
  for (const Mistyped& c : cases) {
    boxes_.clear();
    dlg_->SetText(main_window::kNewPassword, c.next);
    dlg_->SetText(main_window::kConfirmation, c.confirmation);
    ClickAndWait(*dlg_, main_window::kChangePassword);
    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_EQ(boxes_[0], c.box);
  }
  EXPECT_TRUE(unit.Requests().empty());

  dlg_->SetText(main_window::kNewPassword, u"4321");
  dlg_->SetText(main_window::kConfirmation, u"4321");
  status_.clear();
  ClickAndWait(*dlg_, main_window::kChangePassword);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data uložena"}));
  const auto got = unit.Requests();
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].header.command, cmd::kPassword);
  EXPECT_EQ(got[0].header.address, 128U);
  EXPECT_EQ(got[0].header.length, 5U);
  EXPECT_EQ(got[0].header.type, kTypeWrite);
  EXPECT_EQ(got[0].payload, (std::vector<std::uint8_t>{'4', '3', '2', '1', 0}));
  // The unit knows only the new password now, and so does the field every request takes
  // it from: the next requests are answered.
  EXPECT_EQ(dlg_->GetText(main_window::kPassword), u"4321");
  status_.clear();
  ClickAndWait(dlg_->numbersPage(), numbers_page::kLoadButton);
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
  dlg_->SetText(main_window::kNewPassword, u"5807");
  dlg_->SetText(main_window::kConfirmation, u"5807");
  ClickAndWait(*dlg_, main_window::kChangePassword);
  EXPECT_EQ(Status(), u"data uložena");
  EXPECT_EQ(dlg_->GetText(main_window::kPassword), u"5807");
  EXPECT_EQ(unit.Requests().back().payload, (std::vector<std::uint8_t>{'5', '8', '0', '7', 0}));

  // A refused change leaves the field as it was.
  dlg_->SetText(main_window::kPassword, u"0000");
  dlg_->SetText(main_window::kNewPassword, u"1111");
  dlg_->SetText(main_window::kConfirmation, u"1111");
  ClickAndWait(*dlg_, main_window::kChangePassword);
  EXPECT_EQ(Status(), u"nesprávné heslo");
  EXPECT_EQ(dlg_->GetText(main_window::kPassword), u"0000");
}

// A unit that drops the line while its password is being changed: the status line says the
// port was lost, as it does for every other request, and the field keeps the old password.
TEST_F(MainWindowTest, APasswordChangeOnALostPortSaysThePortWasLost) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  unit.InjectAt(unit.RequestCount() + 1, SimFault::HangUp());
  dlg_->SetText(main_window::kNewPassword, u"4321");
  dlg_->SetText(main_window::kConfirmation, u"4321");
  status_.clear();
  ClickAndWait(*dlg_, main_window::kChangePassword);
  EXPECT_EQ(status_,
            (std::vector<std::u16string>{u"přenos ", std::u16string(StringU16(kStrPortLost))}));
  EXPECT_EQ(dlg_->GetText(main_window::kPassword), u"5807");
}

// The unit waits for the user before it answers a password change; the user can stop waiting
// with the cancel button or Esc, and the port serves the next request.
TEST_F(MainWindowTest, APasswordChangeWithoutReplyIsCancelledAtOnceAndThePortStaysUsable) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  const std::vector<uint8_t> numbers(kNumberBlock.size, 0x33);
  unit.WriteMemory(kNumberBlock.address, numbers);

  const std::function<void()> cancels[] = {
      [this] { qobject_cast<QPushButton*>(dlg_->Control(kCancelButton))->click(); },
      [this] { QTest::keyClick(dlg_.get(), Qt::Key_Escape); },
  };
  for (const auto& cancel : cancels) {
    unit.InjectNext(SimFault::Silent(), 1);
    const std::uint64_t before = unit.RequestCount();
    qobject_cast<QPushButton*>(dlg_->Control(main_window::kChangePassword))->click();
    // The unit has the request and keeps quiet: the job waits for its answer.
    ASSERT_TRUE(RunUntil([&] { return unit.RequestCount() > before; }));
    ASSERT_TRUE(dlg_->JobRunning());
    EXPECT_TRUE(dlg_->Control(kCancelButton)->isEnabled());
    const auto t0 = steady_clock::now();
    cancel();
    ASSERT_TRUE(Idle());
    const auto took = steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    std::printf("cancel took %.1f ms\n", std::chrono::duration<double, std::milli>(took).count());
    EXPECT_EQ(Status(), u"přerušeno");
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_FALSE(dlg_->Control(kCancelButton)->isEnabled());

    status_.clear();
    ClickAndWait(dlg_->numbersPage(), numbers_page::kLoadButton);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"přenos ", u"data načtena "}));
    EXPECT_EQ(std::vector<uint8_t>(dlg_->numbersPage().CurrentBlock().bytes.begin(),
                                   dlg_->numbersPage().CurrentBlock().bytes.end()),
              numbers);
  }
  // With nothing running, Esc does nothing: one Esc too many after a transfer leaves the
  // window open.
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  EXPECT_TRUE(dlg_->isVisible());
}

// While a block travels the commands are held back and the window counts its chunks.
TEST_F(MainWindowTest, ABlockReadShowsItsChunksWithTheCommandsHeldBack) {
  // Found at full speed: the search gives each port only the unit tool's short probe wait,
  // which a paced reply on a loaded machine may miss.
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  // Then at the line's real speed, so that the read takes a while.
  unit.Configure([](UnitSimulatorOptions& o) { static_cast<LinePacing&>(o) = LinePacing{}; });
  qobject_cast<QPushButton*>(dlg_->numbersPage().Control(numbers_page::kLoadButton))->click();
  ASSERT_TRUE(dlg_->JobRunning());
  std::set<std::u16string> shown;
  std::vector<int> heldBack = {main_window::kSearchRestart, main_window::kPortSelector,
                               main_window::kChangePassword, main_window::kLoadSettings,
                               main_window::kSaveSettings};
  bool allHeld = true;
  ASSERT_TRUE(RunUntil([&] {
    shown.insert(dlg_->GetText(kProgress));
    for (int id : heldBack) allHeld = allHeld && (!dlg_->JobRunning() || !dlg_->IsEnabled(id));
    allHeld = allHeld &&
              (!dlg_->JobRunning() || (!dlg_->numbersPage().IsEnabled(numbers_page::kLoadButton) &&
                                       !dlg_->basicPage().IsEnabled(basic_page::kLoadButton) &&
                                       dlg_->IsEnabled(kCancelButton)));
    return !dlg_->JobRunning();
  }));
  EXPECT_TRUE(allHeld);
  // The last count and the result arrive together; the result clears the count.
  for (const char16_t* text : {u"úsek 1 z 5", u"úsek 2 z 5", u"úsek 3 z 5", u"úsek 4 z 5"}) {
    EXPECT_TRUE(shown.contains(text)) << QString::fromStdU16String(text).toStdString();
  }
  EXPECT_EQ(Status(), u"data načtena ");
  EXPECT_EQ(dlg_->GetText(kProgress), u"");
  for (int id : heldBack) EXPECT_TRUE(dlg_->IsEnabled(id)) << id;
  EXPECT_TRUE(dlg_->numbersPage().IsEnabled(numbers_page::kLoadButton));
  EXPECT_FALSE(dlg_->IsEnabled(kCancelButton));
}

// Disabling the button that started a transfer sends the keyboard focus elsewhere; it comes
// back when the transfer ends, unless the user has put it somewhere else meanwhile.
TEST_F(MainWindowTest, FocusReturnsWhereItWasWhenATransferEnds) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  dlg_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get(), kGenerousMs));
  dlg_->sheet().ShowPage(1);
  QWidget* load = dlg_->numbersPage().Control(numbers_page::kLoadButton);

  for (const bool userMovesIt : {false, true}) {
    SCOPED_TRACE(userMovesIt ? "moved by the user" : "left alone");
    load->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), load);
    unit.InjectNext(SimFault::Silent(), 1);
    const std::uint64_t before = unit.RequestCount();
    QTest::keyClick(load, Qt::Key_Space);
    ASSERT_TRUE(dlg_->JobRunning());
    ASSERT_TRUE(RunUntil([&] { return unit.RequestCount() > before; }));
    EXPECT_NE(QApplication::focusWidget(), load);
    // Somewhere other than where the disabling sent it.
    QWidget* elsewhere =
        dlg_->Control(QApplication::focusWidget() == dlg_->Control(main_window::kNewPassword)
                          ? main_window::kConfirmation
                          : main_window::kNewPassword);
    if (userMovesIt) elsewhere->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Status(), u"přerušeno");
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), userMovesIt ? elsewhere : load)
        << QApplication::focusWidget()->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, RelayStatusShowsAndGrowsTheLog) {
  Open();
  dlg_->internetPage().ClearLog();
  dlg_->ShowRelayStatus(215);
  EXPECT_EQ(Status(), u"konec přenosu");
  EXPECT_EQ(dlg_->internetPage().LogText(), u"konec přenosu\n");
  EXPECT_EQ(dlg_->internetPage().GetText(internet_page::kLogView), u"konec přenosu\n");
}

TEST_F(MainWindowTest, ClosingWhileAJobWaitsEndsAtOnce) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  unit.InjectNext(SimFault::Silent(), 1);
  const std::uint64_t before = unit.RequestCount();
  qobject_cast<QPushButton*>(dlg_->numbersPage().Control(numbers_page::kLoadButton))->click();
  // The unit has the request and keeps quiet: the job waits for its answer.
  ASSERT_TRUE(RunUntil([&] { return unit.RequestCount() > before; }));
  ASSERT_TRUE(dlg_->JobRunning());
  const auto t0 = steady_clock::now();
  dlg_->close();
  dlg_.reset();
  EXPECT_LT(steady_clock::now() - t0, std::chrono::milliseconds(500));
  // The port was let go: it opens again at once.
  EXPECT_NE(SerialTransport::Open(unit.DevicePath()).transport, nullptr);
}

// A port chosen by hand that will not open says why and what to check; the port list names
// each present port's device in its entry and shows it as the entry's tooltip.
TEST_F(MainWindowTest, AChosenPortThatWillNotOpenSaysWhy) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  ports_.Set(1, unit.DevicePath());
  const std::string gone = (devices_ / "ttyUSB9").string();
  ports_.Set(3, gone);
  const std::string plain = (devices_ / "plain").string();
  std::ofstream(plain).put('x');
  ports_.Set(4, plain);
  Open();
  ASSERT_TRUE(Settled());
  auto* combo = qobject_cast<QComboBox*>(dlg_->Control(main_window::kPortSelector));
  ASSERT_NE(combo, nullptr);
  const auto tip = [combo](int portIndex) {
    return combo->itemData(combo->findData(portIndex, Qt::UserRole), Qt::ToolTipRole).toString();
  };
  EXPECT_EQ(combo->itemText(combo->findData(2, Qt::UserRole)),
            QString::fromStdString("com3 – " + gone));
  EXPECT_TRUE(tip(0).startsWith(QString::fromStdString(unit.DevicePath())));
  EXPECT_EQ(tip(2), QString::fromStdString(gone));
  EXPECT_EQ(tip(9), QString::fromUtf8(String(kStrNoDevice)));

  struct Case {
    int entry;
    std::string device;
    int problem;
    int check;
  };
  const Case cases[] = {
      {2, gone, kStrOpenMissing, kStrCheckMissing},
      {3, plain, kStrOpenOther, kStrCheckOther},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    ChoosePort(c.entry);
    EXPECT_FALSE(dlg_->IsChecked(main_window::kPortIndicator));
    ASSERT_EQ(boxes_.size(), 1U) << c.device;
    const QStringList lines = boxes_[0].split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromStdString(StringWith(
                            kStrPortCannotOpen, {c.device, std::string(String(c.problem))})));
    EXPECT_EQ(lines[1], QString::fromUtf8(String(kStrCheckHeading)));
    EXPECT_TRUE(boxes_[0].contains(QString::fromStdString(StringWith(c.check, {c.device}))))
        << boxes_[0].toStdString();
  }
  // "žádný port" is the user's own choice: nothing to explain.
  boxes_.clear();
  ChoosePort(256);
  EXPECT_TRUE(boxes_.empty());
}

// Qt's own dialogs speak Czech: the file dialog's buttons, as the window opens it.
TEST(QtTranslations, TheFileDialogsButtonsAreCzech) {
  TestApplication();
  QTranslator translator;
  ASSERT_TRUE(InstallQtCzech(translator));
  struct Case {
    QFileDialog::AcceptMode mode;
    QString accept;
  };
  const Case cases[] = {{QFileDialog::AcceptSave, QStringLiteral("Uložit")},
                        {QFileDialog::AcceptOpen, QStringLiteral("Otevřít")}};
  for (const Case& c : cases) {
    QFileDialog dialog(nullptr, QStringLiteral("uložení nastavení"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(c.mode);
    dialog.show();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    const QPushButton* accept = buttons->button(
        c.mode == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text().remove(QLatin1Char('&')), c.accept);
    const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text().remove(QLatin1Char('&')), QStringLiteral("Zrušit"));
    dialog.hide();
  }
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace telvora
