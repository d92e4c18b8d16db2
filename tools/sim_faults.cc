// The simulated unit's faults: what they make of a request and of the reply's bytes.
#include "tools/sim_faults.h"

#include <algorithm>
#include <string_view>

namespace telvora {
namespace {

using std::chrono::nanoseconds;

constexpr std::size_t kNoticeTextMax = 17;

// A frame like the answer's but with bytes unlike its own, so that a tool taking it would
// show it: one whose payload is broken, or a good one that answers another command.
std::vector<std::uint8_t> DecoyFrame(SimFault::Kind kind, const FrameHeader& request,
                                     const UnitReply& reply) {
  const std::vector<std::uint8_t>& data = reply.payload;
  std::vector<std::uint8_t> other(std::max<std::size_t>(data.size(), 1));
  for (std::size_t i = 0; i < other.size(); ++i) {
    other[i] = static_cast<std::uint8_t>(~(i < data.size() ? data[i] : 0x5A) + i);
  }
  FrameHeader decoy = reply.header;
  decoy.length = static_cast<std::uint32_t>(other.size());
  decoy.type = kTypeAccepted;
  if (kind != SimFault::Kind::kBadPayloadBefore) {
    decoy.command = static_cast<std::uint8_t>(request.command == 4 ? 3 : 4);
  }
  std::vector<std::uint8_t> bytes = EncodeFrame(decoy, other);
  if (kind == SimFault::Kind::kBadPayloadBefore) ++bytes[kHeaderSectionSize + other.size()];
  return bytes;
}

std::vector<std::uint8_t> NoticeLine(std::string_view text) {
  std::string line = "WRL: ";
  for (char c : text.substr(0, std::min(text.size(), kNoticeTextMax))) {
    if (c != '\r') {
      line.push_back(c);
    }
  }
  line += "\r\n";
  return {line.begin(), line.end()};
}

// The answer's bytes cut where the line pauses inside the frame, each piece with the pause
// before it. The frame follows `leadSize` bytes that the faults put before it.
std::vector<LineAnswer::Piece> SplitAtPauses(std::span<const SimFault> active,
                                             const std::vector<std::uint8_t>& all,
                                             std::size_t leadSize, std::size_t frameSize) {
  std::vector<std::pair<std::size_t, nanoseconds>> pauses;
  for (const SimFault& f : active) {
    if (f.kind == SimFault::Kind::kPauseInFrame) {
      pauses.emplace_back(leadSize + std::min(f.bytes, frameSize), f.duration);
    }
  }
  std::sort(pauses.begin(), pauses.end());
  std::vector<LineAnswer::Piece> pieces;
  std::size_t from = 0;
  nanoseconds gap{0};
  for (const auto& [at, pause] : pauses) {
    if (at > from) {
      pieces.push_back({{all.begin() + from, all.begin() + at}, gap});
      gap = nanoseconds{0};
      from = at;
    }
    gap += pause;
  }
  pieces.push_back({{all.begin() + from, all.end()}, gap});
  return pieces;
}

}  // namespace

bool HasFault(std::span<const SimFault> active, SimFault::Kind kind) {
  return std::any_of(active.begin(), active.end(),
                     [kind](const SimFault& f) { return f.kind == kind; });
}

RequestFate FateOf(std::span<const SimFault> active) {
  if (HasFault(active, SimFault::Kind::kHangUp)) {
    return RequestFate::kHangUp;
  }
  if (HasFault(active, SimFault::Kind::kSilent)) {
    return RequestFate::kLost;
  }
  if (HasFault(active, SimFault::Kind::kRefuse)) {
    return RequestFate::kRefused;
  }
  return RequestFate::kCarriedOut;
}

void FaultInjector::Add(const SimFault& fault, std::uint64_t first, std::uint64_t last) {
  scheduled_.push_back({fault, first, last});
}

void FaultInjector::Clear() {
  scheduled_.clear();
}

std::vector<SimFault> FaultInjector::Take(std::uint64_t number) {
  std::vector<SimFault> active;
  std::erase_if(scheduled_, [&](const Scheduled& f) {
    if (number >= f.first && number <= f.last) {
      active.push_back(f.fault);
    }
    return f.last <= number;
  });
  return active;
}

LineAnswer FaultInjector::Shape(std::span<const SimFault> active, const FrameHeader& request,
                                UnitReply reply) {
  LineAnswer answer;
  for (const SimFault& f : active) {
    if (f.kind == SimFault::Kind::kShortAnswer && reply.payload.size() > f.bytes) {
      reply.payload.resize(f.bytes);
    }
    if (f.kind == SimFault::Kind::kExtraDelay) {
      answer.extraDelay += f.duration;
    }
  }
  reply.header.length = static_cast<std::uint32_t>(reply.payload.size());
  std::vector<std::uint8_t> frame = EncodeFrame(reply.header, reply.payload);
  if (HasFault(active, SimFault::Kind::kBadHeaderChecksum)) {
    ++frame[kHeaderFieldsSize];
  }
  if (HasFault(active, SimFault::Kind::kBadPayloadChecksum) && !reply.payload.empty()) {
    ++frame[kHeaderSectionSize + reply.payload.size()];
  }
  std::vector<std::uint8_t> all = BytesBefore(active, request, reply, frame);
  const std::size_t leadSize = all.size();
  all.insert(all.end(), frame.begin(), frame.end());
  for (const SimFault& f : active) {
    if (f.kind == SimFault::Kind::kLineNoise) Interfere(all, f.bytes);
  }
  answer.pieces = SplitAtPauses(active, all, leadSize, frame.size());
  return answer;
}

std::vector<std::uint8_t> FaultInjector::BytesBefore(std::span<const SimFault> active,
                                                     const FrameHeader& request,
                                                     const UnitReply& reply,
                                                     std::vector<std::uint8_t>& frame) {
  std::vector<std::uint8_t> lead;
  const auto append = [&lead](const std::vector<std::uint8_t>& bytes) {
    lead.insert(lead.end(), bytes.begin(), bytes.end());
  };
  for (const SimFault& f : active) {
    switch (f.kind) {
      case SimFault::Kind::kNoise:
        append(Noise(f.bytes));
        break;
      case SimFault::Kind::kCorruptFrameBefore: {
        // A frame taken away by an earlier fault (or turned into a notice) has no header to
        // spoil: the broken copy is made of the real reply instead.
        std::vector<std::uint8_t> broken =
            frame.size() > kHeaderFieldsSize ? frame : EncodeFrame(reply.header, reply.payload);
        ++broken[kHeaderFieldsSize];
        append(broken);
        break;
      }
      case SimFault::Kind::kBadPayloadBefore:
      case SimFault::Kind::kForeignFrameBefore:
      case SimFault::Kind::kForeignFrameInstead:
        append(DecoyFrame(f.kind, request, reply));
        if (f.kind == SimFault::Kind::kForeignFrameInstead) frame.clear();
        break;
      case SimFault::Kind::kNoticeBefore:
        append(NoticeLine(f.text));
        break;
      case SimFault::Kind::kNoticeInstead:
        frame = NoticeLine(f.text);
        break;
      default:
        break;
    }
  }
  return lead;
}

std::uint32_t FaultInjector::NextRandom() {
  noiseState_ ^= noiseState_ << 13;
  noiseState_ ^= noiseState_ >> 17;
  noiseState_ ^= noiseState_ << 5;
  return noiseState_;
}

void FaultInjector::Interfere(std::vector<std::uint8_t>& bytes, std::size_t perSecond) {
  // 19200 Bd at ten bits a byte.
  constexpr std::uint64_t kBytesPerSecond = 1920;
  const std::uint64_t threshold = std::min<std::uint64_t>(perSecond, kBytesPerSecond) *
                                  (std::uint64_t{1} << 32) / kBytesPerSecond;
  for (std::uint8_t& b : bytes) {
    if (NextRandom() >= threshold) continue;
    // Another value, never the same: a spoilt byte that happened to come through unchanged
    // would be no noise at all.
    b = static_cast<std::uint8_t>(b + 1 + NextRandom() % 255);
  }
}

std::vector<std::uint8_t> FaultInjector::Noise(std::size_t count) {
  std::vector<std::uint8_t> noise;
  while (noise.size() < count) {
    const auto b = static_cast<std::uint8_t>(NextRandom() >> 24);
    // Nothing that could start a frame or a notice line.
    if (b != kSyncByte && b != 'W') {
      noise.push_back(b);
    }
  }
  return noise;
}

}  // namespace telvora
