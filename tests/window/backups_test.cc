// Automatic backups from the window: what the unit held before the first write of a port
// opening is saved as a settings file, a whole read is saved too, and a write whose backup
// cannot be made never starts.
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "configuration/backups.h"
#include "configuration/settings_file.h"
#include "link/commands.h"
#include "resources/strings.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

class BackupWindowTest : public UnitWindowTest {
 protected:
  void OpenOnUnit() {
    ASSERT_TRUE(unit_.Start());
    // A unit that holds something of its own in every block.
    std::vector<std::uint8_t> basic = Filled(kBasicBlock.size, 1);
    const std::string name = "Chata Lipno";
    std::ranges::fill(basic.begin(), basic.begin() + 64, 0);
    std::ranges::copy(name, basic.begin());
    unit_.WriteMemory(kBasicBlock.address, basic);
    unit_.WriteMemory(kNumberBlock.address, Filled(kNumberBlock.size, 3));
    unit_.WriteMemory(kInternetBlock.address, Filled(kInternetBlock.size, 5));
    before_ = UnitImage();
    OpenFound();
    if (HasFatalFailure()) return;
    folder_ = dlg_->BackupsFolder();
  }

  SettingsImage UnitImage() const {
    SettingsImage image{};
    std::size_t at = 0;
    for (const BlockDescriptor* block : kConfigBlocks) {
      const BlockSpec spec = block->Spec();
      const std::vector<std::uint8_t> bytes = unit_.ReadMemory(spec.address, spec.length);
      std::ranges::copy(bytes, image.begin() + static_cast<std::ptrdiff_t>(at));
      at += spec.length;
    }
    return image;
  }

  std::vector<BackupEntry> Backups() const { return ListBackups(folder_); }

  void TypeUserName(const QString& text) {
    qobject_cast<QLineEdit*>(dlg_->basicPage().Control(BasicControl("userName")))->setText(text);
  }

  SettingsImage before_{};
  fs::path folder_;
};

TEST_F(BackupWindowTest, FirstWriteOfAnOpeningSavesWhatTheUnitHeldBefore) {
  OpenOnUnit();
  ASSERT_TRUE(Backups().empty());
  unit_.ClearRequests();
  TypeUserName("Nový název");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);

  const std::vector<BackupEntry> backups = Backups();
  ASSERT_EQ(backups.size(), 1U);
  EXPECT_EQ(backups[0].imei, FastUnit().imei);
  EXPECT_EQ(backups[0].userName, "Chata Lipno");
  const SettingsLoad saved = LoadSettingsFile(backups[0].path);
  ASSERT_TRUE(saved.image);
  EXPECT_EQ(*saved.image, before_);
  // The backup came first: the IMEI query and the three reads, then the write.
  const std::vector<ReceivedRequest> requests = unit_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().header.command, cmd::kImei);
  const auto firstWrite =
      std::ranges::find_if(requests, [](const ReceivedRequest& r) { return r.header.type == 'w'; });
  ASSERT_NE(firstWrite, requests.end());
  EXPECT_TRUE(std::none_of(firstWrite, requests.end(),
                           [](const ReceivedRequest& r) { return r.header.type == 'r'; }));
  const std::u16string status = Status();
  EXPECT_NE(status.find(StringU16(kStrDataWritten)), std::u16string::npos);
  EXPECT_NE(status.find(backups[0].path.filename().u16string()), std::u16string::npos);

  // The second write of the same opening reads nothing and saves nothing more.
  unit_.ClearRequests();
  TypeUserName("Ještě jiný");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  EXPECT_EQ(Backups().size(), 1U);
  for (const ReceivedRequest& r : unit_.Requests()) EXPECT_EQ(r.header.type, 'w');
}

TEST_F(BackupWindowTest, BlocksReadSinceTheOpeningAreNotReadAgainAndAWholeReadIsSaved) {
  OpenOnUnit();
  ClickAndWait(dlg_->basicPage(), basic_page::kLoadButton);
  ClickAndWait(dlg_->numbersPage(), numbers_page::kLoadButton);
  EXPECT_TRUE(Backups().empty());
  unit_.ClearRequests();
  ClickAndWait(dlg_->internetPage(), internet_page::kLoadButton);
  // All three read: a whole configuration, saved as read and named with the IMEI, which was
  // asked for it once the last block had come.
  std::vector<BackupEntry> backups = Backups();
  ASSERT_EQ(backups.size(), 1U);
  EXPECT_EQ(*LoadSettingsFile(backups[0].path).image, before_);
  EXPECT_EQ(backups[0].imei, FastUnit().imei);
  EXPECT_EQ(dlg_->unitImei(), FastUnit().imei);
  const std::vector<ReceivedRequest> asked = unit_.Requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().header.command, cmd::kImei);

  // The write needs no reads and no new backup: the unit's blocks were all read.
  unit_.ClearRequests();
  TypeUserName("Po zápisu");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  for (const ReceivedRequest& r : unit_.Requests()) EXPECT_EQ(r.header.type, 'w');
  EXPECT_EQ(Backups().size(), 1U);
}

TEST_F(BackupWindowTest, AWriteWhoseBackupCannotBeSavedNeverStarts) {
  OpenOnUnit();
  // Where the backups' folder should be stands a file: nothing can be saved there, whoever
  // runs the test.
  fs::create_directories(folder_.parent_path());
  std::ofstream(folder_) << "not a folder";
  unit_.ClearRequests();
  TypeUserName("Nesmí dojít");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);

  for (const ReceivedRequest& r : unit_.Requests()) EXPECT_NE(r.header.type, 'w');
  EXPECT_EQ(UnitImage(), before_);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_TRUE(boxes_.back().startsWith(
      QString::fromStdU16String(std::u16string(StringU16(kStrBackupNotSaved)).substr(0, 20))))
      << boxes_.back().toStdString();
  EXPECT_NE(Status().find(u"zápis nezačal"), std::u16string::npos);
}

TEST_F(BackupWindowTest, AWriteWhoseBackupCannotBeReadNeverStarts) {
  OpenOnUnit();
  unit_.ClearRequests();
  // The IMEI answers; the first block read is refused.
  unit_.InjectAt(unit_.RequestCount() + 2, SimFault::Refuse());
  TypeUserName("Nesmí dojít");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  for (const ReceivedRequest& r : unit_.Requests()) EXPECT_NE(r.header.type, 'w');
  EXPECT_EQ(UnitImage(), before_);
  EXPECT_TRUE(Backups().empty());
  ASSERT_FALSE(boxes_.empty());
  EXPECT_TRUE(boxes_.back().contains(QString::fromUtf8(String(kStrWrongPassword).data())))
      << boxes_.back().toStdString();
}

TEST_F(BackupWindowTest, ANewOpeningBacksUpAgainAndAsksTheImeiAgain) {
  OpenOnUnit();
  TypeUserName("První");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  ASSERT_EQ(Backups().size(), 1U);
  EXPECT_EQ(dlg_->unitImei(), FastUnit().imei);
  ChoosePort(0);
  ASSERT_EQ(dlg_->openPort(), 0);
  // Whatever the unit said of itself belonged to the port closed.
  EXPECT_EQ(dlg_->unitImei(), "");
  unit_.ClearRequests();
  TypeUserName("Druhý");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  const std::vector<BackupEntry> backups = Backups();
  ASSERT_EQ(backups.size(), 2U);
  // Newest first: the second holds what the first write left.
  EXPECT_EQ(backups[0].userName, "První");
  for (const BackupEntry& b : backups) EXPECT_EQ(b.imei, FastUnit().imei);
  const std::vector<ReceivedRequest> requests = unit_.Requests();
  EXPECT_EQ(std::ranges::count_if(
                requests, [](const ReceivedRequest& r) { return r.header.command == cmd::kImei; }),
            1);
}

// The IMEI the user asked for on this opening names the backup; it is not asked again.
TEST_F(BackupWindowTest, TheUsersOwnImeiQueryServesTheBackup) {
  OpenOnUnit();
  ClickAndWait(dlg_->basicPage(), basic_page::kImeiButton);
  EXPECT_EQ(dlg_->unitImei(), FastUnit().imei);
  unit_.ClearRequests();
  TypeUserName("Po dotazu");
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  const std::vector<BackupEntry> backups = Backups();
  ASSERT_EQ(backups.size(), 1U);
  EXPECT_EQ(backups[0].imei, FastUnit().imei);
  for (const ReceivedRequest& r : unit_.Requests()) EXPECT_NE(r.header.command, cmd::kImei);
}

}  // namespace
}  // namespace telvora
