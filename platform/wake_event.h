// A wake-up another thread can raise to end a blocking wait on a port or a socket at once.
#pragma once

#include <chrono>

namespace telvora {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Safe from any thread; stays raised until Clear.
  void Raise();
  void Clear();
  // Sleeps for `duration` unless raised first; true when raised.
  bool Wait(std::chrono::nanoseconds duration) const;
  // What the platform waits on: a descriptor on POSIX, an event handle on Windows.
  long long NativeHandle() const { return handle_; }
  bool Valid() const { return handle_ >= 0; }

 private:
  long long handle_ = -1;
};

}  // namespace telvora
