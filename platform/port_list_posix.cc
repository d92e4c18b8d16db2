// POSIX systems number no serial ports: the tool's own map covers them.
#include "platform/port_list.h"

namespace telvora {

bool SystemNumbersPorts() {
  return false;
}

std::string SystemPortDevice(int /*comNumber*/) {
  return {};
}

int SystemPortNumber(const std::string& /*name*/) {
  return 0;
}

std::map<int, SystemPort> ListSystemPorts() {
  return {};
}

}  // namespace telvora
