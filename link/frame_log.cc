// Log lines of frames.
#include "link/frame_log.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "link/commands.h"
#include "platform/local_time.h"
#include "resources/strings.h"

namespace telvora {

namespace {

// Codes not listed, such as 0 or 9, give an empty view, and FormatFrameRecord then writes the
// generic command word.
std::string_view CommandName(std::uint8_t command) {
  switch (command) {
    case cmd::kBlock:
      return String(kStrLogBlock);
    case cmd::kClock:
      return String(kStrLogClock);
    case cmd::kSignal:
      return String(kStrLogSignal);
    case cmd::kFirmware:
      return String(kStrLogFirmware);
    case cmd::kCredit:
      return String(kStrLogCredit);
    case cmd::kImei:
      return String(kStrLogImei);
    case cmd::kPassword:
      return String(kStrLogPassword);
    case cmd::kVoltage:
      return String(kStrLogVoltage);
    case cmd::kTemperatures:
      return String(kStrLogTemperatures);
    default:
      return {};
  }
}

// Several parser reasons share one log string. The return after the switch covers a value outside
// the enumeration.
int DropString(DropReason reason) {
  switch (reason) {
    case DropReason::kHeaderChecksum:
    case DropReason::kPayloadChecksum:
      return kStrLogBadChecksum;
    case DropReason::kHeaderEnd:
    case DropReason::kPayloadEnd:
    case DropReason::kNoticeEnd:
      return kStrLogNoLineFeed;
    case DropReason::kTooLong:
    case DropReason::kNoticeTooLong:
      return kStrLogTooLong;
    case DropReason::kNoticePrefix:
      return kStrLogNoise;
    case DropReason::kStale:
      return kStrLogStale;
  }
  return kStrLogNoise;
}

// kNone gives an empty view, so FormatFrameRecord appends no bracket. A drop's text is picked by
// the record's `dropReason`.
std::string_view NoteName(const FrameRecord& r) {
  switch (r.note) {
    case FrameNote::kNone:
      return {};
    case FrameNote::kDone:
      return String(kStrLogDone);
    case FrameNote::kRefused:
      return String(kStrLogRefused);
    case FrameNote::kOtherType:
      return String(kStrLogOtherType);
    case FrameNote::kNotTheReply:
      return String(kStrLogNotTheReply);
    case FrameNote::kDropped:
      return String(DropString(r.dropReason));
    case FrameNote::kNotice:
      return String(kStrLogNotice);
    case FrameNote::kTimedOut:
      return String(kStrLogTimedOut);
    case FrameNote::kCancelled:
      return String(kStrLogCancelled);
    case FrameNote::kPortLost:
      return String(kStrLogPortLost);
    case FrameNote::kRetry:
      return String(kStrLogRetry);
    case FrameNote::kRelay:
      return String(kStrLogRelay);
    case FrameNote::kLowLatencyRefused:
      return String(kStrLogLowLatencyRefused);
  }
  return {};
}

// Only visible ASCII (0x21 to 0x7E) is kept; space, control and high bytes print as '?'.
char Printable(std::uint8_t type) {
  return type >= 0x21 && type < 0x7F ? static_cast<char>(type) : '?';
}

}  // namespace

// A payload is hidden only when there is a header with command 7 and the payload is not empty. A
// hidden record keeps `payloadSize` but none of the bytes.
FrameRecord FrameRecord::Of(FrameDirection direction, FrameNote note,
                            std::optional<FrameHeader> header,
                            std::span<const std::uint8_t> payload) {
  FrameRecord r;
  r.direction = direction;
  r.note = note;
  r.header = header;
  r.payloadSize = payload.size();
  // The password command's data is the unit's new password, whichever way it travels: like
  // the header's password, it never reaches a record, so no log or view can show it.
  r.payloadHidden = header && header->command == cmd::kPassword && !payload.empty();
  if (r.payloadHidden) return r;
  // At most kShownPayload bytes are copied: a 200-byte payload keeps 64, while `payloadSize` stays
  // 200.
  r.payload.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(payload.size(), kShownPayload)));
  return r;
}

std::string FormatFrameRecord(const FrameRecord& r) {
  using namespace std::chrono;
  // Milliseconds since the epoch are split into whole seconds for LocalTime and a remainder for
  // the three-digit fraction.
  const auto ms = duration_cast<milliseconds>(r.at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const std::tm local = LocalTime(seconds);
  std::array<char, 64> stamp{};
  std::snprintf(stamp.data(), stamp.size(), "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(ms % 1000));
  std::string line = stamp.data();
  // Each direction marker ends with a space, so the header text follows it directly.
  line += r.direction == FrameDirection::kSent       ? " -> "
          : r.direction == FrameDirection::kReceived ? " <- "
                                                     : " -- ";
  if (r.header) {
    const FrameHeader& h = *r.header;
    std::array<char, 160> head{};
    const std::string_view name = CommandName(h.command);
    line += name.empty() ? std::string(String(kStrLogCommand)) : std::string(name);
    line += " (" + std::to_string(h.command) + ") ";
    // The string-table format receives address, length and type character in that order; the
    // header's password is never passed to it.
    std::snprintf(head.data(), head.size(), std::string(String(kStrLogHeaderFormat)).c_str(),
                  static_cast<unsigned>(h.address), static_cast<unsigned>(h.length),
                  Printable(h.type));
    line += head.data();
  }
  // A hidden payload writes the hidden-data word instead of hex and does not show its size.
  if (r.payloadHidden) {
    line += ' ';
    line += String(kStrLogData);
    line += ' ';
    line += String(kStrLogHiddenData);
  } else if (!r.payload.empty()) {
    // The space is needed only after a header; without one, the direction marker already ends in a
    // space.
    if (r.header) line += ' ';
    line += String(kStrLogData);
    std::array<char, 4> hex{};
    for (const std::uint8_t b : r.payload) {
      std::snprintf(hex.data(), hex.size(), " %02X", b);
      line += hex.data();
    }
    // When bytes were cut off, the total is added: 64 shown of 200 gives " ... (200 B)".
    if (r.payloadSize > r.payload.size()) {
      line += " ... (" + std::to_string(r.payloadSize) + " B)";
    }
  }
  // The text is quoted and preceded by a space unless the line already ends in one.
  if (!r.text.empty()) line += (line.back() == ' ' ? "" : " ") + ("\"" + r.text + "\"");
  const std::string_view note = NoteName(r);
  if (!note.empty()) line += " [" + std::string(note) + "]";
  return line;
}

}  // namespace telvora
