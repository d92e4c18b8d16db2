// The COM map.
#include "link/port_map.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/file_system.h"
#include "platform/port_info.h"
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
// What an adapter is known by across unplugging: its serial number; where it has none, the
// USB socket it is in. A device folder without the USB descriptors (a folder of the tests, a
// system whose device tree is hidden) still has udev's by-id name, which udev makes from the
// serial number where there is one. Empty for a device that is no USB adapter.
std::string AdapterKey(const PortInfo& info) {
  if (!info.serial.empty()) return "serial=" + info.vendor + "/" + info.product + "/" + info.serial;
  const bool described = !info.vendor.empty() || !info.product.empty();
  if (!described && !info.byId.empty()) return "id=" + info.byId;
  if (!info.byPath.empty()) return "socket=" + info.byPath;
  return {};
}

// The memory file: one line per adapter, its number, a tab and its key.
std::map<std::string, int> ReadMemory(const std::filesystem::path& file) {
  std::map<std::string, int> numbers;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 >= line.size()) continue;
    const long number = NumberIn("n" + line.substr(0, tab), "n");
    if (number >= 1 && number <= kPortCount)
      numbers[line.substr(tab + 1)] = static_cast<int>(number);
  }
  return numbers;
}

void WriteMemory(const std::filesystem::path& file, const std::map<std::string, int>& numbers) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ostringstream text;
  for (const auto& [key, number] : numbers) text << number << '\t' << key << '\n';
  // Written aside and moved into place, so that a second copy of the tool never reads half.
  const std::filesystem::path aside = file.string() + ".new";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << text.str();
    if (!out.flush()) return;
  }
  if (!MoveIntoPlace(aside, file, ec)) RemoveFile(aside);
}

}  // namespace

std::filesystem::path PortMap::DefaultMemoryFile() {
  const auto folder = UserConfigFolder();
  return folder ? *folder / "com-ports" : std::filesystem::path();
}

void PortMap::NumberRemembered(const std::vector<std::string>& devices) {
  std::map<std::string, int> remembered = ReadMemory(memoryFile_);
  std::set<int> reserved;
  for (const auto& [key, number] : remembered) reserved.insert(number);
  std::vector<std::string> keys;
  keys.reserve(devices.size());
  std::set<std::string> placed;
  // Adapters seen before take their own numbers first.
  for (const std::string& device : devices) {
    std::string key = AdapterKey(DescribePort(device, devDir_));
    const auto it = remembered.find(key);
    if (!key.empty() && it != remembered.end() && placed.insert(key).second) {
      defaults_[it->second] = device;
      key = "-";  // placed
    } else if (placed.count(key) != 0) {
      key.clear();  // a second device of the same key is told apart by nothing: not kept
    }
    keys.push_back(std::move(key));
  }
  bool changed = false;
  int next = 1;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    std::string& key = keys[i];
    if (key == "-") continue;
    if (!key.empty() && !placed.insert(key).second) key.clear();
    while (next <= kPortCount && (defaults_.count(next) != 0 || reserved.count(next) != 0)) ++next;
    if (next > kPortCount) break;
    defaults_[next] = devices[i];
    if (!key.empty()) {
      remembered[key] = next;
      changed = true;
    }
    ++next;
  }
  if (changed) WriteMemory(memoryFile_, remembered);
}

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
  std::vector<std::string> devices;
  for (const std::string family : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(devDir_, ec)) {
      const long n = NumberIn(entry.path().filename().string(), family);
      if (n >= 0) found.emplace_back(n, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    for (auto& [number, path] : found) devices.push_back(std::move(path));
  }
  if (!memoryFile_.empty()) {
    NumberRemembered(devices);
    return;
  }
  int next = 1;
  for (const std::string& path : devices) {
    if (next > kPortCount) return;
    defaults_[next++] = path;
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
