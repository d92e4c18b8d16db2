// One request and the reply that answers it, and the seam behind which the serial line and
// the relay carry them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_header.h"
#include "link/frame_log.h"
#include "link/frame_parser.h"

namespace telvora {

enum class Outcome {
  kDone,       // the answer came with type 'a'
  kRefused,    // the answer came with type 'h': wrong password
  kNoReply,    // nothing answered in time
  kBadReply,   // answered, but not with what was asked (another type, a short block)
  kCancelled,  // the caller gave up
  kPortLost,   // the port vanished or the connection broke
};

using PasswordBytes = std::array<std::uint8_t, 4>;
// The low 8 bits of the first four characters, 0 where the text is shorter.
PasswordBytes PasswordFromText(std::u16string_view text);

struct Request {
  std::uint8_t command = 0;
  std::uint32_t address = 0;
  // Bytes wanted by a read; a write's length is its payload's.
  std::uint32_t length = 0;
  std::uint8_t type = kTypeRead;
  PasswordBytes password{};
  std::vector<std::uint8_t> payload;
  // The wait ends at this change of the clock's seconds value.
  int timeoutSeconds = 3;
  // When not zero, the wait also ends this long after the frame went out (the port search
  // gives each port a tenth of a second).
  std::chrono::milliseconds waitLimit{0};

  FrameHeader Header() const;
};

struct Reply {
  Outcome outcome = Outcome::kNoReply;
  // The answering frame's header; meaningful for done, refused and an answer of another type.
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  // No answer came, but something damaged did while the request waited (a frame that failed
  // its checks, bytes that made no frame): the unit most likely answered and the line spoilt
  // it, so asking again is worth it. Silence leaves it false.
  bool damaged = false;
};

// The outcome a frame that answers the request gives.
Outcome OutcomeOfType(std::uint8_t type);

// What arrived that answered nothing: kept for the log and the tests.
struct LinkCounters {
  std::uint64_t framesTaken = 0;    // frames that answered the request waiting for them
  std::uint64_t framesForeign = 0;  // good frames that answered nothing waiting
  std::uint64_t notices = 0;
  std::map<DropReason, std::uint64_t> dropped;
  std::uint64_t strayBytes = 0;  // bytes between frames that started nothing
  std::uint64_t DroppedTotal() const;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends the request and waits for the first good frame with its command and address.
  virtual Reply Exchange(const Request& request, const std::stop_token& stop) = 0;

  // A block goes as a series of exchanges; the relay frames the series with its opening and
  // closing requests, the serial line needs nothing.
  virtual Outcome BeginSeries(const Request& whole, const std::stop_token& stop) {
    (void)whole;
    (void)stop;
    return Outcome::kDone;
  }
  virtual Outcome EndSeries(const Request& whole, const std::stop_token& stop) {
    (void)whole;
    (void)stop;
    return Outcome::kDone;
  }

  virtual LinkCounters Counters() const = 0;
  // True once the line behind the transport is gone for good (the port vanished).
  virtual bool Lost() const { return false; }
  // The device or server behind the transport, for messages.
  virtual std::string Name() const = 0;

  // Where every frame sent and received is reported (the communication log); may be null.
  // Set before the first exchange; the observer must outlive the transport.
  void SetFrameObserver(FrameObserver* observer) { observer_.store(observer); }
  // Tells the log that `request` goes out again because its answer came damaged.
  void NoteRetry(const Request& request) const {
    Note(FrameRecord::Of(FrameDirection::kSent, FrameNote::kRetry, request.Header()));
  }

 protected:
  void Note(const FrameRecord& record) const {
    if (FrameObserver* o = observer_.load()) o->OnFrame(record);
  }
  bool Observed() const { return observer_.load() != nullptr; }

 private:
  std::atomic<FrameObserver*> observer_{nullptr};
};

// The steady-clock moment of the `changes`-th change of the local clock's seconds value
// from now: between changes - 1 and changes seconds away.
std::chrono::steady_clock::time_point SecondsChangeDeadline(int changes);

}  // namespace telvora
