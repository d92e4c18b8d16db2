// The wake-up as an eventfd.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/wake_event.h"

namespace telvora {

// A nonblocking eventfd counter starting at zero; Raise adds one, and it polls readable until
// Clear drains it.
WakeEvent::WakeEvent() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void WakeEvent::Raise() {
  const std::uint64_t one = 1;
  (void)!::write(static_cast<int>(handle_), &one, sizeof one);
}

void WakeEvent::Clear() {
  // One read takes the whole count back to zero, however many raises came before; at zero, the
  // nonblocking read returns at once instead of sleeping.
  std::uint64_t drained = 0;
  (void)!::read(static_cast<int>(handle_), &drained, sizeof drained);
}

bool WakeEvent::Wait(std::chrono::nanoseconds duration) const {
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(duration.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(duration.count() % 1'000'000'000);
  return ::ppoll(&p, 1, &ts, nullptr) > 0;
}

}  // namespace telvora
