// Entry point of the configurator's window.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "tools/demo_unit.h"
#include "window/application.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList qtArgs = QApplication::arguments();
  std::vector<std::string> args;
  // Index 0 is the program's own path, so copying starts at 1. QApplication has already taken out
  // the options Qt handles itself.
  for (qsizetype i = 1; i < qtArgs.size(); ++i) args.push_back(qtArgs[i].toStdString());
  telvora::Application app(telvora::StartSimulatedUnit);
  std::string problem;
  // A refused command line prints the parser's reason and exits with code 2 before Run is reached.
  if (!app.ParseArguments(args, problem)) {
    std::cerr << "telvora: " << problem << "\n";
    return 2;
  }
  return app.Run();
}
