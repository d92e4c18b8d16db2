// Changing the unit's password: both new texts must agree and be four characters; one
// write frame carries the four bytes and a zero.
#pragma once

#include <optional>
#include <stop_token>
#include <string_view>

#include "link/session.h"

namespace telvora {

// Both texts equal and exactly four characters long.
bool NewPasswordWellTyped(std::u16string_view newPassword, std::u16string_view confirmation);

// The unit waits for the user at the unit before it answers, so the wait is long (500 changes
// of the seconds value); the caller can stop it. Nothing is sent, and nullopt comes back, when
// the two texts are not well typed; otherwise the unit's answer, reported as a write
// (OutcomeStringId).
std::optional<Outcome> ChangeUnitPassword(LinkSession& link, const PasswordBytes& currentPassword,
                                          std::u16string_view newPassword,
                                          std::u16string_view confirmation,
                                          const std::stop_token& stop = {});

}  // namespace telvora
