// The simulated unit's firmware: its memory, clock and password, and what it answers to each
// request. Nothing here runs on its own: no thread, no line and no clock; whoever asks says
// what the PC's clock shows.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/frame_header.h"

namespace telvora {

// The unit's whole memory; where its configuration blocks lie in it is theirs to say
// (blocks/config_blocks.h).
inline constexpr std::size_t kSimMemorySize = 0x10000;

// The unit's clock as its frames carry it; `year` is the full year.
struct UnitClock {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const UnitClock&, const UnitClock&) = default;
};

// The PC's local wall clock counted as if it were UTC, so that the unit's clock, which runs
// from it, ignores time zones and daylight-saving changes.
using WallTime = std::chrono::local_seconds;

// The four bytes of the unit's access password.
using UnitPassword = std::array<std::uint8_t, 4>;
// Password bytes of a UTF-8 text, taken the tool's way: the low 8 bits of each character.
UnitPassword UnitPasswordOf(std::string_view utf8);

// What the unit answers beyond its memory and clock. Texts go out byte for byte, so a test can
// put Windows-1250 bytes into them.
struct UnitProfile {
  std::string firmware = "TELVORA 14.01.21";
  std::string signal = "23";
  std::string imei = "356938035643809";
  // Answer to a balance code; "{code}" is replaced by the code the tool sent.
  std::string creditAnswer = "{code} Zustatek 123,45 Kc";
  std::int32_t voltageTenths = 124;
  std::int16_t temperature1Tenths = 215;
  std::int16_t temperature2Tenths = -35;
  // A unit whose memory fails at this address: a block write that covers it stores the byte
  // there inverted, and answers 'a' all the same.
  std::optional<std::uint32_t> corruptStoredAt;
};

// One reply frame: its header as it goes out and its payload (header.length bytes).
struct UnitReply {
  FrameHeader header;
  std::vector<std::uint8_t> payload;
};

// Commands: 1 r/w block read and write of the 64 KiB memory, 2 r/w clock, 3 r signal,
// 4 r firmware, 5 w balance code, 6 r IMEI, 7 w (address 128, 5 bytes) password, 8 r voltage,
// 10 r temperatures. A request with the wrong password gets 'h' and changes nothing. Any
// other command, or a known one with the other type, is answered 'a' with length 0 and changes
// nothing. Block reads past the end of memory read 0xFF; writes past it are dropped; a read of
// more than kMaxPayload bytes is answered 'a' with length 0. A reply repeats the request's
// password, command and address.
class SimulatedUnit {
 public:
  // A unit as it leaves the factory: its password, a believable installation in its memory
  // (tools/sim_memory_image.h), and its clock on the PC's.
  explicit SimulatedUnit(UnitProfile profile = {});

  const UnitProfile& profile() const { return profile_; }
  void SetProfile(UnitProfile profile) { profile_ = std::move(profile); }

  const UnitPassword& password() const { return password_; }
  void SetPassword(const UnitPassword& bytes) { password_ = bytes; }

  // The clock at the PC's time `now`. It runs on from the time it was set, or stands still
  // when set with `running` false.
  UnitClock Clock(WallTime now) const;
  void SetClock(const UnitClock& clock, bool running, WallTime now);

  // The memory as it is: past its end reads as erased (0xFF) and takes nothing.
  std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::size_t length) const;
  void WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // The reply to a request taken whole from the line; the request is carried out on the way
  // when its password is right. The payload is what came after the header (writes only).
  UnitReply Answer(const FrameHeader& request, std::span<const std::uint8_t> payload, WallTime now);
  // The reply to a request the unit refuses: 'h' without payload.
  static UnitReply Refusal(const FrameHeader& request);

 private:
  // The reply payload of a read or of a write with the right password.
  std::vector<std::uint8_t> AnswerRead(const FrameHeader& request, WallTime now) const;
  std::vector<std::uint8_t> CarryOutWrite(const FrameHeader& request,
                                          std::span<const std::uint8_t> payload, WallTime now);
  // A block write as the unit's memory takes it, faulty byte and all.
  void StoreBlock(std::uint32_t address, std::span<const std::uint8_t> bytes);

  UnitProfile profile_;
  UnitPassword password_{};
  std::vector<std::uint8_t> memory_;
  // The clock is the PC's plus this offset, or a frozen value.
  std::chrono::seconds clockOffset_{0};
  bool clockRunning_ = true;
  UnitClock frozenClock_;
};

}  // namespace telvora
