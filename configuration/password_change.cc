// The password change request.
#include "configuration/password_change.h"

#include "link/commands.h"

namespace telvora {

bool NewPasswordWellTyped(std::u16string_view newPassword, std::u16string_view confirmation) {
  // size() counts UTF-16 code units, so the check is for exactly four units.
  return newPassword == confirmation && newPassword.size() == 4;
}

std::optional<Outcome> ChangeUnitPassword(LinkSession& link, const PasswordBytes& currentPassword,
                                          std::u16string_view newPassword,
                                          std::u16string_view confirmation,
                                          const std::stop_token& stop) {
  if (!NewPasswordWellTyped(newPassword, confirmation)) return std::nullopt;
  Request r;
  r.command = cmd::kPassword;
  r.address = kPasswordAddress;
  // Five bytes: the four password bytes and the zero pushed after them.
  r.length = 5;
  r.type = kTypeWrite;
  r.password = currentPassword;
  r.timeoutSeconds = 500;
  for (std::size_t i = 0; i < 4; ++i)
    r.payload.push_back(static_cast<std::uint8_t>(newPassword[i] & 0xFFU));
  r.payload.push_back(0);
  return link.Transact(r, stop).outcome;
}

}  // namespace telvora
