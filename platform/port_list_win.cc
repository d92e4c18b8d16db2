// COM ports on Windows: the registry's SERIALCOMM map lists those present, and the device
// installer's friendly names describe them.
#include <windows.h>
// After windows.h, which it needs.
#include <devguid.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "platform/port_list.h"

namespace telvora {

namespace {

constexpr int kLastComNumber = 256;

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  return utf8;
}

// The number in "COM5" (any case); 0 when the text is not such a name.
int ComNumberIn(const std::wstring& name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  if ((name[0] | 0x20) != L'c' || (name[1] | 0x20) != L'o' || (name[2] | 0x20) != L'm') return 0;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return 0;
    number = number * 10 + (name[i] - L'0');
  }
  return number >= 1 && number <= kLastComNumber ? number : 0;
}

// The text that ends at the first zero, from a registry value that may lack its terminator.
std::wstring TextOf(const std::vector<wchar_t>& data, DWORD bytes) {
  const std::size_t chars = std::min<std::size_t>(data.size(), bytes / sizeof(wchar_t));
  std::wstring text(data.data(), chars);
  const auto end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

void AddRegistryPorts(std::map<int, SystemPort>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  std::vector<wchar_t> name(256);
  std::vector<wchar_t> data(256);
  for (DWORD index = 0;; ++index) {
    auto nameChars = static_cast<DWORD>(name.size());
    auto dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &dataBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const int number = ComNumberIn(TextOf(data, dataBytes));
    if (number != 0) ports[number].device = SystemPortDevice(number);
  }
  RegCloseKey(key);
}

void AddFriendlyNames(std::map<int, SystemPort>& ports) {
  HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    std::vector<wchar_t> data(64);
    auto bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &bytes);
    // The FTDI driver keeps its latency timer beside the port's name.
    DWORD latency = 0;
    DWORD latencyBytes = sizeof latency;
    DWORD latencyType = 0;
    const bool hasLatency =
        RegQueryValueExW(key, L"LatencyTimer", nullptr, &latencyType,
                         reinterpret_cast<BYTE*>(&latency), &latencyBytes) == ERROR_SUCCESS &&
        latencyType == REG_DWORD;
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const int number = ComNumberIn(TextOf(data, bytes));
    if (number == 0) continue;
    std::vector<wchar_t> friendly(256);
    DWORD friendlyBytes = 0;
    if (SetupDiGetDeviceRegistryPropertyW(
            devices, &device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly.data()),
            static_cast<DWORD>(friendly.size() * sizeof(wchar_t)), &friendlyBytes)) {
      SystemPort& port = ports[number];
      port.device = SystemPortDevice(number);
      port.description = Narrow(TextOf(friendly, friendlyBytes));
    }
    if (hasLatency) {
      SystemPort& port = ports[number];
      port.device = SystemPortDevice(number);
      port.latencyMs = static_cast<int>(latency);
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

bool SystemNumbersPorts() {
  return true;
}

std::string SystemPortDevice(int comNumber) {
  if (comNumber < 1 || comNumber > kLastComNumber) return {};
  return "\\\\.\\COM" + std::to_string(comNumber);
}

int SystemPortNumber(const std::string& name) {
  std::string rest = name;
  if (rest.rfind("\\\\.\\", 0) == 0) rest = rest.substr(4);
  return ComNumberIn(std::wstring(rest.begin(), rest.end()));
}

std::map<int, SystemPort> ListSystemPorts() {
  std::map<int, SystemPort> ports;
  AddRegistryPorts(ports);
  AddFriendlyNames(ports);
  return ports;
}

}  // namespace telvora
