// telvora-cli provision --watch, run as a program of its own: a station that provisions each
// simulated unit as its adapter appears in the device folder, once while it stays plugged in,
// again once it has been pulled out and plugged back, and that a signal ends with the totals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "cli/cli.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "tests/support/cli_process.h"
#include "tests/support/fast_unit.h"
#include "tests/support/own_unit.h"
#include "text/codepage.h"
#include "text/json_writer.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bound of every wait: it only matters when a test fails.
constexpr std::chrono::milliseconds kGenerous = 20s;

class CliWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("telvora-watch-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "dev");
    // The adapters' numbers are remembered in the test's own folder, not the user's.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    file_ = dir_ / "sklad.cfg";
    SettingsImage image{};
    WriteText(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "userName"),
              u"ze souboru");
    WriteNumber(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "exitDelay"), 77);
    ASSERT_TRUE(SaveSettingsFile(file_, image).ok());
  }
  void TearDown() override {
    for (auto& sim : sims_) sim->Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A unit with its own IMEI and user name, not yet plugged in.
  UnitSimulator& AddUnit(const std::string& imei, const std::string& userName) {
    std::unique_ptr<UnitSimulator> sim = StartOwnUnit(imei, userName);
    EXPECT_NE(sim, nullptr);
    sims_.push_back(std::move(sim));
    return *sims_.back();
  }
  // The adapter `name` appears in the device folder, leading to `sim`'s line.
  void PlugIn(const std::string& name, const UnitSimulator& sim) {
    fs::create_symlink(sim.DevicePath(), dir_ / "dev" / name);
  }
  void PullOut(const std::string& name) { fs::remove(dir_ / "dev" / name); }

  std::unique_ptr<CliProcess> StartStation(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--dev-dir", (dir_ / "dev").string(), "--settings-dir",
                                     (dir_ / "nastaveni").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--watch", "provision", file_.string()});
    auto cli = std::make_unique<CliProcess>(args);
    EXPECT_TRUE(cli->Started());
    // The station watches once it has said so.
    EXPECT_TRUE(cli->ErrorsHold(String(kStrProvisionWatching), kGenerous)) << cli->errors();
    return cli;
  }

  static std::string UserName(const UnitSimulator& sim) {
    const auto bytes = sim.ReadMemory(kBasicBlock.address, kBasicBlock.size);
    return Utf16ToUtf8(ReadText(bytes, FieldNamed(kBasicFields, "userName")));
  }
  static std::int64_t ExitDelay(const UnitSimulator& sim) {
    const auto bytes = sim.ReadMemory(kBasicBlock.address, kBasicBlock.size);
    return ReadNumber(bytes, FieldNamed(kBasicFields, "exitDelay"));
  }

  fs::path dir_;
  fs::path file_;
  std::vector<std::unique_ptr<UnitSimulator>> sims_;
};

// A unit plugged in after the start is provisioned and keeps its name; while it stays, a second
// unit plugged in does not bring it round again; pulled out and plugged back, it is provisioned
// anew. Ctrl+C then ends the station with the totals and status 0.
TEST_F(CliWatchTest, EachUnitIsProvisionedAsItIsPluggedInUntilInterrupted) {
  UnitSimulator& first = AddUnit("356938035640001", "Garaz Novak");
  UnitSimulator& second = AddUnit("356938035640002", "Chata");
  UnitSimulator& third = AddUnit("356938035640003", "Sklep");
  const std::unique_ptr<CliProcess> cli = StartStation();
  const std::string done(String(kStrProvisionDone));

  PlugIn("ttyUSB0", first);
  ASSERT_TRUE(cli->OutputHolds("356938035640001", 1, kGenerous)) << cli->output();
  ASSERT_TRUE(cli->OutputHolds("\n", 1, kGenerous)) << cli->output();
  EXPECT_TRUE(cli->output().starts_with("com1  356938035640001  Garaz Novak  " + done + "  "))
      << cli->output();
  EXPECT_EQ(UserName(first), "Garaz Novak");
  EXPECT_EQ(ExitDelay(first), 77);
  const std::uint64_t firstRequests = first.RequestCount();

  // The look that finds the second unit finds the first still there, and leaves it alone.
  PlugIn("ttyUSB1", second);
  ASSERT_TRUE(cli->OutputHolds("356938035640002", 1, kGenerous)) << cli->output();
  EXPECT_EQ(first.RequestCount(), firstRequests);

  // Pulled out: the look that finds the third unit sees the first gone, so that plugged back
  // it is a unit to provision again.
  PullOut("ttyUSB0");
  PlugIn("ttyUSB2", third);
  ASSERT_TRUE(cli->OutputHolds("356938035640003", 1, kGenerous)) << cli->output();
  PlugIn("ttyUSB0", first);
  ASSERT_TRUE(cli->OutputHolds("356938035640001", 2, kGenerous)) << cli->output();
  ASSERT_TRUE(cli->OutputHolds(done, 4, kGenerous)) << cli->output();

  cli->Signal(SIGINT);
  EXPECT_EQ(cli->Wait(), kExitDone) << cli->errors();
  EXPECT_TRUE(cli->output().ends_with(StringWith(kStrProvisionTotals, {"4", "4", "0"}) + "\n"))
      << cli->output();
  for (const UnitSimulator* sim : {&first, &second, &third}) EXPECT_EQ(ExitDelay(*sim), 77);
  EXPECT_EQ(UserName(second), "Chata");
  EXPECT_EQ(UserName(third), "Sklep");
}

// A signal that finds a unit half written ends the station with the signal's status, that
// unit's line saying its settings are mixed; with --json each line is one object, the totals
// the last.
TEST_F(CliWatchTest, ASignalThatCutsAUnitShortEndsWithItsStatus) {
  UnitSimulator& unit = AddUnit("356938035640001", "Garaz Novak");
  int reads = 0;
  for (const BlockDescriptor* b : kConfigBlocks) reads += ReadChunks(b->Spec());
  // The probe, the IMEI, the reads and two writes are answered; the third write never is.
  const std::uint64_t unanswered = 1 + 1 + static_cast<std::uint64_t>(reads) + 3;
  unit.InjectAt(unit.RequestCount() + unanswered, SimFault::Silent());
  PlugIn("ttyUSB0", unit);
  // Plugged in before the start: served at once.
  const std::unique_ptr<CliProcess> cli = StartStation({"--json", "--no-backup"});
  ASSERT_TRUE(unit.WaitForRequests(unanswered, kGenerous));
  cli->Signal(SIGTERM);
  EXPECT_EQ(cli->Wait(), 143) << cli->errors();
  const std::string& out = cli->output();
  EXPECT_NE(out.find("{\"port\": \"com1\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"result\": \"stopped\""), std::string::npos) << out;
  EXPECT_NE(out.find(JsonQuote(String(kStrProvisionStoppedMixed))), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("{\"units\": 1, \"done\": 0, \"failed\": 1}\n")) << out;
}

}  // namespace
}  // namespace telvora
