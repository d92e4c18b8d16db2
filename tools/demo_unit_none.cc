// The programs' --demo where the simulated unit cannot run: it needs a pseudo-terminal.
#include "resources/strings.h"
#include "tools/demo_unit.h"

namespace telvora {

std::unique_ptr<DemoUnit> StartSimulatedUnit(std::string& problem) {
  problem = std::string(String(kStrDemoNotAvailable));
  return nullptr;
}

}  // namespace telvora
