// The communication log: what a transfer over a faulty line leaves in it, the password never
// among it, and a file that rotates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "configuration/comm_log.h"
#include "link/commands.h"
#include "link/serial_transport.h"
#include "link/session.h"
#include "tests/support/fast_unit.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

TEST(CommLog, RecordsEveryFrameAndItsFateWithoutThePassword) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  auto opened = SerialTransport::Open(unit.DevicePath());
  ASSERT_TRUE(opened.transport);
  std::ostringstream text;
  CommLogStream log(text);
  opened.transport->SetFrameObserver(&log);
  LinkSession session(std::move(opened.transport));
  const PasswordBytes password{'5', '8', '0', '7'};

  unit.InjectAt(unit.RequestCount() + 1, SimFault::ForeignFrameBefore());
  unit.InjectAt(unit.RequestCount() + 2, SimFault::BadPayloadBefore());
  ASSERT_TRUE(session.ReadBlock(BlockSpec{0x0800, 512, 256, 128, 3}, password).ok());
  unit.InjectNext(SimFault::Silent());
  Request firmware;
  firmware.command = cmd::kFirmware;
  firmware.password = password;
  firmware.timeoutSeconds = 1;
  EXPECT_EQ(session.Transact(firmware).outcome, Outcome::kNoReply);

  const std::string all = text.str();
  EXPECT_NE(all.find("-> blok (1) adr 0x0800 délka 256 typ r heslo ****"), std::string::npos)
      << all;
  EXPECT_NE(all.find("<- blok (1) adr 0x0800 délka 256 typ a heslo **** data"), std::string::npos);
  EXPECT_NE(all.find("(256 B) [hotovo]"), std::string::npos);
  EXPECT_NE(all.find("[není odpověď]"), std::string::npos);
  EXPECT_NE(all.find("[chybný součet]"), std::string::npos);
  EXPECT_NE(all.find("-> firmware (4) adr 0x0000 délka 0 typ r heslo ****"), std::string::npos);
  EXPECT_NE(all.find("[vypršel čas]"), std::string::npos);
  // The password's bytes, as text or as the hex of a header, are nowhere.
  EXPECT_EQ(all.find("5807"), std::string::npos);
  EXPECT_EQ(all.find("35 38 30 37"), std::string::npos);
  // A payload shows at most 64 bytes, then its size.
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    const auto data = line.find(" data ");
    if (data == std::string::npos) continue;
    const auto end = line.find(" [", data);
    const std::string hex = line.substr(data + 6, end - data - 6);
    EXPECT_LE(std::count(hex.begin(), hex.end(), ' '), 64 + 3) << line;
  }
}

TEST(CommLog, TheFileRotatesAndKeepsFive) {
  const fs::path folder = fs::temp_directory_path() / ("telvora-log-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  {
    CommLogFile file(folder, 2000);
    ASSERT_TRUE(file.Usable());
    FrameHeader h = MakeRequest(cmd::kBlock, 0x0400, 4, kTypeWrite);
    const std::vector<std::uint8_t> payload(100, 0x42);
    for (int i = 0; i < 200; ++i) {
      file.OnFrame(FrameRecord::Of(FrameDirection::kSent, FrameNote::kNone, h, payload));
    }
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), 2000U) << entry.path();
  }
  EXPECT_EQ(files, CommLogFile::kFilesKept);
  EXPECT_TRUE(fs::exists(folder / "komunikace.log.4"));
  EXPECT_FALSE(fs::exists(folder / "komunikace.log.5"));
  fs::remove_all(folder);
}

TEST(CommLog, TheStateFolderFollowsTheDesktopsRule) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string saved = state != nullptr ? state : "";
  ::setenv("XDG_STATE_HOME", "/tmp/telvora-state", 1);
  EXPECT_EQ(DefaultLogFolder(), fs::path("/tmp/telvora-state/telvora"));
  ::unsetenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (home != nullptr) EXPECT_EQ(DefaultLogFolder(), fs::path(home) / ".local/state/telvora");
  if (!saved.empty()) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace telvora
