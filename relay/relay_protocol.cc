// The relay's request line and reply body.
#include "relay/relay_protocol.h"

#include <algorithm>

namespace telvora {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsReplySpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::u16string_view PathText(RelayPath path) {
  switch (path) {
    case RelayPath::kOpen:
      return u"rd?";
    case RelayPath::kFrame:
      return u"cl?";
    case RelayPath::kClose:
      return u"st?";
  }
  return u"";
}

}  // namespace

std::u16string BuildRelayRequest(std::u16string_view server, std::u16string_view user,
                                 RelayPath path, const FrameHeader& header,
                                 std::span<const std::uint8_t> payload, bool withPayload,
                                 int chunkIndex) {
  std::u16string r = u"GET ";
  r += server;
  r += u"/";
  r += PathText(path);
  r += u"sid=";
  r += user;
  r += u"&crc=1234";
  r += u"&rnd=9877";
  if (path == RelayPath::kFrame) {
    r += u"&c";
    for (const char c : std::to_string(chunkIndex)) r.push_back(static_cast<char16_t>(c));
    r += u"=";
    for (const char c : EncodeFrameText(header, payload, withPayload)) {
      r.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(c)));
    }
  }
  r += u"\r\n\r\n";
  return r;
}

std::string RelayRequestBytes(std::u16string_view request) {
  const std::size_t n = std::min(request.size(), kRelayBufferSize - 2);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(request[i] & 0xFFU);
  return out;
}

std::optional<std::size_t> RefusedRelayCharacter(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x21 || text[i] >= 0x7F) return i;
  }
  return std::nullopt;
}

std::int32_t RelayLeadingNumber(std::string_view body) {
  std::uint32_t v = 0;
  for (const char c : body) {
    if (!IsDigit(c)) break;
    v = v * 10U + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<std::int32_t>(v);
}

RelayReply DecodeRelayReply(std::string_view body) {
  body = body.substr(0, std::min(body.find('\0'), body.size()));
  RelayReply reply;
  reply.number = RelayLeadingNumber(body);
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i < n && IsDigit(body[i])) ++i;
  // A body without its number, or without a line after it, carries no frame.
  if (i == 0) return reply;
  if (i < n && body[i] == '\r') ++i;
  if (i >= n || body[i] != '\n') return reply;
  ++i;
  std::size_t end = i;
  while (end < n && !IsReplySpace(body[end])) ++end;
  if (end == i) return reply;
  std::size_t after = end;
  while (after < n && IsReplySpace(body[after])) ++after;
  if (after != n) {
    reply.broken = FrameTextError::kBadLength;
    return reply;
  }
  DecodedFrameText frame =
      DecodeFrameText(body.substr(i, end - i), PayloadPart::kWhenLengthNotZero);
  if (!frame.ok()) {
    reply.broken = frame.error;
    return reply;
  }
  reply.frame = std::move(frame);
  return reply;
}

}  // namespace telvora
