// The USB-serial adapter between the simulated unit's line and the tool: the chip gathers the
// bytes the unit sends and hands them to the host in USB packets, at times of its own. What
// the tool sees of a reply's end depends on it far more than on the line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace telvora {

enum class UsbAdapter {
  kNone,            // the line straight to the tool, as a built-in port
  kFtdi,            // FT232: 62 bytes to a packet, or what it has when its 16 ms timer runs out
  kFtdiLowLatency,  // the same with the latency timer at 1 ms
  kCh340,           // one packet of up to 32 bytes each 1 ms USB frame
  kCdc,             // a CDC-ACM chip: all it has, each 1 ms USB frame
};

// "ftdi", "ftdi-low", "ch340", "cdc" (and "none"); nothing for any other name.
std::optional<UsbAdapter> UsbAdapterNamed(std::string_view name);
std::string_view UsbAdapterName(UsbAdapter adapter);

// What the chip holds: bytes go in as they leave the wire and come out as the chip would
// send them to the host.
class AdapterHold {
 public:
  using Clock = std::chrono::steady_clock;

  // USB frames start at `epoch` and every millisecond after it.
  AdapterHold(UsbAdapter adapter, Clock::time_point epoch);

  UsbAdapter adapter() const { return adapter_; }
  // `byte` has fully arrived from the wire at `at` (not before any byte taken earlier).
  void Take(std::uint8_t byte, Clock::time_point at);
  // The bytes the chip has handed to the host by `now`, in order, appended to `out`.
  void Release(Clock::time_point now, std::vector<std::uint8_t>& out);
  // When the next held byte goes; nothing while none is held.
  std::optional<Clock::time_point> NextRelease() const;
  bool Empty() const { return held_.empty(); }
  // Everything held, at once (the adapter changes, or the line goes).
  void ReleaseAll(std::vector<std::uint8_t>& out);

 private:
  struct Held {
    std::uint8_t byte;
    Clock::time_point at;
  };
  // The first USB frame that starts at or after `t`.
  Clock::time_point FrameAtOrAfter(Clock::time_point t) const;
  // When the packet that carries the first held byte leaves, given the bytes held so far.
  Clock::time_point HeadPacketTime() const;
  // How many held bytes that packet carries.
  std::size_t HeadPacketSize() const;

  UsbAdapter adapter_;
  Clock::time_point epoch_;
  std::deque<Held> held_;
  // When the last packet left; a CH340 sends one packet a frame.
  std::optional<Clock::time_point> lastPacket_;
};

}  // namespace telvora
