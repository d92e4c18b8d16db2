// The local calendar time of a moment, on every platform's own thread-safe call.
#pragma once

#include <ctime>

namespace telvora {

std::tm LocalTime(std::time_t moment);
inline std::tm LocalTimeNow() {
  return LocalTime(std::time(nullptr));
}

}  // namespace telvora
