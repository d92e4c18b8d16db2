// The command-line front end, as a function so tests can run it in-process.
#pragma once

#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <stop_token>
#include <string>
#include <vector>

#include "configuration/report.h"
#include "link/demo_unit.h"

namespace telvora {

enum CliExit : int {
  kExitDone = 0,
  kExitDifferent = 1,        // diff: the two configurations differ
  kExitSomeUnitsFailed = 1,  // provision: some unit was not provisioned
  kExitUsage = 2,            // usage error or a bad settings file
  kExitNoReply = 3,          // no reply, or no usable port
  kExitRefused = 4,          // the unit refused the password
  kExitNotVerified = 5,      // write --verify: the unit holds other bytes than were written
};

// A stop asked from outside while a command runs (a signal): the command's link watches the
// token, and a command cut short by it exits with the status given, as a shell expects of a
// program that the signal ended.
class CliStop {
 public:
  // Safe from any thread; the first status stays.
  void Request(int status) {
    int none = 0;
    status_.compare_exchange_strong(none, status);
    source_.request_stop();
  }
  std::stop_token token() const { return source_.get_token(); }
  int status() const { return status_.load(); }

 private:
  std::stop_source source_;
  std::atomic<int> status_{0};
};

// Runs `telvora-cli` with `args` (without the program name); --demo starts its unit with
// `startDemo`, and without one it has none to start. A report to a file named *.pdf is laid
// out by `makePdf`; without one such a report is refused. The frames go to the communication
// log in `logFolder`, the window's, when one is given. A command on the unit stops when `stop`
// is asked to, says what it had done, and exits with the stop's status.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const DemoUnitStarter& startDemo = {}, const ReportPdfMaker& makePdf = {},
           const std::filesystem::path& logFolder = {}, const CliStop* stop = nullptr);

}  // namespace telvora
