// The simulated unit's serial line: a pseudo-terminal whose slave side is the "serial port" the
// tool opens, paced in both directions like a real line, and served by a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_header.h"
#include "tools/sim_adapter.h"
#include "tools/sim_faults.h"

namespace telvora {

// How fast the line carries bytes and the unit answers; may change while the line is served.
struct LinePacing {
  // Line speed of both directions, 10 bits a byte; 0 sends and takes bytes as fast as possible.
  unsigned baud = 19200;
  // Time between the end of a request on the line and the start of its reply.
  std::chrono::microseconds answerDelay{5000};
  // Paced output is written in batches at most this often; the last byte of each frame still
  // goes out on time. 0 writes every byte at its own instant.
  std::chrono::microseconds writeQuantum{1000};
  // A request whose bytes stop for longer than this is dropped when the next byte comes.
  std::chrono::milliseconds requestGapLimit{500};
  // The USB adapter the tool reads the line through: the chip holds what the unit sends and
  // hands it on in packets of its own timing. kNone hands each byte on as it leaves the wire.
  UsbAdapter adapter = UsbAdapter::kNone;
};

// One request as the unit took it from the line.
struct ReceivedRequest {
  std::uint64_t number = 0;  // 1 for the first request since Start
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  // When its last byte had arrived on the modelled line.
  std::chrono::steady_clock::time_point takenAt;
};

// Totals since Start, for benchmarks that compare the tool's time with the time on the wire.
struct SimStats {
  std::uint64_t requests = 0;           // requests taken (recorded or not)
  std::uint64_t replies = 0;            // replies (or notice lines) put on the line
  std::uint64_t malformedRequests = 0;  // frames dropped for a bad checksum, line feed or gap
  std::uint64_t bytesReceived = 0;
  std::uint64_t bytesSent = 0;
  // The line's idle time the unit added between requests and replies (answer delay and
  // kExtraDelay faults), and the pauses that kPauseInFrame faults put inside replies.
  std::chrono::nanoseconds answerDelayTotal{0};
  std::chrono::nanoseconds pauseTotal{0};
};

// The line takes the tool's requests with the link's own frame parser, hands each one to the
// unit when its last byte has arrived on the modelled line, and puts the answer on the line at
// the times a real line would. Every public operation may be called from any thread.
//
// The simulator holds the slave side open itself, so replies sent while the tool has the port
// closed wait in the terminal until the next open (as a real port's driver might keep them: a
// tool should flush its input when it opens). A tool that takes the port exclusively
// (TIOCEXCL) gets the mark cleared when it closes, so that it can open the port again.
class SimLine {
 public:
  // The unit behind the line, called on the line's thread one request after the other.
  class Responder {
   public:
    // The answer to a request whose last byte has arrived.
    virtual LineAnswer Answer(const ReceivedRequest& request) = 0;
    // The answer is queued for the line, or the line is down after a hang-up; `reply` holds
    // all of the answer's bytes.
    virtual void Answered(ReceivedRequest request, const std::vector<std::uint8_t>& reply) = 0;

   protected:
    ~Responder() = default;
  };

  SimLine(Responder& responder, const LinePacing& pacing);
  ~SimLine();
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  // Opens the pseudo-terminal, raw at 19200 Bd. False with the call that failed and the
  // system's reason in `error` when the system has no pseudo-terminal to give.
  bool Open(std::string* error);
  // Starts serving the open line on the line's own thread; numbering and totals start afresh.
  void Serve();
  bool Serving() const { return thread_.joinable(); }
  // Stops serving and closes the pseudo-terminal.
  void Stop();
  // The slave side, e.g. "/dev/pts/3"; empty before the first Open.
  std::string DevicePath() const;

  void SetPacing(const LinePacing& pacing);
  SimStats Stats() const;
  // Blocks until every request taken so far has been answered to the last byte.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

 private:
  struct Traffic;
  struct Woken;

  // The pseudo-terminal, raw at 19200 Bd, and the wake-up; the call that failed, or null.
  // `name` is the terminal's device.
  const char* OpenTerminal(std::string& name);
  // The serving loop, on the line's own thread, and its steps.
  void Run();
  // The pacing for this pass; false once the line stops.
  bool TakePacing(LinePacing& pacing) const;
  // Waits until the tool writes, the line can take bytes again, something falls due or the
  // line is woken; false when the wait itself fails.
  bool WaitForLine(Traffic& traffic, const LinePacing& pacing, Woken& woken) const;
  // A tool that took the port exclusively leaves that mark when it closes; this clears it.
  void ClearExclusiveMark() const;
  void ReadRequests(Traffic& traffic, const LinePacing& pacing);
  // Parses bytes that came together; returns the number of frames dropped.
  std::uint64_t TakeBytes(Traffic& traffic, const LinePacing& pacing,
                          std::span<const std::uint8_t> bytes);
  void CarryOutDueRequests(Traffic& traffic);
  void CarryOutFirst(Traffic& traffic);
  void WriteDueBytes(Traffic& traffic, const LinePacing& pacing);
  // Hands the bytes the adapter has released to the tool's side, as far as it takes them.
  void WriteToHost(Traffic& traffic);
  void NoteIdle(const Traffic& traffic);
  // Runs with mutex_ held.
  void Wake() const;

  Responder& responder_;
  mutable std::mutex mutex_;
  mutable std::condition_variable idleChanged_;
  LinePacing pacing_;
  SimStats stats_;
  bool idle_ = true;
  bool stopping_ = false;

  std::string devicePath_;
  int master_ = -1;
  int slave_ = -1;
  int wakeFd_ = -1;
  int watchFd_ = -1;
  std::thread thread_;
};

}  // namespace telvora
