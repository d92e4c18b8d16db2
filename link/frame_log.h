// What went over the line, frame by frame, for the communication log: every frame sent and
// received, the ones the parser dropped and the ones that answered nothing, and how each
// request ended. The password never leaves here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_header.h"
#include "link/frame_parser.h"

namespace telvora {

// kLine: a note on the port itself rather than on a frame.
enum class FrameDirection { kSent, kReceived, kLine };

// How a frame or a request fared, as the log names it.
enum class FrameNote {
  kNone,         // a frame sent
  kDone,         // the answer, type 'a'
  kRefused,      // the answer, type 'h'
  kOtherType,    // the answer, of another type
  kNotTheReply,  // a good frame that answered nothing waiting
  kDropped,      // the parser dropped it (see the drop reason)
  kNotice,       // a notice line
  kTimedOut,     // the request's wait ended without an answer
  kCancelled,
  kPortLost,
  kRetry,              // the request goes out again: its answer came damaged
  kRelay,              // a relay request or reply (the text says which)
  kLowLatencyRefused,  // the port's driver keeps its own latency (the text names the port)
};

struct FrameRecord {
  std::chrono::system_clock::time_point at = std::chrono::system_clock::now();
  FrameDirection direction = FrameDirection::kSent;
  std::optional<FrameHeader> header;
  // The first bytes of the payload (at most kShownPayload) and how many there were in all.
  std::vector<std::uint8_t> payload;
  std::size_t payloadSize = 0;
  // The payload carried a password (the unit's new one): none of its bytes were kept.
  bool payloadHidden = false;
  FrameNote note = FrameNote::kNone;
  DropReason dropReason = DropReason::kHeaderChecksum;
  std::string text;  // a notice's text, or a relay request's kind

  static constexpr std::size_t kShownPayload = 64;
  static FrameRecord Of(FrameDirection direction, FrameNote note,
                        std::optional<FrameHeader> header = std::nullopt,
                        std::span<const std::uint8_t> payload = {});
};

// Receives records from whichever thread the link runs on; must be safe for that.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void OnFrame(const FrameRecord& record) = 0;
};

// One line, without its line end: time in ms, direction, header (command by name, address,
// length, type; the password as ****), payload in hex (a password's as ****), the outcome.
std::string FormatFrameRecord(const FrameRecord& record);

}  // namespace telvora
