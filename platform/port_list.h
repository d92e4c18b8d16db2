// The serial ports the system itself numbers. Windows gives every port its COM number and
// lists the present ones in the registry; POSIX systems number nothing, so the tool keeps
// its own map of devices there.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace telvora {

// True where COM numbers are the system's own (Windows).
bool SystemNumbersPorts();
// The device name of COM `comNumber` (1-based) where the system numbers ports ("\\.\COM5"),
// empty elsewhere.
std::string SystemPortDevice(int comNumber);
// The COM number in "COM5", "com5" or "\\.\COM5" where the system numbers ports; 0 for any
// other name and everywhere else.
int SystemPortNumber(const std::string& name);

struct SystemPort {
  std::string device;  // as SerialLine::Open takes it
  std::string
      description;  // UTF-8, as the system shows it ("USB Serial Port (COM5)"); may be empty
  // The FTDI driver's latency timer (its LatencyTimer value), where the driver keeps one.
  std::optional<int> latencyMs;
};

// The ports present now by COM number, where the system numbers ports; empty elsewhere.
std::map<int, SystemPort> ListSystemPorts();

}  // namespace telvora
