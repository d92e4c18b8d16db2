// Device queries: one frame each, the answer checked before anything is shown.
#include "link/device_queries.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "link/commands.h"
#include "text/codepage.h"

namespace telvora {

namespace {

// Widens each byte of the zero-terminated text into one UTF-16 unit, with no code page; the
// callers pass only snprintf output made of digits, signs, dots, spaces and colons.
std::u16string Ascii(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

// One query of `command`; the answer is good when it is 'a' with at least `bytesNeeded`
// bytes: fewer would show nothing the value could be made of.
Reply Ask(LinkSession& link, const PasswordBytes& password, std::uint8_t command, std::uint8_t type,
          std::span<const std::uint8_t> payload, int timeoutSeconds, std::uint32_t bytesNeeded,
          const std::stop_token& stop) {
  // The request's length is the payload size, so each read sends length 0 and no payload. Only a
  // kDone reply is checked against `bytesNeeded`; every other outcome is returned as the link gave
  // it.
  Request r;
  r.command = command;
  r.type = type;
  r.length = static_cast<std::uint32_t>(payload.size());
  r.payload.assign(payload.begin(), payload.end());
  r.password = password;
  r.timeoutSeconds = timeoutSeconds;
  Reply reply = link.Query(r, stop);
  // For example, a voltage reply of type 'a' with 3 bytes, when 4 are needed, becomes kBadReply,
  // so callers can index the payload freely once ok() holds.
  if (reply.outcome == Outcome::kDone && reply.payload.size() < bytesNeeded) {
    reply.outcome = Outcome::kBadReply;
  }
  return reply;
}

// The reply text: the payload up to its first zero byte, through the code page.
std::u16string ReplyText(const std::vector<std::uint8_t>& payload) {
  // With no zero byte the whole payload is decoded; an empty payload gives an empty text.
  const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  return DecodeCp1250(std::span<const std::uint8_t>(payload.data(), end - payload.begin()));
}

// Reads four bytes from `at`, least significant first, and takes them as signed, so FF FF FF FF
// gives -1. The caller must have checked that `at + 4` is within the vector; QueryVoltage does
// this through Ask's `bytesNeeded` of 4.
std::int32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  const std::uint32_t v =
      static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
      (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  return static_cast<std::int32_t>(v);
}

// Both bytes are promoted to int, combined, cut to 16 bits and then taken as signed: 38 FF gives
// 0xFF38, which is -200.
std::int16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  const auto v = static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
  return static_cast<std::int16_t>(v);
}

}  // namespace

std::u16string FormatVoltage(std::int32_t v) {
  // Both parts keep the sign of the value: -15 reads "-1.-5", as the unit's users know it.
  std::array<char, 40> buf{};
  // `%2d` pads each part to two characters: 5 reads " 0. 5" and 123 reads "12. 3".
  std::snprintf(buf.data(), buf.size(), "%2d.%2d", v / 10, v % 10);
  return Ascii(buf.data());
}

// The sign is printed once and the magnitude is formatted. Widening to int32 lets -32768 be
// negated without overflow. -215 reads "-21.5", and because of the `%2d` padding -5 reads "- 0.5".
std::u16string FormatTemperature(std::int16_t t) {
  std::int32_t value = t;
  std::u16string out;
  if (value < 0) {
    out = u"-";
    value = -value;
  }
  std::array<char, 40> buf{};
  std::snprintf(buf.data(), buf.size(), "%2d.%d", value / 10, value % 10);
  return out + Ascii(buf.data());
}

std::u16string FormatClock(std::span<const std::uint8_t, 6> b) {
  std::array<char, 64> buf{};
  // Day and month are printed without padding, the year as "20" followed by the byte in at least
  // two digits (three if the byte is above 99), and the time fields zero-padded, with two spaces
  // between date and time.
  std::snprintf(buf.data(), buf.size(), "%d.%d. 20%02d  %02d:%02d:%02d", b[0], b[1], b[2], b[3],
                b[4], b[5]);
  return Ascii(buf.data());
}

std::array<std::uint8_t, 6> ClockPayload(const std::tm& t) {
  // Month is turned from tm's 0-based count into 1 to 12. A year before 2000 gives a negative
  // offset, which the mask wraps into the high byte values.
  return {static_cast<std::uint8_t>((t.tm_year + 1900 - 2000) & 0xFF),
          static_cast<std::uint8_t>(t.tm_mon + 1),
          static_cast<std::uint8_t>(t.tm_mday),
          static_cast<std::uint8_t>(t.tm_hour),
          static_cast<std::uint8_t>(t.tm_min),
          static_cast<std::uint8_t>(t.tm_sec)};
}

std::u16string ImeiFromReply(std::span<const std::uint8_t> reply) {
  std::u16string imei;
  // Stops at 15 bytes, at the end of the reply or at the first zero, whichever comes first.
  for (std::size_t i = 0; i < reply.size() && i < 15 && reply[i] != 0; ++i) {
    imei.push_back(static_cast<char16_t>(reply[i]));
  }
  return imei;
}

// An empty 'a' payload is treated as kBadReply, the same rule that Ask applies with `bytesNeeded`
// 1. The text is filled only on success.
QueryAnswer FirmwareFromReply(const Reply& reply) {
  QueryAnswer answer;
  answer.outcome = reply.outcome;
  if (answer.outcome == Outcome::kDone && reply.payload.empty())
    answer.outcome = Outcome::kBadReply;
  if (answer.ok()) answer.text = ReplyText(reply.payload);
  return answer;
}

QueryAnswer QueryText(LinkSession& link, const PasswordBytes& password, std::uint8_t command,
                      const std::stop_token& stop) {
  // The signal query waits 10 seconds and the others 3. Every text query needs at least one byte,
  // so an empty answer is never shown.
  const int timeout = command == cmd::kSignal ? 10 : 3;
  const Reply reply = Ask(link, password, command, kTypeRead, {}, timeout, 1, stop);
  QueryAnswer answer;
  answer.outcome = reply.outcome;
  if (!answer.ok()) return answer;
  answer.text = ReplyText(reply.payload);
  // Only the IMEI query also fills `imei`; `text` goes through the code page, `imei` does not.
  if (command == cmd::kImei) answer.imei = ImeiFromReply(reply.payload);
  return answer;
}

QueryAnswer QueryClock(LinkSession& link, const PasswordBytes& password,
                       const std::stop_token& stop) {
  const Reply reply = Ask(link, password, cmd::kClock, kTypeRead, {}, 3, 6, stop);
  QueryAnswer answer;
  answer.outcome = reply.outcome;
  if (answer.ok()) {
    // Ask guaranteed at least six bytes, so the fixed-extent span is in bounds; any extra bytes
    // are ignored.
    answer.text = FormatClock(std::span<const std::uint8_t, 6>(reply.payload.data(), 6));
  }
  return answer;
}

QueryAnswer SetClock(LinkSession& link, const PasswordBytes& password, const std::tm& localTime,
                     const std::stop_token& stop) {
  const auto payload = ClockPayload(localTime);
  QueryAnswer answer;
  // `bytesNeeded` 0: any 'a' answer, even an empty one, counts as done, and its payload is not
  // used.
  answer.outcome = Ask(link, password, cmd::kClock, kTypeWrite, payload, 3, 0, stop).outcome;
  return answer;
}

QueryAnswer QueryCredit(LinkSession& link, const PasswordBytes& password, std::u16string_view code,
                        const std::stop_token& stop) {
  // The cut to 15 is made in UTF-16 units before encoding. The appended zero makes the payload
  // always end in one. This query waits 15 seconds.
  std::vector<std::uint8_t> payload = EncodeCp1250(code.substr(0, 15));
  payload.push_back(0);
  const Reply reply = Ask(link, password, cmd::kCredit, kTypeWrite, payload, 15, 1, stop);
  QueryAnswer answer;
  answer.outcome = reply.outcome;
  if (answer.ok()) answer.text = ReplyText(reply.payload);
  return answer;
}

QueryAnswer QueryVoltage(LinkSession& link, const PasswordBytes& password,
                         const std::stop_token& stop) {
  const Reply reply = Ask(link, password, cmd::kVoltage, kTypeRead, {}, 3, 4, stop);
  QueryAnswer answer;
  answer.outcome = reply.outcome;
  if (answer.ok()) answer.text = FormatVoltage(Le32(reply.payload, 0));
  return answer;
}

QueryAnswer QueryTemperatures(LinkSession& link, const PasswordBytes& password,
                              const std::stop_token& stop) {
  // Four bytes are needed so that both 16-bit values, at offsets 0 and 2, are present; the wait is
  // 5 seconds.
  const Reply reply = Ask(link, password, cmd::kTemperatures, kTypeRead, {}, 5, 4, stop);
  QueryAnswer answer;
  answer.outcome = reply.outcome;
  if (answer.ok()) {
    answer.text = FormatTemperature(Le16(reply.payload, 0));
    answer.text2 = FormatTemperature(Le16(reply.payload, 2));
  }
  return answer;
}

std::u16string_view OperatorCode(int item) {
  // Negative or too large items give an empty view, which callers treat as no code.
  if (item < 0 || item >= static_cast<int>(std::size(kOperators))) return {};
  return kOperators[static_cast<std::size_t>(item)].code;
}

}  // namespace telvora
