// The serial transport and its reader thread.
#include "link/serial_transport.h"

#include <array>

namespace telvora {

namespace {

// Far longer than the line needs for any frame at 19200 baud; only a wedged adapter or
// driver reaches it.
std::chrono::steady_clock::time_point WriteDeadline(std::size_t bytes) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(2) +
         std::chrono::milliseconds(bytes);
}

// Ten bits a byte at the unit's line speed.
constexpr std::chrono::nanoseconds kByteTime{1'000'000'000LL * 10 / kBaudRate};
// Woken this much before the last byte is due, so its arrival is taken at once.
constexpr std::chrono::nanoseconds kWakeMargin{1'000'000};
// A nap never runs longer than this, so bytes that come faster than expected wait little.
constexpr std::chrono::nanoseconds kLongestNap{16'000'000};
// Room for the longest text a query's answer carries when its length is not known beforehand.
constexpr std::size_t kAnswerTextRoom = 256;
// What a USB adapter or the system may hold bytes back by, on top of their time on the wire.
constexpr std::chrono::milliseconds kDeliveryLag{50};

// How long the line must stay quiet after something damaged before the answer can no longer
// be on its way: longer than the whole answer takes on the wire. A block read's answer carries
// the bytes asked for; any other may carry a text.
std::chrono::nanoseconds QuietAfterDamage(const Request& request) {
  const std::size_t payload =
      request.type == kTypeRead && request.length > 0 ? request.length : kAnswerTextRoom;
  return kByteTime * static_cast<long>(kHeaderSectionSize + payload + 2) + kDeliveryLag;
}

}  // namespace

SerialTransport::Opened SerialTransport::Open(const std::string& device, int baud) {
  Opened opened;
  std::unique_ptr<SerialTransport> transport(new SerialTransport(device));
  const bool open = transport->line_.Open(device, baud);
  opened.problem = transport->line_.LastOpenProblem();
  if (!open) return opened;
  if (!transport->wake_.Valid()) {
    opened.problem = OpenProblem::kOther;
    return opened;
  }
  transport->reader_ = std::thread([t = transport.get()] { t->ReaderLoop(); });
  opened.transport = std::move(transport);
  return opened;
}

SerialTransport::SerialTransport(std::string device) : device_(std::move(device)) {}

SerialTransport::~SerialTransport() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.Raise();
  if (reader_.joinable()) reader_.join();
  line_.Close();
}

bool SerialTransport::Lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

LinkCounters SerialTransport::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

void SerialTransport::Take(const ParseEvent& event) {
  const bool waiting = matcher_.Open();
  switch (matcher_.Take(event)) {
    case ReplyMatcher::Verdict::kDropped: {
      ++counters_.dropped[event.reason];
      if (waiting) NoteDamage();
      FrameRecord r = FrameRecord::Of(FrameDirection::kReceived, FrameNote::kDropped);
      r.dropReason = event.reason;
      notes_.push_back(std::move(r));
      return;
    }
    case ReplyMatcher::Verdict::kNotice: {
      ++counters_.notices;
      FrameRecord r = FrameRecord::Of(FrameDirection::kReceived, FrameNote::kNotice);
      r.text = event.notice;
      notes_.push_back(std::move(r));
      return;
    }
    case ReplyMatcher::Verdict::kForeign:
      // A late answer to an earlier request or another command's frame must never stand
      // where the answer goes.
      ++counters_.framesForeign;
      notes_.push_back(FrameRecord::Of(FrameDirection::kReceived, FrameNote::kNotTheReply,
                                       event.header, event.payload));
      return;
    case ReplyMatcher::Verdict::kAnswer:
      break;
  }
  ++counters_.framesTaken;
  const Outcome outcome = OutcomeOfType(event.header.type);
  notes_.push_back(FrameRecord::Of(FrameDirection::kReceived,
                                   outcome == Outcome::kDone      ? FrameNote::kDone
                                   : outcome == Outcome::kRefused ? FrameNote::kRefused
                                                                  : FrameNote::kOtherType,
                                   event.header, event.payload));
  Reply reply;
  reply.outcome = OutcomeOfType(event.header.type);
  reply.header = event.header;
  reply.payload = event.payload;
  reply_ = std::move(reply);
  arrived_.notify_all();
}

void SerialTransport::NoteDamage() {
  if (damaged_) return;
  damaged_ = true;
  // The waiter now also watches for the line to go quiet.
  arrived_.notify_all();
}

void SerialTransport::ReaderLoop() {
  std::array<std::uint8_t, 4096> buffer{};
  ParseEvent event;
  std::vector<FrameRecord> notes;
  for (;;) {
    std::size_t got = 0;
    const LineStatus status = line_.Read(buffer, got, wake_);
    if (status == LineStatus::kWoken) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      wake_.Clear();
      continue;
    }
    if (status != LineStatus::kOk) {
      std::lock_guard lock(mutex_);
      lost_ = true;
      arrived_.notify_all();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::size_t expected = 0;
    {
      std::lock_guard lock(mutex_);
      if (parser_.InFrame() && now - lastByte_ >= kStaleGap) {
        parser_.Reset();
        ++counters_.dropped[DropReason::kStale];
        if (matcher_.Open()) NoteDamage();
        FrameRecord r = FrameRecord::Of(FrameDirection::kReceived, FrameNote::kDropped);
        r.dropReason = DropReason::kStale;
        notes_.push_back(std::move(r));
      }
      lastByte_ = now;
      for (std::size_t i = 0; i < got; ++i) {
        const bool between = !parser_.InFrame();
        if (parser_.Feed(buffer[i], event)) {
          Take(event);
        } else if (between && !parser_.InFrame()) {
          // A byte that starts nothing: noise, or what is left of a frame whose start the line
          // spoilt.
          ++counters_.strayBytes;
          if (matcher_.Open()) NoteDamage();
        }
      }
      expected = parser_.BytesStillExpected();
      notes.swap(notes_);
    }
    // The log may write to a file: never while the waiting request's lock is held.
    for (const FrameRecord& r : notes) Note(r);
    notes.clear();
    // The rest of a frame cannot come faster than the line carries it: waking for every byte
    // or two as they trickle in would cost a wake-up each, so sleep until the rest is due.
    const auto rest = kByteTime * static_cast<long>(expected) - kWakeMargin;
    if (rest > kWakeMargin && wake_.Wait(std::min<std::chrono::nanoseconds>(rest, kLongestNap))) {
      continue;
    }
  }
}

bool SerialTransport::Prepare(const Request& request) {
  bool droppedTail = false;
  bool noteLatency = false;
  {
    std::lock_guard lock(mutex_);
    noteLatency = !latencyNoted_ && !line_.LowLatency() && Observed();
    latencyNoted_ = latencyNoted_ || noteLatency;
    if (lost_) return false;
    // The answer can only begin after the request goes out, so a frame still half-parsed
    // is the tail of something earlier: left in place, it would swallow the answer's first
    // bytes (a sync byte inside a broken frame's payload starts a phantom header).
    droppedTail = parser_.Reset();
    if (droppedTail) ++counters_.dropped[DropReason::kStale];
    matcher_.Expect(request.command, request.address);
    reply_.reset();
    damaged_ = false;
  }
  if (noteLatency) {
    // Replies may then come late by up to the adapter's latency timer; worth knowing when a
    // unit seems slow, not worth a word to the user.
    FrameRecord r = FrameRecord::Of(FrameDirection::kLine, FrameNote::kLowLatencyRefused);
    r.text = device_;
    Note(r);
  }
  if (droppedTail) {
    FrameRecord r = FrameRecord::Of(FrameDirection::kReceived, FrameNote::kDropped);
    r.dropReason = DropReason::kStale;
    Note(r);
  }
  return true;
}

Reply SerialTransport::Exchange(const Request& request, const std::stop_token& stop) {
  if (!Prepare(request)) {
    Reply reply;
    reply.outcome = Outcome::kPortLost;
    return reply;
  }
  // The deadline counts from the moment the frame is handed over, as the reply's time-out
  // always has.
  const std::vector<std::uint8_t> frame = EncodeFrame(request.Header(), request.payload);
  const LineStatus written = line_.Write(frame, WriteDeadline(frame.size()));
  Note(FrameRecord::Of(FrameDirection::kSent, FrameNote::kNone, request.Header(), request.payload));
  auto deadline = SecondsChangeDeadline(request.timeoutSeconds);
  if (request.waitLimit.count() > 0) {
    deadline = std::min(deadline, std::chrono::steady_clock::now() + request.waitLimit);
  }
  Reply reply = AwaitReply(deadline, QuietAfterDamage(request), written == LineStatus::kLost, stop);
  if (reply.outcome == Outcome::kPortLost || reply.outcome == Outcome::kCancelled ||
      reply.outcome == Outcome::kNoReply) {
    Note(FrameRecord::Of(FrameDirection::kReceived,
                         reply.outcome == Outcome::kPortLost    ? FrameNote::kPortLost
                         : reply.outcome == Outcome::kCancelled ? FrameNote::kCancelled
                                                                : FrameNote::kTimedOut));
  }
  return reply;
}

Reply SerialTransport::AwaitReply(std::chrono::steady_clock::time_point deadline,
                                  std::chrono::nanoseconds quiet, bool writeLost,
                                  const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  if (writeLost) lost_ = true;
  // A frame that could not be handed over in time gets no answer; the wait still runs its
  // course, as a request lost on the line would. Once something damaged has come, the answer
  // was most likely that: the wait ends as soon as the line has been quiet for longer than the
  // whole answer takes, since nothing good can be on its way then.
  bool damageSeen = false;
  for (;;) {
    const auto until =
        damageSeen
            ? std::min(deadline,
                       lastByte_ +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(quiet))
            : deadline;
    arrived_.wait_until(lock, stop, until, [this, damageSeen] {
      return reply_.has_value() || lost_ || damaged_ != damageSeen;
    });
    if (reply_ || lost_ || stop.stop_requested()) break;
    if (damaged_ != damageSeen) {
      damageSeen = true;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (damageSeen && now - lastByte_ >= quiet)) break;
  }
  matcher_.Stop();
  Reply reply;
  reply.damaged = damaged_;
  if (reply_) {
    reply = std::move(*reply_);
    reply_.reset();
  } else if (lost_) {
    reply.outcome = Outcome::kPortLost;
  } else if (stop.stop_requested()) {
    reply.outcome = Outcome::kCancelled;
  } else {
    reply.outcome = Outcome::kNoReply;
  }
  return reply;
}

}  // namespace telvora
