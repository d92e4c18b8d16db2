// The receive side with a request waiting for command C at address A while arbitrary bytes
// arrive: only a frame that passed every check and carries C and A completes the wait, with
// exactly the bytes that came, and only the first such frame does. The checks are redone here
// on the raw bytes, apart from the parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <span>
#include <vector>

#include "link/frame_header.h"
#include "link/frame_parser.h"
#include "link/reply_matcher.h"

namespace {

using telvora::ReplyMatcher;

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::uint32_t Le32(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// `came` ends with a frame for `command` at `address` that passes every check, and that frame
// is `header` and `payload`.
void CheckAnswerBytes(std::span<const std::uint8_t> came, std::uint8_t command,
                      std::uint32_t address, const telvora::FrameHeader& header,
                      const std::vector<std::uint8_t>& payload) {
  const std::size_t size = telvora::kHeaderSectionSize +
                           (payload.empty() ? 0 : payload.size() + telvora::kPayloadOverhead);
  if (came.size() < size) std::abort();
  const auto frame = came.last(size);
  if (frame[0] != telvora::kSyncByte) std::abort();
  if (Sum(frame.first(15)) != frame[15] || frame[16] != telvora::kLineFeed) std::abort();
  if (frame[5] != command || Le32(frame.subspan(6, 4)) != address) std::abort();
  if (Le32(frame.subspan(10, 4)) != payload.size()) std::abort();
  if (header.command != command || header.address != address || header.length != payload.size() ||
      header.type != frame[14] ||
      !std::equal(header.password.begin(), header.password.end(), frame.begin() + 1)) {
    std::abort();
  }
  if (!payload.empty()) {
    const auto body = frame.subspan(telvora::kHeaderSectionSize, payload.size());
    if (!std::equal(body.begin(), body.end(), payload.begin())) std::abort();
    if (frame[size - 2] != Sum(body) || frame[size - 1] != telvora::kLineFeed) std::abort();
  }
}

}  // namespace

// Layout: command, address (4 bytes, least significant first), how many of the remaining bytes
// come before the request goes out, then the line's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::span<const std::uint8_t> in(data, size);
  const std::uint8_t command = in[0];
  const std::uint32_t address = Le32(in.subspan(1, 4));
  const std::span<const std::uint8_t> line = in.subspan(6);
  const std::size_t before = std::min<std::size_t>(in[5], line.size());

  telvora::FrameParser parser;
  ReplyMatcher matcher;
  telvora::ParseEvent event;
  bool answered = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i == before) {
      // As a request goes out: whatever was half received cannot be its answer.
      parser.Reset();
      matcher.Expect(command, address);
    }
    if (!parser.Feed(line[i], event)) continue;
    const ReplyMatcher::Verdict verdict = matcher.Take(event);
    const bool isFrame = event.kind == telvora::ParseEvent::Kind::kFrame;
    if ((verdict == ReplyMatcher::Verdict::kDropped) !=
            (event.kind == telvora::ParseEvent::Kind::kDropped) ||
        (verdict == ReplyMatcher::Verdict::kNotice) !=
            (event.kind == telvora::ParseEvent::Kind::kNotice)) {
      std::abort();
    }
    const bool shouldAnswer = isFrame && i >= before && !answered &&
                              event.header.command == command && event.header.address == address;
    if ((verdict == ReplyMatcher::Verdict::kAnswer) != shouldAnswer) std::abort();
    if (isFrame && !shouldAnswer && verdict != ReplyMatcher::Verdict::kForeign) std::abort();
    if (verdict == ReplyMatcher::Verdict::kAnswer) {
      answered = true;
      CheckAnswerBytes(line.first(i + 1), command, address, event.header, event.payload);
      // The frame began after the request went out.
      const std::size_t frameSize =
          telvora::kHeaderSectionSize +
          (event.payload.empty() ? 0 : event.payload.size() + telvora::kPayloadOverhead);
      if (i + 1 - frameSize < before) std::abort();
      if (matcher.Open()) std::abort();
    }
  }
  if (matcher.Open() == answered && before < line.size()) std::abort();
  matcher.Stop();
  if (matcher.Open()) std::abort();

  // Whatever the line left behind, the next request's own answer is taken whole.
  parser.Reset();
  matcher.Expect(command, address);
  telvora::FrameHeader header = telvora::MakeRequest(
      command, address, static_cast<std::uint32_t>(std::min<std::size_t>(line.size(), 64)),
      telvora::kTypeAccepted);
  const std::vector<std::uint8_t> payload(line.begin(), line.begin() + header.length);
  const std::vector<std::uint8_t> frame = telvora::EncodeFrame(header, payload);
  int answers = 0;
  telvora::FeedAll(parser, frame, [&](const telvora::ParseEvent& e) {
    if (matcher.Take(e) != ReplyMatcher::Verdict::kAnswer) std::abort();
    if (!(e.header == header) || e.payload != payload) std::abort();
    ++answers;
  });
  if (answers != 1) std::abort();
  return 0;
}
