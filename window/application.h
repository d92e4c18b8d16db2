// The application object: runs the main window until it closes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/demo_unit.h"
#include "link/port_map.h"

class QTranslator;

namespace telvora {

// Loads Qt's own Czech texts (the file dialogs' buttons, the standard boxes) from the
// system's Qt translations and installs them in the application; false when they are missing,
// and Qt then stays English.
bool InstallQtCzech(QTranslator& translator);

class Application {
 public:
  // --demo starts its unit with `startDemo`; without one there is none to start.
  explicit Application(DemoUnitStarter startDemo = {});
  ~Application();
  // Takes the program's own arguments (--com N=DEVICE, --demo); false with a message on
  // a malformed one.
  bool ParseArguments(const std::vector<std::string>& args, std::string& problem);
  // Shows the main window and runs it; returns the program's exit status.
  int Run();

 private:
  // Handed to the window, which rescans its defaults at each search.
  PortMap ports_;
  DemoUnitStarter startDemo_;
  std::unique_ptr<DemoUnit> demoUnit_;
  // Installed for the whole run.
  std::unique_ptr<QTranslator> qtCzech_;
  bool demo_ = false;
};

}  // namespace telvora
