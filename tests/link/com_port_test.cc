// The serial line against a unit on a real port of this system. TELVORA_TEST_PORT names the
// port ("COM5" on Windows, a device path elsewhere); without it, a simulated unit in this
// process serves where the system has pseudo-terminals, and the tests are skipped where not.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "blocks/config_blocks.h"
#include "link/commands.h"
#include "link/port_map.h"
#include "link/serial_transport.h"
#include "link/session.h"
#include "platform/serial_line.h"
#if TELVORA_HAVE_SIM
#include "tools/unit_simulator.h"
#endif

namespace telvora {
namespace {

using Clock = std::chrono::steady_clock;

// Fixture that picks the port under test: a non-empty TELVORA_TEST_PORT wins, otherwise a
// simulated unit started in this process supplies its device path, and where no simulator is built
// the test is skipped.
class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty variable counts as unset, so it falls through to the simulator.
    if (const char* port = std::getenv("TELVORA_TEST_PORT"); port != nullptr && *port != '\0') {
      port_ = port;
      return;
    }
#if TELVORA_HAVE_SIM
    sim_ = std::make_unique<UnitSimulator>();
    std::string problem;
    // A failed start ends the test here and reports the simulator's own problem text.
    ASSERT_TRUE(sim_->Start(&problem)) << problem;
    port_ = sim_->DevicePath();
#else
    GTEST_SKIP() << "TELVORA_TEST_PORT names no port with a unit";
#endif
  }

  std::string port_;
#if TELVORA_HAVE_SIM
  // Kept for the fixture's lifetime so the simulated device keeps answering on the path in port_.
  std::unique_ptr<UnitSimulator> sim_;
#endif
};

TEST_F(ComPort, ABlockWrittenOverTheLineReadsBackWholeAndTheFirmwareAnswers) {
  SerialTransport::Opened opened = SerialTransport::Open(port_);
  ASSERT_TRUE(opened.transport) << port_;
  LinkSession link(std::move(opened.transport));
  const PasswordBytes password = PasswordFromText(u"5807");

  const BlockResult before = link.ReadBlock(kNumberBlock.Spec(), password);
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(before.bytes.size(), kNumberBlock.size);

  std::vector<std::uint8_t> changed = before.bytes;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    // A pattern computed from the index and truncated to a byte: index 0 gives 5, 1 gives 36, 9
    // gives 284 mod 256 = 28.
    changed[i] = static_cast<std::uint8_t>(i * 31 + 5);
  }
  ASSERT_TRUE(link.WriteBlock(kNumberBlock.Spec(), changed, password).ok());
  const BlockResult after = link.ReadBlock(kNumberBlock.Spec(), password);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.bytes, changed);
  // Writes the original bytes back so a real unit keeps its configuration after the test.
  ASSERT_TRUE(link.WriteBlock(kNumberBlock.Spec(), before.bytes, password).ok());

  Request firmware;
  firmware.command = cmd::kFirmware;
  firmware.type = kTypeRead;
  firmware.password = password;
  firmware.timeoutSeconds = 3;
  const Reply reply = link.Query(firmware);
  EXPECT_EQ(reply.outcome, Outcome::kDone);
  EXPECT_FALSE(reply.payload.empty());
}

TEST_F(ComPort, AWaitingReadEndsAtOnceWhenWokenAndThePortStillWorksAfter) {
  SerialLine line;
  ASSERT_TRUE(line.Open(port_, kBaudRate));
  WakeEvent wake;
  std::array<std::uint8_t, 64> buffer{};
  std::size_t got = 0;
  std::thread raiser([&] {
    // The delay lets Read be already waiting when the event is raised.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    wake.Raise();
  });
  const auto start = Clock::now();
  EXPECT_EQ(line.Read(buffer, got, wake), LineStatus::kWoken);
  raiser.join();
  // Two seconds is a loose bound around the 200 ms delay: it shows the wake, not some later
  // expiry, ended the read.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(got, 0U);
  // The line is closed first so the same device can be opened again by the transport below.
  line.Close();

  // The same device opens again and carries a whole exchange.
  SerialTransport::Opened opened = SerialTransport::Open(port_);
  ASSERT_TRUE(opened.transport);
  LinkSession link(std::move(opened.transport));
  EXPECT_TRUE(link.ReadBlock(kInternetBlock.Spec(), PasswordFromText(u"5807")).ok());
}

TEST_F(ComPort, MissingPortsAreReportedAsSuchAndComNumbersAreTheSystems) {
  SerialLine missing;
#ifdef _WIN32
  // Both names are chosen to be absent, so the open fails as kMissing rather than busy or other.
  EXPECT_FALSE(missing.Open("COM249", kBaudRate));
#else
  EXPECT_FALSE(missing.Open("/dev/telvora-no-such-port", kBaudRate));
#endif
  EXPECT_EQ(missing.LastOpenProblem(), OpenProblem::kMissing);
  EXPECT_FALSE(missing.IsOpen());
  WakeEvent wake;
  std::array<std::uint8_t, 4> buffer{};
  std::size_t got = 0;
  // A line that never opened answers reads and writes with kLost instead of blocking.
  EXPECT_EQ(missing.Read(buffer, got, wake), LineStatus::kLost);
  EXPECT_EQ(missing.Write(buffer, Clock::now() + std::chrono::seconds(1)), LineStatus::kLost);

#ifdef _WIN32
  // The system's own numbers: comN is \\.\COMN, listed or not.
  PortMap map;
  map.Rescan();
  EXPECT_EQ(map.DeviceFor(4), "\\\\.\\COM5");
  EXPECT_EQ(map.IndexOf("COM12"), 11);
  EXPECT_EQ(map.IndexOf("\\\\.\\COM12"), 11);
#endif
}

}  // namespace
}  // namespace telvora
