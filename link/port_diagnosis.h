// Why no port works and what the installer can do about it: the checklist that follows a
// search that found nothing or a port that would not open, and the description of each
// device that the port list shows. Free of any toolkit, for the window and the command line.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "link/port_search.h"
#include "platform/port_info.h"
#include "platform/serial_line.h"

namespace telvora {

// Opens `device` as the tool would and closes it again at once.
OpenProblem TryOpen(const std::string& device);

// The reason of a failed open in a few words; empty for kNone.
std::string OpenProblemText(OpenProblem problem);

// "vendor product, sériové číslo N (by-id name)", or the system's description; empty when
// nothing is known of the adapter.
std::string AdapterText(const PortInfo& info);

// "latence adaptéru 16 ms" where the system tells the adapter's latency; empty elsewhere.
std::string LatencyText(const PortInfo& info);

// What to do about an adapter that holds received bytes longer than 1 ms (`device` names it):
// the udev rule to copy, or the Device Manager's setting on Windows; empty when there is
// nothing to do or nothing known.
std::string LatencyAdvice(const std::string& device, const PortInfo& info);

// One entry of the port list.
struct PortListEntry {
  int portIndex = -1;  // 0-based: 0 is COM1
  std::string text;    // "com3", or "com3 – /dev/ttyUSB0 (FT232R USB UART)" for a present port
  std::string tip;     // the device and the whole adapter text, or "no device"
};

// Every COM number from COM1 to COM256: first those with a device, each naming it and its
// adapter, then the rest, each part in ascending order. What the user can plug in is at the
// top of the list instead of somewhere among 256 numbers.
std::vector<PortListEntry> PortListEntries(const PortMap& map);

// The checklist: a heading and one line for each kind of trouble found among `attempts`
// (no adapter at all, no permission with the group to join, busy, vanished, unusable, or
// open but silent, with a slow adapter's latency to lower). `deviceFolder` is where the
// devices live, for their groups and adapters.
std::string PortChecklist(std::span<const PortAttempt> attempts, const std::string& deviceFolder);

}  // namespace telvora
