// The simulated unit behind the programs' --demo.
#pragma once

#include <memory>
#include <string>

#include "link/demo_unit.h"

namespace telvora {

// A DemoUnitStarter: the simulated unit on a fresh pseudo-terminal.
std::unique_ptr<DemoUnit> StartSimulatedUnit(std::string& problem);

}  // namespace telvora
