// What the simulated unit can be made to do wrong, apart from the unit and its line: which
// faults meet a request, what becomes of the request, and the bytes its reply goes out as.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "link/frame_header.h"
#include "tools/simulated_unit.h"

namespace telvora {

// A misbehaviour of the unit for chosen requests. Several faults may apply to one request.
struct SimFault {
  enum class Kind {
    kRefuse,               // reply 'h' with length 0 whatever the password; nothing is carried out
    kSilent,               // no reply at all; the request is not carried out (lost on the line)
    kBadHeaderChecksum,    // the header checksum byte is off by one
    kBadPayloadChecksum,   // the payload checksum byte is off by one (no effect without payload)
    kNoise,                // `bytes` line-noise bytes (never 0xAA or 'W') before the reply
    kNoticeInstead,        // a "WRL: " notice line with `text` replaces the reply
    kNoticeBefore,         // a "WRL: " notice line with `text` comes before the reply
    kCorruptFrameBefore,   // a copy of the reply with a broken header checksum comes first
    kBadPayloadBefore,     // a frame like the reply but with other payload bytes and a broken
                           // payload checksum comes first
    kForeignFrameBefore,   // a well-formed frame answering another command (other payload
                           // bytes of the same length) comes first
    kForeignFrameInstead,  // that frame answering another command comes, and no reply
    kPauseInFrame,         // the line stays quiet for `duration` after `bytes` bytes of the frame
    kShortAnswer,          // the payload is cut to `bytes` bytes, with length and checksum to match
    kExtraDelay,           // the reply starts `duration` later than usual
    kHangUp,               // the unit drops the line on taking the request: the pseudo-terminal
                           // closes, so the tool's port vanishes; nothing answers from then on
    kLineNoise,            // interference on the unit's transmit line: on average `bytes` bytes a
                           // second of the line's time (1920 bytes at 19200 Bd) arrive as other,
                           // random values, anywhere in what the unit sends
  };
  Kind kind = Kind::kRefuse;
  std::size_t bytes = 0;
  std::chrono::milliseconds duration{0};
  std::string text;

  static SimFault Of(Kind kind, std::size_t bytes = 0, std::chrono::milliseconds duration = {},
                     std::string text = {}) {
    SimFault f;
    f.kind = kind;
    f.bytes = bytes;
    f.duration = duration;
    f.text = std::move(text);
    return f;
  }
  static SimFault Refuse() { return Of(Kind::kRefuse); }
  static SimFault Silent() { return Of(Kind::kSilent); }
  static SimFault BadHeaderChecksum() { return Of(Kind::kBadHeaderChecksum); }
  static SimFault BadPayloadChecksum() { return Of(Kind::kBadPayloadChecksum); }
  static SimFault Noise(std::size_t count) { return Of(Kind::kNoise, count); }
  static SimFault NoticeInstead(std::string text) {
    return Of(Kind::kNoticeInstead, 0, {}, std::move(text));
  }
  static SimFault NoticeBefore(std::string text) {
    return Of(Kind::kNoticeBefore, 0, {}, std::move(text));
  }
  static SimFault CorruptFrameBefore() { return Of(Kind::kCorruptFrameBefore); }
  static SimFault BadPayloadBefore() { return Of(Kind::kBadPayloadBefore); }
  static SimFault ForeignFrameBefore() { return Of(Kind::kForeignFrameBefore); }
  static SimFault ForeignFrameInstead() { return Of(Kind::kForeignFrameInstead); }
  static SimFault HangUp() { return Of(Kind::kHangUp); }
  static SimFault PauseInFrame(std::size_t afterBytes, std::chrono::milliseconds pause) {
    return Of(Kind::kPauseInFrame, afterBytes, pause);
  }
  static SimFault ShortAnswer(std::size_t keptBytes) { return Of(Kind::kShortAnswer, keptBytes); }
  static SimFault LineNoise(std::size_t damagedBytesPerSecond) {
    return Of(Kind::kLineNoise, damagedBytesPerSecond);
  }
  static SimFault ExtraDelay(std::chrono::milliseconds delay) {
    return Of(Kind::kExtraDelay, 0, delay);
  }
};

bool HasFault(std::span<const SimFault> active, SimFault::Kind kind);

// What the faults of a request leave the unit to do with it.
enum class RequestFate {
  kCarriedOut,  // the unit answers as it would
  kRefused,     // the unit refuses it whatever the password
  kLost,        // the unit never sees it
  kHangUp,      // the unit drops the line
};
RequestFate FateOf(std::span<const SimFault> active);

// One request's answer as it goes on the line.
struct LineAnswer {
  struct Piece {
    std::vector<std::uint8_t> bytes;
    std::chrono::nanoseconds gapBefore{0};  // the line stays quiet this long before the bytes
  };
  std::vector<Piece> pieces;  // empty: the unit stays silent
  // On top of the line's own answer delay.
  std::chrono::nanoseconds extraDelay{0};
  // The unit drops the line instead of answering.
  bool hangUp = false;
};

// The faults waiting for their requests, which are told by their number since the line
// started, and the line noise they send.
class FaultInjector {
 public:
  // The fault for requests `first` to `last`.
  void Add(const SimFault& fault, std::uint64_t first, std::uint64_t last);
  void Clear();
  // The faults that apply to request `number`; those used up are dropped.
  std::vector<SimFault> Take(std::uint64_t number);

  // The reply of the unit to `request` as the active faults put it on the line: its payload
  // cut, its checksums spoilt, other bytes before it or in its place, pauses inside it.
  LineAnswer Shape(std::span<const SimFault> active, const FrameHeader& request, UnitReply reply);

 private:
  struct Scheduled {
    SimFault fault;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };

  // What the faults put on the line before the reply's frame; some replace the frame.
  std::vector<std::uint8_t> BytesBefore(std::span<const SimFault> active,
                                        const FrameHeader& request, const UnitReply& reply,
                                        std::vector<std::uint8_t>& frame);
  // `count` bytes of line noise; the noise goes on from one call to the next.
  std::vector<std::uint8_t> Noise(std::size_t count);
  // Spoils each byte with the chance of `perSecond` in the bytes a second of the line.
  void Interfere(std::vector<std::uint8_t>& bytes, std::size_t perSecond);
  std::uint32_t NextRandom();

  std::vector<Scheduled> scheduled_;
  std::uint32_t noiseState_ = 0x2545F491U;
};

}  // namespace telvora
