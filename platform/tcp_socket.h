// IPv4 TCP behind a small seam: host lookup, connect, accept and receive bounded by a deadline
// and ended at once by a wake-up, send. POSIX sockets or Windows Sockets 2.2 stand behind it:
// tcp_socket.cc holds what both systems do alike, tcp_socket_posix.cc and tcp_socket_win.cc
// the calls of each (tcp_socket_calls.h).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace telvora {

class WakeEvent;

using Ipv4Address = std::array<std::uint8_t, 4>;

// A descriptor on POSIX, a SOCKET on Windows; -1 for none.
using SocketHandle = long long;

// Keeps the system's socket library started while it lives: Windows Sockets needs its
// start-up before any call and counts starts and clean-ups; elsewhere it does nothing. Every
// socket, listener and lookup owns one, so nothing process-wide has to be set up first.
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  bool Ready() const { return ready_; }
  // Whether this system has a socket library to start at all (Windows Sockets); where it has
  // none, a start is nothing to tell of.
  static bool NeedsStart();

 private:
  bool ready_ = false;
};

// The first IPv4 address of a host name or dotted address, as the system's resolver gives
// it; nothing when the name is not found. The name is passed on unchanged, empty included.
std::optional<Ipv4Address> LookupIpv4(const std::string& host);
std::string FormatIpv4(const Ipv4Address& address);

enum class ReceiveStatus {
  kData,     // at least one byte arrived
  kClosed,   // the peer has closed its side: no more bytes will come
  kTimeout,  // the deadline passed with nothing to take
  kError,    // the connection reports an error
};

enum class ConnectStatus {
  kConnected,
  kFailed,   // refused, unreachable, or no socket to connect
  kTimeout,  // the deadline passed first
  kWoken,    // the wake-up was raised first
};

// One stream socket; closes itself when destroyed. Not shared between threads.
class TcpSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  TcpSocket() = default;
  // Takes over a connected descriptor (from TcpListener::Accept).
  explicit TcpSocket(SocketHandle fd) : fd_(fd) {}
  ~TcpSocket() { Close(); }
  TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A fresh IPv4 stream socket; any previous one is closed first.
  bool Create();
  // Connects without blocking and waits for the outcome until the deadline or the wake-up.
  // A connect that did not finish leaves the socket closed; a finished one leaves it in
  // blocking mode, as Create made it.
  ConnectStatus Connect(const Ipv4Address& address, std::uint16_t port, Deadline deadline,
                        const WakeEvent* wake);
  // Every byte, or false when the connection fails first. Never raises SIGPIPE.
  bool SendAll(std::span<const std::uint8_t> bytes);
  // Blocks until bytes arrive, the peer closes, an error shows, the deadline passes or
  // `wake` is raised (then kTimeout).
  ReceiveStatus Receive(std::uint8_t* buffer, std::size_t max, std::size_t& got, Deadline deadline,
                        const WakeEvent* wake = nullptr);
  // Stops sending; the peer sees the end of the stream while we can still read.
  void ShutdownSend();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  SocketHandle Handle() const { return fd_; }
  // The IPv4 address of the other end of a connected socket; none when it cannot be told.
  std::optional<Ipv4Address> PeerAddress() const;

 private:
  SocketLibrary library_;
  SocketHandle fd_ = -1;
};

// Waits until `wake` is raised (true) or the deadline passes (false).
bool WaitForWake(const WakeEvent& wake, std::chrono::steady_clock::time_point deadline);

// Why a listening socket could not be set up: the step that failed and the system's reason,
// for the caller to tell in its own words.
struct ListenFailure {
  enum class Step {
    kLibrary,    // the system's socket library did not start
    kAddress,    // the address is neither a dotted IPv4 address nor a name that resolves
    kSocket,     // no socket
    kBind,       // the address and port cannot be taken (in use, or not allowed)
    kListen,     // the socket does not take connections
    kBoundPort,  // the port the system chose cannot be read back
  };
  Step step = Step::kAddress;
  std::error_code reason;  // none for kAddress and kLibrary
};

// A listening IPv4 socket.
class TcpListener {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds to a dotted address (or a name that resolves) and `port` (0: any free one).
  bool Listen(const std::string& address, std::uint16_t port, ListenFailure* failure = nullptr);
  // The bound port, valid after Listen.
  std::uint16_t Port() const { return port_; }
  // Blocks until a connection comes, the deadline passes or `wake` is raised.
  std::optional<TcpSocket> Accept(Deadline deadline = Deadline::max(),
                                  const WakeEvent* wake = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  SocketLibrary library_;
  SocketHandle fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace telvora
