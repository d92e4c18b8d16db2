// The window on a unit far away: the connection through telvora-relay (in process, on loopback)
// to a simulated unit on a pseudo-terminal, with every page's work going through it.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

#include "blocks/config_blocks.h"
#include "resources/strings.h"
#include "tests/support/own_unit.h"
#include "tools/relay_server.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window/pages/service_page.h"
#include "window/server_connection.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace telvora {
namespace {

const int kUserName = BasicControl("userName");

class ServerConnectionTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(unit_.Start());
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    if (server_) server_->Stop();
  }

  // The window with no port to search (the unit is reachable only through the server), its
  // internet page naming the server, and the server chosen. The server waits `unitTimeout` for
  // the unit's answer.
  void OpenThroughServer(std::chrono::milliseconds unitTimeout = std::chrono::milliseconds(400)) {
    RelayServerOptions o;
    o.listenAddress = "127.0.0.1";
    o.port = 0;
    o.unitDevice = unit_.DevicePath();
    o.unitTimeout = unitTimeout;
    server_ = std::make_unique<RelayServer>(o);
    ASSERT_TRUE(server_->Start());
    Open();
    ASSERT_TRUE(Idle());
    InternetPage& internet = dlg_->internetPage();
    internet.SetText(kServerNameEdit, u"127.0.0.1");
    internet.SetText(kUserIdEdit, u"Telvora");
    internet.SetRelayPort(server_->Port());
    // The search at the start found no port and said so.
    boxes_.clear();
    Choose(1);
  }
  // Picks an entry of the connection choice as the user would, and waits for its job.
  void Choose(int entry) {
    QComboBox& choice = dlg_->serverConnection().choice();
    choice.setCurrentIndex(entry);
    emit choice.activated(entry);
    EXPECT_TRUE(Idle());
  }

  std::vector<std::uint8_t> UnitImage() const { return ConfigImageOf(unit_); }
  std::vector<std::uint8_t> PagesImage() const {
    std::vector<std::uint8_t> image;
    const auto add = [&image](const auto& block) {
      image.insert(image.end(), block.bytes.begin(), block.bytes.end());
    };
    add(dlg_->basicPage().CurrentBlock());
    add(dlg_->numbersPage().CurrentBlock());
    add(dlg_->internetPage().CurrentBlock());
    return image;
  }
  QString Facts() const { return dlg_->statusBar().unitFacts().fullText(); }

  UnitSimulator unit_{FastUnit()};
  std::unique_ptr<RelayServer> server_;
};

// Everything of a unit's configuration through the server: reading all three blocks, changing
// each and writing them back, with the backup and the log as by cable.
TEST_F(ServerConnectionTest, ReadsChangesAndWritesAllThreeBlocksThroughTheRelay) {
  OpenThroughServer();
  ASSERT_EQ(Status(), u"jednotka odpovídá přes server") << Situation();
  const QString where = QStringLiteral("přes server 127.0.0.1:%1, ID Telvora").arg(server_->Port());
  EXPECT_TRUE(Facts().startsWith(where + QStringLiteral(" · výměna "))) << Facts().toStdString();
  EXPECT_TRUE(Facts().contains(QStringLiteral(" ms"))) << Facts().toStdString();
  EXPECT_EQ(dlg_->openPort(), -1);
  EXPECT_EQ(dlg_->searchState(), MainWindow::SearchState::kServer);

  unit_.ClearRequests();
  dlg_->readAllButton().click();
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Shown(u"data načtena ")) << Situation();
  EXPECT_EQ(PagesImage(), UnitImage());
  // The unit's own internet block named another server; the connection stays on its own.
  EXPECT_TRUE(Facts().startsWith(where)) << Facts().toStdString();

  dlg_->basicPage().SetText(kUserName, u"Vzdálená chata");
  dlg_->numbersPage().SetText(kRingLengthEdit, u"44");
  dlg_->internetPage().SetText(kUserIdEdit, u"chata-12");
  const std::vector<std::uint8_t> before = UnitImage();
  status_.clear();
  dlg_->writeAllButton().click();
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Status().starts_with(u"data uložena")) << Situation();
  EXPECT_TRUE(boxes_.empty()) << Situation();
  EXPECT_NE(UnitImage(), before);
  EXPECT_EQ(UnitImage(), PagesImage());
  // The unit's backup came through the server too.
  ASSERT_TRUE(std::filesystem::is_directory(dlg_->BackupsFolder()));
  EXPECT_FALSE(std::filesystem::is_empty(dlg_->BackupsFolder()));
  // The relay log on the internet page shows the series.
  EXPECT_TRUE(dlg_->internetPage().LogText().find(u"konec přenosu") != std::u16string::npos);

  // The cable again: the port search starts (and here finds no port).
  Choose(0);
  EXPECT_NE(dlg_->searchState(), MainWindow::SearchState::kServer);
  EXPECT_TRUE(Facts().startsWith(QStringLiteral("port neotevřen"))) << Facts().toStdString();
}

// The rest of the window's work goes the same way: a query, a page's verified write, the
// password change, and the communication log of the service page.
TEST_F(ServerConnectionTest, QueriesAVerifiedWriteAndThePasswordChangeGoThroughTheServer) {
  OpenThroughServer();
  ASSERT_EQ(Status(), u"jednotka odpovídá přes server") << Situation();

  ClickAndWait(dlg_->basicPage(), basic_page::kImeiButton);
  EXPECT_EQ(Status(), u"data načtena ") << Situation();
  EXPECT_FALSE(dlg_->basicPage().GetText(basic_page::kImeiEdit).empty());

  qobject_cast<QCheckBox*>(dlg_->servicePage().Control(service_page::kVerifyWrites))->click();
  ASSERT_TRUE(dlg_->servicePage().VerifyWrites());
  dlg_->basicPage().SetText(kUserName, u"Ověřená");
  unit_.ClearRequests();
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  EXPECT_TRUE(Status().starts_with(u"data uložena")) << Situation();
  // Written, then read back to compare: both through the server.
  bool readBack = false;
  for (const auto& request : unit_.Requests()) {
    readBack = readBack ||
               (request.header.address == kBasicBlock.address && request.header.type == kTypeRead);
  }
  EXPECT_TRUE(readBack);
  EXPECT_EQ(unit_.ReadMemory(kBasicBlock.address, kBasicBlock.size),
            std::vector<std::uint8_t>(dlg_->basicPage().CurrentBlock().bytes.begin(),
                                      dlg_->basicPage().CurrentBlock().bytes.end()));

  dlg_->SetText(main_window::kNewPassword, u"4321");
  dlg_->SetText(main_window::kConfirmation, u"4321");
  ClickAndWait(*dlg_, main_window::kChangePassword);
  EXPECT_EQ(Status(), u"data uložena") << Situation();
  EXPECT_EQ(unit_.Password(), UnitSimulator::PasswordBytes("4321"));
  EXPECT_EQ(dlg_->GetText(main_window::kPassword), u"4321");
  // The next question goes with the new password and is answered.
  ClickAndWait(dlg_->basicPage(), basic_page::kSignalButton);
  EXPECT_EQ(Status(), u"data načtena ") << Situation();

  // Every frame through the server is in the service page's log as by cable.
  EXPECT_FALSE(dlg_->servicePage().LogText().isEmpty());
}

// The cancel button stops a transfer that waits on the server at once, not when the server
// gives up on the unit.
TEST_F(ServerConnectionTest, CancellingARelayTransferStopsItWithinATenthOfASecond) {
  // The server waits for the unit far longer than the test.
  OpenThroughServer(std::chrono::seconds(30));
  ASSERT_EQ(Status(), u"jednotka odpovídá přes server") << Situation();
  SimFault silent;
  silent.kind = SimFault::Kind::kSilent;
  unit_.InjectNext(silent, 1000);

  const std::uint64_t taken = unit_.RequestCount();
  dlg_->readAllButton().click();
  // The frame has reached the unit: the window waits on the server's answer.
  ASSERT_TRUE(RunUntil([&] { return unit_.RequestCount() > taken; })) << Situation();
  const auto start = std::chrono::steady_clock::now();
  dlg_->OnStopJob();
  ASSERT_TRUE(RunUntil([this] { return !dlg_->JobRunning(); }));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), 100);
  EXPECT_TRUE(Shown(u"přerušeno")) << Situation();
}

// A failure through the server says where it lay: with the server, or with the unit behind it.
TEST_F(ServerConnectionTest, ALostServerIsToldApartFromASilentUnit) {
  OpenThroughServer();
  ASSERT_EQ(Status(), u"jednotka odpovídá přes server") << Situation();

  SimFault silent;
  silent.kind = SimFault::Kind::kSilent;
  unit_.InjectNext(silent, 10);
  ClickAndWait(dlg_->basicPage(), basic_page::kImeiButton);
  EXPECT_EQ(Status(), u"chyba čtení dat: server odpovídá, jednotka ne") << Situation();
  EXPECT_TRUE(Facts().endsWith(QStringLiteral("server odpovídá, jednotka ne")));
  unit_.ClearFaults();

  server_->Stop();
  ClickAndWait(dlg_->basicPage(), basic_page::kImeiButton);
  EXPECT_EQ(Status(), u"chyba čtení dat: server nedostupný") << Situation();
  EXPECT_TRUE(Facts().endsWith(QStringLiteral("server nedostupný")));

  // Choosing the server again connects anew, and tells the same when it stays away.
  Choose(1);
  EXPECT_EQ(Status(), u"spojení přes server se nezdařilo: server nedostupný") << Situation();
}

}  // namespace
}  // namespace telvora
