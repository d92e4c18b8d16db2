// The adapter chips' packet timing.
#include "tools/sim_adapter.h"

#include <algorithm>

namespace telvora {
namespace {

using std::chrono::milliseconds;

// The USB frame period: FrameAtOrAfter rounds to it, and CH340 and CDC packets are spaced at least
// this far apart.
constexpr milliseconds kUsbFrame{1};
// An FTDI packet is 64 bytes, two of them the modem status.
constexpr std::size_t kFtdiPayload = 62;
constexpr std::size_t kCh340Packet = 32;

// Only consulted for the two FTDI kinds: 1 ms for the low-latency setting, 16 ms otherwise.
milliseconds LatencyTimer(UsbAdapter adapter) {
  return adapter == UsbAdapter::kFtdiLowLatency ? milliseconds{1} : milliseconds{16};
}

bool IsFtdi(UsbAdapter adapter) {
  return adapter == UsbAdapter::kFtdi || adapter == UsbAdapter::kFtdiLowLatency;
}

}  // namespace

// Searches by comparing against UsbAdapterName, so the two stay in step; a new enumerator must be
// added to this list as well as to that switch.
std::optional<UsbAdapter> UsbAdapterNamed(std::string_view name) {
  for (const UsbAdapter a : {UsbAdapter::kNone, UsbAdapter::kFtdi, UsbAdapter::kFtdiLowLatency,
                             UsbAdapter::kCh340, UsbAdapter::kCdc}) {
    if (UsbAdapterName(a) == name) return a;
  }
  return std::nullopt;
}

std::string_view UsbAdapterName(UsbAdapter adapter) {
  switch (adapter) {
    case UsbAdapter::kNone:
      return "none";
    case UsbAdapter::kFtdi:
      return "ftdi";
    case UsbAdapter::kFtdiLowLatency:
      return "ftdi-low";
    case UsbAdapter::kCh340:
      return "ch340";
    case UsbAdapter::kCdc:
      return "cdc";
  }
  return "none";
}

AdapterHold::AdapterHold(UsbAdapter adapter, Clock::time_point epoch)
    : adapter_(adapter), epoch_(epoch) {}

void AdapterHold::Take(std::uint8_t byte, Clock::time_point at) {
  // Clamping keeps the held times non-decreasing, which HeadPacketSize's scan and the FTDI
  // 62nd-byte lookup rely on.
  if (!held_.empty()) at = std::max(at, held_.back().at);
  held_.push_back({byte, at});
}

AdapterHold::Clock::time_point AdapterHold::FrameAtOrAfter(Clock::time_point t) const {
  if (t <= epoch_) return epoch_;
  // Ceiling division. t = epoch + 2.3 ms gives 3 frames, so epoch + 3 ms; t = epoch + 2 ms exactly
  // stays at 2 frames.
  const auto frames = (t - epoch_ + kUsbFrame - Clock::duration{1}) / kUsbFrame;
  return epoch_ + kUsbFrame * frames;
}

AdapterHold::Clock::time_point AdapterHold::HeadPacketTime() const {
  // Requires at least one held byte; Release and NextRelease check before calling.
  const Clock::time_point first = held_.front().at;
  switch (adapter_) {
    case UsbAdapter::kNone:
      return first;
    case UsbAdapter::kFtdi:
    case UsbAdapter::kFtdiLowLatency: {
      // Full packets go at once; a short one when the timer, started by its first byte, runs
      // out.
      const Clock::time_point timer = first + LatencyTimer(adapter_);
      // A full packet leaves at its 62nd byte or at the timer, whichever is first. First byte at 0
      // ms and 62nd at 40 ms with a 16 ms timer gives 16 ms.
      if (held_.size() >= kFtdiPayload) return std::min(held_[kFtdiPayload - 1].at, timer);
      return timer;
    }
    case UsbAdapter::kCh340:
    case UsbAdapter::kCdc: {
      Clock::time_point t = FrameAtOrAfter(first);
      if (lastPacket_ && t < *lastPacket_ + kUsbFrame) t = *lastPacket_ + kUsbFrame;
      return t;
    }
  }
  return first;
}

std::size_t AdapterHold::HeadPacketSize() const {
  const Clock::time_point t = HeadPacketTime();
  std::size_t cap = held_.size();
  if (IsFtdi(adapter_)) cap = std::min(cap, kFtdiPayload);
  if (adapter_ == UsbAdapter::kCh340) cap = std::min(cap, kCh340Packet);
  std::size_t n = 0;
  while (n < cap && held_[n].at <= t) ++n;
  // The floor of one means every pass of Release's loop removes bytes.
  return std::max<std::size_t>(n, 1);
}

void AdapterHold::Release(Clock::time_point now, std::vector<std::uint8_t>& out) {
  while (!held_.empty()) {
    const Clock::time_point t = HeadPacketTime();
    // Packets leave in order, so the first one not yet due holds back the rest.
    if (t > now) return;
    const std::size_t n = HeadPacketSize();
    for (std::size_t i = 0; i < n; ++i) out.push_back(held_[i].byte);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    lastPacket_ = t;
  }
}

// Reflects only the bytes taken so far. A later Take that fills an FTDI packet can move this time
// earlier.
std::optional<AdapterHold::Clock::time_point> AdapterHold::NextRelease() const {
  if (held_.empty()) return std::nullopt;
  return HeadPacketTime();
}

void AdapterHold::ReleaseAll(std::vector<std::uint8_t>& out) {
  for (const Held& h : held_) out.push_back(h.byte);
  held_.clear();
}

}  // namespace telvora
