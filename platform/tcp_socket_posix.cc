// POSIX sockets for the relay client and the relay server.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/wake_event.h"

namespace telvora {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds for poll until the deadline, rounded up so the wait never ends just before
// it; -1 waits without limit.
int PollTimeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) {
    return -1;
  }
  const auto now = Clock::now();
  if (deadline <= now) {
    return 0;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

sockaddr_in MakeAddress(const Ipv4Address& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, address.data(), 4);
  return sa;
}

// Waits until `fd` is ready for `events`, the deadline passes (0) or the descriptor `wakeFd`
// becomes readable (-1); a negative `wakeFd` is not watched.
int WaitFor(int fd, short events, Clock::time_point deadline, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, PollTimeout(deadline));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return 1;  // let the caller's own call report what is wrong
    }
    if (fds[1].revents != 0) {
      return -1;
    }
    if (fds[0].revents != 0) {
      return 1;
    }
    if (Clock::now() >= deadline) {
      return 0;
    }
  }
}

int Fd(SocketHandle handle) {
  return static_cast<int>(handle);
}

int HandleOf(const WakeSignal* wake) {
  return wake != nullptr ? static_cast<int>(wake->Handle()) : -1;
}

int HandleOf(const WakeEvent* wake) {
  return wake != nullptr ? static_cast<int>(wake->NativeHandle()) : -1;
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace

std::optional<Ipv4Address> LookupIpv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  std::optional<Ipv4Address> result;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) {
      continue;
    }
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

std::string FormatIpv4(const Ipv4Address& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

SocketLibrary::SocketLibrary() : ready_(true) {}

SocketLibrary::~SocketLibrary() = default;

WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
  }
}

void WakeSignal::Wake() {
  const std::uint64_t one = 1;
  if (handle_ >= 0) {
    (void)!::write(static_cast<int>(handle_), &one, sizeof one);
  }
}

bool WakeSignal::IsSet() const {
  return WaitFor(std::chrono::milliseconds(0));
}

bool WakeSignal::WaitFor(std::chrono::milliseconds duration) const {
  if (handle_ < 0) {
    std::this_thread::sleep_for(duration);
    return false;
  }
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(duration.count())) > 0;
}

bool TcpSocket::Create() {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd_ >= 0;
}

bool TcpSocket::Connect(const Ipv4Address& address, std::uint16_t port) {
  if (fd_ < 0) {
    return false;
  }
  const sockaddr_in sa = MakeAddress(address, port);
  if (::connect(Fd(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    return true;
  }
  if (errno != EINTR) {
    return false;
  }
  // An interrupted connect goes on by itself; its outcome is read once it is writable.
  if (WaitFor(Fd(fd_), POLLOUT, Clock::time_point::max(), -1) != 1) {
    return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(Fd(fd_), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

ConnectStatus TcpSocket::Connect(const Ipv4Address& address, std::uint16_t port, Deadline deadline,
                                 const WakeEvent* wake) {
  if (fd_ < 0 || !SetBlocking(Fd(fd_), false)) {
    return ConnectStatus::kFailed;
  }
  const sockaddr_in sa = MakeAddress(address, port);
  if (::connect(Fd(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      Close();
      return ConnectStatus::kFailed;
    }
    const int ready = WaitFor(Fd(fd_), POLLOUT, deadline, HandleOf(wake));
    if (ready <= 0) {
      // The half-open attempt is abandoned with its socket; nothing of it may linger.
      Close();
      return ready == 0 ? ConnectStatus::kTimeout : ConnectStatus::kWoken;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(Fd(fd_), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      Close();
      return ConnectStatus::kFailed;
    }
  }
  if (!SetBlocking(Fd(fd_), true)) {
    Close();
    return ConnectStatus::kFailed;
  }
  return ConnectStatus::kConnected;
}

bool TcpSocket::SendAll(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(Fd(fd_), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

ReceiveStatus TcpSocket::Receive(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                 Deadline deadline, const WakeSignal* wake) {
  return ReceiveUntil(buffer, max, got, deadline, HandleOf(wake));
}

ReceiveStatus TcpSocket::Receive(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                 Deadline deadline, const WakeEvent& wake) {
  return ReceiveUntil(buffer, max, got, deadline, HandleOf(&wake));
}

ReceiveStatus TcpSocket::ReceiveUntil(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                      Deadline deadline, long long wakeHandle) {
  const int wakeFd = static_cast<int>(wakeHandle);
  got = 0;
  if (fd_ < 0) {
    return ReceiveStatus::kError;
  }
  for (;;) {
    const int ready = WaitFor(Fd(fd_), POLLIN, deadline, wakeFd);
    if (ready <= 0) {
      return ReceiveStatus::kTimeout;
    }
    const ssize_t n = ::recv(Fd(fd_), buffer, max, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return ReceiveStatus::kData;
    }
    if (n == 0) {
      return ReceiveStatus::kClosed;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      continue;
    }
    return ReceiveStatus::kError;
  }
}

void TcpSocket::ShutdownSend() {
  if (fd_ >= 0) {
    ::shutdown(Fd(fd_), SHUT_WR);
  }
}

void TcpSocket::Close() {
  if (fd_ >= 0) {
    ::close(Fd(std::exchange(fd_, -1)));
  }
}

bool WaitForWake(const WakeEvent& wake, Clock::time_point deadline) {
  const int fd = static_cast<int>(wake.NativeHandle());
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, PollTimeout(deadline));
    if (n > 0) {
      return true;
    }
    if (n < 0 && errno != EINTR) {
      return false;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
  }
}

TcpListener::~TcpListener() {
  Close();
}

bool TcpListener::Listen(const std::string& address, std::uint16_t port, ListenFailure* failure) {
  Close();
  auto fail = [&](ListenFailure::Step step, int error) {
    if (failure != nullptr) {
      failure->step = step;
      failure->reason =
          error != 0 ? std::error_code(error, std::generic_category()) : std::error_code();
    }
    Close();
    return false;
  };
  const std::optional<Ipv4Address> ip = LookupIpv4(address);
  if (!ip) {
    return fail(ListenFailure::Step::kAddress, 0);
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    return fail(ListenFailure::Step::kSocket, errno);
  }
  const int on = 1;
  ::setsockopt(Fd(fd_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa = MakeAddress(*ip, port);
  if (::bind(Fd(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    return fail(ListenFailure::Step::kBind, errno);
  }
  if (::listen(Fd(fd_), 16) != 0) {
    return fail(ListenFailure::Step::kListen, errno);
  }
  socklen_t size = sizeof sa;
  if (::getsockname(Fd(fd_), reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
    return fail(ListenFailure::Step::kBoundPort, errno);
  }
  port_ = ntohs(sa.sin_port);
  return true;
}

std::optional<TcpSocket> TcpListener::Accept(Deadline deadline, const WakeSignal* wake) {
  while (fd_ >= 0) {
    if (WaitFor(Fd(fd_), POLLIN, deadline, HandleOf(wake)) <= 0) {
      return std::nullopt;
    }
    const int fd = ::accept4(Fd(fd_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      return TcpSocket(fd);
    }
    // A connection that was reset before it was taken is simply gone; wait for the next.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EPROTO) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void TcpListener::Close() {
  if (fd_ >= 0) {
    ::close(Fd(std::exchange(fd_, -1)));
  }
}

}  // namespace telvora
