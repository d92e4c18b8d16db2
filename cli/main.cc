// Entry point of telvora-cli.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "configuration/comm_log.h"
#include "tools/demo_unit.h"
#if TELVORA_CLI_PDF
#include "window/report_pdf.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#if TELVORA_CLI_PDF
  const telvora::ReportPdfMaker makePdf = telvora::ReportPdfWithoutWindow;
#else
  // Built without Qt: reports are written as HTML only.
  const telvora::ReportPdfMaker makePdf;
#endif
  return telvora::RunCli(args, std::cout, std::cerr, telvora::StartSimulatedUnit, makePdf,
                         telvora::DefaultLogFolder());
}
