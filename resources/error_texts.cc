// Errors that reach a file or a port, sorted into what the installer can do about them.
#include "resources/error_texts.h"

#include <cerrno>

#include "resources/strings.h"

namespace telvora {

int ErrorStringId(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return kStrErrMissing;
    case EACCES:
    case EPERM:
      return kStrErrNoPermission;
    case EBUSY:
    case EADDRINUSE:  // a port some other program listens on
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return kStrErrBusy;
    case ENOSPC:
#ifdef EDQUOT  // not in Windows' C library
    case EDQUOT:
#endif
      return kStrErrNoSpace;
    case EROFS:
      return kStrErrReadOnly;
    case ENODEV:
    case ENXIO:
      return kStrErrDeviceGone;
    case EISDIR:
      return kStrErrIsFolder;
    case ENOTDIR:
      return kStrErrNotFolder;
    case ENAMETOOLONG:
      return kStrErrNameTooLong;
    case EIO:
      return kStrErrIo;
    case EEXIST:
      return kStrErrExists;
    case ELOOP:  // a link that leads back to itself, or a chain too long to follow
      return kStrErrLinkLoop;
    case EMFILE:
    case ENFILE:
      return kStrErrTooManyOpen;
    case EFBIG:
      return kStrErrTooLarge;
    case ENOTTY:  // a port name that stands for something other than a serial device
      return kStrErrNotSerial;
    case ETIMEDOUT:
      return kStrErrTimedOut;
    case EAGAIN:
#if defined(EWOULDBLOCK) && EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return kStrErrTryAgain;
    case ENOMEM:
      return kStrErrNoMemory;
    case EXDEV:
      return kStrErrOtherDisk;
#ifdef ESTALE  // not in Windows' C library
    case ESTALE:
      return kStrErrStale;
#endif
#ifdef ENOMEDIUM  // Linux only
    case ENOMEDIUM:
      return kStrErrNoMedium;
#endif
    case ENOTEMPTY:
      return kStrErrNotEmpty;
    default:
      return kStrErrOther;
  }
}

int ErrorStringId(std::error_code error) {
  // Codes of other categories (a library's own) are not errno values; their number alone
  // is all that can honestly be said.
  if (error.category() == std::generic_category()) return ErrorStringId(error.value());
  if (error.category() != std::system_category()) return kStrErrOther;
#ifdef _WIN32
  // The system's own codes are Win32 codes here; the portable condition says which errno
  // value they stand for.
  const std::error_condition condition = error.default_error_condition();
  if (condition.category() != std::generic_category()) return kStrErrOther;
  return ErrorStringId(condition.value());
#else
  return ErrorStringId(error.value());
#endif
}

std::string ErrorText(std::error_code error) {
  const int id = ErrorStringId(error);
  if (id == kStrErrOther) return StringWith(id, {std::to_string(error.value())});
  return std::string(String(id));
}

std::string ErrorText(int errnoValue) {
  return ErrorText(std::error_code(errnoValue, std::generic_category()));
}

}  // namespace telvora
