// POSIX sockets under the socket seam. A wait on a socket is a poll on its descriptor together
// with the wake-up's eventfd.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tcp_socket.h"
#include "platform/tcp_socket_calls.h"

namespace telvora {

SocketLibrary::SocketLibrary() : ready_(true) {}

SocketLibrary::~SocketLibrary() = default;

bool SocketLibrary::NeedsStart() {
  return false;
}

namespace socket_calls {

namespace {

int Fd(SocketHandle handle) {
  return static_cast<int>(handle);
}

sockaddr_in MakeAddress(const Ipv4Address& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, address.data(), 4);
  return sa;
}

// What a call that failed with `errno` leaves to try again.
bool Transient(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

std::optional<Ipv4Address> Resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  std::optional<Ipv4Address> result;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    sockaddr_in sa{};
    std::memcpy(&sa, a->ai_addr, sizeof sa);
    Ipv4Address address{};
    std::memcpy(address.data(), &sa.sin_addr.s_addr, 4);
    result = address;
    break;
  }
  ::freeaddrinfo(found);
  return result;
}

SocketHandle OpenStream() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void CloseSocket(SocketHandle socket) {
  ::close(Fd(socket));
}

std::error_code LastError() {
  return {errno, std::generic_category()};
}

Transfer SendSome(SocketHandle socket, std::span<const std::uint8_t> bytes) {
  const ssize_t n = ::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n > 0) return {Transfer::Kind::kBytes, static_cast<std::size_t>(n)};
  // A blocking socket only comes back empty when a signal cut in first.
  if (n < 0 && errno == EINTR) return {Transfer::Kind::kAgain};
  return {Transfer::Kind::kFailed};
}

Transfer ReceiveSome(SocketHandle socket, std::span<std::uint8_t> into) {
  const ssize_t n = ::recv(Fd(socket), into.data(), into.size(), 0);
  if (n > 0) return {Transfer::Kind::kBytes, static_cast<std::size_t>(n)};
  if (n == 0) return {Transfer::Kind::kEnd};
  return {Transient(errno) ? Transfer::Kind::kAgain : Transfer::Kind::kFailed};
}

void ShutdownSend(SocketHandle socket) {
  ::shutdown(Fd(socket), SHUT_WR);
}

ConnectStart StartConnect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  if (::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    return ConnectStart::kConnected;
  }
  // An interrupted connect goes on by itself, as one that has not finished yet does.
  return errno == EINPROGRESS || errno == EINTR ? ConnectStart::kPending : ConnectStart::kFailed;
}

bool Bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) {
  // The port is free again at once after a restart, whatever connections of the last run
  // linger; a second listener on it is still refused.
  const int on = 1;
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in sa = MakeAddress(address, port);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool StartListening(SocketHandle socket) {
  return ::listen(Fd(socket), SOMAXCONN) == 0;
}

std::optional<std::uint16_t> BoundPort(SocketHandle socket) {
  sockaddr_in sa{};
  socklen_t size = sizeof sa;
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
    return std::nullopt;
  }
  return ntohs(sa.sin_port);
}

std::optional<Ipv4Address> PeerAddress(SocketHandle socket) {
  sockaddr_in sa{};
  socklen_t size = sizeof sa;
  if (::getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&sa), &size) != 0 ||
      sa.sin_family != AF_INET) {
    return std::nullopt;
  }
  Ipv4Address address{};
  std::memcpy(address.data(), &sa.sin_addr, 4);
  return address;
}

Accepted AcceptOne(SocketHandle listener) {
  // The accepted descriptor does not take over the listener's O_NONBLOCK.
  const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return {fd, false};
  // A connection that was reset before it was taken is simply gone; wait for the next.
  return {-1, Transient(errno) || errno == ECONNABORTED || errno == EPROTO};
}

Readiness::Readiness(SocketHandle socket, For what) : socket_(socket), what_(what) {
  const int flags = ::fcntl(Fd(socket_), F_GETFL);
  if (flags < 0) return;
  valid_ = ::fcntl(Fd(socket_), F_SETFL, flags | O_NONBLOCK) == 0;
  native_ = flags;
}

Readiness::~Readiness() {
  if (valid_) (void)::fcntl(Fd(socket_), F_SETFL, static_cast<int>(native_));
}

Readiness::Outcome Readiness::Wait(Clock::time_point deadline, long long wake) {
  const short events = what_ == For::kConnect ? POLLOUT : POLLIN;
  for (;;) {
    pollfd fds[2] = {{Fd(socket_), events, 0}, {static_cast<int>(wake), POLLIN, 0}};
    const long long left = MillisecondsUntil(deadline);
    const int timeout = left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && fds[1].revents != 0) return Outcome::kWoken;
    // A poll that fails leaves the caller's own call to report what is wrong.
    if (n < 0 || fds[0].revents != 0) {
      if (what_ == For::kConnect) {
        int error = 0;
        socklen_t size = sizeof error;
        connected_ =
            ::getsockopt(Fd(socket_), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
      }
      return Outcome::kReady;
    }
    if (Clock::now() >= deadline) return Outcome::kTimeout;
  }
}

}  // namespace socket_calls

}  // namespace telvora
