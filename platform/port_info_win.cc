// What stands behind a COM port on Windows: the device installer's name for it. USB
// descriptors, by-id names and owning groups are not how Windows tells ports apart.
#include "platform/port_info.h"
#include "platform/port_list.h"

namespace telvora {

PortInfo DescribePort(const std::string& device, const std::string& /*deviceFolder*/) {
  PortInfo info;
  const int number = SystemPortNumber(device);
  if (number == 0) return info;
  const auto ports = ListSystemPorts();
  if (const auto it = ports.find(number); it != ports.end()) {
    info.description = it->second.description;
    info.latencyMs = it->second.latencyMs;
  }
  return info;
}

}  // namespace telvora
