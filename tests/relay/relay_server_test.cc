// telvora-relay's server in-process between the relay transport and a simulated unit, and its
// request parsing and frame reading on their own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "relay/frame_text.h"
#include "relay/relay_query.h"
#include "relay_fixture.h"
#include "resources/strings.h"
#include "tests/support/fast_unit.h"
#include "tools/relay_server.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

using namespace std::chrono_literals;

FrameHeader WithPassword(FrameHeader h, std::u16string_view password = u"5807") {
  SetPasswordBytes(h, password);
  return h;
}

// Sends `request` on a fresh loopback connection and reads the answer until the server closes.
std::string RawExchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return "no connection";
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) {
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// A connection to the server on loopback that sends nothing; -1 when none could be made.
int ConnectIdle(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A frame request for `header` (and `payload`, when given) as the client sends it.
std::string FrameRequest(const std::string& user, const FrameHeader& header,
                         const std::vector<std::uint8_t>& payload = {}) {
  return "GET relay/cl?sid=" + user +
         "&crc=1234&rnd=9877&c0=" + EncodeFrameText(header, payload, !payload.empty()) + "\r\n\r\n";
}

// A clock that the server's pacing waits on: every wait ends at once, moving the time on by
// as much as it asked for, and is recorded.
class SteppedTime final : public RelayTimeSource {
 public:
  Clock::time_point Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool WaitUntil(Clock::time_point until, const WakeEvent& stop) override {
    (void)stop;
    std::lock_guard lock(mutex_);
    if (until > now_) {
      waits_.push_back(until - now_);
      now_ = until;
    }
    return true;
  }
  std::vector<Clock::duration> Waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  Clock::time_point now_{std::chrono::hours(1000)};
  std::vector<Clock::duration> waits_;
};

class RelayServerTest : public test::RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    UnitSimulatorOptions o = FastUnit();
    o.firmware = "TELVORA 9.9";
    sim_ = std::make_unique<UnitSimulator>(o);
    ASSERT_TRUE(sim_->Start());
    server_ = StartServer(sim_->DevicePath());
    ASSERT_TRUE(server_);
    settings_.port = server_->Port();
  }
  void TearDown() override {
    if (server_) {
      server_->Stop();
    }
    sim_->Stop();
    RelayFixture::TearDown();
  }

  static RelayServerOptions Options(const std::string& device) {
    RelayServerOptions options;
    options.listenAddress = "127.0.0.1";
    options.port = 0;
    options.unitDevice = device;
    options.unitTimeout = 500ms;
    options.requestTimeout = 300ms;
    return options;
  }
  std::unique_ptr<RelayServer> StartServer(const std::string& device) {
    return StartServer(Options(device));
  }
  std::unique_ptr<RelayServer> StartServer(const RelayServerOptions& options) {
    auto server = std::make_unique<RelayServer>(options);
    server->SetLog([this](const std::string& line) {
      std::lock_guard lock(serverLogMutex_);
      serverLog_.push_back(line);
    });
    std::string error;
    if (!server->Start(&error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    return server;
  }
  std::vector<std::string> ServerLog() {
    std::lock_guard lock(serverLogMutex_);
    return serverLog_;
  }

  std::unique_ptr<UnitSimulator> sim_;
  std::unique_ptr<RelayServer> server_;
  std::mutex serverLogMutex_;
  std::vector<std::string> serverLog_;
};

TEST_F(RelayServerTest, TheFirmwareQueryReturnsTheUnitsText) {
  const QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, Password());
  EXPECT_EQ(a.outcome, Outcome::kDone);
  EXPECT_EQ(a.text, u"TELVORA 9.9");
  const auto requests = sim_->Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header, WithPassword(MakeRequest(4, 0, 0, kTypeRead)));
  EXPECT_TRUE(requests[0].payload.empty());
  EXPECT_EQ(Posted(), (std::vector<int>{215, 199}));
  EXPECT_EQ(ServerLog(),
            (std::vector<std::string>{"rd? sid=Telvora -> 200", "cl? sid=Telvora c0 -> 200",
                                      "st? sid=Telvora -> 200"}));
}

TEST_F(RelayServerTest, EveryBlockReadsAndWritesWholeThroughTheServer) {
  struct Case {
    const char* what;
    BlockSpec spec;
    int chunksEachWay;
  };
  // The configuration blocks as the pages move them: reads in 256-byte chunks, writes in 128.
  const Case cases[] = {
      {"basic", {0x0400, 690, 256, 128, 3}, 3},
      {"numbers", {0x0800, 1280, 256, 128, 3}, 5},
      {"internet", {0x4000, 128, 256, 128, 3}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block(c.spec.length);
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<std::uint8_t>(i * 31 + 7 + c.spec.address);
    }
    sim_->WriteMemory(c.spec.address, block);
    sim_->ClearRequests();
    const BlockResult read = Session().ReadBlock(c.spec, Password());
    EXPECT_EQ(read.outcome, Outcome::kDone) << c.what;
    EXPECT_EQ(read.chunks, c.chunksEachWay) << c.what;
    EXPECT_EQ(read.bytes, block) << c.what;
    auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.chunksEachWay)) << c.what;
    const std::uint32_t lastLength = c.spec.length % 256 == 0 ? 256 : c.spec.length % 256;
    EXPECT_EQ(requests.back().header.address, c.spec.address + c.spec.length - lastLength);
    EXPECT_EQ(requests.back().header.length, lastLength);

    // Written back reversed, the unit's memory holds the new bytes exactly.
    std::vector<std::uint8_t> written(block.rbegin(), block.rend());
    const BlockResult write = Session().WriteBlock(c.spec, written, Password());
    EXPECT_EQ(write.outcome, Outcome::kDone) << c.what;
    EXPECT_EQ(write.chunks, static_cast<int>((c.spec.length + 127) / 128)) << c.what;
    EXPECT_EQ(sim_->ReadMemory(c.spec.address, c.spec.length), written) << c.what;
  }
  // Each transfer ended with its closing request.
  EXPECT_EQ(Posted(), std::vector<int>(6, kStrTransferEnd));
}

TEST_F(RelayServerTest, AWrongPasswordIsReportedAsRefused) {
  const QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, PasswordFromText(u"1234"));
  EXPECT_EQ(a.outcome, Outcome::kRefused);
  EXPECT_TRUE(a.text.empty());
}

TEST_F(RelayServerTest, ASilentOrMissingUnitGetsAStatusAndNoFrame) {
  sim_->InjectNext(SimFault::Silent());
  QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, Password());
  EXPECT_EQ(a.outcome, Outcome::kNoReply);
  EXPECT_NE(Log().find("\n504\n\nodezva: 504\n"), std::string::npos) << Log();

  // After a silence the unit answers again.
  a = QueryFirmwareThroughRelay(settings_, observer_, Password());
  EXPECT_EQ(a.outcome, Outcome::kDone);

  auto orphan = StartServer("/dev/telvora-no-such-device");
  ASSERT_TRUE(orphan);
  settings_.port = orphan->Port();
  ClearLog();
  a = QueryFirmwareThroughRelay(settings_, observer_, Password());
  EXPECT_EQ(a.outcome, Outcome::kNoReply);
  EXPECT_NE(Log().find("\n503\n\nodezva: 503\n"), std::string::npos) << Log();
}

TEST_F(RelayServerTest, EveryRequestGetsAStatusAndTheConnectionIsClosed) {
  const std::string goodFrame =
      EncodeFrameText(WithPassword(MakeRequest(4, 0, 0, kTypeRead)), {}, false);
  struct Case {
    const char* what;
    std::string request;
    std::string answerStart;
  };
  const std::vector<Case> cases = {
      {"opening", "GET relay/rd?sid=A&crc=1234&rnd=9877\r\n\r\n", "200\n"},
      {"closing", "GET relay/st?sid=A&crc=1234&rnd=9877\r\n\r\n", "200\n"},
      {"frame", "GET relay/cl?sid=A&crc=1234&rnd=9877&c0=" + goodFrame + "\r\n\r\n", "200\nk"},
      {"not a relay request", "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", "400\n"},
      {"frame text broken", "GET relay/cl?sid=A&crc=1234&rnd=9877&c0=ABCD\r\n\r\n", "400\n"},
      {"frame request without frame", "GET relay/cl?sid=A&crc=1234&rnd=9877\r\n\r\n", "400\n"},
      {"never ended", "GET relay/rd?sid=A&crc=1234&rnd=9877\r\n", "408\n"},
      {"too long", "GET " + std::string(9000, 'x'), "413\n"},
  };
  for (const Case& c : cases) {
    const std::string answer = RawExchange(server_->Port(), c.request);
    EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.what << ": " << answer;
  }
}

// Whoever runs telvora-relay reads its log and its refusals in Czech, from the string table.
TEST_F(RelayServerTest, ItsLogAndWhyItCannotListenAreCzech) {
  (void)RawExchange(server_->Port(), "GET /index.html HTTP/1.1\r\n\r\n");
  (void)RawExchange(server_->Port(), "GET relay/cl?sid=A&crc=1234&rnd=9877&c0=ABCD\r\n\r\n");
  const FrameTextError broken = DecodeFrameText("ABCD", PayloadPart::kWhenPresent).error;
  ASSERT_NE(broken, FrameTextError::kNone);
  const std::vector<std::string> log = ServerLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "chybný požadavek -> 400"), log.end())
      << ::testing::PrintToString(log);
  const std::string refused =
      "text rámce odmítnut: " + std::string(String(FrameTextErrorStringId(broken)));
  EXPECT_NE(std::find(log.begin(), log.end(), refused), log.end()) << ::testing::PrintToString(log);

  auto orphan = StartServer("/dev/telvora-no-such-device");
  ASSERT_TRUE(orphan);
  settings_.port = orphan->Port();
  (void)QueryFirmwareThroughRelay(settings_, observer_, Password());
  const std::vector<std::string> orphanLog = ServerLog();
  EXPECT_NE(std::find(orphanLog.begin(), orphanLog.end(),
                      "zařízení jednotky /dev/telvora-no-such-device nelze otevřít"),
            orphanLog.end())
      << ::testing::PrintToString(orphanLog);

  struct Case {
    std::string address;
    std::uint16_t port;
    std::string error;
  };
  const std::string taken = std::to_string(server_->Port());
  const Case cases[] = {
      {"127.0.0.1", server_->Port(),
       "nelze obsadit adresu 127.0.0.1:" + taken + ": používá ho jiný program"},
      {"999.1.1.1", 0, "999.1.1.1 není adresa IPv4 ani známé jméno počítače"},
  };
  for (const Case& c : cases) {
    RelayServerOptions options;
    options.listenAddress = c.address;
    options.port = c.port;
    RelayServer server(options);
    std::string error;
    EXPECT_FALSE(server.Start(&error)) << c.address;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(RelayServerTest, StopEndsTheServingWhileAClientSaysNothing) {
  RelayServerOptions options;
  options.listenAddress = "127.0.0.1";
  options.port = 0;
  options.requestTimeout = std::chrono::hours(1);
  RelayServer server(options);
  ASSERT_TRUE(server.Start());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(server.Port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // Returns only once the serving thread has ended.
  server.Stop();
  ::close(fd);
  EXPECT_EQ(server.RequestsAnswered(), 0U);
}

TEST_F(RelayServerTest, ItListensOnThisMachineUnlessToldOtherwise) {
  EXPECT_EQ(RelayServerOptions{}.listenAddress, "127.0.0.1");
}

TEST_F(RelayServerTest, IdleConnectionsDoNotHoldUpAQuery) {
  // They would never end on their own: only a server that reads connections side by side
  // can answer the query behind them.
  RelayServerOptions options = Options(sim_->DevicePath());
  options.requestTimeout = std::chrono::hours(1);
  auto server = StartServer(options);
  ASSERT_TRUE(server);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = ConnectIdle(server->Port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  settings_.port = server->Port();
  const auto start = std::chrono::steady_clock::now();
  const QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, Password());
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "firmware through the relay beside 100 idle connections: %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(a.outcome, Outcome::kDone) << Log();
  EXPECT_EQ(a.text, u"TELVORA 9.9");
  for (const int fd : idle) {
    ::close(fd);
  }
  server->Stop();
}

TEST_F(RelayServerTest, ConnectionsBeyondTheLimitAreToldAtOnce) {
  RelayServerOptions options = Options(sim_->DevicePath());
  options.requestTimeout = std::chrono::hours(1);
  options.maxConnections = 2;
  auto server = StartServer(options);
  ASSERT_TRUE(server);
  const int a = ConnectIdle(server->Port());
  const int b = ConnectIdle(server->Port());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The two are taken before the third comes: the server has read from neither.
  for (int i = 0; i < 200 && server->RequestsAnswered() == 0; ++i) {
    const std::string third =
        RawExchange(server->Port(), "GET relay/rd?sid=A&crc=1234&rnd=9877\r\n\r\n");
    EXPECT_TRUE(third.starts_with("503\n") || third.starts_with("200\n")) << third;
    if (third.starts_with("503\n")) {
      break;
    }
  }
  ::close(a);
  ::close(b);
  // Once they are gone, a request is served again.
  std::string again;
  for (int i = 0; i < 200 && !again.starts_with("200\n"); ++i) {
    again = RawExchange(server->Port(), "GET relay/rd?sid=A&crc=1234&rnd=9877\r\n\r\n");
  }
  EXPECT_TRUE(again.starts_with("200\n")) << again;
}

TEST_F(RelayServerTest, TheUnitTakesTheFramesOfParallelClientsOneAtATime) {
  // Four clients read four different blocks at once; each gets its own bytes whole.
  struct Client {
    std::uint32_t address;
    std::vector<std::uint8_t> block;
    BlockResult result;
  };
  std::vector<Client> clients;
  for (std::uint32_t i = 0; i < 4; ++i) {
    Client c;
    c.address = 0x0400 + i * 0x0400;
    c.block.resize(512);
    for (std::size_t k = 0; k < c.block.size(); ++k) {
      c.block[k] = static_cast<std::uint8_t>(k * 3 + i * 71 + 1);
    }
    sim_->WriteMemory(c.address, c.block);
    clients.push_back(std::move(c));
  }
  std::vector<std::thread> threads;
  for (Client& c : clients) {
    threads.emplace_back([&c, settings = settings_] {
      test::RecordingObserver observer;
      LinkSession link(std::make_unique<RelayTransport>(settings, observer));
      BlockSpec spec;
      spec.address = c.address;
      spec.length = static_cast<std::uint32_t>(c.block.size());
      spec.readChunk = 256;
      c.result = link.ReadBlock(spec, Password());
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const Client& c : clients) {
    EXPECT_EQ(c.result.outcome, Outcome::kDone) << c.address;
    EXPECT_EQ(c.result.bytes, c.block) << c.address;
  }
}

TEST_F(RelayServerTest, OnlyTheAllowedUsersAreServed) {
  RelayServerOptions options = Options(sim_->DevicePath());
  options.allowedUsers = {"Telvora", "servis"};
  auto server = StartServer(options);
  ASSERT_TRUE(server);
  const FrameHeader firmware = WithPassword(MakeRequest(4, 0, 0, kTypeRead));
  struct Case {
    std::string request;
    std::string answerStart;
  };
  const std::vector<Case> cases = {
      {"GET relay/rd?sid=Telvora&crc=1234&rnd=9877\r\n\r\n", "200\n"},
      {FrameRequest("servis", firmware), "200\nk"},
      {"GET relay/rd?sid=Mallory&crc=1234&rnd=9877\r\n\r\n", "403\n"},
      {FrameRequest("Mallory", firmware), "403\n"},
      {FrameRequest("", firmware), "403\n"},
      {FrameRequest("Telvora2", firmware), "403\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(RawExchange(server->Port(), c.request).starts_with(c.answerStart)) << c.request;
  }
  // Only the allowed user's frame reached the unit.
  EXPECT_EQ(sim_->Requests().size(), 1U);
  const std::vector<std::string> log = ServerLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "cl? sid=Mallory: ID uživatele není povoleno -> 403"),
            log.end())
      << ::testing::PrintToString(log);

  // Without the option any id is served (by the server of the fixture, once this one has let
  // go of the unit's line).
  server->Stop();
  EXPECT_TRUE(RawExchange(server_->Port(), FrameRequest("Mallory", firmware)).starts_with("200\n"));
}

TEST_F(RelayServerTest, ARequestForMoreThanOneFrameNeverReachesTheUnit) {
  struct Case {
    const char* what;
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    std::string answerStart;
    std::size_t reachesUnit;
  };
  const std::vector<Case> cases = {
      {"a read of one frame",
       WithPassword(MakeRequest(1, 0x0400, 256, kTypeRead)),
       {},
       "200\nk",
       1},
      {"a read of more", WithPassword(MakeRequest(1, 0x0400, 257, kTypeRead)), {}, "400\n", 0},
      {"a read of everything",
       WithPassword(MakeRequest(1, 0, 0xFFFFFFFF, kTypeRead)),
       {},
       "400\n",
       0},
      {"a write of more", WithPassword(MakeRequest(1, 0x0400, 300, kTypeWrite)),
       std::vector<std::uint8_t>(300, 0x55), "400\n", 0},
  };
  for (const Case& c : cases) {
    sim_->ClearRequests();
    const std::string answer = RawExchange(server_->Port(), FrameRequest("T", c.header, c.payload));
    EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.what << ": " << answer;
    EXPECT_EQ(sim_->Requests().size(), c.reachesUnit) << c.what;
  }
  const std::vector<std::string> log = ServerLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "cl? sid=T: požadavek na 257 bajtů, jednotka odpoví nejvýš 256 v jednom "
                      "rámci -> 400"),
            log.end())
      << ::testing::PrintToString(log);
}

TEST_F(RelayServerTest, TheLogShowsWhatARequestCarriesWithItsControlCharactersWrittenOut) {
  (void)RawExchange(server_->Port(),
                    "GET relay/rd?sid=\x1b[2J\x1b]0;owned\x07&crc=1234&rnd=9877\r\n\r\n");
  (void)RawExchange(server_->Port(),
                    FrameRequest("a\rb", WithPassword(MakeRequest(4, 0, 0, kTypeRead))));
  const std::vector<std::string> log = ServerLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "rd? sid=\\x1b[2J\\x1b]0;owned\\x07 -> 200"),
            log.end())
      << ::testing::PrintToString(log);
  EXPECT_NE(std::find(log.begin(), log.end(), "cl? sid=a\\x0db c0 -> 200"), log.end())
      << ::testing::PrintToString(log);
  for (const std::string& line : log) {
    for (const char c : line) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
    }
  }
}

TEST_F(RelayServerTest, RefusedPasswordsSlowTheirSenderDown) {
  auto time = std::make_shared<SteppedTime>();
  RelayServerOptions options = Options(sim_->DevicePath());
  options.time = time;
  auto server = StartServer(options);
  ASSERT_TRUE(server);
  settings_.port = server->Port();
  const PasswordBytes wrong = PasswordFromText(u"1234");

  for (int i = 1; i <= 20; ++i) {
    const QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, wrong);
    EXPECT_EQ(a.outcome, Outcome::kRefused) << i;
    if (i == 3) {
      // Three refusals cost nothing; only the request after the third, the closing one of its
      // query, waited.
      EXPECT_EQ(time->Waits(), std::vector<RelayTimeSource::Clock::duration>{1s});
    }
  }
  const std::vector<RelayTimeSource::Clock::duration> waits = time->Waits();
  const auto total =
      std::accumulate(waits.begin(), waits.end(), RelayTimeSource::Clock::duration{});
  std::printf(
      "20 wrong passwords were held back %lld s in all\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(total).count()));
  EXPECT_GE(total, 60s);
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.front(), 1s);
  EXPECT_EQ(*std::max_element(waits.begin(), waits.end()), 60s);
  const std::vector<std::string> log = ServerLog();
  for (const char* line :
       {"127.0.0.1: heslo odmítnuto (3×)", "127.0.0.1: 3× odmítnuté heslo, požadavek čeká 1 s",
        "127.0.0.1: 4× odmítnuté heslo, požadavek čeká 2 s",
        "127.0.0.1: 20× odmítnuté heslo, požadavek čeká 60 s"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }

  // The right password still gets through, after its wait, and the address is forgiven.
  EXPECT_EQ(QueryFirmwareThroughRelay(settings_, observer_, Password()).outcome, Outcome::kDone);
  const std::size_t waited = time->Waits().size();
  EXPECT_EQ(QueryFirmwareThroughRelay(settings_, observer_, Password()).outcome, Outcome::kDone);
  EXPECT_EQ(time->Waits().size(), waited);
}

TEST(RefusalPacing, DoublesFromOneSecondToAMinuteAndKeepsParallelRequestsApart) {
  using Clock = RefusalThrottle::Clock;
  const int refusals[] = {0, 2, 3, 4, 5, 8, 9, 10, 50};
  const Clock::duration delays[] = {0s, 0s, 1s, 2s, 4s, 32s, 60s, 60s, 60s};
  for (std::size_t i = 0; i < std::size(refusals); ++i) {
    EXPECT_EQ(RefusalThrottle::DelayAfter(refusals[i]), delays[i]) << refusals[i];
  }

  RefusalThrottle throttle;
  const Ipv4Address a{10, 0, 0, 1};
  const Ipv4Address b{10, 0, 0, 2};
  const Clock::time_point t0{std::chrono::hours(5)};
  for (int i = 0; i < 5; ++i) {
    (void)throttle.Refused(a, t0);
  }
  // Three requests at once from the refused address go 8 s apart; another address waits not.
  EXPECT_EQ(throttle.Admit(a, t0).at, t0 + 4s);
  EXPECT_EQ(throttle.Admit(a, t0).at, t0 + 8s);
  EXPECT_EQ(throttle.Admit(a, t0).at, t0 + 12s);
  EXPECT_EQ(throttle.Admit(b, t0).at, t0);
  // An hour without refusals forgets the address, as does an accepted password.
  EXPECT_EQ(throttle.Admit(a, t0 + 1h).at, t0 + 1h);
  for (int i = 0; i < 5; ++i) {
    (void)throttle.Refused(b, t0);
  }
  throttle.Accepted(b);
  EXPECT_EQ(throttle.Admit(b, t0).at, t0);
}

TEST(RelayRequestParsing, TakesThePiecesOfEachRequest) {
  struct Case {
    std::string text;
    bool valid;
    RelayRequest::Kind kind;
    std::string server;
    std::string user;
    int chunk;
    std::string frame;
  };
  using K = RelayRequest::Kind;
  const Case cases[] = {
      {"GET relay.cz/rd?sid=Telvora&crc=1234&rnd=9877\r\n\r\n", true, K::kOpen, "relay.cz",
       "Telvora", -1, ""},
      {"GET /st?sid=&crc=1234&rnd=9877\r\n\r\n", true, K::kClose, "", "", -1, ""},
      {"GET h/cl?sid=u&crc=1234&rnd=9877&c10=kdUy\x7F\x80\r\n\r\n", true, K::kFrame, "h", "u", 10,
       "kdUy\x7F\x80"},
      // A '/' in the server name and "&crc=" in the user identifier stay theirs.
      {"GET h/x/rd?sid=a&crc=b&crc=1234&rnd=9877\r\n\r\n", true, K::kOpen, "h/x", "a&crc=b", -1,
       ""},
      {"GET h/rd?sid=u&crc=1234&rnd=9877\r\n", false, K::kOpen, "", "", -1, ""},
      {"POST h/rd?sid=u&crc=1234&rnd=9877\r\n\r\n", false, K::kOpen, "", "", -1, ""},
      {"GET h/xx?sid=u&crc=1234&rnd=9877\r\n\r\n", false, K::kOpen, "", "", -1, ""},
      {"GET h/rd?sid=u\r\n\r\n", false, K::kOpen, "", "", -1, ""},
      {"GET h/cl?sid=u&crc=1234&rnd=9877&cx=AAAA\r\n\r\n", false, K::kOpen, "", "", -1, ""},
  };
  for (const Case& c : cases) {
    const std::optional<RelayRequest> r = ParseRelayRequest(c.text);
    ASSERT_EQ(r.has_value(), c.valid) << c.text;
    if (!r) {
      continue;
    }
    EXPECT_EQ(r->kind, c.kind) << c.text;
    EXPECT_EQ(r->server, c.server) << c.text;
    EXPECT_EQ(r->user, c.user) << c.text;
    EXPECT_EQ(r->chunkIndex, c.chunk) << c.text;
    EXPECT_EQ(r->frameText, c.frame) << c.text;
  }
}

TEST(UnitFrameReading, PassesOverNoiseNoticesAndBrokenFrames) {
  const FrameHeader reply = MakeRequest(4, 0, 3, kTypeAccepted);
  const std::vector<std::uint8_t> payload = {0xAA, 0x0A, 'x'};
  // A broken frame's payload is passed over byte by byte, so a sync byte in it would start a
  // frame of its own; this one holds none.
  const std::vector<std::uint8_t> brokenPayload = {1, 2, 3};
  std::vector<std::uint8_t> broken = EncodeFrame(reply, brokenPayload);
  broken[15] ^= 0xFF;  // header checksum
  std::vector<std::uint8_t> line = {0x00, 0x17, 'W', 'R', 'L', ':', ' ', 'h', 'i', '\r', '\n'};
  line.insert(line.end(), broken.begin(), broken.end());
  const std::vector<std::uint8_t> good = EncodeFrame(reply, payload);
  line.insert(line.end(), good.begin(), good.end());

  UnitFrameReader reader;
  int frames = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (reader.Feed(line[i])) {
      ++frames;
      EXPECT_EQ(i, line.size() - 1) << "only the last byte completes a frame";
    }
  }
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(reader.header(), reply);
  EXPECT_EQ(reader.payload(), payload);
}

}  // namespace
}  // namespace telvora
