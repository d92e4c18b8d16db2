// The serial device on POSIX termios.
#include <fcntl.h>
#ifdef __linux__
#include <linux/serial.h>
#endif
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/serial_line.h"

namespace telvora {

namespace {

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B19200;
  }
}

OpenProblem ProblemOf(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenProblem::kMissing;
    case EACCES:
    case EPERM:
      return OpenProblem::kPermission;
    case EBUSY:
      return OpenProblem::kBusy;
    default:
      return OpenProblem::kOther;
  }
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
  // Rounded up, so a wait never turns into a busy loop of zero-length polls.
  return left <= 0 ? 0 : static_cast<int>(left + 1);
}

// USB-serial drivers keep received bytes for a while before the reader sees them (an FTDI
// chip's latency timer, the tty layer's own batching); the flag asks for each byte at once.
// Only serial drivers know TIOCGSERIAL: a pseudo-terminal or a driver without it says
// ENOTTY or EINVAL, which leaves the line as it was. True when the driver took the flag.
bool AskLowLatency(int fd) {
#ifdef __linux__
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
  if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return true;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &serial) != 0) return false;
  // Some drivers accept the call and drop the flag; only what they report back counts.
  serial_struct now{};
  return ioctl(fd, TIOCGSERIAL, &now) == 0 && (now.flags & ASYNC_LOW_LATENCY) != 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

SerialLine::~SerialLine() {
  Close();
}

bool SerialLine::Open(const std::string& path, int baud) {
  Close();
  problem_ = OpenProblem::kNone;
  lowLatency_ = false;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem_ = ProblemOf(errno);
    return false;
  }
  // The port is one program's alone. The exclusive mark below keeps out other users, but not
  // root, which the terminal lets through; the advisory lock keeps out every program that
  // asks for it first, root included, another copy of this one above all. It is asked for
  // before this open changes anything, so the holder's bytes and settings stay as they are
  // (only root gets this far, and the driver's own open of a real port may raise its modem
  // lines, which no program can prevent). A file system without such locks leaves the
  // exclusive mark alone to guard the port.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    problem_ = OpenProblem::kBusy;
    ::close(fd);
    return false;
  }
  // Another program using the port must not see our bytes, nor we theirs.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    problem_ = ProblemOf(errno);
    ::close(fd);
    return false;
  }
  auto fail = [&] {
    problem_ = OpenProblem::kOther;
    ::close(fd);
    return false;
  };
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return fail();
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  cfsetispeed(&tio, SpeedFor(baud));
  cfsetospeed(&tio, SpeedFor(baud));
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail();
  // Holding RTS and DTR off keeps adapters that wire them to the unit's reset quiet. A
  // pseudo-terminal has no modem lines, so a refusal here is not an error.
  int lines = TIOCM_RTS | TIOCM_DTR;
  (void)ioctl(fd, TIOCMBIC, &lines);
  if (tcgetattr(fd, &tio) != 0) return fail();
  // Reads return what is there and never wait; waiting is poll's job.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail();
  // Bytes that arrived before this open belong to nobody's request.
  (void)tcflush(fd, TCIOFLUSH);
  lowLatency_ = AskLowLatency(fd);
  handle_ = fd;
  return true;
}

void SerialLine::Close() {
  if (handle_ < 0) return;
  const int fd = static_cast<int>(handle_);
  // The unit takes a break on the line as the end of a session. tcsendbreak waits for
  // pending output first, which a wedged adapter might never send, so it is skipped then.
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) (void)tcsendbreak(fd, 0);
  // The exclusive mark lives as long as the terminal, not the descriptor: where something
  // else keeps the device open (a simulator, a modem manager), it would lock us out of our
  // own next open.
  (void)ioctl(fd, TIOCNXCL);
  // Closing the descriptor also releases the advisory lock.
  ::close(fd);
  handle_ = -1;
}

LineStatus SerialLine::Write(std::span<const std::uint8_t> bytes,
                             std::chrono::steady_clock::time_point deadline) {
  if (handle_ < 0) return LineStatus::kLost;
  const int fd = static_cast<int>(handle_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return LineStatus::kLost;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
    if (ready == 0) return LineStatus::kTimedOut;
    if (ready < 0 && errno != EINTR) return LineStatus::kLost;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return LineStatus::kLost;
  }
  return LineStatus::kOk;
}

LineStatus SerialLine::Read(std::span<std::uint8_t> buffer, std::size_t& got,
                            const WakeEvent& wake) {
  got = 0;
  if (handle_ < 0) return LineStatus::kLost;
  const int fd = static_cast<int>(handle_);
  for (;;) {
    std::array<pollfd, 2> fds{};
    fds[0] = {static_cast<int>(wake.NativeHandle()), POLLIN, 0};
    fds[1] = {fd, POLLIN, 0};
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return LineStatus::kLost;
    }
    if ((fds[0].revents & POLLIN) != 0) return LineStatus::kWoken;
    if ((fds[1].revents & POLLNVAL) != 0) return LineStatus::kLost;
    if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return LineStatus::kOk;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // End of file or an I/O error: the adapter was unplugged or the peer hung up.
    return LineStatus::kLost;
  }
}

}  // namespace telvora
