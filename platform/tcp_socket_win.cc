// Windows Sockets 2.2 for the relay client and the relay server. A wait on a socket is a wait
// on an event that WSAEventSelect ties to it, together with the wake-up's event, so another
// thread ends it at once; the socket is blocking again whenever no wait runs.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/tcp_socket.h"
#include "platform/wake_event.h"

namespace telvora {

namespace {

using Clock = std::chrono::steady_clock;

// How long a receive or an accept waits before it tries its call again.
constexpr DWORD kRetrySliceMs = 100;

SOCKET AsSocket(SocketHandle handle) {
  return handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
}

SocketHandle FromSocket(SOCKET socket) {
  return socket == INVALID_SOCKET ? -1 : static_cast<SocketHandle>(socket);
}

HANDLE AsHandle(long long handle) {
  return handle < 0 ? nullptr : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

DWORD TimeoutUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

sockaddr_in MakeAddress(const Ipv4Address& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, address.data(), 4);
  return sa;
}

void SetBlocking(SOCKET s) {
  u_long nonBlocking = 0;
  (void)ioctlsocket(s, FIONBIO, &nonBlocking);
}

// The socket's readiness for `events` as an event to wait on, for the life of the object;
// the socket is non-blocking meanwhile and blocking again afterwards.
class Readiness {
 public:
  Readiness(SOCKET s, long events) : socket_(s), event_(WSACreateEvent()) {
    if (event_ != WSA_INVALID_EVENT && WSAEventSelect(socket_, event_, events) != 0) {
      WSACloseEvent(event_);
      event_ = WSA_INVALID_EVENT;
    }
  }
  ~Readiness() {
    if (event_ == WSA_INVALID_EVENT) return;
    (void)WSAEventSelect(socket_, nullptr, 0);
    SetBlocking(socket_);
    WSACloseEvent(event_);
  }
  Readiness(const Readiness&) = delete;
  Readiness& operator=(const Readiness&) = delete;

  bool Valid() const { return event_ != WSA_INVALID_EVENT; }

  // 1 when an event came (its record in `seen`), 0 at the deadline, -1 when `wake` was set
  // first. With `retry`, also 1 (with nothing in `seen`) after a short slice, so the caller
  // tries its call again: Wine sometimes loses a readiness that comes just as the event is
  // tied, and a lost one must cost a moment, not the whole wait.
  int Wait(Clock::time_point deadline, HANDLE wake, WSANETWORKEVENTS& seen,
           bool retry = false) const {
    const HANDLE waits[2] = {event_, wake};
    const DWORD count = wake != nullptr ? 2 : 1;
    for (;;) {
      const DWORD left = TimeoutUntil(deadline);
      const DWORD timeout = retry ? std::min<DWORD>(left, kRetrySliceMs) : left;
      const DWORD which = WaitForMultipleObjects(count, waits, FALSE, timeout);
      if (which == WAIT_OBJECT_0 + 1) return -1;
      if (which == WAIT_OBJECT_0) {
        // Reads and resets the record, so the next wait sleeps until something new happens.
        seen = WSANETWORKEVENTS{};
        if (WSAEnumNetworkEvents(socket_, event_, &seen) != 0) return 1;
        if (seen.lNetworkEvents != 0) return 1;
        continue;
      }
      if (which == WAIT_TIMEOUT && Clock::now() < deadline) {
        if (retry) {
          seen = WSANETWORKEVENTS{};
          return 1;
        }
        continue;
      }
      return which == WAIT_TIMEOUT ? 0 : 1;
    }
  }

 private:
  SOCKET socket_;
  WSAEVENT event_;
};

}  // namespace

SocketLibrary::SocketLibrary() {
  WSADATA data{};
  ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary() {
  if (ready_) WSACleanup();
}

std::optional<Ipv4Address> LookupIpv4(const std::string& host) {
  const SocketLibrary library;
  if (!library.Ready()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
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
  freeaddrinfo(found);
  return result;
}

std::string FormatIpv4(const Ipv4Address& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

WakeSignal::WakeSignal() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(event));
}

WakeSignal::~WakeSignal() {
  if (handle_ >= 0) CloseHandle(AsHandle(handle_));
}

void WakeSignal::Wake() {
  if (handle_ >= 0) SetEvent(AsHandle(handle_));
}

bool WakeSignal::IsSet() const {
  return WaitFor(std::chrono::milliseconds(0));
}

bool WakeSignal::WaitFor(std::chrono::milliseconds duration) const {
  const auto ms = static_cast<DWORD>(std::clamp<long long>(duration.count(), 0, INFINITE - 1));
  if (handle_ < 0) {
    Sleep(ms);
    return false;
  }
  return WaitForSingleObject(AsHandle(handle_), ms) == WAIT_OBJECT_0;
}

bool TcpSocket::Create() {
  Close();
  if (!library_.Ready()) return false;
  fd_ = FromSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  return fd_ >= 0;
}

bool TcpSocket::Connect(const Ipv4Address& address, std::uint16_t port) {
  if (fd_ < 0) return false;
  const sockaddr_in sa = MakeAddress(address, port);
  return connect(AsSocket(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

ConnectStatus TcpSocket::Connect(const Ipv4Address& address, std::uint16_t port, Deadline deadline,
                                 const WakeEvent* wake) {
  if (fd_ < 0) return ConnectStatus::kFailed;
  const SOCKET s = AsSocket(fd_);
  ConnectStatus status = ConnectStatus::kConnected;
  {
    const Readiness ready(s, FD_CONNECT);
    if (!ready.Valid()) {
      status = ConnectStatus::kFailed;
    } else {
      const sockaddr_in sa = MakeAddress(address, port);
      if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
          status = ConnectStatus::kFailed;
        } else {
          WSANETWORKEVENTS seen{};
          const int outcome = ready.Wait(
              deadline, wake != nullptr ? AsHandle(wake->NativeHandle()) : nullptr, seen);
          if (outcome <= 0) {
            status = outcome == 0 ? ConnectStatus::kTimeout : ConnectStatus::kWoken;
          } else if ((seen.lNetworkEvents & FD_CONNECT) == 0 ||
                     seen.iErrorCode[FD_CONNECT_BIT] != 0) {
            status = ConnectStatus::kFailed;
          }
        }
      }
    }
  }
  // The half-open attempt is abandoned with its socket; nothing of it may linger.
  if (status != ConnectStatus::kConnected) Close();
  return status;
}

bool TcpSocket::SendAll(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1U << 20));
    const int n = send(AsSocket(fd_), reinterpret_cast<const char*>(bytes.data() + done), chunk, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

ReceiveStatus TcpSocket::Receive(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                 Deadline deadline, const WakeSignal* wake) {
  return ReceiveUntil(buffer, max, got, deadline, wake != nullptr ? wake->Handle() : -1);
}

ReceiveStatus TcpSocket::Receive(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                 Deadline deadline, const WakeEvent& wake) {
  return ReceiveUntil(buffer, max, got, deadline, wake.NativeHandle());
}

ReceiveStatus TcpSocket::ReceiveUntil(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                      Deadline deadline, long long wakeHandle) {
  got = 0;
  if (fd_ < 0) return ReceiveStatus::kError;
  const SOCKET s = AsSocket(fd_);
  const Readiness ready(s, FD_READ | FD_CLOSE);
  if (!ready.Valid()) return ReceiveStatus::kError;
  const int size = static_cast<int>(std::min<std::size_t>(max, 1U << 20));
  for (;;) {
    // Tried before every wait: what arrived before the event was tied is not announced again.
    const int n = recv(s, reinterpret_cast<char*>(buffer), size, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return ReceiveStatus::kData;
    }
    if (n == 0) return ReceiveStatus::kClosed;
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINTR) return ReceiveStatus::kError;
    WSANETWORKEVENTS seen{};
    if (ready.Wait(deadline, AsHandle(wakeHandle), seen, true) <= 0) {
      return ReceiveStatus::kTimeout;
    }
  }
}

void TcpSocket::ShutdownSend() {
  if (fd_ >= 0) shutdown(AsSocket(fd_), SD_SEND);
}

void TcpSocket::Close() {
  if (fd_ >= 0) closesocket(AsSocket(std::exchange(fd_, -1)));
}

bool WaitForWake(const WakeEvent& wake, Clock::time_point deadline) {
  for (;;) {
    const DWORD r = WaitForSingleObject(AsHandle(wake.NativeHandle()), TimeoutUntil(deadline));
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_TIMEOUT || Clock::now() >= deadline) return false;
  }
}

TcpListener::~TcpListener() {
  Close();
}

bool TcpListener::Listen(const std::string& address, std::uint16_t port, ListenFailure* failure) {
  Close();
  // Windows Sockets' codes are the system's own; their portable condition says what they mean.
  auto fail = [&](ListenFailure::Step step, int error) {
    if (failure != nullptr) {
      failure->step = step;
      failure->reason =
          error != 0 ? std::error_code(error, std::system_category()) : std::error_code();
    }
    Close();
    return false;
  };
  if (!library_.Ready()) return fail(ListenFailure::Step::kLibrary, 0);
  const std::optional<Ipv4Address> ip = LookupIpv4(address);
  if (!ip) return fail(ListenFailure::Step::kAddress, 0);
  fd_ = FromSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (fd_ < 0) return fail(ListenFailure::Step::kSocket, WSAGetLastError());
  const SOCKET s = AsSocket(fd_);
  // Nobody else may take over the port while we listen on it.
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in sa = MakeAddress(*ip, port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    return fail(ListenFailure::Step::kBind, WSAGetLastError());
  }
  if (listen(s, 16) != 0) return fail(ListenFailure::Step::kListen, WSAGetLastError());
  int size = sizeof sa;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
    return fail(ListenFailure::Step::kBoundPort, WSAGetLastError());
  }
  port_ = ntohs(sa.sin_port);
  return true;
}

std::optional<TcpSocket> TcpListener::Accept(Deadline deadline, const WakeSignal* wake) {
  if (fd_ < 0) return std::nullopt;
  const SOCKET s = AsSocket(fd_);
  const Readiness ready(s, FD_ACCEPT);
  if (!ready.Valid()) return std::nullopt;
  for (;;) {
    const SOCKET client = accept(s, nullptr, nullptr);
    if (client != INVALID_SOCKET) {
      // An accepted socket inherits the listener's event selection; it starts out blocking.
      (void)WSAEventSelect(client, nullptr, 0);
      SetBlocking(client);
      return TcpSocket(FromSocket(client));
    }
    const int error = WSAGetLastError();
    // A connection that was reset before it was taken is simply gone; wait for the next.
    if (error != WSAEWOULDBLOCK && error != WSAEINTR && error != WSAECONNRESET) {
      return std::nullopt;
    }
    WSANETWORKEVENTS seen{};
    if (ready.Wait(deadline, AsHandle(wake != nullptr ? wake->Handle() : -1), seen, true) <= 0) {
      return std::nullopt;
    }
  }
}

void TcpListener::Close() {
  if (fd_ >= 0) closesocket(AsSocket(std::exchange(fd_, -1)));
}

}  // namespace telvora
