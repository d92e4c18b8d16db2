// Local time through localtime_r.
#include "platform/local_time.h"

namespace telvora {

std::tm LocalTime(std::time_t moment) {
  std::tm parts{};
  localtime_r(&moment, &parts);
  return parts;
}

}  // namespace telvora
