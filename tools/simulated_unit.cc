// The simulated unit's answers, the way the unit's firmware gives them.
#include "tools/simulated_unit.h"

#include <algorithm>
#include <ctime>

#include "text/codepage.h"
#include "tools/sim_memory_image.h"

namespace telvora {
namespace {

// The simulator states the unit's side of the protocol on its own, so that a wrong number on
// the tool's side shows in the tests.
constexpr std::uint8_t kCommandBlock = 1;
constexpr std::uint8_t kCommandClock = 2;
constexpr std::uint8_t kCommandSignal = 3;
constexpr std::uint8_t kCommandFirmware = 4;
constexpr std::uint8_t kCommandCredit = 5;
constexpr std::uint8_t kCommandImei = 6;
constexpr std::uint8_t kCommandPassword = 7;
constexpr std::uint8_t kCommandVoltage = 8;
constexpr std::uint8_t kCommandTemperatures = 10;
// A password write is carried out only when the request's address is this and its payload is
// exactly kPasswordPayload bytes long; any other password write is answered with an empty payload
// and changes nothing.
constexpr std::uint32_t kPasswordAddress = 128;
// What a unit leaves the factory with.
constexpr std::string_view kFactoryPassword = "5807";
constexpr std::size_t kPasswordPayload = 5;
constexpr std::size_t kClockBytes = 6;

// The clock as the unit reads it out: day, month, year past 2000, hour, minute, second.
std::vector<std::uint8_t> ClockBytes(const UnitClock& c) {
  std::vector<std::uint8_t> out;
  // The year goes out as years past 2000 in one byte, so the cast keeps only the year's low eight
  // bits after subtracting 2000.
  for (int v : {c.day, c.month, c.year - 2000, c.hour, c.minute, c.second}) {
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}
// The clock as the unit is set: the year comes first here.
UnitClock ClockOf(std::span<const std::uint8_t> b) {
  // Set frames put the year first, so the bytes 24, 3, 15, 8, 30, 0 give 2024-03-15 08:30:00.
  // There is no range check here, and the caller must make sure b holds at least six bytes.
  return {2000 + b[0], b[1], b[2], b[3], b[4], b[5]};
}

// std::tm counts months from 0 and years from 1900, so ToTm and FromTm undo each other's shifts.
std::tm ToTm(const UnitClock& c) {
  std::tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  return t;
}

UnitClock FromTm(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// The credit query's answer: the configured text with the dialled code in place of "{code}".
std::string CreditAnswer(std::string answer, std::span<const std::uint8_t> payload) {
  // The code runs up to the first zero byte, or to the end of the payload when no zero byte comes.
  const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  const std::string code(payload.begin(), end);
  const std::string_view placeholder = "{code}";
  // Only the first "{code}" is replaced, and an answer without one goes out unchanged. For
  // example, the payload "*101#\0" turns the default answer into "*101# Zustatek 123,45 Kc".
  if (const auto at = answer.find(placeholder); at != std::string::npos) {
    answer.replace(at, placeholder.size(), code);
  }
  return answer;
}

std::vector<std::uint8_t> TextPayload(std::string_view text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  // Texts end with a zero byte, so the signal "23" goes out as three bytes.
  out.push_back(0);
  return out;
}

void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    // The value goes out low byte first, so 124 over four bytes is 7C 00 00 00.
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

UnitPassword UnitPasswordOf(std::string_view utf8) {
  FrameHeader h;
  SetPasswordBytes(h, Utf8ToUtf16(utf8));
  return h.password;
}

SimulatedUnit::SimulatedUnit(UnitProfile profile)
    : profile_(std::move(profile)),
      password_(UnitPasswordOf(kFactoryPassword)),
      memory_(kSimMemorySize) {
  FillUnitMemory(memory_);
}

UnitClock SimulatedUnit::Clock(WallTime now) const {
  if (!clockRunning_) {
    return frozenClock_;
  }
  // WallTime already counts local time as UTC, so gmtime_r brings in no time-zone or
  // daylight-saving change.
  const auto at = static_cast<std::time_t>((now + clockOffset_).time_since_epoch().count());
  std::tm t{};
  gmtime_r(&at, &t);
  return FromTm(t);
}

void SimulatedUnit::SetClock(const UnitClock& clock, bool running, WallTime now) {
  std::tm t = ToTm(clock);
  const std::time_t target = timegm(&t);  // also normalises t
  // SetClock stores the offset between the set time and the PC's time, and Clock adds it back to a
  // later `now`. The frozen value comes from the normalised t, so a day out of range, such as 31
  // April, reads back as 1 May.
  clockOffset_ = std::chrono::seconds(target) - now.time_since_epoch();
  clockRunning_ = running;
  frozenClock_ = FromTm(t);
}

std::vector<std::uint8_t> SimulatedUnit::ReadMemory(std::uint32_t address,
                                                    std::size_t length) const {
  std::vector<std::uint8_t> out(length, 0xFF);
  // Any bytes past the end of memory keep the 0xFF they were created with.
  for (std::size_t i = 0; i < length && address + i < memory_.size(); ++i) {
    out[i] = memory_[address + i];
  }
  return out;
}

void SimulatedUnit::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && address + i < memory_.size(); ++i) {
    memory_[address + i] = bytes[i];
  }
}

void SimulatedUnit::StoreBlock(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && address + i < memory_.size(); ++i) {
    memory_[address + i] = bytes[i];
    // An empty corruptStoredAt never compares equal, so with no fault set every byte is stored as
    // sent. With a fault set, a 0x5A written at that address is stored as 0xA5.
    if (profile_.corruptStoredAt == address + i) {
      memory_[address + i] = static_cast<std::uint8_t>(~bytes[i]);
    }
  }
}

UnitReply SimulatedUnit::Refusal(const FrameHeader& request) {
  // The reply copies the request's header, so its password, command and address are repeated; only
  // its sync, type and length are set here.
  UnitReply reply{request, {}};
  reply.header.sync = kSyncByte;
  reply.header.type = kTypeRefused;
  reply.header.length = 0;
  return reply;
}

UnitReply SimulatedUnit::Answer(const FrameHeader& request, std::span<const std::uint8_t> payload,
                                WallTime now) {
  // A wrong password refuses the request before any read or write is carried out.
  if (request.password != password_) {
    return Refusal(request);
  }
  UnitReply reply{request, {}};
  reply.header.sync = kSyncByte;
  reply.header.type = kTypeAccepted;
  // A request of any other type is still accepted, with an empty payload and a length of 0.
  if (request.type == kTypeRead) {
    reply.payload = AnswerRead(request, now);
  } else if (request.type == kTypeWrite) {
    reply.payload = CarryOutWrite(request, payload, now);
  }
  reply.header.length = static_cast<std::uint32_t>(reply.payload.size());
  return reply;
}

std::vector<std::uint8_t> SimulatedUnit::AnswerRead(const FrameHeader& request,
                                                    WallTime now) const {
  std::vector<std::uint8_t> out;
  switch (request.command) {
    case kCommandBlock:
      // A read of more than kMaxPayload bytes leaves the payload empty, which gives an 'a' reply
      // with a length of 0.
      if (request.length <= kMaxPayload) {
        out = ReadMemory(request.address, request.length);
      }
      break;
    case kCommandClock:
      out = ClockBytes(Clock(now));
      break;
    case kCommandSignal:
      out = TextPayload(profile_.signal);
      break;
    case kCommandFirmware:
      out = TextPayload(profile_.firmware);
      break;
    case kCommandImei:
      out = TextPayload(profile_.imei);
      break;
    case kCommandVoltage:
      AppendLe(out, static_cast<std::uint32_t>(profile_.voltageTenths), 4);
      break;
    case kCommandTemperatures:
      // The casts keep the two's-complement bits, so -35 tenths goes out as DD FF.
      AppendLe(out, static_cast<std::uint16_t>(profile_.temperature1Tenths), 2);
      AppendLe(out, static_cast<std::uint16_t>(profile_.temperature2Tenths), 2);
      break;
    default:
      break;
  }
  return out;
}

std::vector<std::uint8_t> SimulatedUnit::CarryOutWrite(const FrameHeader& request,
                                                       std::span<const std::uint8_t> payload,
                                                       WallTime now) {
  switch (request.command) {
    case kCommandBlock:
      StoreBlock(request.address, payload);
      break;
    case kCommandClock:
      // A clock payload shorter than six bytes is ignored. A clock that is set keeps its running
      // or frozen state.
      if (payload.size() >= kClockBytes) {
        SetClock(ClockOf(payload), clockRunning_, now);
      }
      break;
    case kCommandCredit:
      // The credit command is the only write whose reply carries a payload.
      return TextPayload(CreditAnswer(profile_.creditAnswer, payload));
    case kCommandPassword:
      if (request.address == kPasswordAddress && payload.size() == kPasswordPayload) {
        // Only the first four of the five payload bytes become the password.
        std::copy_n(payload.begin(), password_.size(), password_.begin());
      }
      break;
    default:
      break;
  }
  return {};
}

}  // namespace telvora
