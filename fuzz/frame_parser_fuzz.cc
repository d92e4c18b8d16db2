// The receive side on arbitrary line bytes: every frame it reports must be exactly the bytes
// that came, so that nothing the parser invents can ever stand in for an answer, nor for a
// request on the simulated unit's side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "link/frame_header.h"
#include "link/frame_parser.h"

namespace {

void Check(telvora::FrameParser::Receives receives, std::span<const std::uint8_t> bytes) {
  telvora::FrameParser parser(receives);
  telvora::ParseEvent event;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!parser.Feed(bytes[i], event) || event.kind != telvora::ParseEvent::Kind::kFrame) {
      continue;
    }
    // Only a request that is not a write ends with its header whatever its length says.
    const bool carriesPayload = receives == telvora::FrameParser::Receives::kReplies ||
                                event.header.type == telvora::kTypeWrite;
    if (event.payload.size() != (carriesPayload ? event.header.length : 0)) std::abort();
    const std::vector<std::uint8_t> again = telvora::EncodeFrame(event.header, event.payload);
    if (again.size() > i + 1) std::abort();
    const auto came = bytes.subspan(i + 1 - again.size(), again.size());
    if (!std::equal(came.begin(), came.end(), again.begin())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Check(telvora::FrameParser::Receives::kReplies, bytes);
  Check(telvora::FrameParser::Receives::kRequests, bytes);
  return 0;
}
