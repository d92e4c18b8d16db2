// The socket seam on its own system: a listener and a client in one process, on the loopback.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "platform/tcp_socket.h"
#include "platform/wake_event.h"

namespace telvora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Ipv4Address kLoopback{127, 0, 0, 1};

// Both ends of one connection and the listener that made it; `server` is optional because Accept
// returns one, and it stays empty until Connect fills it.
struct Pair {
  TcpListener listener;
  TcpSocket client;
  std::optional<TcpSocket> server;
};

// Listening on port 0 lets the system pick a free port, which Port() then reports for the client
// to dial; the connect runs without a wake event and both waits have a 5 s deadline.
void Connect(Pair& p) {
  ASSERT_TRUE(p.listener.Listen("127.0.0.1", 0));
  ASSERT_TRUE(p.client.Create());
  ASSERT_EQ(p.client.Connect(kLoopback, p.listener.Port(), Clock::now() + std::chrono::seconds(5),
                             nullptr),
            ConnectStatus::kConnected);
  // The client's Connect has already finished, so the connection is queued on the listener and
  // Accept takes it straight away.
  p.server = p.listener.Accept(Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(p.server.has_value());
}

TEST(TcpSocket, BytesPassBothWaysAndTheEndOfTheStreamShows) {
  Pair p;
  Connect(p);
  const std::string request = "GET x/rd?sid=&crc=1234&rnd=9877\r\n\r\n";
  ASSERT_TRUE(
      p.client.SendAll({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}));
  std::string seen;
  std::array<std::uint8_t, 64> buffer{};
  // One Receive may hand back only part of what was sent, so bytes are gathered until the whole
  // request has arrived. The request is 35 bytes and fits in the 64-byte buffer, but it may still
  // come in pieces.
  while (seen.size() < request.size()) {
    std::size_t got = 0;
    ASSERT_EQ(p.server->Receive(buffer.data(), buffer.size(), got,
                                Clock::now() + std::chrono::seconds(5)),
              ReceiveStatus::kData);
    seen.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  EXPECT_EQ(seen, request);

  const std::array<std::uint8_t, 3> reply{'1', '2', '3'};
  ASSERT_TRUE(p.server->SendAll(reply));
  // Closing right after sending shows the order the client sees: the three bytes come first, and
  // only the next Receive reports the end of the stream.
  p.server->Close();
  std::size_t got = 0;
  ASSERT_EQ(
      p.client.Receive(buffer.data(), buffer.size(), got, Clock::now() + std::chrono::seconds(5)),
      ReceiveStatus::kData);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), got), "123");
  EXPECT_EQ(
      p.client.Receive(buffer.data(), buffer.size(), got, Clock::now() + std::chrono::seconds(5)),
      ReceiveStatus::kClosed);
}

TEST(TcpSocket, ReceiveEndsAtItsDeadlineOrAtOnceWhenWoken) {
  Pair p;
  Connect(p);
  std::array<std::uint8_t, 16> buffer{};
  std::size_t got = 0;
  const auto start = Clock::now();
  WakeEvent wake;
  // Nothing has been sent and the event is never raised, so only the deadline ends this wait; the
  // next check confirms it did not end early.
  EXPECT_EQ(p.client.Receive(buffer.data(), buffer.size(), got,
                             start + std::chrono::milliseconds(300), &wake),
            ReceiveStatus::kTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));

  // The event is raised 100 ms into a wait with a 30 s deadline. Being woken is reported as
  // kTimeout as well, and the 5 s bound shows the wake ended the wait, not the deadline.
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Raise();
  });
  const auto woken = Clock::now();
  EXPECT_EQ(
      p.client.Receive(buffer.data(), buffer.size(), got, woken + std::chrono::seconds(30), &wake),
      ReceiveStatus::kTimeout);
  raiser.join();
  EXPECT_LT(Clock::now() - woken, std::chrono::seconds(5));

  // The socket still carries bytes after a wait that was given up.
  const std::array<std::uint8_t, 2> more{'o', 'k'};
  ASSERT_TRUE(p.server->SendAll(more));
  // The event stays raised after Raise (the last check of the next test shows this), so without
  // Clear this Receive would give up at once instead of reading the two bytes.
  wake.Clear();
  EXPECT_EQ(p.client.Receive(buffer.data(), buffer.size(), got,
                             Clock::now() + std::chrono::seconds(5), &wake),
            ReceiveStatus::kData);
}

TEST(TcpSocket, ARefusedConnectFailsAndAWokenAcceptGivesUp) {
  std::uint16_t freePort = 0;
  {
    TcpListener probe;
    ASSERT_TRUE(probe.Listen("127.0.0.1", 0));
    freePort = probe.Port();
  }
  TcpSocket client;
  ASSERT_TRUE(client.Create());
  EXPECT_EQ(client.Connect(kLoopback, freePort, Clock::now() + std::chrono::seconds(5), nullptr),
            ConnectStatus::kFailed);
  // A failed connect leaves the socket closed, not half open.
  EXPECT_FALSE(client.IsOpen());

  TcpListener listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  WakeEvent stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Raise();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(listener.Accept(start + std::chrono::seconds(30), &stop).has_value());
  stopper.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // A zero-length Wait only polls. True here shows that Accept returning did not clear the event.
  EXPECT_TRUE(stop.Wait(std::chrono::nanoseconds::zero()));
}

// The failure records which step broke. A taken port fails at bind with an error from the system;
// a name in the reserved .invalid domain fails at address lookup with no system reason.
TEST(TcpSocket, AListenerThatCannotBeSetUpNamesTheStepAndTheSystemsReason) {
  TcpListener first;
  ASSERT_TRUE(first.Listen("127.0.0.1", 0));
  struct Case {
    const char* what;
    std::string address;
    std::uint16_t port;
    ListenFailure::Step step;
    bool reason;  // the system gave one
  };
  const Case cases[] = {
      {"port taken", "127.0.0.1", first.Port(), ListenFailure::Step::kBind, true},
      {"no such name", "no-such-host.invalid", 0, ListenFailure::Step::kAddress, false},
  };
  for (const Case& c : cases) {
    TcpListener second;
    ListenFailure failure;
    EXPECT_FALSE(second.Listen(c.address, c.port, &failure)) << c.what;
    EXPECT_EQ(failure.step, c.step) << c.what;
    EXPECT_EQ(static_cast<bool>(failure.reason), c.reason) << c.what;
    // A listener whose setup failed is left closed in both cases.
    EXPECT_FALSE(second.IsOpen()) << c.what;
  }
}

// One lookup accepts both dotted quads and host names; formatting the dotted result gives back the
// same text.
TEST(TcpSocket, NamesAndDottedAddressesResolve) {
  const auto dotted = LookupIpv4("127.0.0.1");
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(FormatIpv4(*dotted), "127.0.0.1");
  EXPECT_TRUE(LookupIpv4("localhost").has_value());
  EXPECT_FALSE(LookupIpv4("no-such-host.invalid").has_value());
}

}  // namespace
}  // namespace telvora
