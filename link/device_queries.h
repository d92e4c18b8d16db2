// The live queries of the basic page, without the page: requests, reply checks and
// the exact texts the page shows. The command line prints the same texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "link/session.h"
#include "resources/strings.h"

namespace telvora {

// kDone: answered 'a' with everything the value needs. kBadReply covers an answer of
// another type and one with too few bytes for the value.
struct QueryAnswer {
  Outcome outcome = Outcome::kNoReply;
  bool ok() const { return outcome == Outcome::kDone; }
  std::u16string text;   // what the page puts into its edit (or status line)
  std::u16string text2;  // temperature 2
  std::u16string imei;   // the IMEI query's ImeiText (at most 15 characters)
};

// Texts exactly as the page formats them.
std::u16string FormatVoltage(std::int32_t tenthsOfVolt);
std::u16string FormatTemperature(std::int16_t tenthsOfDegree);
// Six bytes: day, month, year - 2000, hour, minute, second.
std::u16string FormatClock(std::span<const std::uint8_t, 6> bytes);
// The set-clock payload: year - 2000, month, day, hour, minute, second.
std::array<std::uint8_t, 6> ClockPayload(const std::tm& localTime);
// The first 15 bytes of the reply as characters U+0000 to U+00FF, to the first zero.
std::u16string ImeiFromReply(std::span<const std::uint8_t> reply);

// Firmware (4), signal (3) and IMEI (6): a text answer.
QueryAnswer QueryText(LinkSession& link, const PasswordBytes& password, std::uint8_t command,
                      const std::stop_token& stop = {});
QueryAnswer QueryClock(LinkSession& link, const PasswordBytes& password,
                       const std::stop_token& stop = {});
QueryAnswer SetClock(LinkSession& link, const PasswordBytes& password, const std::tm& localTime,
                     const std::stop_token& stop = {});
// The balance code is cut to 15 characters and sent with a zero byte.
QueryAnswer QueryCredit(LinkSession& link, const PasswordBytes& password, std::u16string_view code,
                        const std::stop_token& stop = {});
QueryAnswer QueryVoltage(LinkSession& link, const PasswordBytes& password,
                         const std::stop_token& stop = {});
QueryAnswer QueryTemperatures(LinkSession& link, const PasswordBytes& password,
                              const std::stop_token& stop = {});

// The firmware text from a reply's payload (up to its first zero byte, through the code page).
QueryAnswer FirmwareFromReply(const Reply& reply);

// The mobile operators the credit query offers, each with the balance code that choosing it
// puts into the code edit.
struct OperatorItem {
  int nameId;                // string-table id of the operator's name
  std::u16string_view code;  // the balance code the unit dials
};
inline constexpr OperatorItem kOperators[] = {
    {kStrOperatorVodafone, u"*22#"},
    {kStrOperatorTmobile, u"*101#"},
    {kStrOperatorO2, u"*104*#"},
    {kStrOperatorBlesk, u"*161*#"},
};
inline constexpr int kDefaultOperator = 3;

// The balance code of operator item `item`; empty for no item.
std::u16string_view OperatorCode(int item);

}  // namespace telvora
