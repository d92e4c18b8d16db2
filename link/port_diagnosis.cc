// The port checklist.
#include "link/port_diagnosis.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "link/serial_transport.h"
#include "platform/port_list.h"
#include "resources/strings.h"

namespace telvora {
namespace {

// Devices named in one checklist line; a machine with dozens of built-in ports would bury the
// advice otherwise.
constexpr std::size_t kNamedDevices = 4;

std::string BaseName(const std::string& device) {
  return std::filesystem::path(device).filename().string();
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// ttyS ports are the machine's own UARTs, mostly placeholders without hardware; they are no
// adapter the installer plugged in, and their failures say nothing.
bool IsBuiltIn(const std::string& device) {
  return StartsWith(BaseName(device), "ttyS");
}

std::string Names(const std::vector<std::string>& devices) {
  std::string text;
  for (std::size_t i = 0; i < devices.size() && i < kNamedDevices; ++i) {
    if (i > 0) text += ", ";
    text += devices[i];
  }
  if (devices.size() > kNamedDevices) {
    text += ", ";
    text += String(kStrEllipsis);
  }
  return text;
}

void AddLine(std::string& text, std::string_view line) {
  text += "\n";
  text += line;
}

}  // namespace

OpenProblem TryOpen(const std::string& device) {
  SerialLine line;
  const bool open = line.Open(device, kBaudRate);
  const OpenProblem problem = line.LastOpenProblem();
  line.Close();
  if (open) return OpenProblem::kNone;
  return problem == OpenProblem::kNone ? OpenProblem::kOther : problem;
}

std::string OpenProblemText(OpenProblem problem) {
  switch (problem) {
    case OpenProblem::kNone:
      return {};
    case OpenProblem::kMissing:
      return std::string(String(kStrOpenMissing));
    case OpenProblem::kPermission:
      return std::string(String(kStrErrNoPermission));
    case OpenProblem::kBusy:
      return std::string(String(kStrErrBusy));
    case OpenProblem::kOther:
      break;
  }
  return std::string(String(kStrOpenOther));
}

std::string AdapterText(const PortInfo& info) {
  std::string text = info.vendor;
  if (!info.product.empty()) text += (text.empty() ? "" : " ") + info.product;
  if (text.empty()) text = info.description;
  if (!info.serial.empty()) {
    text += (text.empty() ? "" : ", ") + StringWith(kStrAdapterSerial, {info.serial});
  }
  if (!info.byId.empty()) text += (text.empty() ? "" : " ") + ("(" + info.byId + ")");
  if (!info.byPath.empty()) {
    text += (text.empty() ? "" : ", ") + StringWith(kStrAdapterSocket, {info.byPath});
  }
  return text;
}

std::string LatencyText(const PortInfo& info) {
  if (!info.latencyMs) return {};
  return StringWith(kStrAdapterLatency, {std::to_string(*info.latencyMs)});
}

std::string LatencyAdvice(const std::string& device, const PortInfo& info) {
  // 1 ms is as low as the chips go; at 16 ms every reply waits for the timer.
  if (!info.latencyMs || *info.latencyMs <= 1) return {};
  const std::string ms = std::to_string(*info.latencyMs);
  if (SystemNumbersPorts()) {
    const int number = SystemPortNumber(device);
    return StringWith(kStrAdviceLatencyWindows,
                      {number > 0 ? "COM" + std::to_string(number) : device, ms});
  }
  return StringWith(kStrAdviceLatencyUdev, {device, ms});
}

std::vector<PortListEntry> PortListEntries(const PortMap& map) {
  std::vector<PortListEntry> entries;
  entries.reserve(kPortCount);
  std::vector<bool> listed(kPortCount, false);
  for (const int index : map.PresentIndices()) {
    listed[static_cast<std::size_t>(index)] = true;
    const int number = index + 1;
    const std::string com = "com" + std::to_string(number);
    const std::string device = map.DeviceFor(index);
    const PortInfo info = DescribePort(device, map.DeviceFolder());
    std::string adapter = AdapterText(info);
    // In the entry itself the adapter's short name, or its stable name where it has one; the
    // tool tip has all of it.
    std::string shortName = !info.product.empty() ? info.product : info.description;
    if (shortName.empty()) shortName = map.Description(number);
    if (adapter.empty()) adapter = shortName;
    if (!info.byId.empty()) shortName = info.byId;
    PortListEntry entry{index, {}, device};
    if (!adapter.empty()) entry.tip += "\n" + adapter;
    if (const std::string latency = LatencyText(info); !latency.empty()) {
      entry.tip += "\n" + latency;
    }
    // Where the system numbers its ports the device name only repeats the number.
    const bool deviceSaysNothing = SystemPortNumber(device) == number;
    if (deviceSaysNothing) {
      entry.text = shortName.empty() ? com : StringWith(kStrPortEntry, {com, shortName});
    } else if (shortName.empty()) {
      entry.text = StringWith(kStrPortEntry, {com, device});
    } else if (!info.byPath.empty()) {
      entry.text = StringWith(kStrPortEntryAdapterSocket, {com, device, shortName, info.byPath});
    } else {
      entry.text = StringWith(kStrPortEntryAdapter, {com, device, shortName});
    }
    entries.push_back(std::move(entry));
  }
  for (int index = 0; index < kPortCount; ++index) {
    if (listed[static_cast<std::size_t>(index)]) continue;
    // A number the system did not list may still open by its name.
    const std::string device = map.DeviceFor(index);
    entries.push_back({index, "com" + std::to_string(index + 1),
                       device.empty() ? std::string(String(kStrNoDevice)) : device});
  }
  return entries;
}

std::string PortChecklist(std::span<const PortAttempt> attempts, const std::string& deviceFolder) {
  std::vector<std::string> denied;
  std::vector<std::string> busy;
  std::vector<std::string> missing;
  std::vector<std::string> unusable;
  std::vector<std::string> silent;
  std::set<std::string> groups;
  bool adapter = false;
  bool acmBusy = false;
  for (const PortAttempt& a : attempts) {
    adapter = adapter || (!IsBuiltIn(a.device) && a.problem != OpenProblem::kMissing);
    switch (a.problem) {
      case OpenProblem::kNone:
        silent.push_back(a.device);
        break;
      case OpenProblem::kPermission:
        denied.push_back(a.device);
        groups.insert(DescribePort(a.device, deviceFolder).group);
        break;
      case OpenProblem::kBusy:
        busy.push_back(a.device);
        acmBusy = acmBusy || StartsWith(BaseName(a.device), "ttyACM");
        break;
      case OpenProblem::kMissing:
        if (!IsBuiltIn(a.device)) missing.push_back(a.device);
        break;
      case OpenProblem::kOther:
        if (!IsBuiltIn(a.device)) unusable.push_back(a.device);
        break;
    }
  }
  std::string text(String(kStrCheckHeading));
  if (!adapter) AddLine(text, String(kStrCheckNoAdapter));
  if (!denied.empty()) {
    // Joining root's group is no advice to give; an unreadable owner gives none either.
    groups.erase("root");
    groups.erase("");
    if (groups.size() == 1) {
      AddLine(text, StringWith(kStrCheckPermission, {Names(denied), *groups.begin()}));
    } else {
      AddLine(text, StringWith(kStrCheckPermissionNoGroup, {Names(denied)}));
    }
  }
  if (!busy.empty()) {
    AddLine(text, StringWith(kStrCheckBusy, {Names(busy)}));
    if (acmBusy) AddLine(text, String(kStrCheckModemManager));
  }
  if (!missing.empty()) AddLine(text, StringWith(kStrCheckMissing, {Names(missing)}));
  if (!unusable.empty()) AddLine(text, StringWith(kStrCheckOther, {Names(unusable)}));
  if (!silent.empty()) AddLine(text, StringWith(kStrCheckNoAnswer, {Names(silent)}));
  // A unit that answers late through a slow adapter looks silent to a short probe.
  for (std::size_t i = 0; i < silent.size() && i < kNamedDevices; ++i) {
    const std::string advice = LatencyAdvice(silent[i], DescribePort(silent[i], deviceFolder));
    if (!advice.empty()) AddLine(text, advice);
  }
  return text;
}

}  // namespace telvora
