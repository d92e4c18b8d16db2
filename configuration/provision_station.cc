// The provisioning station.
#include "configuration/provision_station.h"

#include <condition_variable>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "platform/file_system.h"
#include "platform/port_watcher.h"

namespace telvora {

namespace {

// What tells one plugging-in of a device from the next: its name and, for a link, where it
// leads, since the same name may lead to another device once the adapter is back.
std::string Identity(const std::string& device) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink(device, ec);
  return ec ? device : device + '\n' + target.string();
}

}  // namespace

std::vector<ProvisionResult> ProvisionStation::Run(const std::stop_token& stop,
                                                   const Finished& finished) {
  std::mutex wakeLock;
  std::condition_variable_any wake;
  bool changed = true;  // the ports present at the start are served at once
  std::mutex resultsLock;
  std::vector<ProvisionResult> results;
  std::mutex backupLock;
  // The devices served that have not gone since: they are not served again.
  std::set<std::string> served;
  {
    std::vector<std::jthread> units;
    // After the units, so that it is gone before they are waited for.
    const PortWatcher watcher(map_.DeviceFolder(), [&] {
      {
        const std::lock_guard lock(wakeLock);
        changed = true;
      }
      wake.notify_all();
    });
    for (;;) {
      {
        std::unique_lock lock(wakeLock);
        if (!wake.wait(lock, stop, [&changed] { return changed; })) break;
        changed = false;
      }
      if (stop.stop_requested()) break;
      map_.Rescan();
      std::set<std::string> present;
      for (const auto& [number, device] : map_.Entries()) {
        const int index = number - 1;
        // An entry set by hand stays in the map when its device goes; the device itself tells.
        if (KindOf(device) == FileKind::kMissing || !filter_(index, device)) continue;
        const std::string id = Identity(device);
        present.insert(id);
        if (served.contains(id)) continue;
        units.emplace_back([&, index, path = device] {
          ProvisionResult result = ProvisionPort(index, path, plan_, frames_, backupLock, stop);
          const std::lock_guard lock(resultsLock);
          results.push_back(std::move(result));
          if (finished) finished(results.back());
        });
      }
      // A device that has gone is served again when it comes back.
      served = std::move(present);
    }
  }
  return results;
}

}  // namespace telvora
