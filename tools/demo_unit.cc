// The simulated unit behind the programs' --demo.
#include "tools/demo_unit.h"

#include <cerrno>

#include "resources/error_texts.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

class DemoSimulator final : public DemoUnit {
 public:
  std::string DevicePath() const override { return sim_.DevicePath(); }
  // On failure the errno left by the simulator's Start becomes the message text; on success
  // `problem` is left untouched.
  bool Start(std::string& problem) {
    if (sim_.Start()) return true;
    problem = ErrorText(errno);
    return false;
  }

 private:
  UnitSimulator sim_;
};

}  // namespace

// Null with `problem` filled when the simulator cannot start; otherwise the caller owns the
// running simulated unit.
std::unique_ptr<DemoUnit> StartSimulatedUnit(std::string& problem) {
  auto unit = std::make_unique<DemoSimulator>();
  if (!unit->Start(problem)) return nullptr;
  return unit;
}

}  // namespace telvora
