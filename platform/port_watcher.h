// Tells when serial devices come and go, so that an adapter plugged in is searched at once
// and one pulled out closes its port without waiting for a transfer to fail. Where the system
// announces its devices (udev on Linux, device notifications on Windows) the watcher sleeps
// until it does; elsewhere (a device folder of the tests, a container without udev) it looks
// at the folder a few times a second.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace telvora {

class PortWatcher {
 public:
  // How often the fallback looks: often enough that a device is noticed well within a
  // second, seldom enough that an idle tool costs nothing worth measuring.
  static constexpr std::chrono::milliseconds kPollInterval{300};

  // Called on the watcher's own thread after devices came or went; it finds out which by
  // looking again.
  using Changed = std::function<void()>;

  // Starts watching `deviceFolder` ("/dev" is the system's own; any other folder is looked
  // at by polling). `changed` must stay callable until the watcher is destroyed.
  PortWatcher(std::string deviceFolder, Changed changed);
  // Stops the watcher's thread and waits for it.
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // True while the system's own announcements are used rather than polling.
  bool SystemEvents() const { return systemEvents_.load(); }
  // How many times the watcher's thread has woken, for telling an idle watcher from a busy
  // one.
  unsigned long Wakes() const { return wakes_.load(); }

 private:
  struct Impl;

  std::atomic<bool> systemEvents_{false};
  std::atomic<unsigned long> wakes_{0};
  std::unique_ptr<Impl> impl_;
};

}  // namespace telvora
