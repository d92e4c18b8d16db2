// Adapter descriptions from libserialport (which reads sysfs), and by-id links and owners
// from the file system.
#include "platform/port_info.h"

#include <grp.h>
#include <libserialport.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace telvora {
namespace {

namespace fs = std::filesystem;

std::string Text(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// The name that links to `device` in <deviceFolder>/serial/<kind> (by-id, by-path).
std::string SerialLinkName(const std::string& device, const std::string& deviceFolder,
                           const char* kind) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(device, ec);
  if (ec) return {};
  for (const auto& entry : fs::directory_iterator(fs::path(deviceFolder) / "serial" / kind, ec)) {
    std::error_code each;
    if (fs::weakly_canonical(entry.path(), each) == target && !each) {
      return entry.path().filename().string();
    }
  }
  return {};
}

std::string GroupOf(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return {};
  group entry{};
  group* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return Text(found->gr_name);
  }
  return std::to_string(st.st_gid);
}

// The latency timer of a USB-serial adapter in milliseconds, from the usb-serial bus in the
// device tree beside the device folder; nothing for a device that has none.
std::optional<int> LatencyOf(const std::string& device, const std::string& deviceFolder) {
  fs::path folder = fs::path(deviceFolder).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // "/dev/"
  const fs::path tree = folder.parent_path() / "sys" / "bus" / "usb-serial";
  std::error_code ec;
  // The device's own name first: in the device folder it may be a link to the terminal.
  std::vector<std::string> names = {fs::path(device).filename().string()};
  const fs::path real = fs::canonical(device, ec);
  if (!ec && real.filename() != names.front()) names.push_back(real.filename().string());
  for (const std::string& name : names) {
    std::ifstream in(tree / "devices" / name / "latency_timer");
    int ms = -1;
    if (in >> ms && ms >= 0) return ms;
  }
  return std::nullopt;
}

}  // namespace

PortInfo DescribePort(const std::string& device, const std::string& deviceFolder) {
  PortInfo info;
  info.byId = SerialLinkName(device, deviceFolder, "by-id");
  info.byPath = SerialLinkName(device, deviceFolder, "by-path");
  info.latencyMs = LatencyOf(device, deviceFolder);
  info.group = GroupOf(device);
  sp_port* raw = nullptr;
  if (sp_get_port_by_name(device.c_str(), &raw) != SP_OK || raw == nullptr) return info;
  const std::unique_ptr<sp_port, decltype(&sp_free_port)> port(raw, &sp_free_port);
  if (sp_get_port_transport(port.get()) == SP_TRANSPORT_USB) {
    info.vendor = Text(sp_get_port_usb_manufacturer(port.get()));
    info.product = Text(sp_get_port_usb_product(port.get()));
    info.serial = Text(sp_get_port_usb_serial(port.get()));
  }
  // A description that only repeats the device's name tells nothing.
  if (info.product.empty()) info.description = Text(sp_get_port_description(port.get()));
  if (info.description == fs::path(device).filename().string()) info.description.clear();
  return info;
}

}  // namespace telvora
