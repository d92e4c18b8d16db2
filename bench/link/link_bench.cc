// Full configuration transfers against the paced simulated unit (a separate process, so
// only the tool's own CPU is counted), straight and through each USB adapter chip it models,
// and the receive parser's throughput.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "link/frame_parser.h"
#include "link/serial_transport.h"
#include "link/session.h"

namespace telvora {
namespace {

constexpr double kSecondsPerByte = 10.0 / 19200.0;
constexpr double kAnswerDelaySeconds = 0.005;

// The paced unit as its own program, for as long as the benchmarks run.
class SimProcess {
 public:
  // `adapter` as telvora-sim's --adapter takes it; "none" for the line straight to the tool.
  explicit SimProcess(const std::string& adapter) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(TELVORA_SIM_PROGRAM, "telvora-sim", "--baud", "19200", "--delay-ms", "5", "--adapter",
            adapter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
      device_ = line;
      while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) {
        device_.pop_back();
      }
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& device() const { return device_; }

 private:
  pid_t pid_ = -1;
  std::string device_;
};

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(r.ru_utime) + s(r.ru_stime);
}

// Bytes on the line in both directions, and the unit's answer delays, for one direction
// of a full configuration transfer.
double WireSeconds(bool write) {
  double seconds = 0;
  for (const BlockDescriptor* block : kConfigBlocks) {
    const BlockSpec b = block->Spec();
    const std::uint32_t chunk = write ? b.writeChunk : b.readChunk;
    for (std::uint32_t done = 0; done < b.length; done += chunk) {
      const std::uint32_t c = std::min(chunk, b.length - done);
      const double bytes = write ? (17.0 + c + 2 + 17) : (17.0 + 17 + c + 2);
      seconds += bytes * kSecondsPerByte + kAnswerDelaySeconds;
    }
  }
  return seconds;
}

// One simulated unit for each adapter, started when its first benchmark runs.
SimProcess& SimFor(const std::string& adapter) {
  static std::map<std::string, std::unique_ptr<SimProcess>> units;
  auto& unit = units[adapter];
  if (!unit) unit = std::make_unique<SimProcess>(adapter);
  return *unit;
}

// How close to the wire each adapter should bring a full transfer; none for the FTDI chip at
// its default 16 ms, which is printed as it comes.
constexpr double kGoalRatio = 1.02;

void FullTransfer(benchmark::State& state, bool write, const std::string& adapter) {
  SimProcess& sim = SimFor(adapter);
  if (sim.device().empty()) {
    state.SkipWithError("the simulated unit did not start");
    return;
  }
  auto opened = SerialTransport::Open(sim.device());
  if (!opened.transport) {
    state.SkipWithError("the simulated unit's port does not open");
    return;
  }
  LinkSession session(std::move(opened.transport));
  const PasswordBytes password{'5', '8', '0', '7'};
  std::vector<std::vector<std::uint8_t>> image;
  for (const BlockDescriptor* b : kConfigBlocks) {
    image.push_back(session.ReadBlock(b->Spec(), password).bytes);
  }
  double wall = 0;
  double cpu = 0;
  bool ok = true;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kConfigBlocks.size(); ++i) {
      const BlockSpec b = kConfigBlocks[i]->Spec();
      ok =
          ok &&
          (write ? session.WriteBlock(b, image[i], password) : session.ReadBlock(b, password)).ok();
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - cpu0;
  }
  if (!ok) state.SkipWithError("a transfer failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / n;
  state.counters["wire_limit_s"] = WireSeconds(write);
  state.counters["ratio"] = (wall / n) / WireSeconds(write);
  state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
  if (adapter != "ftdi" && adapter != "none") state.counters["goal_ratio"] = kGoalRatio;
}

// The line straight to the tool, then each adapter chip; the FTDI chip both at its default
// latency timer and at 1 ms, as the tool asks for.
const char* const kAdapters[] = {"none", "ftdi", "ftdi-low", "ch340", "cdc"};

void RegisterTransfers() {
  for (const char* adapter : kAdapters) {
    for (const bool write : {false, true}) {
      const std::string name =
          std::string(write ? "BM_FullConfigurationWrite/" : "BM_FullConfigurationRead/") + adapter;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [write, adapter = std::string(adapter)](benchmark::State& s) {
                                     FullTransfer(s, write, adapter);
                                   })
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

void BM_ReceiveParser(benchmark::State& state) {
  std::vector<std::uint8_t> stream;
  while (stream.size() < (1U << 20)) {
    std::vector<std::uint8_t> payload(kReadChunk);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    const auto frame = EncodeFrame(
        MakeRequest(cmd::kBlock, kNumberBlock.address, kReadChunk, kTypeAccepted), payload);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  FrameParser parser;
  std::size_t frames = 0;
  for (auto _ : state) {
    FeedAll(parser, stream, [&](const ParseEvent& e) { frames += e.payload.size(); });
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_ReceiveParser)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvora

int main(int argc, char** argv) {
  telvora::RegisterTransfers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("goal: ratio <= %.2f for ftdi-low, ch340 and cdc; ftdi at 16 ms as it comes\n",
              telvora::kGoalRatio);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
