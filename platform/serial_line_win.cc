// The serial device on Win32: a COM device opened for overlapped I/O, so that a read can be
// waited on together with the wake-up and a write can be given up at its deadline.
//
// Read and write time-outs of the driver are not relied on: some drivers (and Wine on a
// pseudo-terminal) never fire them, or fail a read with ERROR_TIMEOUT where Windows would
// return it short. Every wait here is bounded by our own deadline or the wake-up instead.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/serial_line.h"

namespace telvora {

namespace {

// A read that finds nothing returns after this long, so a driver that loses a byte's
// notification costs at most one such pause.
constexpr DWORD kReadPatienceMs = 1000;
// How long the line stays in the break state before the device is released: the unit takes
// anything from a character time up as the end of a session.
constexpr DWORD kBreakHoldMs = 250;
// Bytes the driver reports as queued are read at once; this only bounds a driver that errs.
constexpr DWORD kQueuedBytesMs = 100;

HANDLE AsHandle(long long handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

long long FromHandle(HANDLE handle) {
  return static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

// "COM12" (any case) names the device "\\.\COM12": without the prefix only COM1 to COM9 open.
std::wstring DeviceName(const std::string& path) {
  const bool comName =
      path.size() > 3 && (path[0] == 'c' || path[0] == 'C') && (path[1] == 'o' || path[1] == 'O') &&
      (path[2] == 'm' || path[2] == 'M') &&
      std::all_of(path.begin() + 3, path.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (comName) return L"\\\\.\\COM" + Widen(path.substr(3));
  return Widen(path);
}

OpenProblem ProblemOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenProblem::kMissing;
    // A COM device allows one handle at a time; a second open is refused with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OpenProblem::kBusy;
    case ERROR_PRIVILEGE_NOT_HELD:
      return OpenProblem::kPermission;
    default:
      return OpenProblem::kOther;
  }
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// Ends an overlapped call that is still running and waits until the driver has let go of its
// buffer; returns the bytes it moved before it stopped.
DWORD Abandon(HANDLE port, OVERLAPPED& overlapped) {
  CancelIoEx(port, &overlapped);
  DWORD moved = 0;
  if (!GetOverlappedResult(port, &overlapped, &moved, TRUE)) return 0;
  return moved;
}

}  // namespace

SerialLine::~SerialLine() {
  Close();
}

bool SerialLine::Open(const std::string& path, int baud) {
  Close();
  problem_ = OpenProblem::kNone;
  // Auto-reset, as each overlapped call waits for its own completion once.
  HANDLE readDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE writeDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE port = INVALID_HANDLE_VALUE;
  if (readDone != nullptr && writeDone != nullptr) {
    port = CreateFileW(DeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  const DWORD openError = GetLastError();
  auto release = [&] {
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    if (readDone != nullptr) CloseHandle(readDone);
    if (writeDone != nullptr) CloseHandle(writeDone);
  };
  if (port == INVALID_HANDLE_VALUE) {
    problem_ =
        readDone != nullptr && writeDone != nullptr ? ProblemOf(openError) : OpenProblem::kOther;
    release();
    return false;
  }
  auto fail = [&] {
    problem_ = OpenProblem::kOther;
    release();
    return false;
  };

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) return fail();
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // Held off: adapters that wire RTS or DTR to the unit's reset keep it running.
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(port, &dcb)) return fail();
  // Some drivers (and pseudo-terminals) have no modem lines; the DCB has said what we want.
  (void)EscapeCommFunction(port, CLRRTS);
  (void)EscapeCommFunction(port, CLRDTR);

  COMMTIMEOUTS timeouts{};
  if (!GetCommTimeouts(port, &timeouts)) return fail();
  // A read returns as soon as any byte is there, or empty after the patience; writes have no
  // driver limit, their deadline is ours.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kReadPatienceMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(port, &timeouts)) return fail();
  // Bytes that arrived before this open belong to nobody's request.
  (void)PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);

  handle_ = FromHandle(port);
  readDone_ = FromHandle(readDone);
  writeDone_ = FromHandle(writeDone);
  return true;
}

void SerialLine::Close() {
  if (handle_ < 0) return;
  HANDLE port = AsHandle(handle_);
  // The unit takes a break on the line as the end of a session.
  if (SetCommBreak(port)) {
    Sleep(kBreakHoldMs);
    (void)ClearCommBreak(port);
  }
  CloseHandle(port);
  CloseHandle(AsHandle(readDone_));
  CloseHandle(AsHandle(writeDone_));
  handle_ = readDone_ = writeDone_ = -1;
}

LineStatus SerialLine::Write(std::span<const std::uint8_t> bytes,
                             std::chrono::steady_clock::time_point deadline) {
  if (handle_ < 0) return LineStatus::kLost;
  HANDLE port = AsHandle(handle_);
  HANDLE done = AsHandle(writeDone_);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 1U << 20));
    DWORD moved = 0;
    if (!WriteFile(port, bytes.data() + sent, chunk, &moved, &overlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_TIMEOUT) {
        moved = 0;
      } else if (error != ERROR_IO_PENDING) {
        return LineStatus::kLost;
      } else if (WaitForSingleObject(done, MillisecondsUntil(deadline)) != WAIT_OBJECT_0) {
        (void)Abandon(port, overlapped);
        return LineStatus::kTimedOut;
      } else if (!GetOverlappedResult(port, &overlapped, &moved, FALSE)) {
        if (GetLastError() != ERROR_TIMEOUT) return LineStatus::kLost;
      }
    }
    sent += moved;
    if (sent < bytes.size() && std::chrono::steady_clock::now() >= deadline) {
      return LineStatus::kTimedOut;
    }
  }
  return LineStatus::kOk;
}

LineStatus SerialLine::Read(std::span<std::uint8_t> buffer, std::size_t& got,
                            const WakeEvent& wake) {
  got = 0;
  if (handle_ < 0) return LineStatus::kLost;
  if (buffer.empty()) return LineStatus::kOk;
  HANDLE port = AsHandle(handle_);
  HANDLE done = AsHandle(readDone_);
  HANDLE woken = AsHandle(wake.NativeHandle());
  for (;;) {
    if (WaitForSingleObject(woken, 0) == WAIT_OBJECT_0) return LineStatus::kWoken;
    // One byte is waited for, as some drivers (Wine's among them) finish a longer read only
    // when it is full, whatever the time-outs say; what came with it is taken right after.
    DWORD moved = 0;
    const LineStatus first = ReadSome(port, done, woken, buffer.first(1), moved);
    if (first != LineStatus::kOk) return first;
    if (moved == 0) continue;
    got = moved;
    COMSTAT status{};
    DWORD errors = 0;
    if (buffer.size() > 1 && ClearCommError(port, &errors, &status) && status.cbInQue > 0) {
      const auto more = std::min<std::size_t>(status.cbInQue, buffer.size() - 1);
      DWORD rest = 0;
      if (ReadSome(port, done, nullptr, buffer.subspan(1, more), rest) == LineStatus::kOk) {
        got += rest;
      }
    }
    return LineStatus::kOk;
  }
}

LineStatus SerialLine::ReadSome(void* portHandle, void* doneEvent, void* wakeEvent,
                                std::span<std::uint8_t> into, unsigned long& moved) {
  HANDLE port = portHandle;
  HANDLE done = doneEvent;
  moved = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = done;
  DWORD count = 0;
  if (ReadFile(port, into.data(), static_cast<DWORD>(into.size()), &count, &overlapped)) {
    moved = count;
    return LineStatus::kOk;
  }
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    // Bytes already queued are there at once; a wait without a wake-up is only for those.
    const HANDLE waits[2] = {done, wakeEvent};
    const DWORD which = WaitForMultipleObjects(wakeEvent != nullptr ? 2 : 1, waits, FALSE,
                                               wakeEvent != nullptr ? INFINITE : kQueuedBytesMs);
    if (which != WAIT_OBJECT_0) {
      // Bytes the driver had already moved are ours; the wake-up is still raised for the
      // next call.
      moved = Abandon(port, overlapped);
      if (moved > 0 || which == WAIT_TIMEOUT) return LineStatus::kOk;
      return which == WAIT_OBJECT_0 + 1 ? LineStatus::kWoken : LineStatus::kLost;
    }
    error = GetOverlappedResult(port, &overlapped, &count, FALSE) ? ERROR_SUCCESS : GetLastError();
  }
  // A read time-out is an empty read here; any other failure means the device is gone
  // (unplugged adapters end pending reads with ERROR_BROKEN_PIPE or similar).
  if (error == ERROR_TIMEOUT || error == ERROR_SUCCESS) {
    moved = error == ERROR_SUCCESS ? count : 0;
    return LineStatus::kOk;
  }
  return LineStatus::kLost;
}

}  // namespace telvora
