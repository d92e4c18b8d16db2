// The password change request.
#include "configuration/password_change.h"

#include "link/commands.h"
#include "resources/strings.h"

namespace telvora {

bool NewPasswordWellTyped(std::u16string_view newPassword, std::u16string_view confirmation) {
  return newPassword == confirmation && newPassword.size() == 4;
}

PasswordChange ChangeUnitPassword(LinkSession& link, const PasswordBytes& currentPassword,
                                  std::u16string_view newPassword, std::u16string_view confirmation,
                                  const std::stop_token& stop) {
  if (!NewPasswordWellTyped(newPassword, confirmation)) return PasswordChange::kMistyped;
  Request r;
  r.command = cmd::kPassword;
  r.address = kPasswordAddress;
  r.length = 5;
  r.type = kTypeWrite;
  r.password = currentPassword;
  r.timeoutSeconds = 500;
  for (std::size_t i = 0; i < 4; ++i)
    r.payload.push_back(static_cast<std::uint8_t>(newPassword[i] & 0xFFU));
  r.payload.push_back(0);
  switch (link.Transact(r, stop).outcome) {
    case Outcome::kDone:
      return PasswordChange::kChanged;
    case Outcome::kRefused:
      return PasswordChange::kRefused;
    case Outcome::kBadReply:
      return PasswordChange::kOtherReply;
    case Outcome::kCancelled:
      return PasswordChange::kCancelled;
    case Outcome::kPortLost:
      return PasswordChange::kPortLost;
    case Outcome::kNoReply:
      break;
  }
  return PasswordChange::kNoReply;
}

int StatusStringFor(PasswordChange outcome) {
  switch (outcome) {
    case PasswordChange::kMistyped:
      return kStrPasswordMistyped;
    case PasswordChange::kChanged:
      return kStrDataWritten;
    case PasswordChange::kRefused:
      return kStrWrongPassword;
    case PasswordChange::kNoReply:
    case PasswordChange::kPortLost:
      return kStrWriteError;  // a write that got no answer
    case PasswordChange::kOtherReply:
    case PasswordChange::kCancelled:
      return 0;
  }
  return 0;
}

}  // namespace telvora
