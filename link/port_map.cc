// The COM map.
#include "link/port_map.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/port_list.h"

namespace telvora {

namespace {
// "ttyUSB12" with family "ttyUSB" gives 12; -1 when the name is not of the family.
long NumberIn(const std::string& name, const std::string& family) {
  if (name.size() <= family.size() || name.compare(0, family.size(), family) != 0) return -1;
  long n = 0;
  for (std::size_t i = family.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}
}  // namespace

void PortMap::Rescan() {
  ClearDefaults();
  if (SystemNumbersPorts()) {
    for (const auto& [number, port] : ListSystemPorts()) {
      if (number > kPortCount) break;
      defaults_[number] = port.device;
      if (!port.description.empty()) descriptions_[number] = port.description;
    }
    return;
  }
  int next = 1;
  for (const std::string family : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(devDir_, ec)) {
      const long n = NumberIn(entry.path().filename().string(), family);
      if (n >= 0) found.emplace_back(n, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    for (const auto& [number, path] : found) {
      if (next > kPortCount) return;
      defaults_[next++] = path;
    }
  }
}

void PortMap::Set(int comNumber, const std::string& device) {
  if (device.empty()) {
    explicit_.erase(comNumber);
  } else {
    explicit_[comNumber] = device;
  }
}

std::string PortMap::DeviceFor(int portIndex) const {
  const int number = portIndex + 1;
  if (auto it = explicit_.find(number); it != explicit_.end()) return it->second;
  if (auto it = defaults_.find(number); it != defaults_.end()) return it->second;
  // A port the system did not list may still open (one that came after the scan, or one the
  // list leaves out).
  return SystemPortDevice(number);
}

std::string PortMap::Description(int comNumber) const {
  if (explicit_.count(comNumber) != 0) return {};
  const auto it = descriptions_.find(comNumber);
  return it != descriptions_.end() ? it->second : std::string();
}

std::map<int, std::string> PortMap::Entries() const {
  std::map<int, std::string> all = defaults_;
  for (const auto& [number, device] : explicit_) all[number] = device;
  return all;
}

std::vector<int> PortMap::PresentIndices() const {
  std::vector<int> indices;
  for (const auto& [number, device] : Entries()) {
    if (number >= 1 && number <= kPortCount) indices.push_back(number - 1);
  }
  return indices;
}

int PortMap::FirstFreeNumber() const {
  const auto all = Entries();
  int number = 1;
  while (all.count(number) != 0) ++number;
  return number;
}

int PortMap::IndexOf(const std::string& device) const {
  for (const auto& [number, path] : Entries()) {
    if (path == device) return number - 1;
  }
  const int number = SystemPortNumber(device);
  if (number >= 1 && number <= kPortCount && explicit_.count(number) == 0) return number - 1;
  return -1;
}

bool PortMap::SetFromArgument(const std::string& argument) {
  const auto eq = argument.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 >= argument.size()) return false;
  int number = 0;
  for (std::size_t i = 0; i < eq; ++i) {
    const char c = argument[i];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > kPortCount) return false;
  }
  if (number < 1) return false;
  Set(number, argument.substr(eq + 1));
  return true;
}

}  // namespace telvora
