// The simulated unit as most tests want it: unpaced, answering after a short delay.
#pragma once

#include <chrono>

#include "tools/unit_simulator.h"

namespace telvora {

// Unpaced unless a test asks for the real line speed.
inline UnitSimulatorOptions FastUnit() {
  UnitSimulatorOptions o;
  o.baud = 0;
  o.answerDelay = std::chrono::microseconds(200);
  return o;
}

}  // namespace telvora
