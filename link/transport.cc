// Requests, replies and the reply deadline.
#include "link/transport.h"

namespace telvora {

PasswordBytes PasswordFromText(std::u16string_view text) {
  PasswordBytes out{};
  for (std::size_t i = 0; i < out.size() && i < text.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(text[i] & 0xFFU);
  }
  return out;
}

FrameHeader Request::Header() const {
  FrameHeader h = MakeRequest(command, address, length, type);
  h.password = password;
  return h;
}

Outcome OutcomeOfType(std::uint8_t type) {
  if (type == kTypeAccepted) return Outcome::kDone;
  if (type == kTypeRefused) return Outcome::kRefused;
  return Outcome::kBadReply;
}

std::uint64_t LinkCounters::DroppedTotal() const {
  std::uint64_t total = 0;
  for (const auto& [reason, count] : dropped) total += count;
  return total;
}

std::chrono::steady_clock::time_point SecondsChangeDeadline(int changes) {
  using namespace std::chrono;
  const auto steadyNow = steady_clock::now();
  if (changes <= 0) return steadyNow;
  // Time zones differ from UTC by whole minutes, so the local seconds field turns over
  // together with the wall clock's whole seconds.
  const auto wall = system_clock::now().time_since_epoch();
  const auto intoSecond = duration_cast<nanoseconds>(wall - duration_cast<seconds>(wall));
  return steadyNow - intoSecond + seconds(changes);
}

}  // namespace telvora
