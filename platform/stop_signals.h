// The requests to stop that a command-line program gets from outside: Ctrl+C, a kill, a closed
// terminal. They are taken on a thread of their own and handed on as a call there, never as
// work inside a signal handler, so a command can stop at its next step and say where it stood.
#pragma once

#include <functional>
#include <memory>

namespace telvora {

class StopSignals {
 public:
  // The exit status a shell expects of a program that a signal ended: 128 and its number.
  static constexpr int kHungUp = 129;       // SIGHUP; the console window closed
  static constexpr int kInterrupted = 130;  // SIGINT; Ctrl+C or Ctrl+Break
  static constexpr int kTerminated = 143;   // SIGTERM; log-off or shut-down

  // From now on the signals no longer end the process: the first calls `onFirst` with its
  // status, on the seam's own thread; a second ends the process at once with its status.
  // Made before any other thread starts (on POSIX the signals are held back in every thread
  // and taken by the seam's alone).
  explicit StopSignals(std::function<void(int status)> onFirst);
  // The signals act as they did before.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the system would not hand the signals over; they then act as before.
  bool Active() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace telvora
