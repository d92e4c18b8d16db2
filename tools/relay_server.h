// The relay server: takes the relay client's requests over TCP and carries their frames to a
// unit on a serial device, answering with the unit's reply frame as 6-bit text.
//
// It may face a network: connections are read side by side, each against its own deadline, so
// a client that sends slowly or not at all holds up nobody but itself; the unit takes one frame
// at a time in the order the requests came. Frame requests ask at most one frame's worth of the
// unit, may be limited to known user ids, and the senders of wrong passwords are slowed down.
// What a request carries is never written to the log as it came.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/frame_header.h"
#include "link/transport.h"
#include "platform/tcp_socket.h"
#include "platform/wake_event.h"
#include "relay/frame_text.h"

namespace telvora {

// The clock that paces the senders of wrong passwords, apart from the sockets' own deadlines so
// that a test can run minutes of pacing without waiting them out.
class RelayTimeSource {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~RelayTimeSource() = default;
  virtual Clock::time_point Now() = 0;
  // Waits until `until`; false when `stop` was raised first.
  virtual bool WaitUntil(Clock::time_point until, const WakeEvent& stop) = 0;
};

// The steady clock, waiting for real.
std::shared_ptr<RelayTimeSource> SteadyRelayTime();

struct RelayServerOptions {
  // Only this machine unless told otherwise: the relay speaks plain TCP and the unit it reaches
  // is guarded by a four-character password alone.
  std::string listenAddress = "127.0.0.1";
  std::uint16_t port = 80;  // 0: any free port (see RelayServer::Port)
  // The serial device behind which the unit answers (a simulated unit's pty will do).
  std::string unitDevice;
  // Opens the unit's line instead of the serial device, where given (a fuzzer's own unit).
  std::function<std::unique_ptr<Transport>()> openUnit;
  // Time for a client to send one whole request, counted for each connection from its
  // acceptance, and for the unit to answer a frame.
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds unitTimeout{5000};
  // A request may not be longer; the client's own limit is 8190 characters.
  std::size_t maxRequestBytes = 8192;
  // Connections read at the same time; one beyond them is answered 503 and closed at once.
  std::size_t maxConnections = 256;
  // The user ids served; any id when empty.
  std::vector<std::string> allowedUsers;
  // The steady clock unless given.
  std::shared_ptr<RelayTimeSource> time;
};

// The most bytes one frame request may ask of the unit or carry to it: the unit answers at most
// this much in one frame.
inline constexpr std::uint32_t kRelayMaxFrameLength = 256;

// Status numbers at the start of every answer body.
inline constexpr int kRelayOk = 200;
inline constexpr int kRelayBadRequest = 400;
inline constexpr int kRelayUserNotAllowed = 403;
inline constexpr int kRelayRequestTimeout = 408;
inline constexpr int kRelayTooLong = 413;
inline constexpr int kRelayUnitUnavailable = 503;  // also: too many connections
inline constexpr int kRelayUnitSilent = 504;

// One request as the client sends it: "GET " server "/" path "sid=" user "&crc=..&rnd=.."
// and, for a frame request, "&c" index "=" frame text, then "\r\n\r\n".
struct RelayRequest {
  enum class Kind { kOpen, kFrame, kClose };
  Kind kind = Kind::kOpen;
  std::string server;
  std::string user;
  int chunkIndex = -1;
  std::string frameText;
};
// Nothing when the text is not such a request (the closing "\r\n\r\n" included).
std::optional<RelayRequest> ParseRelayRequest(std::string_view text);
// The path of a request of this kind: "rd?", "cl?" or "st?".
std::string_view RelayRequestPath(RelayRequest::Kind kind);

// Collects one reply frame from the bytes the unit sends; everything before a sync byte,
// notice lines included, and every frame that fails its checks is passed over.
class UnitFrameReader {
 public:
  // Longer payloads than this are taken for noise.
  static constexpr std::uint32_t kMaxPayload = 4096;
  // True when `b` completed a frame; the frame is then in header() and payload().
  bool Feed(std::uint8_t b);
  void Reset();
  const FrameHeader& header() const { return header_; }
  const std::vector<std::uint8_t>& payload() const { return payload_; }

 private:
  enum class State { kIdle, kHeader, kPayload };
  State state_ = State::kIdle;
  std::vector<std::uint8_t> bytes_;
  FrameHeader header_;
  std::vector<std::uint8_t> payload_;
};

// Paces the senders of wrong passwords, by address: the first three refusals cost nothing;
// after them every request from the address waits, 1 s after the third refusal and twice as
// long after each further one, at most 60 s, and the requests of one address go one delay
// apart even when they come on parallel connections. An accepted password, or an hour without
// a refusal, forgets the address.
class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeRefusals = 3;
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kLongestDelay{60};
  static constexpr std::chrono::hours kMemory{1};
  // Beyond this many addresses the one refused longest ago is forgotten.
  static constexpr std::size_t kMaxAddresses = 4096;

  struct Turn {
    Clock::time_point at;  // when the request may go on
    int refusals = 0;      // the address's refusals so far
  };
  // When a request from `address` that came at `now` may go on.
  Turn Admit(const Ipv4Address& address, Clock::time_point now);
  // The unit refused the password of a request from `address`; the refusals so far.
  int Refused(const Ipv4Address& address, Clock::time_point now);
  // The unit took the password of a request from `address`.
  void Accepted(const Ipv4Address& address);
  // The wait after `refusals` refusals.
  static Clock::duration DelayAfter(int refusals);

 private:
  struct Entry {
    int refusals = 0;
    Clock::time_point notBefore;
    Clock::time_point lastRefusal;
  };
  std::mutex mutex_;
  std::map<Ipv4Address, Entry> entries_;
};

// Hands the unit to one request at a time, in the order the requests came for it.
class UnitTurns {
 public:
  std::uint64_t Take();
  // Until it is `ticket`'s turn (true) or a stop (false).
  bool Wait(std::uint64_t ticket, const std::stop_token& stop);
  // The turn is over; the next ticket's begins.
  void Done();

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

class RelayServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  explicit RelayServer(RelayServerOptions options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds and listens; false with a message when that fails.
  bool Listen(std::string* error = nullptr);
  // The port it listens on, valid after Listen.
  std::uint16_t Port() const { return listener_.Port(); }
  // One line for every request answered; called on the serving thread.
  void SetLog(LogSink sink) { log_ = std::move(sink); }

  // Takes connections until Stop, each read on a thread of its own (at most maxConnections at
  // once), then stops listening and waits for the connections' threads.
  void Serve();
  // Listen, then Serve on a thread of its own.
  bool Start(std::string* error = nullptr);
  // Ends the serving (from any thread, also inside a wait) and joins the threads.
  void Stop();

  std::uint64_t RequestsAnswered() const { return answered_.load(); }

  // The answer body for one request text that came from `peer` (without the closing of the
  // connection). Safe from several threads at once; the unit sees one frame at a time.
  std::string Answer(std::string_view requestText, const Ipv4Address& peer = {127, 0, 0, 1});

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void HandleConnection(TcpSocket& client, const Ipv4Address& peer);
  // Joins the connections' threads that are done, or all of them.
  void Reap(bool all);
  bool UserAllowed(const std::string& user) const;
  std::string AnswerFrame(const RelayRequest& request, const std::string& line,
                          const Ipv4Address& peer);
  // On the unit's turn: the frame to the unit and its answer back.
  std::string ForwardFrame(const DecodedFrameText& frame, int& status, Outcome& outcome);
  bool EnsureUnit();
  void Log(const std::string& line);
  bool Stopping() const { return stop_.Wait(std::chrono::nanoseconds::zero()); }

  RelayServerOptions options_;
  TcpListener listener_;
  // Raised by Stop and never cleared: whatever waits for a connection or a request ends.
  WakeEvent stop_;
  // Ends a wait for the unit's answer, or for the unit's turn, when the serving stops.
  std::stop_source stopUnit_;
  // The unit's line, opened at the first frame and kept until it fails; used on its turn only.
  std::unique_ptr<Transport> unit_;
  UnitTurns unitTurns_;
  RefusalThrottle throttle_;
  LogSink log_;
  std::mutex logMutex_;
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::size_t> open_{0};
  // The connections' threads; only the serving thread touches the list.
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread thread_;
};

}  // namespace telvora
