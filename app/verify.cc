// Verified writes.
#include "app/verify.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/backups.h"
#include "resources/strings.h"

namespace telvora {

namespace {

// Indexed by ConfigBlockIndex, and at() throws if an index falls outside the table.
constexpr std::array<int, 3> kBlockNames{kStrBlockBasic, kStrBlockNumbers, kStrBlockInternet};

// Writes two uppercase hex digits, so 10 gives "0x0A". Four characters and the terminator fit the
// buffer.
std::string ByteText(std::uint8_t b) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", b);
  return text.data();
}

}  // namespace

// A known configuration block is named; any other block is given by its decimal address.
std::string DescribeBlockPlace(const BlockSpec& spec, std::size_t offset) {
  const auto index = ConfigBlockIndex(spec);
  const std::string block = index ? std::string(String(kBlockNames.at(*index)))
                                  : StringWith(kStrBlockAtAddress, {std::to_string(spec.address)});
  return StringWith(kStrBlockPlace, {block, std::to_string(offset)});
}

// Reads the block back with the same password and maps any failure outcome to a reason text. Only
// the common prefix is compared. A full match of equal length returns the result untouched.
VerifyResult VerifyWrite(LinkSession& link, const BlockSpec& spec,
                         std::span<const std::uint8_t> written, const PasswordBytes& password,
                         const std::stop_token& stop) {
  VerifyResult result;
  const BlockResult back = link.ReadBlock(spec, password, {}, stop);
  if (!back.ok()) {
    result.outcome = back.outcome;
    const int why = back.outcome == Outcome::kRefused     ? kStrWrongPassword
                    : back.outcome == Outcome::kCancelled ? kStrCancelled
                    : back.outcome == Outcome::kPortLost  ? kStrPortLost
                                                          : kStrReadError;
    result.message = StringWith(kStrVerifyNotRead, {String(why)});
    return result;
  }
  const std::size_t n = std::min(back.bytes.size(), written.size());
  const auto [ours, theirs] =
      std::mismatch(written.begin(), written.begin() + n, back.bytes.begin());
  // When the prefix matches but the lengths differ, the place is the shorter length, and "-" marks
  // the side that has no byte there. For example, 4 bytes written and 3 identical bytes read back
  // give place 3, with written[3] against "-".
  if (ours == written.begin() + n && back.bytes.size() == written.size()) return result;
  const std::size_t at = static_cast<std::size_t>(ours - written.begin());
  result.outcome = Outcome::kBadReply;
  result.firstDifference = at;
  result.message =
      StringWith(kStrVerifyDiffers,
                 {DescribeBlockPlace(spec, at), at < written.size() ? ByteText(written[at]) : "-",
                  at < back.bytes.size() ? ByteText(back.bytes[at]) : "-"});
  return result;
}

}  // namespace telvora
