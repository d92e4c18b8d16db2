// The relay on this system's sockets: a relay server in this process serving the unit on
// TELVORA_TEST_PORT (or a simulated one where the system has pseudo-terminals), and a relay
// server elsewhere named by TELVORA_TEST_RELAY ("HOST:PORT"); without them the tests are
// skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "blocks/config_blocks.h"
#include "link/commands.h"
#include "link/session.h"
#include "relay/relay_query.h"
#include "relay/relay_transport.h"
#include "text/codepage.h"
#include "tools/relay_server.h"
#if TELVORA_HAVE_SIM
#include "tools/unit_simulator.h"
#endif

namespace telvora {
namespace {

class Collect final : public RelayObserver {
 public:
  void Log(std::u16string_view text) override { log += Utf16ToUtf8(text); }
  void Status(int stringId) override { statuses.push_back(stringId); }
  std::string log;
  std::vector<int> statuses;
};

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(RelayPeer, BlocksAndTheFirmwareTravelThroughARelayServerOfThisSystem) {
  std::string device = FromEnvironment("TELVORA_TEST_PORT");
#if TELVORA_HAVE_SIM
  UnitSimulator sim;
  if (device.empty()) {
    std::string problem;
    ASSERT_TRUE(sim.Start(&problem)) << problem;
    device = sim.DevicePath();
  }
#endif
  if (device.empty()) GTEST_SKIP() << "TELVORA_TEST_PORT names no port with a unit";

  RelayServerOptions options;
  options.listenAddress = "127.0.0.1";
  options.port = 0;
  options.unitDevice = device;
  RelayServer server(options);
  std::string problem;
  ASSERT_TRUE(server.Start(&problem)) << problem;

  RelaySettings settings;
  settings.server = u"127.0.0.1";
  settings.user = u"peer";
  settings.port = server.Port();
  Collect log;
  {
    LinkSession link(std::make_unique<RelayTransport>(settings, log));
    const BlockResult basic = link.ReadBlock(kBasicBlock.Spec(), PasswordFromText(u"5807"));
    ASSERT_TRUE(basic.ok()) << log.log;
    EXPECT_EQ(basic.bytes.size(), kBasicBlock.size);
  }
  const QueryAnswer firmware =
      QueryFirmwareThroughRelay(settings, log, PasswordFromText(u"5807"), {});
  EXPECT_TRUE(firmware.ok()) << log.log;
  EXPECT_FALSE(firmware.text.empty());
  EXPECT_NE(log.log.find("GET 127.0.0.1/rd?sid=peer&crc=1234&rnd=9877\r\n\r\n"), std::string::npos);
  server.Stop();
}

TEST(RelayPeer, TheFirmwareTravelsThroughARelayServerElsewhere) {
  const std::string relay = FromEnvironment("TELVORA_TEST_RELAY");
  const auto colon = relay.rfind(':');
  if (relay.empty() || colon == std::string::npos) {
    GTEST_SKIP() << "TELVORA_TEST_RELAY names no relay server";
  }
  RelaySettings settings;
  settings.server = Utf8ToUtf16(relay.substr(0, colon));
  settings.port = static_cast<std::uint16_t>(std::stoul(relay.substr(colon + 1)));
  Collect log;
  const QueryAnswer firmware =
      QueryFirmwareThroughRelay(settings, log, PasswordFromText(u"5807"), {});
  ASSERT_TRUE(firmware.ok()) << log.log;
  EXPECT_FALSE(firmware.text.empty());
  // Opening, frame and closing requests, each on a connection of its own.
  EXPECT_NE(log.log.find("/rd?sid="), std::string::npos);
  EXPECT_NE(log.log.find("/cl?sid="), std::string::npos);
  EXPECT_NE(log.log.find("/st?sid="), std::string::npos);
}

}  // namespace
}  // namespace telvora
