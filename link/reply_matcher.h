// Which received frame answers the request that waits: the serial line and the relay decide
// it the same way, so a frame the one would take the other takes too.
#pragma once

#include <cstdint>

#include "link/frame_parser.h"

namespace telvora {

class ReplyMatcher {
 public:
  enum class Verdict {
    kDropped,  // a frame or line that failed its checks
    kNotice,   // a "WRL: " line
    kForeign,  // a good frame that answers nothing waiting (late, another command or address)
    kAnswer,   // the answer: the wait ends with exactly this frame
  };

  // A request for `command` at `address` has gone out; whatever came before answers nothing.
  void Expect(std::uint8_t command, std::uint32_t address);
  // The request no longer waits (answered, timed out or given up).
  void Stop() { waiting_ = false; }
  // True while a request waits and nothing has answered it yet.
  bool Open() const { return waiting_ && !answered_; }

  // Only the first good frame with the awaited command and address answers; once it has, any
  // further frame is foreign, so an answer can never be replaced behind the waiter's back.
  Verdict Take(const ParseEvent& event);

 private:
  bool waiting_ = false;
  bool answered_ = false;
  std::uint8_t command_ = 0;
  std::uint32_t address_ = 0;
};

}  // namespace telvora
