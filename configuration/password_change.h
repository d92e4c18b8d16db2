// Changing the unit's password: both new texts must agree and be four characters; one
// write frame carries the four bytes and a zero.
#pragma once

#include <stop_token>
#include <string_view>

#include "link/session.h"

namespace telvora {

enum class PasswordChange {
  kMistyped,    // the two texts differ or are not four characters: nothing was sent
  kChanged,     // the unit answered 'a'
  kRefused,     // the unit answered 'h': the current password is wrong
  kNoReply,     // no answer in time
  kOtherReply,  // an answer of another type
  kCancelled,   // the user gave up waiting
  kPortLost,    // the port vanished
};

// Both texts equal and exactly four characters long.
bool NewPasswordWellTyped(std::u16string_view newPassword, std::u16string_view confirmation);

// The unit waits for the user at the unit before it answers, so the wait is long (500 changes
// of the seconds value); the caller can stop it.
PasswordChange ChangeUnitPassword(LinkSession& link, const PasswordBytes& currentPassword,
                                  std::u16string_view newPassword, std::u16string_view confirmation,
                                  const std::stop_token& stop = {});

// The status-line string that reports the outcome; 0 leaves "přenos " standing.
int StatusStringFor(PasswordChange outcome);

}  // namespace telvora
