// telvora-cli through an in-process relay server and a simulated unit: every query and a
// whole configuration read and written back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "blocks/config_blocks.h"
#include "cli/cli.h"
#include "link/commands.h"
#include "relay/frame_text.h"
#include "relay_fixture.h"
#include "tests/support/fast_unit.h"
#include "tools/relay_server.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

// The simulator starts first because the server's options need its device path. Port 0 lets the
// system choose the relay's port, and TearDown stops the server before the unit it talks to.
class RelayCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnitSimulatorOptions o = FastUnit();
    o.firmware = "TELVORA 7.7";
    sim_ = std::make_unique<UnitSimulator>(o);
    ASSERT_TRUE(sim_->Start());
    RelayServerOptions ro;
    ro.listenAddress = "127.0.0.1";
    ro.port = 0;
    ro.unitDevice = sim_->DevicePath();
    server_ = std::make_unique<RelayServer>(ro);
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    server_->Stop();
    sim_->Stop();
  }

  // Both streams are emptied so that each call's output and log can be checked alone. RunCli
  // writes results to the first stream and its log to the second.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunCli(args, out_, err_);
  }
  std::string Port() const { return std::to_string(server_->Port()); }

  std::unique_ptr<UnitSimulator> sim_;
  std::unique_ptr<RelayServer> server_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(RelayCliTest, FirmwareWithoutAPortGoesThroughTheRelay) {
  // "--port none" leaves the relay as the only way to reach the unit; -v is what puts the request
  // lines into the log.
  ASSERT_EQ(Run({"-v", "--port", "none", "--relay-server", "127.0.0.1", "--relay-port", Port(),
                 "--relay-user", "Telvora", "firmware"}),
            kExitDone)
      << err_.str();
  EXPECT_EQ(out_.str(), "TELVORA 7.7\n");
  const std::string log = err_.str();
  EXPECT_TRUE(log.starts_with("připojuji na internet\n" + test::SocketLines())) << log;
  EXPECT_NE(log.find("GET 127.0.0.1/rd?sid=Telvora&crc=1234&rnd=9877\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with("000000c8\nkonec přenosu\nsocket ukončen\n")) << log;
  // The firmware query reaches the unit as a single request.
  EXPECT_EQ(sim_->Requests().size(), 1U);
}

TEST_F(RelayCliTest, APortThatCannotBeOpenedFallsBackToTheRelay) {
  // The device does not exist, so opening it fails. The log names that failure before the relay's
  // connecting line, and the answer still arrives.
  ASSERT_EQ(Run({"--port", "/dev/telvora-no-such-port", "--relay-server", "127.0.0.1",
                 "--relay-port", Port(), "firmware"}),
            kExitDone)
      << err_.str();
  EXPECT_EQ(out_.str(), "TELVORA 7.7\n");
  EXPECT_TRUE(
      err_.str().starts_with("port /dev/telvora-no-such-port nelze otevřít: zařízení neexistuje\n"
                             "připojuji na internet\n"))
      << err_.str();
}

TEST_F(RelayCliTest, ARelayThatCannotBeReachedEndsWithTheReadError) {
  // With the server stopped, its port refuses the connection. The CLI exits with kExitNoReply,
  // prints nothing to standard output, and its log ends with the connection error followed by the
  // read error.
  server_->Stop();
  ASSERT_EQ(
      Run({"--port", "none", "--relay-server", "127.0.0.1", "--relay-port", Port(), "firmware"}),
      kExitNoReply);
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(
      err_.str().ends_with("chyba spojení se serverem\nserver spojení odmítl nebo není "
                           "dosažitelný\nsocket ukončen\nchyba čtení dat\n"))
      << err_.str();
}

TEST_F(RelayCliTest, TheRelayOptionsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // Each bad option ends with kExitUsage and names the problem. Port 0 and "80x" both fall outside
  // 1 to 65535, and "--relay-server" with nothing after it lacks its value.
  const Case cases[] = {
      {{"--port", "none", "firmware"}, "--port none potřebuje --relay-server"},
      {{"--relay-server", "h", "--relay-port", "0", "firmware"},
       "--relay-port chce číslo od 1 do 65535, ne 0"},
      {{"--relay-server", "h", "--relay-port", "80x", "firmware"},
       "--relay-port chce číslo od 1 do 65535, ne 80x"},
      {{"--relay-server"}, "--relay-server chce SERVER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), kExitUsage) << c.problem;
    EXPECT_NE(err_.str().find(c.problem), std::string::npos) << err_.str();
  }
}

TEST_F(RelayCliTest, EveryQueryGoesThroughTheRelay) {
  struct Case {
    std::vector<std::string> command;
    // Clock, voltage, temperatures and credit give answers these cases do not fix, so for those
    // commands only a non-empty output is required.
    std::string out;  // empty: any text
  };
  const Case cases[] = {
      {{"imei"}, "356938035643809\n"},
      {{"signal"}, "23\n"},
      {{"clock"}, ""},
      {{"set-clock"}, ""},
      {{"voltage"}, ""},
      {{"temperatures"}, ""},
      {{"credit", "*101#"}, ""},
      {{"firmware"}, "TELVORA 7.7\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-v",        "--port",       "none",    "--relay-server",
                                     "127.0.0.1", "--relay-user", "Telvora", "--relay-port",
                                     Port()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    // Clearing the record before each command makes the count of one request belong to that
    // command alone. Each log must also hold the closing "/st" request line.
    sim_->ClearRequests();
    ASSERT_EQ(Run(args), kExitDone) << c.command[0] << "\n" << err_.str();
    if (c.out.empty()) {
      EXPECT_FALSE(out_.str().empty()) << c.command[0];
    } else {
      EXPECT_EQ(out_.str(), c.out);
    }
    EXPECT_EQ(sim_->Requests().size(), 1U) << c.command[0];
    const std::string log = err_.str();
    EXPECT_TRUE(log.starts_with("připojuji na internet\n")) << log;
    EXPECT_NE(log.find("/st?sid=Telvora&crc=1234&rnd=9877\r\n\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("000000c8\nkonec přenosu\n"), std::string::npos) << log;
  }
}

// The request lines carry the frame and with it the password: they go to standard error only
// when asked for with -v, and even then with the password's characters masked.
TEST_F(RelayCliTest, RequestLinesShowOnlyWithVerboseAndNeverThePassword) {
  FrameHeader h = MakeRequest(cmd::kFirmware, 0, 0, kTypeRead);
  SetPasswordBytes(h, u"5807");
  const std::string frame = EncodeFrameText(h, {}, false);
  std::string masked = frame;
  // The masked form replaces these eight positions of the frame text with '*', which is the text
  // the verbose log should show.
  for (const std::size_t i : {1, 2, 3, 4, 5, 6, 20, 21}) masked[i] = '*';
  const std::vector<std::string> relay = {"--port",       "none", "--relay-server", "127.0.0.1",
                                          "--relay-port", Port(), "--relay-user",   "Telvora",
                                          "--password",   "5807"};
  struct Case {
    bool verbose;
    const char* what;
  };
  // The same command runs once quiet and once with -v. Request lines, and with them the masked
  // frame, appear only with -v. No six-character stretch of the unmasked frame, and not the whole
  // frame, may appear in either run.
  for (const Case& c : {Case{false, "quiet"}, Case{true, "-v"}}) {
    std::vector<std::string> args = relay;
    if (c.verbose) args.insert(args.begin(), "-v");
    args.push_back("firmware");
    ASSERT_EQ(Run(args), kExitDone) << err_.str();
    EXPECT_EQ(out_.str(), "TELVORA 7.7\n");
    const std::string err = err_.str();
    EXPECT_EQ(err.find("GET ") != std::string::npos, c.verbose) << c.what << "\n" << err;
    EXPECT_EQ(err.find("&c0=" + masked + "\r\n\r\n") != std::string::npos, c.verbose)
        << c.what << "\n"
        << err;
    // Neither the request's frame text nor the unit's answer, which echoes the password,
    // leaves a trace of it.
    EXPECT_EQ(err.find(frame.substr(1, 6)), std::string::npos) << c.what << "\n" << err;
    EXPECT_EQ(err.find(frame), std::string::npos) << c.what;
    // The rest of the log is there either way.
    EXPECT_NE(err.find("odeslana data\n200\n"), std::string::npos) << c.what << "\n" << err;
  }
}

TEST_F(RelayCliTest, AWholeConfigurationIsReadAndWrittenThroughTheRelay) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("telvora-relay-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "unit.cfg").string();
  const std::vector<std::string> relay = {"--port",       "none",    "--relay-server", "127.0.0.1",
                                          "--relay-user", "Telvora", "--relay-port",   Port()};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = relay;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };

  // The saved file is expected to hold the basic, number and internet blocks back to back in that
  // order, each read straight from the simulator's memory.
  std::vector<std::uint8_t> expected = sim_->ReadMemory(kBasicBlock.address, kBasicBlock.size);
  const auto numbers = sim_->ReadMemory(kNumberBlock.address, kNumberBlock.size);
  const auto internet = sim_->ReadMemory(kInternetBlock.address, kInternetBlock.size);
  expected.insert(expected.end(), numbers.begin(), numbers.end());
  expected.insert(expected.end(), internet.begin(), internet.end());
  ASSERT_EQ(Run(with({"read", file})), kExitDone) << err_.str();
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, expected);

  // Another unit's memory, then the file written back: the unit holds the file's bytes.
  std::vector<std::uint8_t> other(kBasicBlock.size, 0x5A);
  // Filling the basic block with 0x5A makes the write-back visible: afterwards the block must
  // again hold the file's first kBasicBlock.size bytes.
  sim_->WriteMemory(kBasicBlock.address, other);
  ASSERT_EQ(Run(with({"write", file})), kExitDone) << err_.str();
  EXPECT_EQ(sim_->ReadMemory(kBasicBlock.address, kBasicBlock.size),
            std::vector<std::uint8_t>(expected.begin(), expected.begin() + kBasicBlock.size));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace telvora
