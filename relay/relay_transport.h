// The relay as a transport: every request of the unit protocol travels through an HTTP relay
// server, one TCP connection per request, a series framed by an opening ("rd?") and a closing
// ("st?") request with one frame request ("cl?") per exchange between them.
//
// Outcomes: an answer the unit gave comes back as the serial line would give it (done,
// refused, another type). Everything else that keeps an answer from coming - texts refused
// before sending, a host not found, a connect refused or not finished within five seconds, a
// reply not ended within ten changes of the seconds value, a body without a good frame - is
// kNoReply: a dead server and a silent unit look the same to the pages, which have always
// reported both as a failed read; the relay log says which it was (host not found, connection
// refused or not accepted in time, connection broken by the server, no answer in time, an
// answer that is not a frame). A connection the server breaks ends the wait at once. A stop
// request ends any wait at once with kCancelled. After a failed or cancelled step the series
// sends nothing more, its closing request included.
//
// The log never shows the password: the characters of a frame text that carry it, in a request
// line and in the unit's answer, are masked (MaskRelayRequest, MaskRelayReplyBody), and what
// the server answers is shown with its control characters written out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "link/frame_parser.h"
#include "link/transport.h"
#include "platform/tcp_socket.h"
#include "platform/wake_event.h"
#include "relay/host_lookup.h"

namespace telvora {

struct RelaySettings {
  // Host name or dotted IPv4 address; it also stands, unchanged, in every request line.
  std::u16string server;
  // Names the unit at the server.
  std::u16string user;
  std::uint16_t port = 80;
};

// Where a relay exchange stopped short: the server (not found, not reachable, the connection
// broken or no answer from it in time) or the unit behind it (the server answered without its
// frame). A lost server and a silent unit both end in kNoReply; the window tells them apart.
enum class RelayTrouble : std::uint8_t { kNone, kServer, kUnit };

// One frame request to the server: how long it took from the connect to the server's answer,
// and where it failed, if it did.
struct RelayExchange {
  std::chrono::milliseconds took{0};
  RelayTrouble trouble = RelayTrouble::kNone;
};

// Called on the link's thread while a relay exchange runs; the window forwards to its thread.
class RelayObserver {
 public:
  virtual ~RelayObserver() = default;
  // A piece of the relay log: request texts with their own "\r\n\r\n", other lines ending in
  // "\n".
  virtual void Log(std::u16string_view text) = 0;
  // A request text, its frame text's password characters masked, with its own "\r\n\r\n".
  // It belongs to the log like any other piece unless the observer shows requests apart.
  virtual void Request(std::u16string_view masked) { Log(masked); }
  // A string-table id for the status line, which also goes into the log as a line.
  virtual void Status(int stringId) = 0;
  // After every frame request, and after an opening or closing request the server did not
  // answer; never for a cancelled one.
  virtual void Exchanged(const RelayExchange& exchange) { (void)exchange; }
};

// Replies that carried no frame the client could use; the link counters hold the rest.
struct RelayCounters {
  std::uint64_t repliesWithoutFrame = 0;
  std::uint64_t brokenFrameTexts = 0;
};

class RelayTransport final : public Transport {
 public:
  static constexpr std::chrono::seconds kConnectLimit{5};
  static constexpr int kExchangeSecondsChanges = 10;

  // The observer must outlive the transport.
  RelayTransport(RelaySettings settings, RelayObserver& observer);
  ~RelayTransport() override;
  RelayTransport(const RelayTransport&) = delete;
  RelayTransport& operator=(const RelayTransport&) = delete;

  // Outside a series an exchange runs as a series of its own, since the server takes a frame
  // only between an opening and a closing request.
  Reply Exchange(const Request& request, const std::stop_token& stop) override;
  Outcome BeginSeries(const Request& whole, const std::stop_token& stop) override;
  // Sends the closing request and reports string 215, unless a step of the series failed.
  Outcome EndSeries(const Request& whole, const std::stop_token& stop) override;
  LinkCounters Counters() const override;
  std::string Name() const override;

  RelayCounters RelayCounts() const;
  // Whether a connection is open; between the calls it never is.
  bool Connected() const { return socket_.IsOpen(); }
  // The system's resolver unless replaced, as by a test that needs one slower than any here.
  void SetResolver(Resolver resolver) { resolver_ = std::move(resolver); }

 private:
  Reply FrameExchange(const Request& request, const std::stop_token& stop);
  // Logs the refusal of a setting that must not reach the request line or the lookup.
  bool SettingsUsable();
  // A fresh connection, each step logged.
  Outcome Connect(const std::stop_token& stop);
  // The request into the log and onto the connection, then the reply until the server closes
  // the connection; the stored body goes to `body`.
  Outcome Roundtrip(std::u16string_view request, const std::stop_token& stop, std::string& body);
  // Connect, then Roundtrip; on failure the series is over and the observer hears of it.
  Outcome Send(std::u16string_view request, const std::stop_token& stop, std::string& body);
  // Ends the series' sending with `outcome`, closing the connection.
  Outcome Fail(Outcome outcome);
  Reply Answer(const Request& request, std::string_view body);
  void LogLine(std::u16string_view text);
  void LogString(int stringId);

  RelaySettings settings_;
  RelayObserver& observer_;
  TcpSocket socket_;
  WakeEvent wake_;
  Resolver resolver_ = LookupIpv4;
  bool inSeries_ = false;
  int chunkIndex_ = 0;
  std::optional<Outcome> failure_;
  FrameParser parser_;
  mutable std::mutex countersMutex_;
  LinkCounters counters_;
  RelayCounters relayCounters_;
};

std::unique_ptr<Transport> MakeRelayTransport(RelaySettings settings, RelayObserver& observer);

}  // namespace telvora
