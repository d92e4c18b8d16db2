// The stop signals as the console's control events. The system calls the handler on a thread
// of its own with no room for a context, so the one live watcher is found through a slot that
// the handler only reads; the handler itself only records the event and wakes the watcher.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/stop_signals.h"
#include "platform/wake_event.h"

namespace telvora {

struct StopSignals::State {
  WakeEvent signalled;
  WakeEvent quit;
  std::atomic<int> count{0};
  std::atomic<int> status{0};
  std::function<void(int)> onFirst;
  std::thread watcher;

  void Watch() {
    HANDLE events[2] = {
        reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(quit.NativeHandle())),
        reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(signalled.NativeHandle()))};
    bool told = false;
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;
      signalled.Clear();
      if (count.load() > 1) ExitProcess(static_cast<UINT>(status.load()));
      if (!told) {
        told = true;
        onFirst(status.load());
      }
    }
  }
};

namespace {

// The handler has no parameter for its watcher; only one StopSignals is alive at a time.
std::atomic<StopSignals::State*>& Live() {
  static std::atomic<StopSignals::State*> live{nullptr};
  return live;
}

BOOL WINAPI OnControl(DWORD event) {
  StopSignals::State* s = Live().load();
  if (s == nullptr) return FALSE;
  int status = StopSignals::kInterrupted;
  if (event == CTRL_CLOSE_EVENT) status = StopSignals::kHungUp;
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) status = StopSignals::kTerminated;
  if (s->count.fetch_add(1) == 0) s->status.store(status);
  s->signalled.Raise();
  // On a closed window the system ends the process once the handler returns: give the command
  // the few seconds it has to stop in order.
  if (event == CTRL_CLOSE_EVENT) Sleep(4000);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int status)> onFirst)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.onFirst = std::move(onFirst);
  if (!s.signalled.Valid() || !s.quit.Valid()) {
    state_.reset();
    return;
  }
  Live().store(&s);
  if (!SetConsoleCtrlHandler(OnControl, TRUE)) {
    Live().store(nullptr);
    state_.reset();
    return;
  }
  s.watcher = std::thread([&s] { s.Watch(); });
}

StopSignals::~StopSignals() {
  if (!state_) return;
  SetConsoleCtrlHandler(OnControl, FALSE);
  Live().store(nullptr);
  state_->quit.Raise();
  state_->watcher.join();
}

bool StopSignals::Active() const {
  return state_ != nullptr;
}

}  // namespace telvora
