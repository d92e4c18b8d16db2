// Verified writes: a block written to the unit is read back and compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "link/session.h"

namespace telvora {

struct VerifyResult {
  // kDone when the block came back as written; kBadReply when it came back otherwise.
  Outcome outcome = Outcome::kDone;
  std::optional<std::size_t> firstDifference;  // offset in the block
  std::string message;                         // UTF-8 Czech, empty when it came back as written
  bool ok() const { return outcome == Outcome::kDone; }
};

// Reads `spec` back and compares it with `written`.
VerifyResult VerifyWrite(LinkSession& link, const BlockSpec& spec,
                         std::span<const std::uint8_t> written, const PasswordBytes& password,
                         const std::stop_token& stop = {});

// The Czech name of the block `spec` and of the field at `offset` in it, for messages.
std::string DescribeBlockPlace(const BlockSpec& spec, std::size_t offset);

}  // namespace telvora
