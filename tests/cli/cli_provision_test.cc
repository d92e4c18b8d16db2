// telvora-cli provision: one settings file onto several simulated units at once, each on its
// own pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "cli/cli.h"
#include "configuration/backups.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "tests/support/fast_unit.h"
#include "tests/support/own_unit.h"
#include "text/codepage.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// Writes happen in requests of type 'w'; the verify's read-back comes after the last of them.
bool ReadBackAfterLastWrite(const UnitSimulator& sim) {
  const std::vector<ReceivedRequest> requests = sim.Requests();
  std::size_t lastWrite = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].header.type == 'w') lastWrite = i;
  }
  std::size_t readsAfter = 0;
  for (std::size_t i = lastWrite + 1; i < requests.size(); ++i) {
    if (requests[i].header.type == 'r' && requests[i].header.command == 1) ++readsAfter;
  }
  // Every chunk of the three blocks: 3 + 5 + 1.
  return lastWrite > 0 && readsAfter == 9;
}

class CliProvisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("telvora-provision-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "dev");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    for (auto& sim : sims_) sim->Stop();
    fs::remove_all(dir_);
  }

  // A unit with its own IMEI, user name and relay user id.
  UnitSimulator& AddUnit(const std::string& imei, const std::string& userName,
                         const std::string& userId) {
    std::unique_ptr<UnitSimulator> sim = StartOwnUnit(imei, userName, userId);
    EXPECT_NE(sim, nullptr);
    sims_.push_back(std::move(sim));
    return *sims_.back();
  }

  // The settings file every unit gets: its own user name and id, which the units keep, and an
  // exit delay of 77 s.
  fs::path SettingsFileOf() {
    SettingsImage image{};
    WriteText(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "userName"),
              u"ze souboru");
    WriteText(SettingsPart(image, kInternetBlock), FieldNamed(kInternetFields, "userId"),
              u"soubor-id");
    WriteNumber(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "exitDelay"), 77);
    WriteText(SettingsPart(image, kNumberBlock), FieldNamed(kNumberEntryFields, "number"),
              u"+420777123456");
    image_ = image;
    const fs::path file = dir_ / "sklad.cfg";
    EXPECT_TRUE(SaveSettingsFile(file, image).ok());
    return file;
  }

  int Provision(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--dev-dir", (dir_ / "dev").string(), "--settings-dir",
                                     (dir_ / "nastaveni").string()};
    for (std::size_t i = 0; i < sims_.size(); ++i) {
      args.insert(args.end(), {"--com", std::to_string(i + 1) + "=" + sims_[i]->DevicePath()});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    out_.str("");
    err_.str("");
    return RunCli(args, out_, err_);
  }

  SettingsImage Memory(const UnitSimulator& sim) const {
    SettingsImage image{};
    for (const BlockDescriptor* b : kConfigBlocks) {
      const auto bytes = sim.ReadMemory(b->address, b->size);
      std::ranges::copy(bytes, SettingsPart(image, *b).begin());
    }
    return image;
  }
  static std::string UserName(const SettingsImage& image) {
    return Utf16ToUtf8(
        ReadText(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "userName")));
  }
  static std::string UserId(const SettingsImage& image) {
    return Utf16ToUtf8(
        ReadText(SettingsPart(image, kInternetBlock), FieldNamed(kInternetFields, "userId")));
  }
  // The summary's line of a port.
  std::string Line(const std::string& port) const {
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(port + " ")) return line;
    }
    return {};
  }

  fs::path dir_;
  std::vector<std::unique_ptr<UnitSimulator>> sims_;
  SettingsImage image_{};
  std::ostringstream out_;
  std::ostringstream err_;
};

// Three units: each keeps its own user name and relay id, the second takes a user name from
// its row of the unit table, everything else is the file's, and each is read back.
TEST_F(CliProvisionTest, ThreeUnitsKeepTheirOwnFieldsTakeTheirRowAndAreVerified) {
  AddUnit("356938035640001", "Garaz Novak", "novak-1");
  AddUnit("356938035640002", "Chata", "chata-2");
  AddUnit("356938035640003", "Sklep", "sklep-3");
  const fs::path file = SettingsFileOf();
  const fs::path csv = dir_ / "jednotky.csv";
  std::ofstream(csv) << "imei,userName\n356938035640002,\"Chata, Dolní Lhota\"\n";

  ASSERT_EQ(Provision({"--units", csv.string(), "provision", file.string()}), kExitDone)
      << out_.str() << err_.str();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Garaz Novak", "novak-1"}, {"Chata, Dolní Lhota", "chata-2"}, {"Sklep", "sklep-3"}};
  for (std::size_t i = 0; i < sims_.size(); ++i) {
    SCOPED_TRACE(i);
    const SettingsImage held = Memory(*sims_[i]);
    EXPECT_EQ(UserName(held), expected[i].first);
    EXPECT_EQ(UserId(held), expected[i].second);
    // Apart from those two fields, byte for byte the file.
    SettingsImage want = image_;
    std::copy_n(held.begin(), 64, want.begin());
    const std::size_t userId = kInternetBlock.fileOffset;
    std::copy_n(held.begin() + userId, 64, want.begin() + userId);
    EXPECT_EQ(held, want);
    EXPECT_TRUE(ReadBackAfterLastWrite(*sims_[i]));
    const std::string line = Line("com" + std::to_string(i + 1));
    EXPECT_NE(line.find("35693803564000" + std::to_string(i + 1)), std::string::npos) << line;
    EXPECT_NE(line.find(expected[i].first), std::string::npos) << line;
    EXPECT_NE(line.find(String(kStrProvisionDone)), std::string::npos) << line;
  }
  EXPECT_NE(out_.str().find(StringWith(kStrProvisionTotals, {"3", "3", "0"})), std::string::npos)
      << out_.str();
  // Each unit was backed up as it was, under its own IMEI.
  const std::vector<BackupEntry> backups = ListBackups(dir_ / "nastaveni" / kBackupFolderName);
  ASSERT_EQ(backups.size(), 3U);
  for (const BackupEntry& b : backups) {
    EXPECT_TRUE(b.userName == "Garaz Novak" || b.userName == "Chata" || b.userName == "Sklep")
        << b.userName;
  }
}

// With --overwrite-unit-fields the file's own user name and id go to the unit too.
TEST_F(CliProvisionTest, OverwritingUnitFieldsTakesTheFilesNameAndId) {
  AddUnit("356938035640001", "Garaz Novak", "novak-1");
  const fs::path file = SettingsFileOf();
  ASSERT_EQ(Provision({"--no-backup", "--overwrite-unit-fields", "provision", file.string()}),
            kExitDone)
      << err_.str();
  EXPECT_EQ(Memory(*sims_[0]), image_);
}

// A fourth unit stops answering in the middle of its basic block: the other three are done
// and verified, the summary says which failed and how, and the exit status is 1.
TEST_F(CliProvisionTest, AUnitThatStopsAnsweringHalfwayFailsAloneWithStatusOne) {
  for (int i = 1; i <= 4; ++i) {
    AddUnit("35693803564000" + std::to_string(i), "jednotka " + std::to_string(i),
            "id-" + std::to_string(i));
  }
  // Probe, IMEI, nine chunks read: the fourth chunk written after them gets no answer.
  sims_[3]->InjectAt(sims_[3]->RequestCount() + 1 + 1 + 9 + 4, SimFault::Silent());
  const fs::path file = SettingsFileOf();
  EXPECT_EQ(Provision({"--no-backup", "provision", file.string()}), kExitSomeUnitsFailed)
      << out_.str() << err_.str();
  for (int i = 1; i <= 3; ++i) {
    const std::string line = Line("com" + std::to_string(i));
    EXPECT_NE(line.find(String(kStrProvisionDone)), std::string::npos) << line;
    EXPECT_TRUE(ReadBackAfterLastWrite(*sims_[static_cast<std::size_t>(i - 1)]));
  }
  const std::string failed = Line("com4");
  EXPECT_NE(failed.find("356938035640004"), std::string::npos) << failed;
  EXPECT_NE(failed.find("jednotka 4"), std::string::npos) << failed;
  EXPECT_NE(failed.find(StringWith(kStrProvisionWriteFailed,
                                   {String(kBasicBlock.labelId), String(kStrWriteError)})),
            std::string::npos)
      << failed;
  EXPECT_NE(out_.str().find(StringWith(kStrProvisionTotals, {"4", "3", "1"})), std::string::npos)
      << out_.str();

  // The same as JSON.
  sims_[3]->ClearFaults();
  sims_[3]->InjectAt(sims_[3]->RequestCount() + 1 + 1 + 9 + 4, SimFault::Silent());
  EXPECT_EQ(Provision({"--no-backup", "--json", "provision", file.string()}), kExitSomeUnitsFailed);
  const std::string json = out_.str();
  std::size_t done = 0;
  for (std::size_t at = json.find("\"done\""); at != std::string::npos;
       at = json.find("\"done\"", at + 1)) {
    ++done;
  }
  EXPECT_EQ(done, 3U) << json;
  EXPECT_NE(json.find("\"failed\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"356938035640004\""), std::string::npos) << json;
}

// No unit anywhere: status 3 and a line that says so; a port named that has no unit is a
// failed line of its own.
TEST_F(CliProvisionTest, NoUnitFoundExitsThree) {
  const fs::path file = SettingsFileOf();
  EXPECT_EQ(Provision({"provision", file.string()}), kExitNoReply);
  EXPECT_EQ(err_.str(), std::string(String(kStrProvisionNoneFound)) + "\n");
  EXPECT_EQ(out_.str(), "");

  const std::string missing = (dir_ / "dev" / "ttyUSB9").string();
  EXPECT_EQ(Provision({"--ports", missing, "provision", file.string()}), kExitNoReply);
  EXPECT_NE(Line("com1").find(StringWith(kStrProvisionCannotOpen, {""})), std::string::npos)
      << out_.str();
  EXPECT_EQ(Provision({"--ports", "com7", "provision", file.string()}), kExitUsage);
  EXPECT_EQ(Provision({"--ports", "com1", "--all-ports", "provision", file.string()}), kExitUsage);
}

// --port names the one port to provision, as --ports with that port alone; it cannot be
// mixed with the other ways of naming ports, and the relay cannot provision.
TEST_F(CliProvisionTest, APortNamedWithPortIsTheOnlyOneProvisioned) {
  AddUnit("356938035640001", "Garaz Novak", "novak-1");
  AddUnit("356938035640002", "Chata", "chata-2");
  const fs::path file = SettingsFileOf();
  const SettingsImage untouched = Memory(*sims_[0]);
  ASSERT_EQ(
      Provision({"--no-backup", "--port", sims_[1]->DevicePath(), "provision", file.string()}),
      kExitDone)
      << out_.str() << err_.str();
  EXPECT_EQ(Memory(*sims_[0]), untouched);
  EXPECT_EQ(UserName(Memory(*sims_[1])), "Chata");
  EXPECT_NE(Line("com2").find(String(kStrProvisionDone)), std::string::npos) << out_.str();
  EXPECT_EQ(Line("com1"), "") << out_.str();
  EXPECT_NE(out_.str().find(StringWith(kStrProvisionTotals, {"1", "1", "0"})), std::string::npos);

  struct Refused {
    std::vector<std::string> args;
    int message;
  };
  const Refused refused[] = {
      {{"--port", sims_[1]->DevicePath(), "--ports", "com1"}, kStrProvisionPortTogether},
      {{"--port", sims_[1]->DevicePath(), "--all-ports"}, kStrProvisionPortTogether},
      {{"--port", "none", "--relay-server", "127.0.0.1"}, kStrProvisionPortNone},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"provision", file.string()});
    EXPECT_EQ(Provision(args), kExitUsage) << args[0];
    EXPECT_EQ(err_.str(), "telvora-cli: " + std::string(String(r.message)) + "\n");
  }
}

}  // namespace
}  // namespace telvora
