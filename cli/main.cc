// Entry point of telvora-cli.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "configuration/comm_log.h"
#include "platform/stop_signals.h"
#include "tools/demo_unit.h"
#if TELVORA_CLI_PDF
#include "window/report_pdf.h"
#endif

int main(int argc, char** argv) {
  // First, before any thread starts: Ctrl+C, a kill or a closed terminal stop the command at
  // its next step instead of leaving a write half done without a word.
  telvora::CliStop stop;
  const telvora::StopSignals signals([&stop](int status) { stop.Request(status); });
  std::vector<std::string> args(argv + 1, argv + argc);
#if TELVORA_CLI_PDF
  const telvora::ReportPdfMaker makePdf = telvora::ReportPdfWithoutWindow;
#else
  // Built without Qt: reports are written as HTML only.
  const telvora::ReportPdfMaker makePdf;
#endif
  return telvora::RunCli(args, std::cout, std::cerr, telvora::StartSimulatedUnit, makePdf,
                         telvora::DefaultLogFolder(), &stop);
}
