// A provisioning station: units plugged in one after another (or several at once) each get the
// same settings file as soon as their adapter appears, until the station is told to stop. The
// device folder is watched (PortWatcher), the port map rescanned whenever devices come or go,
// and every device that appears gets a thread of its own running the one-port step. A unit
// stays plugged in after it is done: its device is not provisioned again until it has gone and
// come back.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "configuration/provisioning.h"
#include "link/port_map.h"

namespace telvora {

class ProvisionStation {
 public:
  // Whether a port is one the station serves: its 0-based COM index and its device.
  using PortFilter = std::function<bool(int portIndex, const std::string& device)>;
  // A unit's result, on that unit's thread, one call at a time.
  using Finished = std::function<void(const ProvisionResult& result)>;

  // `map` (its device folder, entries set by hand, memory file) is rescanned by the station
  // and must outlive it, as must `plan` and `frames` (none: no log).
  ProvisionStation(PortMap& map, const ProvisionPlan& plan, FrameObserver* frames)
      : map_(map), plan_(plan), frames_(frames) {}

  // Only the ports this accepts are served; by default every port.
  void SetPortFilter(PortFilter filter) { filter_ = std::move(filter); }

  // Serves the ports present now and every one that appears, until `stop`; then waits for the
  // units under way, which stop at their next request. The results in the order the units
  // ended.
  std::vector<ProvisionResult> Run(const std::stop_token& stop, const Finished& finished);

 private:
  PortMap& map_;
  const ProvisionPlan& plan_;
  FrameObserver* frames_;
  PortFilter filter_ = [](int, const std::string&) { return true; };
};

}  // namespace telvora
