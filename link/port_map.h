// Which device stands behind each COM number. Where the system numbers its ports (Windows),
// comN is the system's COMN, listed when present; elsewhere com1, com2, ... are by default the
// machine's /dev/ttyUSB*, then /dev/ttyACM*, then /dev/ttyS*, each in numeric order. Entries
// set explicitly take precedence.
//
// With a memory file, each USB adapter keeps the number it was first given, as Windows keeps
// an adapter's COM number: it is known by its serial number, or by its USB socket where it has
// none, across unplugging and restarts; a number once given stays its own, and a new adapter
// gets the lowest number free.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace telvora {

inline constexpr int kPortCount = 256;  // COM1 to COM256

class PortMap {
 public:
  explicit PortMap(std::string devDir = "/dev") : devDir_(std::move(devDir)) {}

  // The file this user's adapters' numbers are kept in: com-ports in the tool's settings
  // folder; empty when the system names none.
  static std::filesystem::path DefaultMemoryFile();
  // Where Rescan remembers adapters' numbers; empty (the default) remembers nothing.
  void SetMemoryFile(std::filesystem::path file) { memoryFile_ = std::move(file); }
  const std::filesystem::path& MemoryFile() const { return memoryFile_; }

  // Rebuilds the default part from the devices present now, so that an adapter plugged in
  // after start is found.
  void Rescan();
  void ClearDefaults() {
    defaults_.clear();
    descriptions_.clear();
  }
  const std::string& DeviceFolder() const { return devDir_; }
  void SetDeviceFolder(std::string devDir) { devDir_ = std::move(devDir); }
  // comNumber is 1-based (com1 is 1). An empty device removes an explicit entry.
  void Set(int comNumber, const std::string& device);
  void ClearExplicit() { explicit_.clear(); }
  // portIndex is 0-based (0 is COM1); empty when nothing stands there.
  std::string DeviceFor(int portIndex) const;
  // Every mapped COM number (1-based) with its device, in ascending order.
  std::map<int, std::string> Entries() const;
  // The 0-based indices of the COM numbers that have a device (found or set), ascending: the
  // ports worth asking. A number the system did not list is left out, though it may open.
  std::vector<int> PresentIndices() const;
  // What the system calls the port of COM `comNumber` (1-based), UTF-8; empty when it says
  // nothing.
  std::string Description(int comNumber) const;
  // The lowest COM number without a device.
  int FirstFreeNumber() const;
  // The 0-based index of a device, or -1.
  int IndexOf(const std::string& device) const;
  // Parses "N=DEVICE" as given to --com; false when malformed.
  bool SetFromArgument(const std::string& argument);

 private:
  // The default part from `devices` (in the families' order) with the numbers remembered.
  void NumberRemembered(const std::vector<std::string>& devices);

  std::string devDir_;
  std::filesystem::path memoryFile_;
  std::map<int, std::string> defaults_;
  std::map<int, std::string> explicit_;
  std::map<int, std::string> descriptions_;
};

}  // namespace telvora
