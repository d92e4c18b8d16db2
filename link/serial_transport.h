// The serial line as a transport: it owns the open port and one reader thread, which waits
// on the port and a wake-up, parses bytes as they arrive and hands the answering frame to the
// request waiting for it the moment its last line feed is in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_parser.h"
#include "link/reply_matcher.h"
#include "link/transport.h"
#include "platform/serial_line.h"
#include "platform/wake_event.h"

namespace telvora {

inline constexpr int kBaudRate = 19200;

class SerialTransport final : public Transport {
 public:
  // A gap this long inside a frame drops it (three tenths of a second, as the unit's own tool
  // always counted it).
  static constexpr std::chrono::milliseconds kStaleGap{300};

  // The transport when the device opened; otherwise none, and why.
  struct Opened {
    OpenProblem problem = OpenProblem::kNone;
    std::unique_ptr<SerialTransport> transport;
  };
  static Opened Open(const std::string& device, int baud = kBaudRate);

  // Wakes the reader, joins it, and only then closes the port.
  ~SerialTransport() override;
  SerialTransport(const SerialTransport&) = delete;
  SerialTransport& operator=(const SerialTransport&) = delete;

  Reply Exchange(const Request& request, const std::stop_token& stop) override;
  LinkCounters Counters() const override;
  std::string Name() const override { return device_; }
  // True once the reader has seen the port vanish.
  bool Lost() const override;
  // Whether the driver hands over each byte at once (see SerialLine::LowLatency).
  bool LowLatency() const { return line_.LowLatency(); }

 private:
  explicit SerialTransport(std::string device);
  void ReaderLoop();
  // With mutex_ held: the reader's share of one parse event.
  void Take(const ParseEvent& event);
  // With mutex_ held: something damaged came while a request waits.
  void NoteDamage();
  // Readies the reader for `request`'s answer; false when the port is gone.
  bool Prepare(const Request& request);
  // Waits for the answer until `deadline`, or until the line has been `quiet` that long after
  // something damaged came; `writeLost` when the request could not go out.
  Reply AwaitReply(std::chrono::steady_clock::time_point deadline, std::chrono::nanoseconds quiet,
                   bool writeLost, const std::stop_token& stop);

  std::string device_;
  SerialLine line_;
  WakeEvent wake_;

  mutable std::mutex mutex_;
  std::condition_variable_any arrived_;
  // The request waiting for its answer, if any.
  ReplyMatcher matcher_;
  std::optional<Reply> reply_;
  bool lost_ = false;
  bool stopping_ = false;
  // The log has been told that the driver keeps its own latency; once per open is enough.
  bool latencyNoted_ = false;
  LinkCounters counters_;

  // Records of what the reader took, noted once the lock is let go.
  std::vector<FrameRecord> notes_;

  // Something damaged came while the request waited (see Reply::damaged).
  bool damaged_ = false;

  // Fed by the reader; reset when a request goes out. Both under mutex_.
  FrameParser parser_;
  std::chrono::steady_clock::time_point lastByte_{};
  std::thread reader_;
};

}  // namespace telvora
