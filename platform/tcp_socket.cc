// What sockets do alike on every system: the library kept started, the order of the calls,
// the retries, the deadlines and wake-ups, and how a failure is told. The calls themselves
// are each system's (tcp_socket_calls.h).
#include "platform/tcp_socket.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/tcp_socket_calls.h"
#include "platform/wake_event.h"

namespace telvora {

namespace socket_calls {

// A deadline of time_point::max() gives -1, which the waits take as no limit. Rounding up keeps a
// wait from ending early: 2.1 ms left gives 3, and 0.3 ms left gives 1, not 0. A deadline already
// past gives 0.
long long MillisecondsUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return std::max<long long>(left, 0);
}

}  // namespace socket_calls

namespace {

using Clock = std::chrono::steady_clock;
using socket_calls::Readiness;
using socket_calls::Transfer;

// -1 tells Readiness::Wait that there is no wake-up to poll, so only the socket and the deadline
// can end the wait.
long long HandleOf(const WakeEvent* wake) {
  return wake != nullptr ? wake->NativeHandle() : -1;
}

}  // namespace

// The SocketLibrary lives only for this call, so a lookup needs nothing started beforehand.
std::optional<Ipv4Address> LookupIpv4(const std::string& host) {
  const SocketLibrary library;
  if (!library.Ready()) return std::nullopt;
  return socket_calls::Resolve(host);
}

std::string FormatIpv4(const Ipv4Address& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

// Closing first means a repeated Create never leaks the earlier socket. When OpenStream fails, fd_
// is left at -1.
bool TcpSocket::Create() {
  Close();
  if (!library_.Ready()) return false;
  fd_ = socket_calls::OpenStream();
  return fd_ >= 0;
}

ConnectStatus TcpSocket::Connect(const Ipv4Address& address, std::uint16_t port, Deadline deadline,
                                 const WakeEvent* wake) {
  if (fd_ < 0) return ConnectStatus::kFailed;
  ConnectStatus status = ConnectStatus::kFailed;
  {
    // The braces end the Readiness's life before the Close below. Its destructor sets the
    // descriptor's flags back, so it has to run while the descriptor is still open.
    Readiness ready(fd_, Readiness::For::kConnect);
    if (ready.Valid()) {
      switch (socket_calls::StartConnect(fd_, address, port)) {
        case socket_calls::ConnectStart::kConnected:
          status = ConnectStatus::kConnected;
          break;
        case socket_calls::ConnectStart::kPending:
          switch (ready.Wait(deadline, HandleOf(wake))) {
            case Readiness::Outcome::kReady:
              // kReady only means the socket may be ready. Connected reads the connect's own
              // error, so a refused connect leaves status at kFailed.
              if (ready.Connected()) status = ConnectStatus::kConnected;
              break;
            case Readiness::Outcome::kTimeout:
              status = ConnectStatus::kTimeout;
              break;
            case Readiness::Outcome::kWoken:
              status = ConnectStatus::kWoken;
              break;
          }
          break;
        case socket_calls::ConnectStart::kFailed:
          break;
      }
    }
  }
  // The half-open attempt is abandoned with its socket; nothing of it may linger.
  if (status != ConnectStatus::kConnected) Close();
  return status;
}

// A short send moves the window on. For example, with 10 bytes and 6 taken, the next call sends
// subspan(6), the last 4. kAgain retries without waiting, because outside a Readiness the socket
// blocks.
bool TcpSocket::SendAll(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const Transfer sent = socket_calls::SendSome(fd_, bytes.subspan(done));
    switch (sent.kind) {
      case Transfer::Kind::kBytes:
        done += sent.count;
        break;
      case Transfer::Kind::kAgain:
        break;
      case Transfer::Kind::kEnd:
      case Transfer::Kind::kFailed:
        return false;
    }
  }
  return true;
}

ReceiveStatus TcpSocket::Receive(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                 Deadline deadline, const WakeEvent* wake) {
  // got is reset first, so every result other than kData reports 0 bytes.
  got = 0;
  if (fd_ < 0) return ReceiveStatus::kError;
  Readiness ready(fd_, Readiness::For::kReceive);
  if (!ready.Valid()) return ReceiveStatus::kError;
  for (;;) {
    // Tried before every wait: on Windows, what arrived before the wait began is not
    // announced again.
    const Transfer received = socket_calls::ReceiveSome(fd_, {buffer, max});
    switch (received.kind) {
      case Transfer::Kind::kBytes:
        got = received.count;
        return ReceiveStatus::kData;
      case Transfer::Kind::kEnd:
        return ReceiveStatus::kClosed;
      case Transfer::Kind::kFailed:
        return ReceiveStatus::kError;
      case Transfer::Kind::kAgain:
        break;
    }
    // A wake-up and a passed deadline both come back as kTimeout, so the caller cannot tell them
    // apart here.
    if (ready.Wait(deadline, HandleOf(wake)) != Readiness::Outcome::kReady) {
      return ReceiveStatus::kTimeout;
    }
  }
}

void TcpSocket::ShutdownSend() {
  if (fd_ >= 0) socket_calls::ShutdownSend(fd_);
}

std::optional<Ipv4Address> TcpSocket::PeerAddress() const {
  if (fd_ < 0) return std::nullopt;
  return socket_calls::PeerAddress(fd_);
}

void TcpSocket::Close() {
  // std::exchange sets fd_ to -1 before the close call, so a second Close, or the destructor after
  // Close, does nothing.
  if (fd_ >= 0) socket_calls::CloseSocket(std::exchange(fd_, -1));
}

bool WaitForWake(const WakeEvent& wake, Clock::time_point deadline) {
  if (!wake.Valid()) {
    // Nothing can end the wait early.
    std::this_thread::sleep_until(deadline);
    return false;
  }
  for (;;) {
    const auto now = Clock::now();
    // Once the deadline has passed, a zero-length wait still reports a raise that is already
    // pending.
    if (now >= deadline) return wake.Wait(std::chrono::nanoseconds(0));
    // In slices, so that a deadline far off does not overflow the system's wait.
    const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::hours(1));
    // With a deadline of time_point::max(), this loops in hour-long slices until the wake-up is
    // raised.
    if (wake.Wait(slice)) return true;
  }
}

TcpListener::~TcpListener() {
  Close();
}

bool TcpListener::Listen(const std::string& address, std::uint16_t port, ListenFailure* failure) {
  Close();
  // Every failing step closes the half-built socket, so a failed Listen always leaves IsOpen
  // false. The failure is recorded only when the caller asked for it.
  auto fail = [&](ListenFailure::Step step, std::error_code reason) {
    if (failure != nullptr) {
      failure->step = step;
      failure->reason = reason;
    }
    Close();
    return false;
  };
  if (!library_.Ready()) return fail(ListenFailure::Step::kLibrary, {});
  const std::optional<Ipv4Address> ip = LookupIpv4(address);
  if (!ip) return fail(ListenFailure::Step::kAddress, {});
  fd_ = socket_calls::OpenStream();
  if (fd_ < 0) return fail(ListenFailure::Step::kSocket, socket_calls::LastError());
  if (!socket_calls::Bind(fd_, *ip, port)) {
    return fail(ListenFailure::Step::kBind, socket_calls::LastError());
  }
  if (!socket_calls::StartListening(fd_)) {
    return fail(ListenFailure::Step::kListen, socket_calls::LastError());
  }
  const std::optional<std::uint16_t> bound = socket_calls::BoundPort(fd_);
  if (!bound) return fail(ListenFailure::Step::kBoundPort, socket_calls::LastError());
  // When the port asked for is 0, this holds the port the system picked, not 0.
  port_ = *bound;
  return true;
}

std::optional<TcpSocket> TcpListener::Accept(Deadline deadline, const WakeEvent* wake) {
  if (fd_ < 0) return std::nullopt;
  Readiness ready(fd_, Readiness::For::kAccept);
  if (!ready.Valid()) return std::nullopt;
  for (;;) {
    const socket_calls::Accepted client = socket_calls::AcceptOne(fd_);
    if (client.socket >= 0) return TcpSocket(client.socket);
    // Only interrupted calls, an empty queue or a connection reset before it was taken lead to
    // another wait. Any other failure ends Accept.
    if (!client.again) return std::nullopt;
    // Whether the deadline passed or the wake-up was raised, the result is nullopt, the same as a
    // failure.
    if (ready.Wait(deadline, HandleOf(wake)) != Readiness::Outcome::kReady) return std::nullopt;
  }
}

void TcpListener::Close() {
  if (fd_ >= 0) socket_calls::CloseSocket(std::exchange(fd_, -1));
}

}  // namespace telvora
