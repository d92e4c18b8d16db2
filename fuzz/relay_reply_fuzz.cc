// Relay reply bodies on any bytes: the number is the leading digits of what stands before the
// first zero byte, and a frame is reported only when it is the text's exact encoding of a frame
// that the serial receive parser takes whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/frame_parser.h"
#include "relay/frame_text.h"
#include "relay/relay_protocol.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const telvora::RelayReply reply = telvora::DecodeRelayReply(body);

  const std::string_view stored = body.substr(0, std::min(body.find('\0'), body.size()));
  std::uint32_t number = 0;
  std::size_t digits = 0;
  while (digits < stored.size() && stored[digits] >= '0' && stored[digits] <= '9') {
    number = number * 10u + static_cast<std::uint32_t>(stored[digits] - '0');
    ++digits;
  }
  if (reply.number != static_cast<std::int32_t>(number)) std::abort();
  if (!reply.frame) return 0;
  if (reply.broken != telvora::FrameTextError::kNone || !reply.frame->ok()) std::abort();

  const telvora::DecodedFrameText& frame = *reply.frame;
  if (frame.hasPayload != (frame.header.length != 0)) std::abort();
  if (frame.payload.size() != (frame.hasPayload ? frame.header.length : 0u)) std::abort();
  // The text between the number's line and the trailing white space is exactly the encoding
  // of what was decoded.
  std::size_t from = digits;
  if (from < stored.size() && stored[from] == '\r') ++from;
  if (from >= stored.size() || stored[from] != '\n') std::abort();
  ++from;
  std::size_t to = stored.size();
  while (to > from && IsSpace(stored[to - 1])) --to;
  const std::string text = telvora::EncodeFrameText(frame.header, frame.payload, frame.hasPayload);
  if (stored.substr(from, to - from) != text) std::abort();

  // The wire bytes are one frame that the serial side takes as it is, and nothing else.
  telvora::FrameParser parser;
  int frames = 0;
  telvora::FeedAll(parser, frame.wire, [&](const telvora::ParseEvent& event) {
    if (event.kind != telvora::ParseEvent::Kind::kFrame) std::abort();
    if (!(event.header == frame.header) || event.payload != frame.payload) std::abort();
    ++frames;
  });
  if (frames != 1 || parser.InFrame()) std::abort();
  if (telvora::EncodeFrame(frame.header, frame.payload) != frame.wire) std::abort();
  return 0;
}
