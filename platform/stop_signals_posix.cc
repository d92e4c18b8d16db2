// The stop signals taken through a signalfd: held back in every thread and read by one, so no
// handler runs at all and nothing is shared with one.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <thread>

#include "platform/stop_signals.h"
#include "platform/wake_event.h"

namespace telvora {

struct StopSignals::State {
  sigset_t caught{};
  sigset_t before{};
  int fd = -1;
  WakeEvent wake;
  std::function<void(int)> onFirst;
  std::thread watcher;

  void Watch() const {
    int seen = 0;
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {static_cast<int>(wake.NativeHandle()), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if ((p[1].revents & POLLIN) != 0) return;
      signalfd_siginfo info{};
      if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      const int status = 128 + static_cast<int>(info.ssi_signo);
      // The command had its chance to stop in order; asked twice, the user wants out now.
      if (++seen > 1) ::_exit(status);
      onFirst(status);
    }
  }
};

StopSignals::StopSignals(std::function<void(int status)> onFirst)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.onFirst = std::move(onFirst);
  sigemptyset(&s.caught);
  sigaddset(&s.caught, SIGINT);
  sigaddset(&s.caught, SIGTERM);
  sigaddset(&s.caught, SIGHUP);
  if (!s.wake.Valid() || ::pthread_sigmask(SIG_BLOCK, &s.caught, &s.before) != 0) {
    state_.reset();
    return;
  }
  s.fd = ::signalfd(-1, &s.caught, SFD_CLOEXEC);
  if (s.fd < 0) {
    ::pthread_sigmask(SIG_SETMASK, &s.before, nullptr);
    state_.reset();
    return;
  }
  s.watcher = std::thread([&s] { s.Watch(); });
}

StopSignals::~StopSignals() {
  if (!state_) return;
  state_->wake.Raise();
  state_->watcher.join();
  ::close(state_->fd);
  // A signal still pending from here on acts as it always did.
  ::pthread_sigmask(SIG_SETMASK, &state_->before, nullptr);
}

bool StopSignals::Active() const {
  return state_ != nullptr;
}

}  // namespace telvora
