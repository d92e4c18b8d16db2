// The receive parser's state table.
#include "link/frame_parser.h"

namespace telvora {

namespace {
constexpr std::string_view kNoticePrefix = "WRL: ";
constexpr std::uint8_t kCarriageReturn = 0x0D;
}  // namespace

// Every failure returns the parser to idle and throws away any partial payload or notice. It
// returns true so that the caller of Feed sees the dropped event.
bool FrameParser::Drop(DropReason reason, ParseEvent& event) {
  state_ = State::kIdle;
  payload_.clear();
  notice_.clear();
  event.kind = ParseEvent::Kind::kDropped;
  event.reason = reason;
  return true;
}

// When parsing requests, only a write carries payload bytes; other types are complete after the
// header whatever their length field says.
std::uint32_t FrameParser::PayloadFollowing() const {
  if (receives_ == Receives::kRequests && decoded_.type != kTypeWrite) return 0;
  return decoded_.length;
}

std::uint32_t FrameParser::PayloadLimit() const {
  return receives_ == Receives::kRequests ? kMaxWritePayload : kMaxPayload;
}

// Returns true when a frame or notice was partly received and is now thrown away.
bool FrameParser::Reset() {
  const bool dropped = state_ != State::kIdle;
  state_ = State::kIdle;
  payload_.clear();
  notice_.clear();
  return dropped;
}

std::size_t FrameParser::BytesStillExpected() const {
  switch (state_) {
    case State::kIdle:
      return 0;
    case State::kHeader:
      // Counts the bytes left in the current section plus checksum and line feed. The later states
      // report 1, the least that can still be outstanding.
      return kHeaderFieldsSize - index_ + 2;
    case State::kHeaderChecksum:
      return 2;
    case State::kHeaderEnd:
      return 1;
    case State::kPayload:
      return decoded_.length - payload_.size() + 2;
    case State::kPayloadChecksum:
      return 2;
    default:
      return 1;
  }
}

bool FrameParser::Feed(std::uint8_t b, ParseEvent& event) {
  switch (state_) {
    case State::kIdle:
      // In idle, bytes other than the sync byte (or 'W' when replies are parsed) are skipped
      // without any event.
      if (b == kSyncByte) {
        header_[0] = b;
        index_ = 1;
        sum_ = b;
        state_ = State::kHeader;
      } else if (b == 'W' && receives_ == Receives::kReplies) {
        notice_.assign(1, 'W');
        state_ = State::kNoticePrefix;
      }
      return false;
    case State::kHeader:
      header_[index_++] = b;
      sum_ = static_cast<std::uint8_t>(sum_ + b);
      // The sum started with the sync byte, so the header checksum covers every header field byte,
      // modulo 256.
      if (index_ == kHeaderFieldsSize) state_ = State::kHeaderChecksum;
      return false;
    case State::kHeaderChecksum:
      if (b != sum_) return Drop(DropReason::kHeaderChecksum, event);
      state_ = State::kHeaderEnd;
      return false;
    case State::kHeaderEnd:
      if (b != kLineFeed) return Drop(DropReason::kHeaderEnd, event);
      decoded_ = DecodeHeaderFields(header_);
      // The header is decoded only after its line feed, and an oversized length is dropped before
      // any payload byte is stored.
      if (PayloadFollowing() > PayloadLimit()) return Drop(DropReason::kTooLong, event);
      payload_.clear();
      // With no payload following, the frame is complete at its header's line feed.
      if (PayloadFollowing() == 0) {
        state_ = State::kIdle;
        event.kind = ParseEvent::Kind::kFrame;
        event.header = decoded_;
        event.payload.clear();
        return true;
      }
      payload_.reserve(decoded_.length);
      // The payload checksum restarts at zero, so it covers payload bytes only.
      sum_ = 0;
      state_ = State::kPayload;
      return false;
    case State::kPayload:
      payload_.push_back(b);
      sum_ = static_cast<std::uint8_t>(sum_ + b);
      if (payload_.size() == decoded_.length) state_ = State::kPayloadChecksum;
      return false;
    case State::kPayloadChecksum:
      if (b != sum_) return Drop(DropReason::kPayloadChecksum, event);
      state_ = State::kPayloadEnd;
      return false;
    case State::kPayloadEnd:
      if (b != kLineFeed) return Drop(DropReason::kPayloadEnd, event);
      state_ = State::kIdle;
      event.kind = ParseEvent::Kind::kFrame;
      event.header = decoded_;
      // Swapping hands the buffer to the event without a copy; the clear then empties whatever the
      // event held before.
      event.payload.swap(payload_);
      payload_.clear();
      return true;
    case State::kNoticePrefix:
      notice_.push_back(static_cast<char>(b));
      // Exactly as many bytes as the prefix has are collected before the comparison; a mismatch
      // drops the whole line.
      if (notice_.size() < kNoticePrefix.size()) return false;
      if (notice_ != kNoticePrefix) return Drop(DropReason::kNoticePrefix, event);
      notice_.clear();
      state_ = State::kNoticeText;
      return false;
    case State::kNoticeText:
      if (b == kCarriageReturn) {
        state_ = State::kNoticeEnd;
        return false;
      }
      notice_.push_back(static_cast<char>(b));
      // Once the limit is reached, the next byte must be the carriage return, or the notice is
      // dropped as too long.
      if (notice_.size() >= kNoticeTextLimit) state_ = State::kNoticeOverflow;
      return false;
    case State::kNoticeOverflow:
      if (b != kCarriageReturn) return Drop(DropReason::kNoticeTooLong, event);
      state_ = State::kNoticeEnd;
      return false;
    case State::kNoticeEnd:
      if (b != kLineFeed) return Drop(DropReason::kNoticeEnd, event);
      state_ = State::kIdle;
      event.kind = ParseEvent::Kind::kNotice;
      event.notice.swap(notice_);
      notice_.clear();
      return true;
  }
  return false;
}

}  // namespace telvora
