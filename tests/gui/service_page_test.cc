// The service tab: the live communication log with the password masked, its save and clear,
// verified writes against a unit that stores something else, and the backups' folder.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <sstream>

#include "app/backups.h"
#include "gui_fixture.h"
#include "link/commands.h"
#include "pages/basic_page.h"
#include "pages/service_page.h"
#include "platform/codepage.h"
#include "resources/strings.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

constexpr int kLoadData = 1061;  // basic page
constexpr int kSaveData = 1060;
constexpr int kUserName = 1058;
constexpr int kSaveLog = 1303;  // service page
constexpr int kClearLog = 1304;
constexpr int kVerifyWrites = 1305;
constexpr int kBackups = 1306;

class ServicePageTest : public MainWindowTest {
 protected:
  void OpenOnUnit() {
    ASSERT_TRUE(unit_.Start());
    ports_.Set(1, unit_.DevicePath());
    Open();
    ASSERT_TRUE(Settled());
  }
  Cservis& service() { return dlg_->servicePage(); }
  void Click(QtDialog& page, int id) { qobject_cast<QPushButton*>(page.Control(id))->click(); }
  // Queued lines arrive with the window's next events.
  QString LogWhenSettled() {
    RunUntil([this] { return false; }, 0.2);
    return service().LogText();
  }

  UnitSimulator unit_{FastUnit()};
};

TEST_F(ServicePageTest, TheLogShowsEveryFrameWithThePasswordMasked) {
  OpenOnUnit();
  // A password the log must never show, in any form.
  unit_.SetPassword(UnitSimulator::PasswordBytes("9346"));
  qobject_cast<QLineEdit*>(dlg_->Control(1004))->setText("9346");
  ClickAndWait(dlg_->basicPage(), kLoadData);
  const QString log = LogWhenSettled();
  const QStringList lines = log.split('\n');
  // The port search's probe, then the block read's three chunks out and back.
  EXPECT_GE(lines.size(), 7);
  EXPECT_TRUE(log.contains("****"));
  for (const char* secret : {"9346", "39 33 34 36", "39333436"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }
  EXPECT_TRUE(log.contains("0x0400"));

  Click(service(), kClearLog);
  EXPECT_TRUE(service().LogText().isEmpty());
}

TEST_F(ServicePageTest, TheViewKeepsTheNewestLines) {
  Open();
  for (int i = 0; i < Cservis::kLogLinesKept + 50; ++i) {
    service().AppendLogLine(QString("řádek %1").arg(i));
  }
  const QStringList lines = service().LogText().split('\n');
  ASSERT_EQ(lines.size(), Cservis::kLogLinesKept);
  EXPECT_EQ(lines.front(), "řádek 50");
  EXPECT_EQ(lines.back(), QString("řádek %1").arg(Cservis::kLogLinesKept + 49));
}

TEST_F(ServicePageTest, SavingTheLogWritesWhatTheViewShows) {
  OpenOnUnit();
  ClickAndWait(dlg_->basicPage(), kLoadData);
  const QString log = LogWhenSettled();
  const fs::path target = devices_ / "zaznam";
  SetFileDialogHook(*dlg_,
                    [&](const FileDialogRequest&) -> std::optional<fs::path> { return target; });
  Click(service(), kSaveLog);

  std::ifstream in(fs::path(target).replace_extension("log"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(QString::fromStdString(text.str()), log + "\n");
  EXPECT_EQ(Status(), StringU16(kStrLogSaved));
}

TEST_F(ServicePageTest, AVerifiedWriteCatchesAUnitThatStoresSomethingElse) {
  OpenOnUnit();
  auto* verify = qobject_cast<QCheckBox*>(service().Control(kVerifyWrites));
  ASSERT_NE(verify, nullptr);
  EXPECT_FALSE(verify->isChecked());
  // Byte 3 of the user name fails in the unit's memory.
  unit_.Configure([](UnitSimulatorOptions& o) { o.corruptStoredAt = kBasicBlock.address + 3; });
  qobject_cast<QLineEdit*>(dlg_->basicPage().Control(kUserName))->setText("Sklep");

  // Unverified, the write looks done.
  ClickAndWait(dlg_->basicPage(), kSaveData);
  EXPECT_EQ(Status().rfind(StringU16(kStrDataWritten), 0), 0U);

  verify->click();
  unit_.ClearRequests();
  ClickAndWait(dlg_->basicPage(), kSaveData);
  const std::u16string status = Status();
  EXPECT_NE(status.find(u"Ověření zápisu"), std::u16string::npos) << Utf16ToUtf8(status);
  EXPECT_NE(status.find(u"bajt 3"), std::u16string::npos) << Utf16ToUtf8(status);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_TRUE(boxes_.back().contains(QString::fromUtf8("zapsáno 0x65, přečteno 0x9A")))
      << boxes_.back().toStdString();
  // The block went out, then came back.
  const std::vector<ReceivedRequest> requests = unit_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header.type, 'r');

  // A unit that stores what it is given passes.
  unit_.Configure([](UnitSimulatorOptions& o) { o.corruptStoredAt.reset(); });
  ClickAndWait(dlg_->basicPage(), kSaveData);
  EXPECT_EQ(Status().rfind(StringU16(kStrDataWritten), 0), 0U);
}

TEST_F(ServicePageTest, BackupsOpensTheLoadDialogInTheBackupsFolder) {
  Open();
  std::vector<FileDialogRequest> asked;
  SetFileDialogHook(*dlg_, [&](const FileDialogRequest& r) -> std::optional<fs::path> {
    asked.push_back(r);
    return std::nullopt;
  });
  Click(service(), kBackups);

  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::kOpen);
  EXPECT_EQ(asked[0].folder, dlg_->BackupsFolder());
  EXPECT_EQ(asked[0].folder.filename(), kBackupFolderName);
  EXPECT_TRUE(fs::is_directory(asked[0].folder));
}

}  // namespace
}  // namespace telvora
