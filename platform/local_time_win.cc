// The local time through the C runtime's thread-safe call.
#include "platform/local_time.h"

namespace telvora {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace telvora
