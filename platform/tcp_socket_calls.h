// The system's own socket calls under the socket seam: tcp_socket.cc builds every socket,
// listener and wait from these, and each system answers them in its own file
// (tcp_socket_posix.cc, tcp_socket_win.cc). Only those three files include this.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/tcp_socket.h"

namespace telvora::socket_calls {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until `deadline`, rounded up so that a wait never ends just before
// it, none below zero; -1 for a deadline that never comes.
long long MillisecondsUntil(Clock::time_point deadline);

// The first IPv4 address the system's resolver gives for `host`, with the library started.
std::optional<Ipv4Address> Resolve(const std::string& host);

// A fresh IPv4 stream socket, blocking and kept from child processes; -1 when none.
SocketHandle OpenStream();
void CloseSocket(SocketHandle socket);

// The reason the last failed call on this thread gave, in the category the system's codes
// belong to.
std::error_code LastError();

// What one call that moves bytes came to.
struct Transfer {
  enum class Kind {
    kBytes,   // `count` bytes, at least one
    kEnd,     // the peer has closed its side
    kAgain,   // nothing yet, or interrupted: try again
    kFailed,  // the connection reports an error
  };
  Kind kind = Kind::kFailed;
  std::size_t count = 0;
};

// One send of as much of `bytes` as the system takes; never raises SIGPIPE.
Transfer SendSome(SocketHandle socket, std::span<const std::uint8_t> bytes);
// One receive into `into` on a socket that a Readiness holds non-blocking.
Transfer ReceiveSome(SocketHandle socket, std::span<std::uint8_t> into);
void ShutdownSend(SocketHandle socket);

enum class ConnectStart {
  kConnected,  // at once, as loopback may
  kPending,    // under way: its outcome comes with the socket's readiness
  kFailed,
};
// Starts a connect on a socket that a Readiness holds non-blocking.
ConnectStart StartConnect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port);

// A listening socket's steps, each on its own so that a failure names its step; the reason is
// LastError. Bind also settles, as each system words it, that the port can be taken again at
// once after a restart and by nobody else while we hold it.
bool Bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port);
// The queue of connections not yet taken is as long as the system allows: a burst of clients
// is waited on rather than refused or left to retry their connect.
bool StartListening(SocketHandle socket);
std::optional<std::uint16_t> BoundPort(SocketHandle socket);

// The address of the peer a connected socket talks to; none when the system cannot tell.
std::optional<Ipv4Address> PeerAddress(SocketHandle socket);

// One connection taken from a listener that a Readiness holds non-blocking; the socket it
// hands over is blocking. None with `again` when nothing is waiting, the call was
// interrupted, or the connection was reset before it was taken.
struct Accepted {
  SocketHandle socket = -1;
  bool again = false;
};
Accepted AcceptOne(SocketHandle listener);

// A socket's readiness for one kind of call, to wait on together with a wake-up, for the life
// of the object; the socket is non-blocking meanwhile and blocking again afterwards.
class Readiness {
 public:
  enum class For { kConnect, kReceive, kAccept };
  enum class Outcome { kReady, kTimeout, kWoken };

  Readiness(SocketHandle socket, For what);
  ~Readiness();
  Readiness(const Readiness&) = delete;
  Readiness& operator=(const Readiness&) = delete;

  bool Valid() const { return valid_; }
  // Until the socket is ready (or may be: the caller's next call tells), the deadline passes,
  // or the wake-up (a WakeEvent's native handle; -1 for none) is raised.
  Outcome Wait(Clock::time_point deadline, long long wake);
  // After kReady on kConnect: whether the connect went through.
  bool Connected() const { return connected_; }

 private:
  SocketHandle socket_;
  For what_;
  bool valid_ = false;
  // What the system keeps for the wait: the descriptor's flags from before (POSIX), or the
  // event tied to the socket (Windows).
  long long native_ = -1;
  // What the last wait learnt of a connect.
  bool connected_ = false;
};

}  // namespace telvora::socket_calls
