// The unit's command codes and the transfer sizes of its requests.
#pragma once

#include <cstdint>
#include <string_view>

namespace telvora {

namespace cmd {
inline constexpr std::uint8_t kBlock = 1;
inline constexpr std::uint8_t kClock = 2;
inline constexpr std::uint8_t kSignal = 3;
inline constexpr std::uint8_t kFirmware = 4;
inline constexpr std::uint8_t kCredit = 5;
inline constexpr std::uint8_t kImei = 6;
inline constexpr std::uint8_t kPassword = 7;
inline constexpr std::uint8_t kVoltage = 8;
inline constexpr std::uint8_t kTemperatures = 10;
}  // namespace cmd

// The password the tool offers until the user types another.
inline constexpr std::u16string_view kDefaultPassword = u"5807";
// The unit's access password: command 7 writes it here.
inline constexpr std::uint32_t kPasswordAddress = 128;
// Block transfers move at most this many bytes a request.
inline constexpr std::uint32_t kReadChunk = 256;
inline constexpr std::uint32_t kWriteChunk = 128;

}  // namespace telvora
