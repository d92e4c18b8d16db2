// The stop signals in a child process of their own: the first is handed on with the status a
// shell expects, a second ends the process at once with it, and once the seam is gone a signal
// acts as it always did.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace telvora {
namespace {

// Runs `body` in a child; its wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  return raw;
}

TEST(StopSignals, TheFirstIsHandedOnAndASecondEndsTheProcessWithItsStatus) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, StopSignals::kInterrupted},
               {SIGTERM, StopSignals::kTerminated},
               {SIGHUP, StopSignals::kHungUp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int raw = InChild([&] {
      ::close(pipeFds[0]);
      std::mutex m;
      std::condition_variable handed;
      int first = 0;
      StopSignals signals([&](int status) {
        {
          std::lock_guard lock(m);
          first = status;
        }
        handed.notify_all();
      });
      if (!signals.Active()) ::_exit(90);
      ::kill(::getpid(), c.signal);
      {
        std::unique_lock lock(m);
        handed.wait(lock, [&] { return first != 0; });
      }
      (void)!::write(pipeFds[1], &first, sizeof first);
      ::kill(::getpid(), c.signal);
      // Only a process the second signal failed to end gets here.
      std::this_thread::sleep_for(std::chrono::seconds(20));
      ::_exit(91);
    });
    ::close(pipeFds[1]);
    int first = 0;
    EXPECT_EQ(::read(pipeFds[0], &first, sizeof first), static_cast<ssize_t>(sizeof first));
    ::close(pipeFds[0]);
    EXPECT_EQ(first, c.status);
    ASSERT_TRUE(WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
  }
}

TEST(StopSignals, OnceGoneASignalEndsTheProcessAsBefore) {
  const int raw = InChild([] {
    {
      const StopSignals signals([](int) { ::_exit(92); });
    }
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    ::_exit(91);
  });
  ASSERT_TRUE(WIFSIGNALED(raw)) << raw;
  EXPECT_EQ(WTERMSIG(raw), SIGTERM);
}

}  // namespace
}  // namespace telvora
