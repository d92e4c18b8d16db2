// Relay request lines on any bytes: whatever the server accepts really has the shape of a
// request with the parts it reports, and every request the client can build from allowed
// texts comes back as exactly the parts it was built from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/frame_header.h"
#include "relay/frame_text.h"
#include "relay/relay_protocol.h"
#include "tools/relay_server.h"

namespace {

using telvora::RelayRequest;

void CheckShape(std::string_view text) {
  const std::optional<RelayRequest> r = telvora::ParseRelayRequest(text);
  if (!r) return;
  const std::string head = "GET " + r->server + "/" +
                           std::string(telvora::RelayRequestPath(r->kind)) + "sid=" + r->user +
                           "&crc=";
  if (!text.starts_with(head) || !text.ends_with("\r\n\r\n")) std::abort();
  if (r->kind == RelayRequest::Kind::kFrame) {
    if (r->chunkIndex < 0 || r->chunkIndex > 999999) std::abort();
    if (!text.ends_with("=" + r->frameText + "\r\n\r\n")) std::abort();
  } else if (r->chunkIndex != -1 || !r->frameText.empty()) {
    std::abort();
  }
}

std::u16string Widen(std::span<const std::uint8_t> bytes) {
  std::u16string out;
  for (const std::uint8_t b : bytes) out.push_back(static_cast<char16_t>(b));
  return out;
}

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Layout: kind, chunk index, server length, user length, server, user, then the header fields
// and the payload of a frame request.
void CheckRoundTrip(std::span<const std::uint8_t> in) {
  if (in.size() < 4) return;
  const auto kind = static_cast<RelayRequest::Kind>(in[0] % 3);
  const int chunk = in[1] % 100;
  const std::size_t serverSize = in[2];
  const std::size_t userSize = in[3];
  in = in.subspan(4);
  if (in.size() < serverSize + userSize) return;
  const std::u16string server = Widen(in.first(serverSize));
  const std::u16string user = Widen(in.subspan(serverSize, userSize));
  in = in.subspan(serverSize + userSize);
  // Characters the client refuses, and a server name that itself holds a path, are outside
  // what a request can carry unambiguously.
  if (telvora::RefusedRelayCharacter(server) || telvora::RefusedRelayCharacter(user)) return;
  for (const std::u16string_view marker : {u"/rd?sid=", u"/cl?sid=", u"/st?sid="}) {
    if (server.find(marker) != std::u16string::npos) return;
  }
  telvora::FrameHeader header;
  std::span<const std::uint8_t> payload;
  if (in.size() >= telvora::kHeaderFieldsSize) {
    header = telvora::DecodeHeaderFields(in);
    payload = in.subspan(telvora::kHeaderFieldsSize);
  }
  header.length = static_cast<std::uint32_t>(payload.size());
  const bool withPayload = !payload.empty();
  const telvora::RelayPath path = kind == RelayRequest::Kind::kOpen    ? telvora::RelayPath::kOpen
                                  : kind == RelayRequest::Kind::kFrame ? telvora::RelayPath::kFrame
                                                                       : telvora::RelayPath::kClose;
  const std::u16string built =
      telvora::BuildRelayRequest(server, user, path, header, payload, withPayload, chunk);
  if (built.size() > telvora::kRelayBufferSize - 2) return;
  const std::string wire = telvora::RelayRequestBytes(built);
  const std::optional<RelayRequest> r = telvora::ParseRelayRequest(wire);
  if (!r || r->kind != kind) std::abort();
  if (Widen(AsBytes(r->server)) != server || Widen(AsBytes(r->user)) != user) std::abort();
  if (kind == RelayRequest::Kind::kFrame) {
    if (r->chunkIndex != chunk) std::abort();
    if (r->frameText != telvora::EncodeFrameText(header, payload, withPayload)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckShape(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckRoundTrip(std::span<const std::uint8_t>(data, size));
  return 0;
}
