// telvora-cli run as a program of its own against the simulated unit, stopped by a signal in
// the middle of a write: it says what stands written and which backup restores it, exits with
// the status a shell expects, and leaves the port free at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "cli/cli.h"
#include "configuration/settings_file.h"
#include "link/serial_transport.h"
#include "tests/support/cli_process.h"
#include "tests/support/fast_unit.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    dir_ = fs::temp_directory_path() / ("telvora-cli-signal-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    sim_.Stop();
    fs::remove_all(dir_);
  }
  Bytes Memory() const {
    Bytes all;
    for (const BlockDescriptor* b : kConfigBlocks) {
      const Bytes block = sim_.ReadMemory(b->address, b->size);
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }
  std::vector<std::string> OnUnit(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {"--port", sim_.DevicePath(), "--settings-dir", (dir_ / "nastaveni").string()});
    return args;
  }

  UnitSimulator sim_{FastUnit()};
  fs::path dir_;
};

// The second chunk of the number table is never answered, so the signal finds the write
// waiting: the basic block stands written whole, the number table in part, the internet block
// not at all. Each signal ends it with its own status, and the backup it names restores the unit.
TEST_F(CliSignalTest, ASignalStopsAWriteThatSaysWhatStandsWrittenAndHowToRestoreIt) {
  struct Case {
    int signal;
    int status;
  };
  const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  const fs::path file = dir_ / "nove.cfg";
  Bytes next(kSettingsFileSize);
  for (std::size_t i = 0; i < next.size(); ++i) next[i] = static_cast<std::uint8_t>(i * 7 + 1);
  ASSERT_TRUE(SaveSettingsFile(file, next).ok());
  // The basic block's chunks, then the number table's first two.
  const std::uint64_t writesBefore = WriteChunks(kBasicBlock.Spec()) + 2;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    // The unit as it was, different each time, so the backup must be of this very run.
    Bytes before(kSettingsFileSize);
    for (std::size_t i = 0; i < before.size(); ++i) {
      before[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(c.signal));
    }
    std::size_t at = 0;
    for (const BlockDescriptor* b : kConfigBlocks) {
      sim_.WriteMemory(b->address, std::span(before).subspan(at, b->size));
      at += b->size;
    }
    sim_.ClearFaults();
    sim_.ClearRequests();
    // The backup's reads and its IMEI query come first; the writes follow.
    std::uint64_t backupRequests = 1;
    for (const BlockDescriptor* block : kConfigBlocks) backupRequests += ReadChunks(block->Spec());
    const std::uint64_t unanswered = backupRequests + writesBefore;
    sim_.InjectAt(sim_.RequestCount() + unanswered, SimFault::Silent());

    CliProcess cli(OnUnit({"write", file.string()}));
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(sim_.WaitForRequests(unanswered, std::chrono::seconds(20)));
    const std::vector<ReceivedRequest> asked = sim_.Requests();
    ASSERT_EQ(asked.back().header.type, kTypeWrite);
    ASSERT_EQ(asked.back().header.address, kNumberBlock.address + 128);
    cli.Signal(c.signal);
    EXPECT_EQ(cli.Wait(), c.status) << cli.errors();

    // One line after the backup's: what stands written, and the command that restores it.
    const std::string& errors = cli.errors();
    const std::string head =
        "Zápis přerušen: celé zapsáno: základní konfigurace; zčásti zapsáno: telefonní čísla "
        "(prvních 256 z 1280 bajtů); nezapsáno: internet. Obnovíte zálohou: telvora-cli write ";
    const auto line = errors.find(head);
    ASSERT_NE(line, std::string::npos) << errors;
    ASSERT_TRUE(errors.ends_with("\n")) << errors;
    EXPECT_EQ(errors.find('\n', line), errors.size() - 1) << errors;
    const fs::path backup =
        errors.substr(line + head.size(), errors.size() - 1 - line - head.size());
    EXPECT_EQ(FileBytes(backup), before);

    // The port is free the moment the program has ended.
    SerialTransport::Opened again = SerialTransport::Open(sim_.DevicePath());
    EXPECT_EQ(again.problem, OpenProblem::kNone);
    EXPECT_TRUE(again.transport);
    again.transport.reset();

    // The command it names puts the unit back as it was.
    sim_.ClearFaults();
    ASSERT_TRUE(sim_.WaitUntilIdle(std::chrono::seconds(5)));
    CliProcess restore(OnUnit({"--no-backup", "write", backup.string()}));
    ASSERT_TRUE(restore.Started());
    EXPECT_EQ(restore.Wait(), kExitDone) << restore.errors();
    EXPECT_EQ(Memory(), before);
  }
}

}  // namespace
}  // namespace telvora
