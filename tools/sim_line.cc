// The simulated unit's line: one thread that models both directions of a serial line on a
// pseudo-terminal.
#include "tools/sim_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

#include "link/frame_parser.h"
#include "resources/error_texts.h"

namespace telvora {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// 8 data bits with a start and a stop bit.
nanoseconds ByteTime(unsigned baud) {
  if (baud == 0) {
    return nanoseconds{0};
  }
  return nanoseconds{10'000'000'000LL / baud};
}

// Bytes queued for the line; `gapBefore` keeps the line quiet after the previous segment.
struct OutSegment {
  std::vector<std::uint8_t> bytes;
  SteadyClock::time_point notBefore;
  nanoseconds gapBefore{0};
  std::size_t sent = 0;
  bool started = false;
  SteadyClock::time_point start;
  nanoseconds byteTime{0};

  // Byte i has fully left the wire at start + (i + 1) byte times.
  SteadyClock::time_point DueOf(std::size_t count) const {
    return start + byteTime * static_cast<std::int64_t>(count);
  }
};

struct PendingRequest {
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  SteadyClock::time_point readyAt;
};

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
  }
  fd = -1;
}

}  // namespace

// What the serving loop keeps from one pass to the next.
struct SimLine::Traffic {
  FrameParser parser{FrameParser::Receives::kRequests};
  std::deque<PendingRequest> pending;
  std::deque<OutSegment> out;
  SteadyClock::time_point inputLineFree{};
  SteadyClock::time_point outputLineFree{};
  SteadyClock::time_point lastByteAt{};
  SteadyClock::time_point lastWrite{};
  bool blocked = false;  // the pseudo-terminal's buffer was full at the last write
  bool masterOk = true;  // false after a read error, so that the loop cannot spin on it
  // The adapter's chip, when the line has one, and what it has released that the tool's side
  // has not taken yet.
  std::optional<AdapterHold> hold;
  std::vector<std::uint8_t> toHost;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(4096);

  // A segment's schedule is fixed when it reaches the head of the queue: paced output follows
  // the line's own timetable, unpaced output waits only for its gap after the last write.
  void StartHead(OutSegment& seg, unsigned baud) const {
    if (seg.started) {
      return;
    }
    seg.started = true;
    seg.byteTime = ByteTime(baud);
    const auto lineFree = seg.byteTime == nanoseconds{0} ? lastWrite : outputLineFree;
    seg.start = std::max(seg.notBefore, lineFree + seg.gapBefore);
  }

  // When something next falls due: a request's last byte, or the next bytes to write.
  std::optional<SteadyClock::time_point> NextDue(const LinePacing& pacing) {
    std::optional<SteadyClock::time_point> deadline;
    auto consider = [&](SteadyClock::time_point t) {
      if (!deadline || t < *deadline) {
        deadline = t;
      }
    };
    if (!pending.empty()) {
      consider(pending.front().readyAt);
    }
    // Bytes leave the wire into an adapter's chip whether or not the tool's side takes them.
    if (!out.empty() && (hold || !blocked)) {
      OutSegment& seg = out.front();
      StartHead(seg, pacing.baud);
      const auto last = seg.DueOf(seg.bytes.size());
      consider(std::min(std::max(seg.DueOf(seg.sent + 1), lastWrite + pacing.writeQuantum), last));
    }
    if (hold) {
      if (const auto release = hold->NextRelease()) consider(*release);
    }
    return deadline;
  }

  // The adapter of `pacing`: a new one starts with an empty chip; what the old one held goes
  // to the tool at once.
  void FitAdapter(UsbAdapter adapter, SteadyClock::time_point now) {
    if (hold && hold->adapter() == adapter) return;
    if (hold) hold->ReleaseAll(toHost);
    hold.reset();
    if (adapter != UsbAdapter::kNone) hold.emplace(adapter, now);
  }

  // The tool's side has gone: nothing queued for it can be delivered any more.
  void LoseMaster() {
    masterOk = false;
    out.clear();
    toHost.clear();
    if (hold) hold.emplace(hold->adapter(), SteadyClock::now());
  }
};

// What a wait on the line brought.
struct SimLine::Woken {
  bool input = false;     // bytes, a hang-up or an error on the master
  bool writable = false;  // the master takes bytes again
  bool closed = false;    // the tool closed its side of the terminal
};

SimLine::SimLine(Responder& responder, const LinePacing& pacing)
    : responder_(responder), pacing_(pacing) {}

SimLine::~SimLine() {
  Stop();
}

bool SimLine::Open(std::string* error) {
  std::string name;
  if (const char* failed = OpenTerminal(name)) {
    const int reason = errno;
    if (error != nullptr) {
      // The call that failed names the step; the system's reason is told in Czech.
      *error = std::string(failed) + ": " + ErrorText(reason);
    }
    CloseFd(master_);
    CloseFd(slave_);
    CloseFd(wakeFd_);
    return false;
  }
  // A tool that takes the port exclusively leaves that mark on the terminal when it closes,
  // because our own descriptor keeps the terminal alive; each close is watched to clear it.
  watchFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watchFd_ >= 0 &&
      inotify_add_watch(watchFd_, name.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(watchFd_);
  }
  std::lock_guard lock(mutex_);
  devicePath_ = name;
  return true;
}

const char* SimLine::OpenTerminal(std::string& name) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) {
    return "posix_openpt";
  }
  if (grantpt(master_) != 0) {
    return "grantpt";
  }
  if (unlockpt(master_) != 0) {
    return "unlockpt";
  }
  char path[128];
  if (ptsname_r(master_, path, sizeof path) != 0) {
    return "ptsname_r";
  }
  name = path;
  // The line keeps the slave open itself: the master then never reports a hang-up while the
  // tool has the port closed, and the line settings stay raw between the tool's opens.
  slave_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_ < 0) {
    return "open";
  }
  termios tio{};
  if (tcgetattr(slave_, &tio) != 0) {
    return "tcgetattr";
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B19200);
  cfsetospeed(&tio, B19200);
  tio.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
    return "tcsetattr";
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    return "eventfd";
  }
  return nullptr;
}

void SimLine::Serve() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    stats_ = {};
    idle_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

void SimLine::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    Wake();
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  CloseFd(watchFd_);
  CloseFd(wakeFd_);
  CloseFd(slave_);
  CloseFd(master_);
  idle_ = true;
  idleChanged_.notify_all();
}

std::string SimLine::DevicePath() const {
  std::lock_guard lock(mutex_);
  return devicePath_;
}

void SimLine::SetPacing(const LinePacing& pacing) {
  std::lock_guard lock(mutex_);
  pacing_ = pacing;
  Wake();
}

SimStats SimLine::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

bool SimLine::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idleChanged_.wait_for(lock, timeout, [&] { return idle_; });
}

void SimLine::Wake() const {
  if (wakeFd_ < 0) {
    return;
  }
  const std::uint64_t one = 1;
  // A full counter already means "wake up", so a failed write loses nothing.
  [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

void SimLine::Run() {
  Traffic traffic;
  LinePacing pacing;
  while (TakePacing(pacing)) {
    Woken woken;
    // Pacing changed during the wait applies to whatever the wait brought.
    if (!WaitForLine(traffic, pacing, woken) || !TakePacing(pacing)) {
      return;
    }
    if (woken.closed) {
      ClearExclusiveMark();
    }
    if (woken.writable) {
      traffic.blocked = false;
    }
    if (woken.input) {
      ReadRequests(traffic, pacing);
    }
    CarryOutDueRequests(traffic);
    WriteDueBytes(traffic, pacing);
    NoteIdle(traffic);
  }
}

bool SimLine::TakePacing(LinePacing& pacing) const {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    return false;
  }
  pacing = pacing_;
  return true;
}

bool SimLine::WaitForLine(Traffic& traffic, const LinePacing& pacing, Woken& woken) const {
  const std::optional<SteadyClock::time_point> deadline = traffic.NextDue(pacing);
  // A master that failed is left out of the poll: it would report an error on every pass.
  pollfd fds[3] = {{wakeFd_, POLLIN, 0},
                   {traffic.masterOk ? master_ : -1,
                    static_cast<short>(POLLIN | (traffic.blocked ? POLLOUT : 0)), 0},
                   {watchFd_, POLLIN, 0}};
  timespec ts{};
  timespec* timeout = nullptr;
  if (deadline) {
    const auto left = std::max(nanoseconds{0}, *deadline - SteadyClock::now());
    ts.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    timeout = &ts;
  }
  const int ready = ppoll(fds, watchFd_ >= 0 ? 3 : 2, timeout, nullptr);
  if (ready < 0 && errno != EINTR) {
    return false;
  }
  if ((fds[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
  }
  woken.closed = watchFd_ >= 0 && (fds[2].revents & POLLIN) != 0;
  woken.writable = (fds[1].revents & POLLOUT) != 0;
  woken.input = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return true;
}

void SimLine::ClearExclusiveMark() const {
  alignas(inotify_event) char events[1024];
  while (::read(watchFd_, events, sizeof events) > 0) {
  }
  ioctl(slave_, TIOCNXCL);
}

// Bytes from the tool, as many as have come.
void SimLine::ReadRequests(Traffic& traffic, const LinePacing& pacing) {
  for (;;) {
    const ssize_t n = ::read(master_, traffic.buffer.data(), traffic.buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        traffic.LoseMaster();
      }
      return;
    }
    const auto count = static_cast<std::size_t>(n);
    const std::uint64_t dropped =
        TakeBytes(traffic, pacing, std::span(traffic.buffer).first(count));
    std::lock_guard lock(mutex_);
    stats_.bytesReceived += count;
    stats_.malformedRequests += dropped;
  }
}

// Each byte finishes arriving a byte time after the line was free; a request is ready when its
// last byte has.
std::uint64_t SimLine::TakeBytes(Traffic& traffic, const LinePacing& pacing,
                                 std::span<const std::uint8_t> bytes) {
  const auto now = SteadyClock::now();
  const auto byteTime = ByteTime(pacing.baud);
  std::uint64_t dropped = 0;
  if (traffic.parser.InFrame() && now - traffic.lastByteAt > pacing.requestGapLimit) {
    traffic.parser.Reset();
    ++dropped;
  }
  traffic.lastByteAt = now;
  ParseEvent event;
  for (const std::uint8_t b : bytes) {
    traffic.inputLineFree = std::max(now, traffic.inputLineFree) + byteTime;
    if (!traffic.parser.Feed(b, event)) {
      continue;
    }
    // A request parser reports frames and dropped frames, never a notice line.
    if (event.kind == ParseEvent::Kind::kFrame) {
      traffic.pending.push_back({event.header, std::move(event.payload), traffic.inputLineFree});
    } else {
      ++dropped;
    }
  }
  return dropped;
}

// Requests whose last byte has arrived are carried out and their replies queued.
void SimLine::CarryOutDueRequests(Traffic& traffic) {
  const auto now = SteadyClock::now();
  while (!traffic.pending.empty() && traffic.pending.front().readyAt <= now) {
    CarryOutFirst(traffic);
  }
}

void SimLine::CarryOutFirst(Traffic& traffic) {
  PendingRequest req = std::move(traffic.pending.front());
  traffic.pending.pop_front();
  ReceivedRequest request;
  {
    std::lock_guard lock(mutex_);
    request = {++stats_.requests, req.header, std::move(req.payload), req.readyAt};
  }
  LineAnswer answer = responder_.Answer(request);
  nanoseconds delay{0};
  {
    std::lock_guard lock(mutex_);
    delay = pacing_.answerDelay + answer.extraDelay;
    if (!answer.pieces.empty()) {
      ++stats_.replies;
      stats_.answerDelayTotal += delay;
      idle_ = false;
    }
    for (const auto& piece : answer.pieces) {
      stats_.pauseTotal += piece.gapBefore;
    }
    if (answer.hangUp) {
      // Both ends go, as when the unit loses power: the tool's side reads a hang-up.
      CloseFd(slave_);
      CloseFd(master_);
    }
  }
  if (answer.hangUp) {
    traffic.LoseMaster();
  }
  std::vector<std::uint8_t> replyBytes;
  for (auto& piece : answer.pieces) {
    replyBytes.insert(replyBytes.end(), piece.bytes.begin(), piece.bytes.end());
    OutSegment seg;
    seg.bytes = std::move(piece.bytes);
    seg.notBefore = req.readyAt + delay;
    seg.gapBefore = piece.gapBefore;
    traffic.out.push_back(std::move(seg));
  }
  responder_.Answered(std::move(request), replyBytes);
}

// Bytes whose time on the wire has come are handed to the tool's side, or to the adapter's
// chip, which hands them on when its packet goes.
void SimLine::WriteDueBytes(Traffic& traffic, const LinePacing& pacing) {
  const auto now = SteadyClock::now();
  traffic.FitAdapter(pacing.adapter, now);
  WriteToHost(traffic);
  while (!traffic.out.empty() && (traffic.hold || !traffic.blocked)) {
    OutSegment& seg = traffic.out.front();
    traffic.StartHead(seg, pacing.baud);
    std::size_t due = 0;
    if (seg.byteTime == nanoseconds{0}) {
      due = now >= seg.start ? seg.bytes.size() : 0;
    } else if (now >= seg.start) {
      due = std::min(seg.bytes.size(), static_cast<std::size_t>((now - seg.start) / seg.byteTime));
    }
    if (traffic.hold) {
      if (seg.sent < due) traffic.lastWrite = now;
      for (; seg.sent < due; ++seg.sent) {
        traffic.hold->Take(seg.bytes[seg.sent],
                           seg.byteTime == nanoseconds{0} ? now : seg.DueOf(seg.sent + 1));
      }
    }
    while (!traffic.hold && seg.sent < due) {
      const ssize_t n = ::write(master_, seg.bytes.data() + seg.sent, due - seg.sent);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        traffic.blocked = true;
        break;
      }
      seg.sent += static_cast<std::size_t>(n);
      traffic.lastWrite = now;
      std::lock_guard lock(mutex_);
      stats_.bytesSent += static_cast<std::uint64_t>(n);
    }
    if (seg.sent < seg.bytes.size()) {
      break;
    }
    traffic.outputLineFree = seg.byteTime == nanoseconds{0} ? now : seg.DueOf(seg.bytes.size());
    traffic.out.pop_front();
  }
  if (traffic.hold) {
    traffic.hold->Release(now, traffic.toHost);
    WriteToHost(traffic);
  }
}

void SimLine::WriteToHost(Traffic& traffic) {
  std::size_t written = 0;
  while (written < traffic.toHost.size() && !traffic.blocked) {
    const ssize_t n =
        ::write(master_, traffic.toHost.data() + written, traffic.toHost.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      traffic.blocked = true;
      break;
    }
    written += static_cast<std::size_t>(n);
    std::lock_guard lock(mutex_);
    stats_.bytesSent += static_cast<std::uint64_t>(n);
  }
  traffic.toHost.erase(traffic.toHost.begin(),
                       traffic.toHost.begin() + static_cast<std::ptrdiff_t>(written));
}

void SimLine::NoteIdle(const Traffic& traffic) {
  const bool idle = traffic.pending.empty() && traffic.out.empty() && traffic.toHost.empty() &&
                    (!traffic.hold || traffic.hold->Empty());
  bool becameIdle = false;
  {
    std::lock_guard lock(mutex_);
    becameIdle = idle && !idle_;
    idle_ = idle;
  }
  if (becameIdle) {
    idleChanged_.notify_all();
  }
}

}  // namespace telvora
