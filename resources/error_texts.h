// The system's refusals in Czech: the installer never sees the C library's English text.
#pragma once

#include <string>
#include <system_error>

namespace telvora {

// The string-table id that says what `error` means for a file or a device; kStrErrOther for
// the rare ones, which ErrorText fills with the error's number.
int ErrorStringId(std::error_code error);
int ErrorStringId(int errnoValue);

// The Czech text of `error`.
std::string ErrorText(std::error_code error);
std::string ErrorText(int errnoValue);

}  // namespace telvora
