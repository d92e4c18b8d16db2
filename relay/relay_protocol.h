// The relay's wire texts, free of sockets and of any state: the request line the client
// sends and what it makes of the body the server answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/frame_header.h"
#include "relay/frame_text.h"

namespace telvora {

// The request goes out of, and the reply comes into, one buffer of this size: a request is
// cut to 8190 characters, a reply to 8191 bytes.
inline constexpr std::size_t kRelayBufferSize = 8192;
// The host name went through a 64-byte buffer for the lookup; a longer name is refused
// rather than cut, since a cut name would reach some other host.
inline constexpr std::size_t kRelayHostNameLimit = 62;
// The most payload bytes whose frame text fits the 4096-byte frame-text buffer.
inline constexpr std::size_t kRelayMaxChunkPayload = 3049;

enum class RelayPath { kOpen, kFrame, kClose };

// One request line: "GET " server "/" path "sid=" user "&crc=1234&rnd=9877", for a frame
// request "&c" index "=" and the frame text, then "\r\n\r\n". Nothing is escaped. The frame
// text carries the header section of `header` and, when `withPayload`, the payload section of
// `payload` (header.length bytes).
std::u16string BuildRelayRequest(std::u16string_view server, std::u16string_view user,
                                 RelayPath path, const FrameHeader& header = {},
                                 std::span<const std::uint8_t> payload = {},
                                 bool withPayload = false, int chunkIndex = 0);

// The bytes that go on the wire: the low 8 bits of each character, cut to 8190.
std::string RelayRequestBytes(std::u16string_view request);

// Characters that would break or extend the request line: below 0x21 and from 0x7F up.
// The position of the first one, if any.
std::optional<std::size_t> RefusedRelayCharacter(std::u16string_view text);

// The decimal number at the start of a body, wrapping in 32 bits; 0 when it starts otherwise.
std::int32_t RelayLeadingNumber(std::string_view body);

// What a reply body says. A server that hands back the unit's frame answers with its number,
// an optional CR, a line feed and the frame's 6-bit text, optionally followed by white space.
struct RelayReply {
  std::int32_t number = 0;
  // Present only when the body carries a frame that passes every check of the receive parser.
  std::optional<DecodedFrameText> frame;
  // Not kNone when something stands after the number's line that is not a good frame.
  FrameTextError broken = FrameTextError::kNone;
};

// Only what stands before the body's first zero byte counts, as the client stores it.
RelayReply DecodeRelayReply(std::string_view body);

// What stands in place of a character that carries the password when a frame text is shown.
inline constexpr char kPasswordMask = '*';

// A frame text as the log may show it. The characters that carry the password are masked:
// in the header part those built from the four password bytes (1 to 6) and from the header
// checksum (20 and 21), whose sum with the other fields in the clear would give the
// password's sum away; in a password change (command 7) the whole payload part, which is the
// new password. Every other character, and the text's length, stay.
std::u16string MaskFrameText(std::u16string_view frameText);
// A request line with the frame text of a frame request masked; other requests as they are.
std::u16string MaskRelayRequest(std::u16string_view request);
// A reply body with the frame text after its number line masked, when what stands there has
// the shape of a frame text (at least a header part of 6-bit characters); other bodies as they
// are.
std::string MaskRelayReplyBody(std::string_view body);

}  // namespace telvora
