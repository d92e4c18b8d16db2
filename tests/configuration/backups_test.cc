/*
 * Each test works in its own temporary directory, made in SetUp and removed in TearDown. Backups
 * are written with SaveBackup at chosen times and read back through ListBackups. The listings are
 * checked for their order, for what an entry keeps of the IMEI and the user name, and for pruning
 * down to kBackupsKept. A last case puts a plain file where the backup folder belongs, so the save
 * must fail and say why.
 */
#include "text/codepage.h"
// Backup files: their names, their order, how many are kept and what a listing tells.
#include "configuration/backups.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

namespace telvora {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

class BackupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "telvora-backups-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the new
    // directory's path; a null return means no directory was made and the test stops.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  static SettingsImage WithUser(std::string_view name) {
    SettingsImage image{};
    // The image starts zeroed, so the copied name needs no terminator; the name must be no longer
    // than the image.
    std::ranges::copy(name, image.begin());
    return image;
  }
  fs::path root_;
};

TEST_F(BackupFilesTest, NamesCarryDateTimeAndImeiAndListNewestFirst) {
  const fs::path folder = BackupFolder(root_ / "config");
  EXPECT_EQ(folder.filename(), "zalohy");
  const Clock::time_point t0 = Clock::now();
  struct Case {
    seconds at;
    std::string imei;
    std::string user;
  };
  // The second and third cases share one second, and the last IMEI holds a slash and blanks that
  // the name drops, leaving 356938.
  const std::vector<Case> cases{{seconds(0), "356938035643809", "první"},
                                {seconds(60), "", "druhá"},
                                {seconds(60), "356938035643809", "třetí, táž sekunda"},
                                {seconds(3600), "35/69 38", "čtvrtá"}};
  for (const Case& c : cases) {
    // The user name is stored as the unit stores it: Windows-1250 bytes.
    SettingsImage image{};
    const std::u16string u16 = Utf8ToUtf16(c.user);
    const std::vector<std::uint8_t> bytes = EncodeCp1250(u16);
    std::ranges::copy(bytes, image.begin());
    ASSERT_TRUE(SaveBackup(folder, image, t0 + c.at, c.imei).ok());
  }
  const std::vector<BackupEntry> list = ListBackups(folder);
  ASSERT_EQ(list.size(), cases.size());
  EXPECT_EQ(list[0].userName, "čtvrtá");
  EXPECT_EQ(list[0].imei, "356938");  // only letters and digits go into a name
  EXPECT_EQ(list[1].userName, "třetí, táž sekunda");
  EXPECT_EQ(list[2].userName, "druhá");
  EXPECT_EQ(list[2].imei, "");
  EXPECT_EQ(list[3].userName, "první");
  EXPECT_EQ(list[3].imei, "356938035643809");
  // Only the sample's length is used: a listed date must be 19 characters.
  EXPECT_EQ(list[0].date.size(), std::string("2026-12-12 14:36:28").size());
  EXPECT_GT(list[0].date, list[3].date);
  for (const BackupEntry& e : list) EXPECT_EQ(e.size, kSettingsFileSize);
}

TEST_F(BackupFilesTest, TheNewestHundredAreKeptAndOtherFilesAreLeftAlone) {
  const fs::path folder = BackupFolder(root_);
  fs::create_directories(folder);
  std::ofstream(folder / "poznamka.txt") << "moje";
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < kBackupsKept + 5; ++i) {
    ASSERT_TRUE(SaveBackup(folder, WithUser(std::to_string(i)), t0 + seconds(i), "1").ok());
  }
  const std::vector<BackupEntry> list = ListBackups(folder);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kBackupsKept));
  EXPECT_EQ(list.front().userName, std::to_string(kBackupsKept + 4));
  // Saves 0 to 4 are the oldest five and are pruned, so the oldest one kept is 5.
  EXPECT_EQ(list.back().userName, "5");
  EXPECT_TRUE(fs::exists(folder / "poznamka.txt"));
}

TEST_F(BackupFilesTest, AFolderThatCannotBeMadeIsReported) {
  // A regular file at the folder's path keeps the directory from being made.
  std::ofstream(root_ / "zalohy") << "a file where the folder should be";
  const BackupSaved saved = SaveBackup(root_ / "zalohy", SettingsImage{}, Clock::now(), "");
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.status.message.empty());
}

}  // namespace
}  // namespace telvora
