// telvora-cli against the simulated unit on a pseudo-terminal, run in-process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "blocks/config_blocks.h"
#include "cli/cli.h"
#include "link/commands.h"

#include "configuration/backups.h"
#include "resources/error_texts.h"
#include "resources/strings.h"
#include "tests/configuration/report_sample.h"
#include "tests/support/fast_unit.h"
#include "tests/support/posix_process.h"
#include "tools/demo_unit.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<UnitSimulator>(FastUnit());
    ASSERT_TRUE(sim_->Start());
    dir_ = fs::temp_directory_path() / ("telvora-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The numbers given to adapters are remembered in the test's folder, not the user's.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    sim_->Stop();
    fs::remove_all(dir_);
  }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunCli(args, out_, err_);
  }
  std::vector<std::string> OnUnit(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--port", sim_->DevicePath(), "--settings-dir", Settings().string()});
    return args;
  }
  fs::path Settings() const { return dir_ / "nastaveni"; }
  std::vector<std::uint8_t> Memory() const {
    std::vector<std::uint8_t> all;
    for (const BlockDescriptor* b : kConfigBlocks) {
      const auto block = sim_->ReadMemory(b->address, b->size);
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }
  static std::vector<std::uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::unique_ptr<UnitSimulator> sim_;
  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CliTest, ReadThenWriteLeavesTheUnitUnchanged) {
  const fs::path file = dir_ / "unit.cfg";
  const auto before = Memory();
  ASSERT_EQ(Run(OnUnit({"read", file.string()})), kExitDone) << err_.str();
  EXPECT_EQ(FileBytes(file), before);
  sim_->ClearRequests();
  ASSERT_EQ(Run(OnUnit({"--no-backup", "write", file.string()})), kExitDone) << err_.str();
  EXPECT_EQ(sim_->Requests().size(), 6U + 10U + 1U);
  EXPECT_EQ(Memory(), before);
}

TEST_F(CliTest, WrongPasswordExitsFourAndWritesNoFile) {
  const fs::path file = dir_ / "refused.cfg";
  EXPECT_EQ(Run(OnUnit({"--password", "1234", "read", file.string()})), kExitRefused);
  EXPECT_EQ(err_.str(), "nesprávné heslo\n");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CliTest, ABlockThatDoesNotArriveWholeWritesNoFile) {
  const fs::path file = dir_ / "short.cfg";
  // The number table's third chunk comes back short.
  sim_->InjectAt(sim_->RequestCount() + 3 + 3, SimFault::ShortAnswer(10));
  EXPECT_EQ(Run(OnUnit({"read", file.string()})), kExitNoReply);
  EXPECT_EQ(err_.str(), "chyba čtení dat\n");
  EXPECT_FALSE(fs::exists(file));
}

// A frame that fails its payload check, or answers another command, just ahead of the reply:
// the file holds the unit's exact bytes.
TEST_F(CliTest, DecoyFramesAheadOfTheReplyNeverReachTheFile) {
  const auto before = Memory();
  for (const SimFault& decoy : {SimFault::BadPayloadBefore(), SimFault::ForeignFrameBefore()}) {
    const fs::path file = dir_ / "decoy.cfg";
    sim_->InjectNext(decoy, 20);
    ASSERT_EQ(Run(OnUnit({"read", file.string()})), kExitDone) << err_.str();
    EXPECT_EQ(FileBytes(file), before);
    sim_->ClearFaults();
    fs::remove(file);
  }
}

TEST_F(CliTest, QueriesPrintWhatTheWindowShows) {
  sim_->Configure([](UnitSimulatorOptions& o) {
    o.voltageTenths = -15;
    o.temperature1Tenths = -5;
    o.temperature2Tenths = 235;
    o.firmware = "TELVORA 9.9";
  });
  sim_->SetClock({2024, 12, 9, 8, 5, 7}, false);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"firmware"}, "TELVORA 9.9\n"},     {{"voltage"}, "-1.-5\n"},
      {{"temperatures"}, "- 0.5\n23.5\n"}, {{"clock"}, "9.12. 2024  08:05:07\n"},
      {{"imei"}, "356938035643809\n"},     {{"signal"}, "23\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(OnUnit(c.args)), kExitDone) << c.args[0] << err_.str();
    EXPECT_EQ(out_.str(), c.out) << c.args[0];
  }
}

TEST_F(CliTest, PortsListsAnEntryGivenWithCom) {
  EXPECT_EQ(Run({"--com", "5=" + sim_->DevicePath(), "ports"}), kExitDone);
  const std::string line =
      "com5 " + sim_->DevicePath() + "  " + std::string(String(kStrPortOpensNow));
  EXPECT_NE(out_.str().find(line + "\n"), std::string::npos) << out_.str();
}

TEST_F(CliTest, SetPasswordSendsCommandSevenAndChecksItsLength) {
  EXPECT_EQ(Run(OnUnit({"set-password", "12345"})), kExitUsage);
  EXPECT_EQ(sim_->RequestCount(), 0U);
  ASSERT_EQ(Run(OnUnit({"set-password", "4321"})), kExitDone) << err_.str();
  const auto got = sim_->Requests();
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].header.command, 7);
  EXPECT_EQ(got[0].header.address, 128U);
  EXPECT_EQ(got[0].payload, (std::vector<std::uint8_t>{'4', '3', '2', '1', 0}));
  EXPECT_EQ(Run(OnUnit({"firmware"})), kExitRefused);
  EXPECT_EQ(Run(OnUnit({"--password", "4321", "firmware"})), kExitDone);
}

// The unit drops the line in the middle of the number table: the read ends at once as a lost
// port and no part of the configuration reaches the file.
TEST_F(CliTest, AUnitThatHangsUpMidReadExitsThreeAndWritesNoFile) {
  const fs::path file = dir_ / "lost.cfg";
  sim_->InjectAt(sim_->RequestCount() + 3 + 2, SimFault::HangUp());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(OnUnit({"read", file.string()})), kExitNoReply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(err_.str(), std::string(String(kStrPortLost)) + "\n");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(sim_->RequestCount(), 5U);
}

// The same lost port during a password change: the same line, the same exit code.
TEST_F(CliTest, APasswordChangeOnALostPortExitsThreeAndSaysSo) {
  sim_->InjectAt(sim_->RequestCount() + 1, SimFault::HangUp());
  EXPECT_EQ(Run(OnUnit({"set-password", "4321"})), kExitNoReply);
  EXPECT_EQ(err_.str(), std::string(String(kStrPortLost)) + "\n");
  EXPECT_EQ(out_.str(), "");
}

// A pipe, a socket or a device given as the settings file: refused at once, before any port is
// opened (the port named here does not even exist).
TEST_F(CliTest, SettingsFilesThatAreNotPlainFilesAreRefusedBeforeThePort) {
  const fs::path fifo = dir_ / "pipe.cfg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socketPath = dir_ / "socket.cfg";
  const int listener = BindUnixSocket(socketPath);
  ASSERT_GE(listener, 0);
  const std::string missingPort = (dir_ / "no-such-port").string();
  const std::vector<std::vector<std::string>> cases = {
      {"show", fifo.string()},
      {"--port", missingPort, "write", fifo.string()},
      {"write", fifo.string()},
      {"show", socketPath.string()},
      {"--port", missingPort, "write", socketPath.string()},
      {"show", "/dev/null"},
      {"--port", sim_->DevicePath(), "write", "/dev/null"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[args.size() - 1] + " " + args[args.size() - 2]);
    int code = -1;
    EXPECT_TRUE(DoneWithoutWaitingOn(fifo, [&] { code = Run(args); }));
    EXPECT_EQ(code, kExitUsage);
    EXPECT_NE(err_.str().find(String(kStrSettingsNotRegular)), std::string::npos) << err_.str();
  }
  EXPECT_EQ(sim_->RequestCount(), 0U);
  ::close(listener);
}

TEST_F(CliTest, UsageErrorsAndBadSettingsFilesExitTwo) {
  const fs::path shortFile = dir_ / "short.cfg";
  std::ofstream(shortFile, std::ios::binary) << std::string(2097, 'x');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"read"},
      {"--com", "x=y", "ports"},
      {"show", shortFile.string()},
      {"show", (dir_ / "missing.cfg").string()},
      {"--port", sim_->DevicePath(), "write", shortFile.string()},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(err_.str().empty());
  }
  EXPECT_EQ(sim_->RequestCount(), 0U);
}

// --help and the dispatch come from one table: every command the help names is one the
// command line knows, and each says what arguments it wants.
TEST_F(CliTest, TheHelpNamesEveryCommandItRuns) {
  ASSERT_EQ(Run({"--help"}), kExitDone);
  const std::string help = out_.str();
  EXPECT_EQ(help.rfind(std::string(String(kStrCliUsage)), 0), 0U) << help;
  std::istringstream lines(help.substr(help.find(String(kStrCliCommandsHeading))));
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> commands;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  for (const char* known : {"ports", "find", "read", "write", "show", "firmware", "imei", "signal",
                            "clock", "set-clock", "voltage", "temperatures", "credit",
                            "set-password", "backups", "diff", "report"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), known), commands.end()) << known;
  }
  for (const std::string& command : commands) {
    EXPECT_EQ(Run({command, "a", "b", "c"}), kExitUsage) << command;
    EXPECT_EQ(err_.str().find("telvora-cli: " + command + ": "), 0U) << err_.str();
  }
  EXPECT_EQ(sim_->RequestCount(), 0U);
}

// The manual pages, English and Czech, describe every option and command the help names, and
// the checklist printed when no port can be used.
TEST_F(CliTest, TheManualPagesNameEveryOptionAndCommandOfTheHelp) {
  ASSERT_EQ(Run({"--help"}), kExitDone);
  std::istringstream lines(out_.str());
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  ASSERT_FALSE(names.empty());
  for (const char* page : {"telvora-cli.1", "telvora-cli.cs.1"}) {
    std::ifstream in(std::filesystem::path(TELVORA_SOURCE_DIR) / "packaging" / "man" / page);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << page;
    for (const std::string& name : names) {
      std::string roff;  // a minus sign is written \- in a manual page
      for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(text.find(roff), std::string::npos) << page << " lacks " << name;
    }
    EXPECT_NE(text.find(String(kStrCheckHeading)), std::string::npos) << page;
  }
}

// Every usage error is a Czech sentence from the string table, followed by the help.
TEST_F(CliTest, UsageErrorsAreCzech) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "chybí příkaz"},
      {{"frobnicate"}, "neznámý příkaz frobnicate"},
      {{"--bogus", "find"}, "neznámá volba --bogus"},
      {{"--port"}, "--port chce ZAŘÍZENÍ|none"},
      {{"--com", "x=y", "ports"}, "--com chce N=ZAŘÍZENÍ s N od 1 do 256, ne x=y"},
      {{"--relay-port", "0", "firmware"}, "--relay-port chce číslo od 1 do 65535, ne 0"},
      {{"--port", "none", "firmware"}, "--port none potřebuje --relay-server"},
      {{"--port", "none", "--relay-server", "h", "find"}, "find potřebuje sériový port"},
      {{"read"}, "read: nesprávné argumenty, má být: read SOUBOR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), kExitUsage) << c.message;
    EXPECT_EQ(err_.str().rfind(
                  "telvora-cli: " + c.message + "\n" + std::string(String(kStrCliUsage)) + "\n", 0),
              0U)
        << err_.str();
  }
}

// An adapter the installer may not open: the search and a port named by hand both exit 3 and
// name the device's group and the command that joins it.
TEST_F(CliTest, AnAdapterWithoutPermissionNamesItsGroupAndTheCommand) {
  const fs::path devices = dir_ / "dev";
  fs::create_directories(devices);
  ::chmod(dir_.c_str(), 0755);
  ::chmod(devices.c_str(), 0755);
  const fs::path adapter = devices / "ttyUSB0";
  std::ofstream(adapter).put('x');
  if (::geteuid() == 0) {
    // As on a real machine: the adapter belongs to dialout, which nobody's user is not in.
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    ASSERT_EQ(::chown(adapter.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(adapter.c_str(), 0660), 0);
  } else {
    ASSERT_EQ(::chmod(adapter.c_str(), 0), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(adapter.c_str(), &st), 0);
  const group* owner = ::getgrgid(st.st_gid);
  ASSERT_NE(owner, nullptr);
  const std::string groupName = owner->gr_name;
  const std::string join = "sudo usermod -aG " + groupName + " $USER";

  const std::vector<std::vector<std::string>> cases = {
      {"--dev-dir", devices.string(), "find"},
      {"--dev-dir", devices.string(), "--port", adapter.string(), "firmware"},
  };
  for (const auto& args : cases) {
    const int code = AsOrdinaryUser([&] {
      std::ostringstream out;
      std::ostringstream err;
      if (RunCli(args, out, err) != kExitNoReply) return 1;
      const std::string text = err.str();
      if (text.find("skupině " + groupName) == std::string::npos) return 2;
      if (text.find(join) == std::string::npos) return 3;
      if (text.find(adapter.string()) == std::string::npos) return 4;
      if (text.find(String(kStrCheckNoAdapter)) != std::string::npos) return 5;
      std::ostringstream listed;
      if (RunCli({"--dev-dir", devices.string(), "ports"}, listed, err) != kExitDone) return 6;
      const std::string denied =
          StringWith(kStrPortNotOpenNow, {std::string(String(kStrErrNoPermission))});
      if (listed.str().find(denied) == std::string::npos) return 7;
      return 0;
    });
    EXPECT_EQ(code, 0) << args.back();
  }
}

// The other findings: no adapter at all, an adapter that opens but where nothing answers, a
// device that is not a serial port.
TEST_F(CliTest, WhenNoPortWorksTheChecklistSaysWhatWasFound) {
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string silent = ::ttyname(slave);
  const fs::path plain = empty / "plain";
  std::ofstream(plain).put('x');
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {{"--dev-dir", empty.string(), "find"}, kStrCheckNoAdapter},
      {{"--dev-dir", empty.string(), "--com", "1=" + silent, "find"}, kStrCheckNoAnswer},
      {{"--dev-dir", empty.string(), "--port", (empty / "ttyUSB7").string(), "imei"},
       kStrCheckMissing},
      {{"--dev-dir", empty.string(), "--port", plain.string(), "imei"}, kStrCheckOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), kExitNoReply) << c.args.back();
    const std::string line = std::string(String(c.expected)).substr(0, 20);
    EXPECT_NE(err_.str().find(line), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(String(kStrCheckHeading)), std::string::npos);
  }
  ::close(slave);
  ::close(master);
  EXPECT_EQ(sim_->RequestCount(), 0U);
}

// `ports` names each adapter by its stable name and its USB socket, tells its latency with
// the rule that lowers it, and an adapter keeps its number when it comes back under another
// device name in a later run.
TEST_F(CliTest, PortsNamesAdaptersStablyAndTheyKeepTheirNumbers) {
  const fs::path dev = dir_ / "root" / "dev";
  const fs::path sys = dir_ / "root" / "sys" / "bus" / "usb-serial" / "devices";
  const std::string ftdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string socket = "pci-0000:00:14.0-usb-0:2:1.0-port0";
  fs::create_directories(dev / "serial" / "by-id");
  fs::create_directories(dev / "serial" / "by-path");
  const auto plug = [&](const std::string& tty, int latency) {
    std::ofstream(dev / tty).put('x');
    fs::create_symlink("../../" + tty, dev / "serial" / "by-id" / ftdi);
    fs::create_symlink("../../" + tty, dev / "serial" / "by-path" / socket);
    fs::create_directories(sys / tty);
    std::ofstream(sys / tty / "latency_timer") << latency << "\n";
  };
  const auto unplug = [&](const std::string& tty) {
    fs::remove(dev / tty);
    fs::remove(dev / "serial" / "by-id" / ftdi);
    fs::remove(dev / "serial" / "by-path" / socket);
    fs::remove_all(sys / tty);
  };
  const std::string rule =
      "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
      "ATTR{latency_timer}=\"1\"";

  plug("ttyUSB0", 16);
  ASSERT_EQ(Run({"--dev-dir", dev.string(), "ports"}), kExitDone) << err_.str();
  std::string listed = out_.str();
  const std::string line = "com1 " + (dev / "ttyUSB0").string();
  EXPECT_EQ(listed.rfind(line, 0), 0U) << listed;
  EXPECT_NE(listed.find("(" + ftdi + ")"), std::string::npos) << listed;
  EXPECT_NE(listed.find("USB zásuvka " + socket), std::string::npos) << listed;
  EXPECT_NE(listed.find("latence adaptéru 16 ms"), std::string::npos) << listed;
  EXPECT_NE(listed.find(rule), std::string::npos) << listed;

  // Pulled out, another adapter plugged in first, then the first one back as ttyUSB1 at 1 ms.
  unplug("ttyUSB0");
  std::ofstream(dev / "ttyUSB0").put('x');
  fs::create_symlink("../../ttyUSB0",
                     dev / "serial" / "by-id" / "usb-1a86_USB_Serial_77-if00-port0");
  plug("ttyUSB1", 1);
  ASSERT_EQ(Run({"--dev-dir", dev.string(), "ports"}), kExitDone) << err_.str();
  listed = out_.str();
  EXPECT_NE(listed.find("com1 " + (dev / "ttyUSB1").string() + "  "), std::string::npos) << listed;
  EXPECT_NE(listed.find("com2 " + (dev / "ttyUSB0").string() + "  "), std::string::npos) << listed;
  EXPECT_NE(listed.find("latence adaptéru 1 ms"), std::string::npos) << listed;
  // At 1 ms there is nothing to lower.
  EXPECT_EQ(listed.find(rule), std::string::npos) << listed;
}

TEST_F(CliTest, ShowListsEveryBlock) {
  const fs::path file = dir_ / "shown.cfg";
  ASSERT_EQ(Run(OnUnit({"read", file.string()})), kExitDone);
  ASSERT_EQ(Run({"show", file.string()}), kExitDone);
  const std::string json = out_.str();
  for (const char* key : {"\"basic\"", "\"userName\"", "\"exitDelay\"", "\"numbers\"",
                          "\"ringLength\"", "\"smsMask\"", "\"internet\"", "\"serverName\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << key;
  }
}

TEST_F(CliTest, WriteBacksUpTheUnitFirstAndBackupsListsIt) {
  std::vector<std::uint8_t> basic(690, 0);
  std::ranges::copy(std::string("Chalupa"), basic.begin());
  sim_->WriteMemory(0x0400, basic);
  const auto before = Memory();
  const fs::path file = dir_ / "nove.cfg";
  std::vector<std::uint8_t> next = before;
  std::ranges::copy(std::string("Garaz"), next.begin());
  next[5] = 0;
  ASSERT_TRUE(SaveSettingsFile(file, next).ok());

  ASSERT_EQ(Run(OnUnit({"write", file.string()})), kExitDone) << err_.str();
  EXPECT_EQ(Memory(), next);
  const std::vector<BackupEntry> backups = ListBackups(BackupFolder(Settings()));
  ASSERT_EQ(backups.size(), 1U);
  EXPECT_EQ(FileBytes(backups[0].path), before);
  EXPECT_NE(err_.str().find(backups[0].path.filename().string()), std::string::npos);

  // --no-backup writes at once; a whole read is saved as a backup of its own, named with the
  // IMEI the unit gave when asked.
  ASSERT_EQ(Run(OnUnit({"--no-backup", "write", file.string()})), kExitDone) << err_.str();
  sim_->ClearRequests();
  ASSERT_EQ(Run(OnUnit({"read", (dir_ / "precteno.cfg").string()})), kExitDone) << err_.str();
  const std::vector<ReceivedRequest> asked = sim_->Requests();
  EXPECT_EQ(std::ranges::count_if(
                asked, [](const ReceivedRequest& r) { return r.header.command == cmd::kImei; }),
            1);
  const std::string imei = UnitSimulatorOptions().imei;
  ASSERT_EQ(Run(OnUnit({"backups"})), kExitDone) << err_.str();
  std::istringstream lines(out_.str());
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line);) listed.push_back(line);
  ASSERT_EQ(listed.size(), 2U);
  // Newest first: date, IMEI, user name and the file, whose name carries the IMEI too.
  EXPECT_NE(listed[0].find("  " + imei + "  Garaz  "), std::string::npos) << listed[0];
  EXPECT_NE(listed[0].find("_" + imei), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find("  " + imei + "  Chalupa  "), std::string::npos) << listed[1];
  EXPECT_GE(listed[0].substr(0, 19), listed[1].substr(0, 19));
}

TEST_F(CliTest, AWriteWhoseBackupCannotBeSavedNeverStarts) {
  const fs::path file = dir_ / "nove.cfg";
  std::vector<std::uint8_t> next(2098, 0x41);
  ASSERT_TRUE(SaveSettingsFile(file, next).ok());
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    std::string what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases{
      {"a file where the folder should be",
       [this] {
         fs::create_directories(Settings());
         std::ofstream(BackupFolder(Settings())) << "x";
       }},
      {"a folder that cannot be written",
       [this] {
         fs::remove_all(Settings());
         fs::create_directories(BackupFolder(Settings()));
         fs::permissions(BackupFolder(Settings()), fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::others_read |
                                                       fs::perms::others_exec);
       }},
  };
  // The child starts threads of its own: the fork happens while this process runs no other.
  sim_->Stop();
  for (const Case& c : cases) {
    c.arrange();
    const std::string settings = Settings().string();
    // A unit of the child's own, so that the user it runs as can open its port.
    const int code = AsOrdinaryUser([&] {
      UnitSimulator unit(FastUnit());
      if (!unit.Start()) return 10;
      const auto before = unit.ReadMemory(0x0400, 690);
      std::ostringstream out;
      std::ostringstream err;
      const int rc =
          RunCli({"--port", unit.DevicePath(), "--settings-dir", settings, "write", file.string()},
                 out, err);
      if (rc != kExitUsage) {
        std::cerr << err.str();
        return 20 + rc;
      }
      if (err.str().find(String(kStrBackupNotSaved).substr(0, 20)) == std::string::npos) return 30;
      for (const ReceivedRequest& r : unit.Requests()) {
        if (r.header.type == 'w') return 40;
      }
      if (unit.ReadMemory(0x0400, 690) != before) return 50;
      return 0;
    });
    EXPECT_EQ(code, 0) << c.what;
    std::error_code ec;
    fs::permissions(BackupFolder(Settings()), fs::perms::owner_all, ec);
  }
}

// The unit's memory fails at one byte: --verify names the field it belongs to by its block and
// Czech label, with the value written and the value read back; a byte of no field by its place.
// A line then says which blocks stand written and verified, which differs and which were never
// written, and the write exits with a status of its own.
TEST_F(CliTest, AVerifiedWriteNamesTheFirstFieldTheUnitStoredOtherwise) {
  const fs::path file = dir_ / "nove.cfg";
  SettingsImage next = ReportSampleImage();
  report_sample::PutText(next, kBasicBlock, "userName", u"Sklep");
  ASSERT_TRUE(SaveSettingsFile(file, next).ok());
  struct Case {
    std::uint32_t corruptAt;
    std::string message;
  };
  const std::string basicDiffers =
      "Ověření zápisu selhalo: zapsáno, ale ověření nesouhlasí: základní konfigurace; nezapsáno: "
      "telefonní čísla, internet.\n";
  const std::map<std::uint32_t, std::string> blocksLine{
      {kBasicBlock.address, basicDiffers},
      {kNumberBlock.address,
       "Ověření zápisu selhalo: zapsáno a ověřeno: základní konfigurace; zapsáno, ale ověření "
       "nesouhlasí: telefonní čísla; nezapsáno: internet.\n"},
      {kInternetBlock.address,
       "Ověření zápisu selhalo: zapsáno a ověřeno: základní konfigurace, telefonní čísla; "
       "zapsáno, ale ověření nesouhlasí: internet.\n"},
  };
  const std::vector<Case> cases{
      // 'l' stored inverted is 0x93, the opening quote of Windows-1250.
      {kBasicBlock.address + 2,
       "základní konfigurace, název uživatele: zapsáno „Sklep“, přečteno „Sk“ep“"},
      {kBasicBlock.address + 640,
       "základní konfigurace, poplach: zapsáno „in1, teplota 1“, "
       "přečteno „in2, analog, teplota 2, bit 5, bit 6, bit 7“"},
      // Entry 3's ring length, 44 stored inverted.
      {kNumberBlock.address + 1024 + 2,
       "telefonní čísla, číslo 3: délka zvonění: zapsáno „44“, přečteno „211“"},
      {kInternetBlock.address + 64,
       "internet, internetová adresa obslužného serveru: zapsáno „relay.example“"},
      // A byte behind the user name's end changes no value: the bytes are told.
      {kBasicBlock.address + 40,
       "základní konfigurace, název uživatele: zapsáno 0x00, přečteno "
       "0xFF"},
      {kBasicBlock.address + 651, "základní konfigurace, bajt 651: zapsáno 0x00, přečteno 0xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim_->Configure([&c](UnitSimulatorOptions& o) { o.corruptStoredAt = c.corruptAt; });
    // Unverified, nothing is noticed.
    EXPECT_EQ(Run(OnUnit({"--no-backup", "write", file.string()})), kExitDone);
    EXPECT_EQ(Run(OnUnit({"--no-backup", "--verify", "write", file.string()})), kExitNotVerified);
    EXPECT_NE(err_.str().find("Ověření zápisu"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    const auto block = std::prev(blocksLine.upper_bound(c.corruptAt));
    EXPECT_TRUE(err_.str().ends_with(block->second)) << err_.str();
  }
  sim_->Configure([](UnitSimulatorOptions& o) { o.corruptStoredAt.reset(); });
  EXPECT_EQ(Run(OnUnit({"--no-backup", "--verify", "write", file.string()})), kExitDone)
      << err_.str();
}

TEST_F(CliTest, VerbosePrintsTheFramesWithThePasswordMasked) {
  ASSERT_EQ(Run(OnUnit({"--password", "5807", "-v", "imei"})), kExitDone) << err_.str();
  const std::string log = err_.str();
  EXPECT_NE(log.find("****"), std::string::npos) << log;
  EXPECT_EQ(log.find("5807"), std::string::npos) << log;
  EXPECT_EQ(out_.str(), UnitSimulatorOptions().imei + "\n");
  ASSERT_EQ(Run(OnUnit({"imei"})), kExitDone);
  EXPECT_TRUE(err_.str().empty());
}

// diff checks its files before it reads the unit: one that is missing, of the wrong size or
// not a file at all ends the command with nothing sent to the unit.
TEST_F(CliTest, DiffChecksItsFilesBeforeReadingTheUnit) {
  const fs::path good = dir_ / "dobry.cfg";
  ASSERT_TRUE(SaveSettingsFile(good, Memory()).ok());
  const fs::path shortFile = dir_ / "kratky.cfg";
  std::ofstream(shortFile, std::ios::binary) << "kratky";
  const std::string missing = (dir_ / "chybi.cfg").string();
  const std::vector<std::vector<std::string>> cases = {
      {"unit", missing},       {missing, "unit"},        {"unit", shortFile.string()},
      {dir_.string(), "unit"}, {good.string(), missing},
  };
  for (const auto& sides : cases) {
    EXPECT_EQ(Run(OnUnit({"diff", sides[0], sides[1]})), kExitUsage) << sides[0] << " " << sides[1];
    EXPECT_EQ(err_.str().find(std::string(String(kStrSettingsLoadError)) + ": "), 0U) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(sim_->RequestCount(), 0U) << sides[0] << " " << sides[1];
  }
  // With its file in order the same command reads the unit.
  EXPECT_EQ(Run(OnUnit({"diff", "unit", good.string()})), kExitDone) << err_.str();
  EXPECT_GT(sim_->RequestCount(), 0U);
}

// The forms in which a password's bytes could show in a log line: as text, and as hex with
// and without spaces, in either case.
std::vector<std::string> PasswordForms(const std::string& password) {
  std::string spacedUpper;
  std::string spacedLower;
  std::string upper;
  std::string lower;
  for (const char ch : password) {
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "%02X", static_cast<unsigned char>(ch));
    spacedUpper += (spacedUpper.empty() ? "" : " ") + std::string(hex.data());
    upper += hex.data();
    std::snprintf(hex.data(), hex.size(), "%02x", static_cast<unsigned char>(ch));
    spacedLower += (spacedLower.empty() ? "" : " ") + std::string(hex.data());
    lower += hex.data();
  }
  return {password, spacedUpper, spacedLower, upper, lower};
}

// The command line adds to the window's communication log, and a password change leaves no
// trace there of the old password or the new one, nor in the frames -v prints. The folder
// and the file are for their owner alone.
TEST_F(CliTest, TheCommunicationLogNeverHoldsThePasswordOldOrNew) {
  const fs::path logs = dir_ / "stav" / "telvora";
  const fs::path file = logs / "komunikace.log";
  sim_->SetPassword(UnitSimulator::PasswordBytes("Qx7z"));
  const auto run = [&](std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunCli(OnUnit(std::move(args)), out_, err_, {}, {}, logs);
  };
  ASSERT_EQ(run({"--password", "Qx7z", "-v", "set-password", "Wk9j"}), kExitDone) << err_.str();
  EXPECT_EQ(sim_->Password(), UnitSimulator::PasswordBytes("Wk9j"));
  const std::string printed = err_.str();
  ASSERT_EQ(run({"--password", "Wk9j", "firmware"}), kExitDone) << err_.str();

  std::ifstream in(file, std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Both runs are there, the change with its data masked as the header's password is.
  EXPECT_NE(log.find("-> heslo (7) adr 0x0080 délka 5 typ w heslo **** data ****"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<- heslo (7) adr 0x0080"), std::string::npos) << log;
  EXPECT_NE(log.find("-> firmware (4)"), std::string::npos) << log;
  EXPECT_NE(printed.find("data ****"), std::string::npos) << printed;
  for (const char* password : {"Qx7z", "Wk9j"}) {
    for (const std::string& form : PasswordForms(password)) {
      EXPECT_EQ(log.find(form), std::string::npos) << form << "\n" << log;
      EXPECT_EQ(printed.find(form), std::string::npos) << form << "\n" << printed;
    }
  }

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  for (const fs::path& folder : {logs, logs.parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U) << folder;
  }
}

TEST_F(CliTest, DiffNamesEachDifferingFieldWithItsLabelValuesAndUnit) {
  const auto unit = Memory();
  const fs::path same = dir_ / "stejne.cfg";
  const fs::path other = dir_ / "jine.cfg";
  ASSERT_TRUE(SaveSettingsFile(same, unit).ok());
  std::vector<std::uint8_t> changed = unit;
  changed[658] = 0x18;  // t1Min -1000
  changed[659] = 0xFC;
  changed[640] ^= 0x02;          // alarm on in2
  changed[690 + 1024 + 4] = 33;  // ring length of number 5
  ASSERT_TRUE(SaveSettingsFile(other, changed).ok());

  EXPECT_EQ(Run({"diff", same.string(), same.string()}), kExitDone);
  EXPECT_EQ(out_.str(), "");
  ASSERT_EQ(Run(OnUnit({"diff", "unit", other.string()})), kExitDifferent) << err_.str();
  const std::string text = out_.str();
  const std::string t1Before =
      std::to_string(static_cast<std::int16_t>(unit[658] | unit[659] << 8));
  const std::vector<std::string> expected{
      "základní konfigurace: poplach: ",
      "základní konfigurace: teplota 1 min.: \"" + t1Before + "\" -> \"-1000\" [0,1 °C]",
      "telefonní čísla: číslo 5: délka zvonění: ",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(std::ranges::count(text, '\n'), 3) << text;

  ASSERT_EQ(Run({"--json", "diff", same.string(), other.string()}), kExitDifferent);
  EXPECT_NE(out_.str().find("\"field\": \"teplota 1 min.\""), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\"new\": \"-1000\""), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\"unit\": \"0,1 °C\""), std::string::npos) << out_.str();

  EXPECT_EQ(Run({"diff", same.string(), (dir_ / "chybi.cfg").string()}), kExitUsage);
  EXPECT_EQ(Run({"diff", same.string()}), kExitUsage);
}

// The report of a known settings file: every section of the basic page, the internet settings
// and the numbers in use as a table of marks; the IMEI only where a backup's name carries it;
// never the password.
TEST_F(CliTest, TheReportShowsTheConfigurationButNeverThePassword) {
  const SettingsImage image = ReportSampleImage();
  struct Case {
    std::string file;
    std::string imei;  // what the report must say, empty for no IMEI row
  };
  const std::vector<Case> cases{
      {"predani.cfg", ""},
      {"2026-01-02_10-11-12_356938035643809.cfg", "356938035643809"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir_ / c.file;
    ASSERT_TRUE(SaveSettingsFile(file, image).ok());
    const fs::path html = dir_ / "protokol.html";
    ASSERT_EQ(Run({"--password", "9346", "report", file.string(), "--output", html.string()}),
              kExitDone)
        << err_.str();
    std::ifstream in(html);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(page.find("<html lang=\"cs\">"), std::string::npos);
    EXPECT_NE(page.find("<th width=\"40%\">datum</th><td>"), std::string::npos);
    EXPECT_EQ(page.find(">firmware</th>"), std::string::npos);
    EXPECT_EQ(page.find(">IMEI</th>") != std::string::npos, !c.imei.empty());
    if (!c.imei.empty()) {
      EXPECT_NE(page.find(ReportRowHtml("IMEI", c.imei)), std::string::npos);
    }
    for (const ReportRow& r : ReportSampleRows()) {
      EXPECT_NE(page.find(ReportRowHtml(r.label, r.value)), std::string::npos) << r.label;
    }
    // Every field the pages edit, under the captions of the page's frames; a number's unit
    // stands with its value, not with its name.
    for (const BlockDescriptor* b : {&kBasicBlock, &kInternetBlock}) {
      for (const BlockField& f : b->fields) {
        if (f.kind == FieldKind::kReserved) continue;
        EXPECT_NE(page.find("<tr><th width=\"40%\">" + FieldTitleForValueInUnit(f) + "</th>"),
                  std::string::npos)
            << f.name;
      }
    }
    EXPECT_EQ(page.find("[0,1"), std::string::npos);
    for (const char* section : {"obecné", "digitální vstupy", "analogový vstup", "teploty",
                                "poplachy a sms po návratu", "systémové volby", "výstupy"}) {
      EXPECT_NE(page.find("<h3>" + std::string(section) + "</h3>"), std::string::npos) << section;
    }
    EXPECT_NE(page.find("<th>in1</th><th>in2</th><th>analog</th><th>teplota 1</th><th>teplota "
                        "2</th><th>návratová sms</th><th>systémová sms</th><th>in1</th>"),
              std::string::npos);
    for (const ReportNumber& n : ReportSampleNumbers()) {
      std::string expected = "<tr><td>" + std::to_string(n.position) + "</td><td>" + n.number +
                             "</td><td>" + n.ringLength + "</td><td>" + n.ringCount + "</td>";
      for (const char mark : n.smsMarks + n.ringMarks) {
        expected += mark == 'x' ? "<td class=\"mark\">✓</td>" : "<td></td>";
      }
      EXPECT_NE(page.find(expected + "</tr>"), std::string::npos) << expected;
    }
    // Empty entries and those marked "x" are left out.
    EXPECT_EQ(page.find("<tr><td>1</td>"), std::string::npos);
    EXPECT_EQ(page.find("<tr><td>5</td>"), std::string::npos);
    EXPECT_EQ(page.find("9346"), std::string::npos);
    EXPECT_EQ(page.find("5807"), std::string::npos);
  }
}

// --customer, --address and --installer fill in who and where; what is not given is left
// blank for the pen. They are options like any other: before or after the command.
TEST_F(CliTest, TheReportNamesTheCustomerAddressAndInstallerGiven) {
  const fs::path file = dir_ / "predani.cfg";
  ASSERT_TRUE(SaveSettingsFile(file, ReportSampleImage()).ok());
  struct Case {
    std::vector<std::string> args;
    std::string customer;  // the row's value cell, "" for a blank
    std::string address;
    std::string installer;
  };
  const std::vector<Case> cases{
      {{"--customer", "Jana Nováková", "report", file.string(), "--address",
        "Horní Lhota 12 & dvůr", "--installer", "Petr Dvořák"},
       "Jana Nováková",
       "Horní Lhota 12 &amp; dvůr",
       "Petr Dvořák"},
      {{"report", file.string(), "--installer", "Petr Dvořák"}, "", "", "Petr Dvořák"},
      {{"report", file.string()}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ASSERT_EQ(Run(c.args), kExitDone) << err_.str();
    const std::string page = out_.str();
    const std::pair<const char*, std::string> rows[] = {
        {"zákazník", c.customer}, {"adresa instalace", c.address}, {"technik", c.installer}};
    for (const auto& [label, value] : rows) {
      const std::string expected = value.empty() ? "<tr><th width=\"40%\">" + std::string(label) +
                                                       "</th><td class=\"blank\">"
                                                 : ReportRowHtml(label, value);
      EXPECT_NE(page.find(expected), std::string::npos) << label << "\n" << page;
    }
    EXPECT_NE(page.find("podpis technika"), std::string::npos);
    EXPECT_NE(page.find("podpis zákazníka"), std::string::npos);
  }
  EXPECT_EQ(Run({"report", file.string(), "--customer"}), kExitUsage);
  EXPECT_NE(err_.str().find("--customer"), std::string::npos) << err_.str();
}

// A report named *.pdf needs the PDF maker the program hands in; without one it is refused
// with a word on what to do, and no file is written that would claim to be a PDF.
TEST_F(CliTest, AReportAsPdfWithoutAMakerIsRefused) {
  const fs::path file = dir_ / "predani.cfg";
  ASSERT_TRUE(SaveSettingsFile(file, ReportSampleImage()).ok());
  for (const char* name : {"protokol.pdf", "PROTOKOL.PDF"}) {
    SCOPED_TRACE(name);
    const fs::path pdf = dir_ / name;
    EXPECT_EQ(Run({"report", file.string(), "--output", pdf.string()}), kExitUsage);
    EXPECT_EQ(err_.str(), StringWith(kStrCliReportNoPdf, {pdf.string()}) + "\n");
    EXPECT_FALSE(fs::exists(pdf));
  }
  // A name that only contains the letters is no PDF.
  const fs::path html = dir_ / "protokol.pdf.html";
  EXPECT_EQ(Run({"report", file.string(), "--output", html.string()}), kExitDone) << err_.str();
  EXPECT_TRUE(fs::exists(html));
}

TEST_F(CliTest, AReportThatCannotBeSavedSaysWhereAndWhy) {
  const fs::path file = dir_ / "predani.cfg";
  ASSERT_TRUE(SaveSettingsFile(file, ReportSampleImage()).ok());
  const fs::path html = dir_ / "chybi" / "protokol.html";
  EXPECT_EQ(Run({"report", file.string(), "--output", html.string()}), kExitUsage);
  EXPECT_NE(err_.str().find("Protokol nebyl uložen do souboru " + html.string()), std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find(ErrorText(ENOENT)), std::string::npos) << err_.str();
}

// --demo reaches a unit only through the starter the program hands in.
TEST(CliDemoTest, DemoUnitComesFromTheStarterTheProgramGives) {
  struct Case {
    const char* name;
    DemoUnitStarter starter;
    int exit;
    std::string reason;  // what the message says when no unit starts
  };
  const Case cases[] = {
      {"simulated unit", StartSimulatedUnit, kExitDone, ""},
      {"none given", DemoUnitStarter{}, kExitNoReply, ErrorText(ENODEV)},
      {"cannot start",
       [](std::string& problem) -> std::unique_ptr<DemoUnit> {
         problem = "no pseudo-terminal";
         return nullptr;
       },
       kExitNoReply, "no pseudo-terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli({"--demo", "ports"}, out, err, c.starter), c.exit) << err.str();
    if (c.exit == kExitDone) {
      EXPECT_NE(out.str().find("/dev/pts/"), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(err.str(), "telvora-cli: " + StringWith(kStrSimCannotStart, {c.reason}) + "\n");
    }
  }
}

}  // namespace
}  // namespace telvora
