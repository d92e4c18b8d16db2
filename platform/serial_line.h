// One serial device behind a small seam: the POSIX build opens a tty with termios, the
// Windows build a COM device with overlapped I/O.
//
// The owner keeps one thread reading and any thread writing; Close must come only after the
// reader has left Read (the link session joins its reader first), so no call takes a lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/wake_event.h"

namespace telvora {

// Why a device did not open, for the message that tells the user what to do.
enum class OpenProblem { kNone, kMissing, kPermission, kBusy, kOther };

enum class LineStatus { kOk, kWoken, kTimedOut, kLost };

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine();

  // Opens `path` raw at `baud`, 8N1, no flow control, RTS and DTR off, exclusive, and drops
  // what arrived before; false when it did not open, and LastOpenProblem says why. A device
  // that opens but takes no line settings is closed again. A port another process holds is
  // kBusy, for root as well, and neither its settings nor its bytes are touched.
  bool Open(const std::string& path, int baud);
  OpenProblem LastOpenProblem() const { return problem_; }
  // Whether the driver agreed, at the last Open, to hand over received bytes at once rather
  // than after its own latency (ASYNC_LOW_LATENCY). A pseudo-terminal or a driver without the
  // flag refuses, and the line works as it would anyway.
  bool LowLatency() const { return lowLatency_; }
  // Sends a break, then releases the device. Harmless when nothing is open.
  void Close();
  bool IsOpen() const { return handle_ >= 0; }

  // Hands every byte to the driver, or gives up at `deadline` (a wedged adapter) or when the
  // device fails.
  LineStatus Write(std::span<const std::uint8_t> bytes,
                   std::chrono::steady_clock::time_point deadline);
  // Blocks until bytes arrive (kOk with `got` > 0), `wake` is raised (kWoken), or the
  // device is lost.
  LineStatus Read(std::span<std::uint8_t> buffer, std::size_t& got, const WakeEvent& wake);

 private:
  // Windows only: one overlapped read into `into`, waited for until it ends or `wakeEvent`
  // is raised (without one, only briefly). Handles are passed as the system's own.
  static LineStatus ReadSome(void* portHandle, void* doneEvent, void* wakeEvent,
                             std::span<std::uint8_t> into, unsigned long& moved);

  // A descriptor on POSIX, a device handle on Windows; -1 when closed.
  long long handle_ = -1;
  // Windows only: completion events of the reader's and the writer's overlapped calls, which
  // run on different threads at once.
  long long readDone_ = -1;
  long long writeDone_ = -1;
  OpenProblem problem_ = OpenProblem::kNone;
  bool lowLatency_ = false;
};

}  // namespace telvora
