// Windows Sockets 2.2 under the socket seam. A wait on a socket is a wait on an event that
// WSAEventSelect ties to it, together with the wake-up's event, so another thread ends it at
// once; the socket is blocking again whenever no wait runs.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/tcp_socket.h"
#include "platform/tcp_socket_calls.h"

namespace telvora {

SocketLibrary::SocketLibrary() {
  WSADATA data{};
  ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary() {
  if (ready_) WSACleanup();
}

bool SocketLibrary::NeedsStart() {
  return true;
}

namespace socket_calls {

namespace {

// How long a receive or an accept waits before it tries its call again.
constexpr DWORD kRetrySliceMs = 100;
// The most one send or receive call is handed: the calls count in int.
constexpr std::size_t kLargestCall = 1U << 20;

SOCKET AsSocket(SocketHandle handle) {
  return handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
}

SocketHandle FromSocket(SOCKET socket) {
  return socket == INVALID_SOCKET ? -1 : static_cast<SocketHandle>(socket);
}

HANDLE AsHandle(long long handle) {
  return handle < 0 ? nullptr : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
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

}  // namespace

std::optional<Ipv4Address> Resolve(const std::string& host) {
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

SocketHandle OpenStream() {
  return FromSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

void CloseSocket(SocketHandle socket) {
  closesocket(AsSocket(socket));
}

// Windows Sockets' codes are the system's own; their portable condition says what they mean.
std::error_code LastError() {
  return {WSAGetLastError(), std::system_category()};
}

Transfer SendSome(SocketHandle socket, std::span<const std::uint8_t> bytes) {
  const int size = static_cast<int>(std::min(bytes.size(), kLargestCall));
  const int n = send(AsSocket(socket), reinterpret_cast<const char*>(bytes.data()), size, 0);
  if (n > 0) return {Transfer::Kind::kBytes, static_cast<std::size_t>(n)};
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) return {Transfer::Kind::kAgain};
  return {Transfer::Kind::kFailed};
}

Transfer ReceiveSome(SocketHandle socket, std::span<std::uint8_t> into) {
  const int size = static_cast<int>(std::min(into.size(), kLargestCall));
  const int n = recv(AsSocket(socket), reinterpret_cast<char*>(into.data()), size, 0);
  if (n > 0) return {Transfer::Kind::kBytes, static_cast<std::size_t>(n)};
  if (n == 0) return {Transfer::Kind::kEnd};
  const int error = WSAGetLastError();
  return {error == WSAEWOULDBLOCK || error == WSAEINTR ? Transfer::Kind::kAgain
                                                       : Transfer::Kind::kFailed};
}

void ShutdownSend(SocketHandle socket) {
  shutdown(AsSocket(socket), SD_SEND);
}

ConnectStart StartConnect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  if (connect(AsSocket(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    return ConnectStart::kConnected;
  }
  return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::kPending : ConnectStart::kFailed;
}

bool Bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) {
  // Nobody else may take over the port while we listen on it.
  const BOOL on = TRUE;
  setsockopt(AsSocket(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
             sizeof on);
  const sockaddr_in sa = MakeAddress(address, port);
  return bind(AsSocket(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool StartListening(SocketHandle socket) {
  return listen(AsSocket(socket), SOMAXCONN) == 0;
}

std::optional<std::uint16_t> BoundPort(SocketHandle socket) {
  sockaddr_in sa{};
  int size = sizeof sa;
  if (getsockname(AsSocket(socket), reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
    return std::nullopt;
  }
  return ntohs(sa.sin_port);
}

std::optional<Ipv4Address> PeerAddress(SocketHandle socket) {
  sockaddr_in sa{};
  int size = sizeof sa;
  if (getpeername(AsSocket(socket), reinterpret_cast<sockaddr*>(&sa), &size) != 0 ||
      sa.sin_family != AF_INET) {
    return std::nullopt;
  }
  Ipv4Address address{};
  std::memcpy(address.data(), &sa.sin_addr, 4);
  return address;
}

Accepted AcceptOne(SocketHandle listener) {
  const SOCKET client = accept(AsSocket(listener), nullptr, nullptr);
  if (client != INVALID_SOCKET) {
    // An accepted socket inherits the listener's event selection; it starts out blocking.
    (void)WSAEventSelect(client, nullptr, 0);
    SetBlocking(client);
    return {FromSocket(client), false};
  }
  const int error = WSAGetLastError();
  // A connection that was reset before it was taken is simply gone; wait for the next.
  return {-1, error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET};
}

Readiness::Readiness(SocketHandle socket, For what) : socket_(socket), what_(what) {
  const WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) return;
  const long events = what_ == For::kConnect   ? FD_CONNECT
                      : what_ == For::kReceive ? FD_READ | FD_CLOSE
                                               : FD_ACCEPT;
  if (WSAEventSelect(AsSocket(socket_), event, events) != 0) {
    WSACloseEvent(event);
    return;
  }
  native_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(event));
  valid_ = true;
}

Readiness::~Readiness() {
  if (!valid_) return;
  (void)WSAEventSelect(AsSocket(socket_), nullptr, 0);
  SetBlocking(AsSocket(socket_));
  WSACloseEvent(AsHandle(native_));
}

// A receive and an accept also come back ready after a short slice, so the caller tries its
// call again: Wine sometimes loses a readiness that comes just as the event is tied, and a
// lost one must cost a moment, not the whole wait.
Readiness::Outcome Readiness::Wait(Clock::time_point deadline, long long wake) {
  const HANDLE event = AsHandle(native_);
  const HANDLE waits[2] = {event, AsHandle(wake)};
  const DWORD count = wake >= 0 ? 2 : 1;
  const bool retry = what_ != For::kConnect;
  for (;;) {
    const long long ms = MillisecondsUntil(deadline);
    const DWORD left =
        ms < 0 ? INFINITE : static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
    const DWORD timeout = retry ? std::min<DWORD>(left, kRetrySliceMs) : left;
    const DWORD which = WaitForMultipleObjects(count, waits, FALSE, timeout);
    if (which == WAIT_OBJECT_0 + 1) return Outcome::kWoken;
    if (which == WAIT_OBJECT_0) {
      // Reads and resets the record, so the next wait sleeps until something new happens.
      WSANETWORKEVENTS seen{};
      if (WSAEnumNetworkEvents(AsSocket(socket_), event, &seen) != 0) return Outcome::kReady;
      if (seen.lNetworkEvents == 0) continue;
      connected_ = (seen.lNetworkEvents & FD_CONNECT) != 0 && seen.iErrorCode[FD_CONNECT_BIT] == 0;
      return Outcome::kReady;
    }
    if (which == WAIT_TIMEOUT && Clock::now() < deadline) {
      if (retry) return Outcome::kReady;
      continue;
    }
    return which == WAIT_TIMEOUT ? Outcome::kTimeout : Outcome::kReady;
  }
}

}  // namespace socket_calls

}  // namespace telvora
