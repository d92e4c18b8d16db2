// A unit to show the configurator on when no real one is at hand. The product knows only this
// seam; the programs hand in what starts one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace telvora {

class DemoUnit {
 public:
  virtual ~DemoUnit() = default;
  // The serial device on which the unit answers.
  virtual std::string DevicePath() const = 0;
};

// Starts a unit; null with a message in `problem` when none can start.
using DemoUnitStarter = std::function<std::unique_ptr<DemoUnit>(std::string& problem)>;

}  // namespace telvora
