// The relay's request line and reply body.
#include "relay/relay_protocol.h"

#include <algorithm>

#include "link/commands.h"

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

bool IsSixBitCharacter(unsigned c) {
  return c >= kSixBitBase && c < kSixBitBase + 64U;
}

// Where the frame text stands in a body: after the number, an optional CR and a line feed, up
// to the next white space. Empty when the body has no such piece.
struct Piece {
  std::size_t at = 0;
  std::size_t size = 0;
};
Piece FrameTextPiece(std::string_view body) {
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i < n && IsDigit(body[i])) ++i;
  if (i == 0) return {};
  if (i < n && body[i] == '\r') ++i;
  if (i >= n || body[i] != '\n') return {};
  ++i;
  std::size_t end = i;
  while (end < n && !IsReplySpace(body[end])) ++end;
  return {i, end - i};
}

// The header part's characters that carry the password bytes or the header checksum.
constexpr std::size_t kMaskedHeaderCharacters[] = {1, 2, 3, 4, 5, 6, 20, 21};

}  // namespace

std::u16string MaskFrameText(std::u16string_view frameText) {
  std::u16string out(frameText);
  for (const std::size_t i : kMaskedHeaderCharacters) {
    if (i < out.size()) out[i] = kPasswordMask;
  }
  // The command is the header's byte 5: the low two bits of character 6 and all of 7.
  if (frameText.size() >= kHeaderTextLength) {
    const unsigned c6 = static_cast<unsigned>(frameText[6] - kSixBitBase) & 0x3FU;
    const unsigned c7 = static_cast<unsigned>(frameText[7] - kSixBitBase) & 0x3FU;
    const unsigned command = ((c6 & 0x3U) << 6) | c7;
    if (command == cmd::kPassword) {
      std::fill(out.begin() + kHeaderTextLength, out.end(), kPasswordMask);
    }
  }
  return out;
}

std::u16string MaskRelayRequest(std::u16string_view request) {
  // A frame request ends in "&c" index "=" frame text "\r\n\r\n"; the frame text holds no
  // '=' (its characters start at 0x41), so its '=' is the last one.
  constexpr std::u16string_view kEnd = u"\r\n\r\n";
  const std::size_t eq = request.rfind(u'=');
  if (eq == std::u16string_view::npos || !request.ends_with(kEnd) ||
      eq + kEnd.size() >= request.size()) {
    return std::u16string(request);
  }
  std::size_t digits = eq;
  while (digits > 0 && request[digits - 1] >= u'0' && request[digits - 1] <= u'9') --digits;
  if (digits == eq || digits < 2 || request.substr(digits - 2, 2) != u"&c") {
    return std::u16string(request);
  }
  const std::size_t textSize = request.size() - kEnd.size() - (eq + 1);
  std::u16string out(request.substr(0, eq + 1));
  out += MaskFrameText(request.substr(eq + 1, textSize));
  out += kEnd;
  return out;
}

std::string MaskRelayReplyBody(std::string_view body) {
  std::string out(body);
  const Piece piece = FrameTextPiece(body);
  if (piece.size < kHeaderTextLength) return out;
  const std::string_view text = body.substr(piece.at, piece.size);
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return IsSixBitCharacter(static_cast<std::uint8_t>(c)); })) {
    return out;
  }
  std::u16string wide;
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(c)));
  const std::u16string masked = MaskFrameText(wide);
  for (std::size_t i = 0; i < masked.size(); ++i) {
    out[piece.at + i] = static_cast<char>(masked[i]);
  }
  return out;
}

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
  // A body without its number, or without a line after it, carries no frame.
  const Piece piece = FrameTextPiece(body);
  if (piece.size == 0) return reply;
  const std::size_t i = piece.at;
  const std::size_t end = piece.at + piece.size;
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
