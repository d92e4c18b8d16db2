// The receive parser: bytes in, events out. It knows nothing of time or ports, and it holds a
// frame's payload apart until the payload's checksum and line feed check out. The tool's side
// takes replies with it; the simulated unit takes requests with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/frame_header.h"

namespace telvora {

// Why a frame or a notice line was dropped.
enum class DropReason {
  kHeaderChecksum,   // the header's sum did not match
  kHeaderEnd,        // no line feed after the header checksum
  kPayloadChecksum,  // the payload's sum did not match
  kPayloadEnd,       // no line feed after the payload checksum
  kTooLong,          // the header announced more payload than the frame may carry
  kNoticePrefix,     // a 'W' that did not begin "WRL: "
  kNoticeTooLong,    // more notice text than a line may hold
  kNoticeEnd,        // no line feed after the notice's carriage return
  kStale,            // the line went quiet inside a frame (dropped by the caller's Reset)
};

struct ParseEvent {
  enum class Kind { kFrame, kNotice, kDropped };
  Kind kind = Kind::kFrame;
  FrameHeader header;                               // kFrame
  std::vector<std::uint8_t> payload;                // kFrame: exactly header.length bytes
  std::string notice;                               // kNotice: the text after "WRL: "
  DropReason reason = DropReason::kHeaderChecksum;  // kDropped
};

class FrameParser {
 public:
  // No reply of the unit carries more; a header announcing more is not a reply.
  static constexpr std::uint32_t kMaxPayload = 131071;
  // No write request carries more: the unit's receive buffer holds one whole frame.
  static constexpr std::uint32_t kMaxWritePayload = ::telvora::kMaxPayload;
  static constexpr std::size_t kNoticeTextLimit = 17;

  // What comes down the line. A reply's length counts the payload that follows it, and notice
  // lines come between replies. A request's length counts the payload only in a write; a
  // read's counts the bytes it asks for, and its frame ends with its header. Nothing but
  // frames comes from the tool, so a 'W' starts nothing there.
  enum class Receives { kReplies, kRequests };

  FrameParser() = default;
  explicit FrameParser(Receives receives) : receives_(receives) {}

  enum class State {
    kIdle,
    kHeader,
    kHeaderChecksum,
    kHeaderEnd,
    kPayload,
    kPayloadChecksum,
    kPayloadEnd,
    kNoticePrefix,
    kNoticeText,
    kNoticeOverflow,
    kNoticeEnd,
  };

  // Takes one byte; true when it finished an event, which then stands in `event`.
  // A byte that makes a frame fail is consumed, not examined again as a possible start.
  bool Feed(std::uint8_t b, ParseEvent& event);

  // Drops whatever is half received (the line went quiet inside a frame); true when
  // something was dropped.
  bool Reset();
  bool InFrame() const { return state_ != State::kIdle; }
  // The fewest bytes that must still come before the current frame or line can end; 0 when
  // nothing is half received.
  std::size_t BytesStillExpected() const;
  State state() const { return state_; }

 private:
  bool Drop(DropReason reason, ParseEvent& event);
  // The payload bytes that follow the header just decoded, and the most a frame may carry.
  std::uint32_t PayloadFollowing() const;
  std::uint32_t PayloadLimit() const;

  Receives receives_ = Receives::kReplies;
  State state_ = State::kIdle;
  std::array<std::uint8_t, kHeaderFieldsSize> header_{};
  std::size_t index_ = 0;
  std::uint8_t sum_ = 0;
  FrameHeader decoded_;
  std::vector<std::uint8_t> payload_;
  std::string notice_;
};

// Feeds every byte and calls `sink(const ParseEvent&)` for each finished event.
template <typename Sink>
void FeedAll(FrameParser& parser, std::span<const std::uint8_t> bytes, Sink&& sink) {
  ParseEvent event;
  for (const std::uint8_t b : bytes) {
    if (parser.Feed(b, event)) sink(event);
  }
}

}  // namespace telvora
