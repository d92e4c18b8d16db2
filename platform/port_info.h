// What stands behind a serial device: the USB adapter's own descriptors, its stable name in
// serial/by-id and the group that may open it. Texts are the device's own, never translated.
#pragma once

#include <optional>
#include <string>

namespace telvora {

struct PortInfo {
  std::string byId;    // its name in <device folder>/serial/by-id, empty when none links to it
  std::string byPath;  // its USB socket: its name in <device folder>/serial/by-path, or empty
  std::string vendor;  // USB manufacturer, product and serial number, empty when unknown
  std::string product;
  std::string serial;
  std::string description;  // the system's own description when no USB product is known
  std::string group;        // the group owning the device, empty when it cannot be read
  // How long the adapter holds received bytes before it hands them on (an FTDI chip's latency
  // timer), where the system tells it.
  std::optional<int> latencyMs;
};

// `deviceFolder` is the folder holding the devices ("/dev"); its serial/by-id and
// serial/by-path are searched, and the system's device tree is read beside it ("sys" in the
// same parent: /sys for /dev).
PortInfo DescribePort(const std::string& device, const std::string& deviceFolder);

}  // namespace telvora
