// Settings files on whichever system runs the test: saved whole, replaced in one step, loaded
// only when whole, and left-overs of dead saves cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "configuration/settings_file.h"
#include "platform/file_system.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder named by process id and test name, so concurrent test processes
// and different tests do not share files.
class SettingsStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("telvora-storage-" + std::to_string(CurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything left by an earlier run with the same pid and test name is removed first.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // The names are not sorted; they are only compared where a single entry is expected.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_))
      names.push_back(e.path().filename().string());
    return names;
  }
  fs::path folder_;
};

// Each byte depends on the seed and its position (wrapping at 256), so images from different seeds
// differ and a shifted copy would not compare equal.
SettingsImage Pattern(std::uint8_t seed) {
  SettingsImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(seed + i * 7);
  return image;
}

TEST_F(SettingsStorage, ASavedFileLoadsByteForByteAndAReplacementLeavesNothingBehind) {
  const fs::path file = folder_ / "unit.cfg";
  ASSERT_TRUE(SaveSettingsFile(file, Pattern(1)).ok());
  ASSERT_TRUE(SaveSettingsFile(file, Pattern(2)).ok());
  // After the replacement the file is exactly one image long.
  EXPECT_EQ(fs::file_size(file), kSettingsFileSize);
  const SettingsLoad load = LoadSettingsFile(file);
  ASSERT_TRUE(load.status.ok()) << load.status.message;
  ASSERT_TRUE(load.image.has_value());
  EXPECT_EQ(*load.image, Pattern(2));
  EXPECT_EQ(Names(), std::vector<std::string>{"unit.cfg"});
}

TEST_F(SettingsStorage, WrongSizesFoldersAndMissingFilesAreRefusedWithTheirReason) {
  const fs::path shortFile = folder_ / "short.cfg";
  {
    std::ofstream out(shortFile, std::ios::binary);
    out << "too short";
  }
  const SettingsLoad wrong = LoadSettingsFile(shortFile);
  EXPECT_FALSE(wrong.image.has_value());
  EXPECT_EQ(wrong.status.error, SettingsFileError::kWrongSize);
  EXPECT_NE(wrong.status.message.find("2098"), std::string::npos);

  // Either code is accepted for a folder, because systems report a failed open of a folder in
  // different ways.
  EXPECT_EQ(LoadSettingsFile(folder_).status.error == SettingsFileError::kNotAFile ||
                LoadSettingsFile(folder_).status.error == SettingsFileError::kCannotOpen,
            true);
  EXPECT_EQ(LoadSettingsFile(folder_ / "missing.cfg").status.error, SettingsFileError::kCannotOpen);

  const std::vector<std::uint8_t> half(kSettingsFileSize / 2);
  EXPECT_EQ(SaveSettingsFile(folder_ / "half.cfg", half).error, SettingsFileError::kWrongLength);
  // The save does not create a missing parent folder; it fails with kCannotCreate.
  EXPECT_EQ(SaveSettingsFile(folder_ / "no" / "such" / "x.cfg", Pattern(3)).error,
            SettingsFileError::kCannotCreate);
  // Only the hand-written short file remains, so none of the failed saves left anything behind.
  EXPECT_EQ(Names(), std::vector<std::string>{"short.cfg"});
}

TEST_F(SettingsStorage, ATemporaryOfADeadSaveIsRemovedAndOneOfThisProcessKept) {
  // No process runs under the largest identifier the name can carry.
  const fs::path dead = folder_ / ".unit.cfg.telvora-tmp-2147483640-0";
  // This process's pid with a high counter stands for a save still running in this process, so it
  // has to stay.
  const fs::path ours =
      folder_ / (".unit.cfg.telvora-tmp-" + std::to_string(CurrentProcessId()) + "-999999");
  // Another program's temporary file, and this program's for another file, are not the
  // save's to remove.
  const fs::path foreign = folder_ / ".thesis.odt.tmp-999999-0";
  const fs::path otherTarget = folder_ / ".other.cfg.telvora-tmp-2147483640-0";
  for (const fs::path& p : {dead, ours, foreign, otherTarget}) {
    std::ofstream(p, std::ios::binary) << "x";
  }
  ASSERT_TRUE(SaveSettingsFile(folder_ / "unit.cfg", Pattern(4)).ok());
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(otherTarget));
}

TEST_F(SettingsStorage, TheDefaultFolderIsBesideAWritableProgramElseTheUsersOwn) {
  EXPECT_EQ(DefaultSettingsFolder(folder_), folder_ / "config");
  // A "config" that is a file cannot take settings; the user's data folder of the tool can.
  std::ofstream(folder_ / "config") << "x";
  const fs::path fallback = DefaultSettingsFolder(folder_);
  // The fallback is the user's data folder with config added.
  const auto data = UserDataFolder();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(fallback, *data / "config");
#ifdef _WIN32
  EXPECT_EQ(data->filename(), "Telvora");
#endif
}

}  // namespace
}  // namespace telvora
