// The real window against the paced unit, which runs as a separate `telvora-sim` process so
// that only the window's own work is counted: first idle for a while once the unit is found
// (share of one core and wake-ups a second), then back-to-back reads of the numbers block.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "blocks/number_block.h"
#include "dialogs/control_ids.h"
#include "resources/strings.h"
#include "window/main_window.h"
#include "window/pages/numbers_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the whole process (every thread) and its context switches so far.
struct Usage {
  double cpuSeconds = 0;
  long switches = 0;
  Clock::time_point at;
};

Usage Now() {
  Usage u;
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  u.cpuSeconds = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                 static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  // Every thread's switches: getrusage(RUSAGE_SELF) leaves out those of the link and reader
  // threads on some kernels, /proc counts them one by one.
  std::string key;
  long value = 0;
  long threadSwitches = 0;
  const std::string tasks = "/proc/self/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks)) {
    std::ifstream task(entry.path() / "status");
    while (task >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        task >> value;
        threadSwitches += value;
      }
    }
  }
  u.switches = threadSwitches;
  u.at = Clock::now();
  return u;
}

void Print(const char* what, const Usage& a, const Usage& b, const std::string& extra = {}) {
  const double wall = std::chrono::duration<double>(b.at - a.at).count();
  const double cpu = b.cpuSeconds - a.cpuSeconds;
  std::printf("%s: %.3f s CPU over %.1f s wall = %.3f %% of one core, %.1f wake-ups/s%s\n", what,
              cpu, wall, 100.0 * cpu / wall, static_cast<double>(b.switches - a.switches) / wall,
              extra.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 20;
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }

  // The paced unit (19200 Bd) in its own process; it prints the device it serves.
  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t sim = fork();
  if (sim == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(TELVORA_SIM_PROGRAM, "telvora-sim", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string device;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') device += c;
  if (device.empty()) {
    std::fprintf(stderr, "telvora-sim did not start\n");
    return 1;
  }

  QApplication app(argc, argv);
  // The focused edit's blinking caret wakes the window twice a second; without it what is
  // left is the window's own doing.
  const bool steadyCaret = std::getenv("TELVORA_BENCH_STEADY_CARET") != nullptr;
  if (steadyCaret) QApplication::setCursorFlashTime(0);
  telvora::MainWindow window;
  telvora::PortMap ports("/nonexistent");
  ports.Set(1, device);
  window.portMap() = ports;
  window.BuildWindow();
  window.show();

  enum class Phase { kSearching, kIdle, kReading, kDone } phase = Phase::kSearching;
  Usage mark;
  int readsDone = 0;
  auto* load =
      qobject_cast<QPushButton*>(window.numbersPage().Control(telvora::numbers_page::kLoadButton));
  const auto startRead = [&] { QTimer::singleShot(0, load, [load] { load->click(); }); };
  window.SetHandler(
      telvora::main_window::kStatusLine, telvora::TemplateForm::Notification::kTextChanged, [&] {
        const std::u16string status = window.GetText(telvora::main_window::kStatusLine);
        if (phase == Phase::kSearching && status == telvora::StringU16(telvora::kStrPortFound)) {
          phase = Phase::kIdle;
          // Let start-up settle before counting.
          QTimer::singleShot(1000, &window, [&] {
            mark = Now();
            QTimer::singleShot(idleSeconds * 1000, &window, [&] {
              Print(steadyCaret ? "idle window, steady caret" : "idle window", mark, Now());
              phase = Phase::kReading;
              mark = Now();
              startRead();
            });
          });
        } else if (phase == Phase::kReading &&
                   status == telvora::StringU16(telvora::kStrDataRead)) {
          if (++readsDone < reads) {
            startRead();
            return;
          }
          const Usage end = Now();
          const double wall = std::chrono::duration<double>(end.at - mark.at).count();
          Print("back-to-back reads", mark, end,
                ", " + std::to_string(reads) + " reads of " +
                    std::to_string(telvora::kNumberBlock.size) + " bytes, " +
                    std::to_string(static_cast<int>(
                        static_cast<double>(reads * telvora::kNumberBlock.size) / wall)) +
                    " bytes/s");
          phase = Phase::kDone;
          QTimer::singleShot(0, &app, &QApplication::quit);
        } else if (phase == Phase::kReading &&
                   status != telvora::StringU16(telvora::kStrTransferRunning)) {
          std::fprintf(stderr, "read failed: %s\n",
                       QString::fromStdU16String(status).toUtf8().data());
          QTimer::singleShot(0, &app, &QApplication::quit);
        }
      });
  QTimer::singleShot((idleSeconds + 120) * 1000, &app, &QApplication::quit);
  const int rc = QApplication::exec();
  window.close();
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  return phase == Phase::kDone ? rc : 1;
}
