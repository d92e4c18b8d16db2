// The port watcher: devices coming and going in a folder of the test's own (the polling that
// serves folders without udev), and the system's own events where udev runs here.
#include "platform/port_watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the watcher's reports and lets the test wait for the next one.
class Reports {
 public:
  void Changed() {
    const std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  // Waits until more than `seen` reports have come; the bound only matters when the test
  // fails.
  bool MoreThan(int seen) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return count_ > seen; });
  }
  int Count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

class PortWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("telvora-watch-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_F(PortWatcherTest, AFolderWithoutUdevIsPolledForDevicesComingAndGoing) {
  Reports reports;
  const auto start = std::chrono::steady_clock::now();
  PortWatcher watcher(folder_.string(), [&reports] { reports.Changed(); });
  EXPECT_FALSE(watcher.SystemEvents());

  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const fs::path usb0 = folder_ / "ttyUSB0";
  const std::vector<Step> steps = {
      {"an adapter appears", [&] { fs::create_symlink("/dev/null", usb0); }},
      {"it goes", [&] { fs::remove(usb0); }},
      {"it comes back", [&] { fs::create_symlink("/dev/null", usb0); }},
      // The same name leading to another device is another adapter.
      {"its name now leads elsewhere",
       [&] {
         fs::remove(usb0);
         fs::create_symlink("/dev/zero", usb0);
       }},
  };
  for (const Step& step : steps) {
    const int before = reports.Count();
    step.act();
    EXPECT_TRUE(reports.MoreThan(before)) << step.what;
  }

  // Nothing more happens: no report, and no more wakes than the polling needs.
  const int settled = reports.Count();
  const unsigned long wakesBefore = watcher.Wakes();
  const auto quietFrom = std::chrono::steady_clock::now();
  while (watcher.Wakes() < wakesBefore + 3) std::this_thread::sleep_for(PortWatcher::kPollInterval);
  EXPECT_EQ(reports.Count(), settled);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto polls = elapsed / PortWatcher::kPollInterval;
  EXPECT_LE(static_cast<long long>(watcher.Wakes()), polls + 1)
      << "woken more often than once a poll";
  std::printf("[ benchmark ] the polling watcher woke %lu times in %lld ms (%lld ms quiet)\n",
              watcher.Wakes(),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - quietFrom)
                                         .count()));
}

// Where udev runs, /dev is watched through its events: the watcher sleeps until one comes.
TEST_F(PortWatcherTest, TheSystemsDeviceFolderIsWatchedThroughUdevWhereItRuns) {
  Reports reports;
  PortWatcher watcher("/dev", [&reports] { reports.Changed(); });
  if (!watcher.SystemEvents()) {
    GTEST_SKIP() << "udev does not run here (or the build has no libudev): /dev is polled";
  }
  // A terminal device made and removed through the kernel needs a driver to load, which a
  // test may not do; a quiet system leaves the watcher asleep.
  const unsigned long before = watcher.Wakes();
  std::this_thread::sleep_for(3 * PortWatcher::kPollInterval);
  EXPECT_LE(watcher.Wakes(), before + static_cast<unsigned long>(reports.Count()) + 1);
}

}  // namespace
}  // namespace telvora
