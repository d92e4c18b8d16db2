// The communication log: what a transfer over a faulty line leaves in it, the password never
// among it, and a file that rotates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "configuration/comm_log.h"
#include "configuration/password_change.h"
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

// A password change carries the new password as its data: the log masks it as it masks the
// header's, so neither the old password nor the new one shows, as text or as hex.
TEST(CommLog, APasswordChangeLeavesNeitherPasswordInTheLog) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  unit.SetPassword(UnitSimulator::PasswordBytes("Qx7z"));
  auto opened = SerialTransport::Open(unit.DevicePath());
  ASSERT_TRUE(opened.transport);
  std::ostringstream text;
  CommLogStream log(text);
  opened.transport->SetFrameObserver(&log);
  LinkSession session(std::move(opened.transport));

  const PasswordBytes old{'Q', 'x', '7', 'z'};
  EXPECT_EQ(ChangeUnitPassword(session, old, u"Wk9j", u"Wk9j"), Outcome::kDone);
  EXPECT_EQ(unit.Password(), UnitSimulator::PasswordBytes("Wk9j"));

  const std::string all = text.str();
  EXPECT_NE(all.find("-> heslo (7) adr 0x0080 délka 5 typ w heslo **** data ****"),
            std::string::npos)
      << all;
  for (const char* trace : {"Qx7z", "51 78 37 7A", "5178377A", "51 78 37 7a", "5178377a", "Wk9j",
                            "57 6B 39 6A", "576B396A", "57 6b 39 6a", "576b396a"}) {
    EXPECT_EQ(all.find(trace), std::string::npos) << trace << "\n" << all;
  }
  // Not even the record the log is made from holds the bytes.
  const FrameRecord record =
      FrameRecord::Of(FrameDirection::kSent, FrameNote::kNone,
                      MakeRequest(cmd::kPassword, kPasswordAddress, 5, kTypeWrite),
                      std::vector<std::uint8_t>{'W', 'k', '9', 'j', 0});
  EXPECT_TRUE(record.payload.empty());
  EXPECT_EQ(record.payloadSize, 5U);
  // Other commands' data is shown as it was.
  const FrameRecord block = FrameRecord::Of(FrameDirection::kSent, FrameNote::kNone,
                                            MakeRequest(cmd::kBlock, 0x0400, 2, kTypeWrite),
                                            std::vector<std::uint8_t>{0x57, 0x6B});
  EXPECT_NE(FormatFrameRecord(block).find("data 57 6B"), std::string::npos);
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
  // The folder and every file, the ones rotation made included, are their owner's alone.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), 2000U) << entry.path();
    EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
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
  if (home != nullptr) {
    EXPECT_EQ(DefaultLogFolder(), fs::path(home) / ".local/state/telvora");
  }
  if (!saved.empty()) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace telvora
