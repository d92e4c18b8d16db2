// Provisioning runs one thread and one session a port, so four units at once should take
// hardly longer than one: each unit paced at the real line speed, in a simulator of its own.
// Prints the times and their ratio; the aim is at most 1.3.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "configuration/settings_file.h"
#include "tools/unit_simulator.h"

namespace {

namespace fs = std::filesystem;

// Seconds one provisioning run of `units` paced units takes; negative when it failed.
double ProvisionSeconds(int units, const fs::path& dir, const fs::path& file) {
  std::vector<std::unique_ptr<telvora::UnitSimulator>> sims;
  std::vector<std::string> args = {"--dev-dir", (dir / "dev").string(), "--no-backup"};
  for (int i = 0; i < units; ++i) {
    telvora::UnitSimulatorOptions options;
    options.baud = 19200;
    options.answerDelay = std::chrono::milliseconds(5);
    options.imei = "35693803564000" + std::to_string(i);
    auto sim = std::make_unique<telvora::UnitSimulator>(options);
    if (!sim->Start()) return -1;
    args.insert(args.end(), {"--com", std::to_string(i + 1) + "=" + sim->DevicePath()});
    sims.push_back(std::move(sim));
  }
  args.insert(args.end(), {"provision", file.string()});
  std::ostringstream out;
  std::ostringstream err;
  const auto start = std::chrono::steady_clock::now();
  const int code = telvora::RunCli(args, out, err);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (code != telvora::kExitDone) {
    std::fprintf(stderr, "%s%s", out.str().c_str(), err.str().c_str());
    return -1;
  }
  return took.count();
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("telvora-provision-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "dev");
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  const fs::path file = dir / "bench.cfg";
  const telvora::SettingsImage image{};
  if (!telvora::SaveSettingsFile(file, image).ok()) return 1;
  const double one = ProvisionSeconds(1, dir, file);
  const double four = ProvisionSeconds(4, dir, file);
  fs::remove_all(dir);
  if (one <= 0 || four <= 0) return 1;
  std::printf("provision, 1 unit:   %.2f s\n", one);
  std::printf("provision, 4 units:  %.2f s\n", four);
  std::printf("ratio 4:1            %.2fx (aim: at most 1.30x)\n", four / one);
  return 0;
}
