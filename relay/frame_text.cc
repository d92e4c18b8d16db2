// The relay's 6-bit frame text, both ways.
#include "relay/frame_text.h"

#include <optional>

#include "resources/strings.h"

namespace telvora {

namespace {

// Decodes one part; every character must be one of the 64 the encoding uses.
std::optional<std::vector<std::uint8_t>> DecodePart(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // Each full group of four characters yields three bytes; one to three characters left over at
  // the end form no group and are skipped without error.
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<std::uint8_t>(text[i + k]);
      // Only 0x41 to 0x80 pass; one character outside that range, such as '@' (0x40), rejects the
      // whole part.
      if (c < kSixBitBase || c > kSixBitBase + 63) {
        return std::nullopt;
      }
      // Builds a 24-bit value with the first character highest, so "AAAB" gives 1 and the bytes 0,
      // 0, 1.
      value = (value << 6) | static_cast<std::uint32_t>(c - kSixBitBase);
    }
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// True when every byte from `from` on is zero, and also when `from` is at or past the end.
bool ZeroFrom(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::array<std::uint8_t, 4> EncodeSixBitGroup(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  const std::uint32_t value =
      (static_cast<std::uint32_t>(b0) << 16) | (static_cast<std::uint32_t>(b1) << 8) | b2;
  return {static_cast<std::uint8_t>(kSixBitBase + ((value >> 18) & 0x3F)),
          static_cast<std::uint8_t>(kSixBitBase + ((value >> 12) & 0x3F)),
          static_cast<std::uint8_t>(kSixBitBase + ((value >> 6) & 0x3F)),
          static_cast<std::uint8_t>(kSixBitBase + (value & 0x3F))};
}

std::string EncodeSixBitPart(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(SixBitLength(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group is completed with zeros: four bytes give two groups and eight characters,
    // with b1 and b2 zero in the second.
    const std::uint8_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const std::uint8_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    for (const std::uint8_t c : EncodeSixBitGroup(bytes[i], b1, b2)) {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

std::string EncodeFrameText(const FrameHeader& header, std::span<const std::uint8_t> payload,
                            bool withPayload) {
  // Each part is encoded separately, so the payload text starts on a group boundary at character
  // kHeaderTextLength.
  std::string text = EncodeSixBitPart(EncodeHeaderSection(header));
  if (withPayload) {
    std::vector<std::uint8_t> section(payload.begin(), payload.end());
    // The checksum covers only the payload bytes; the line feed follows it, and any group padding
    // comes after both.
    section.push_back(Checksum8(payload));
    section.push_back(kLineFeed);
    text += EncodeSixBitPart(section);
  }
  return text;
}

DecodedFrameText DecodeFrameText(std::string_view text, PayloadPart rule) {
  DecodedFrameText out;
  // Returns a copy of `out` with the error set; whatever was filled in before the failure stays in
  // it.
  auto fail = [&out](FrameTextError e) {
    out.error = e;
    return out;
  };
  if (text.size() < kHeaderTextLength) {
    return fail(FrameTextError::kBadLength);
  }
  // Only the first kHeaderTextLength characters belong to the header part; the rest is checked as
  // the payload part.
  const auto head = DecodePart(text.substr(0, kHeaderTextLength));
  if (!head) {
    return fail(FrameTextError::kBadCharacter);
  }
  if (!ZeroFrom(*head, kHeaderSectionSize)) {
    return fail(FrameTextError::kBadPadding);
  }
  // The serial parser only starts a frame at the sync byte: a text whose bytes the line would
  // never take as a frame is not one here either.
  if ((*head)[0] != kSyncByte) {
    return fail(FrameTextError::kBadSync);
  }
  const std::span<const std::uint8_t> fields(head->data(), kHeaderFieldsSize);
  if ((*head)[kHeaderFieldsSize] != Checksum8(fields)) {
    return fail(FrameTextError::kBadHeaderChecksum);
  }
  if ((*head)[kHeaderFieldsSize + 1] != kLineFeed) {
    return fail(FrameTextError::kNoHeaderLineFeed);
  }
  out.header = DecodeHeaderFields(fields);
  out.wire.assign(head->begin(), head->begin() + kHeaderSectionSize);

  const std::string_view rest = text.substr(kHeaderTextLength);
  // Under kWhenLengthNotZero, length 0 with trailing characters fails as kBadLength; under
  // kWhenPresent, a header announcing a length with nothing after it passes without payload.
  out.hasPayload = rule == PayloadPart::kWhenLengthNotZero ? out.header.length != 0 : !rest.empty();
  if (!out.hasPayload) {
    if (!rest.empty()) {
      return fail(FrameTextError::kBadLength);
    }
    return out;
  }
  // The length field decides how long the payload part is; a text that ends sooner or goes
  // on longer is not this frame.
  const std::size_t n = out.header.length;
  // Only the exact character count passes: if n + kPayloadOverhead is 7 bytes, the part must be 12
  // characters, not 8 or 16.
  if (n > rest.size() || rest.size() != SixBitLength(n + kPayloadOverhead)) {
    return fail(FrameTextError::kBadLength);
  }
  const auto section = DecodePart(rest);
  if (!section) {
    return fail(FrameTextError::kBadCharacter);
  }
  if (!ZeroFrom(*section, n + kPayloadOverhead)) {
    return fail(FrameTextError::kBadPadding);
  }
  const std::span<const std::uint8_t> payload(section->data(), n);
  if ((*section)[n] != Checksum8(payload)) {
    return fail(FrameTextError::kBadPayloadChecksum);
  }
  if ((*section)[n + 1] != kLineFeed) {
    return fail(FrameTextError::kNoPayloadLineFeed);
  }
  out.payload.assign(payload.begin(), payload.end());
  // The padding is left out, so `wire` ends at the payload's line feed with no group-completing
  // zeros.
  out.wire.insert(out.wire.end(), section->begin(),
                  section->begin() + static_cast<long>(n + kPayloadOverhead));
  return out;
}

int FrameTextErrorStringId(FrameTextError error) {
  switch (error) {
    case FrameTextError::kBadCharacter:
      return kStrFrameTextBadCharacter;
    case FrameTextError::kBadLength:
      return kStrFrameTextBadLength;
    case FrameTextError::kBadPadding:
      return kStrFrameTextBadPadding;
    case FrameTextError::kBadHeaderChecksum:
      return kStrFrameTextHeaderChecksum;
    case FrameTextError::kNoHeaderLineFeed:
      return kStrFrameTextHeaderEnd;
    case FrameTextError::kBadPayloadChecksum:
      return kStrFrameTextPayloadChecksum;
    case FrameTextError::kNoPayloadLineFeed:
      return kStrFrameTextPayloadEnd;
    case FrameTextError::kBadSync:
      return kStrFrameTextBadSync;
    case FrameTextError::kNone:
      break;
  }
  // kNone, and any value the switch does not name, map to 0.
  return 0;
}

}  // namespace telvora
