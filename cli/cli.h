// The command-line front end, as a function so tests can run it in-process.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "configuration/report.h"
#include "link/demo_unit.h"

namespace telvora {

enum CliExit : int {
  kExitDone = 0,
  kExitDifferent = 1,  // diff: the two configurations differ
  kExitUsage = 2,      // usage error or a bad settings file
  kExitNoReply = 3,    // no reply, or no usable port
  kExitRefused = 4,    // the unit refused the password
};

// Runs `telvora-cli` with `args` (without the program name); --demo starts its unit with
// `startDemo`, and without one it has none to start. A report to a file named *.pdf is laid
// out by `makePdf`; without one such a report is refused. The frames go to the communication
// log in `logFolder`, the window's, when one is given.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const DemoUnitStarter& startDemo = {}, const ReportPdfMaker& makePdf = {},
           const std::filesystem::path& logFolder = {});

}  // namespace telvora
