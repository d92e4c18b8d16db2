// The relay server's handling of requests on any bytes, as it answers them: a unit of the
// fuzzer's own stands behind it, and the pacing of wrong passwords runs on a clock that never
// waits. Whatever comes, the answer starts with one of the server's status numbers, a frame
// reaches the unit only from a whole frame request of an allowed user that asks at most one
// frame's worth, a 200 to a frame request carries a frame text that decodes, and no log line
// holds a control character.
//
// Input: a byte for the unit's behaviour and the allowed users, a byte for the sender's
// address, then request texts one after another, each ended by "\r\n\r\n" (what follows the
// last one is a request of its own), so that refusals pile up across requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/transport.h"
#include "relay/frame_text.h"
#include "tools/relay_server.h"

namespace {

using telvora::Outcome;

// What the server handed the unit, for the checks after its answer.
struct Reached {
  bool any = false;
  std::uint32_t length = 0;
  std::size_t payload = 0;
};

class FuzzUnit final : public telvora::Transport {
 public:
  FuzzUnit(std::uint8_t behaviour, Reached& reached) : behaviour_(behaviour), reached_(reached) {}

  telvora::Reply Exchange(const telvora::Request& request, const std::stop_token&) override {
    reached_.any = true;
    reached_.length = request.length;
    reached_.payload = request.payload.size();
    telvora::Reply reply;
    reply.header = request.Header();
    switch (behaviour_ % 5) {
      case 0:
      case 1:
        reply.outcome = Outcome::kDone;
        reply.header.type = telvora::kTypeAccepted;
        if (request.type == telvora::kTypeRead) {
          reply.payload.assign(request.length, 0x5A);
        }
        break;
      case 2:
        reply.outcome = Outcome::kRefused;
        reply.header.type = telvora::kTypeRefused;
        break;
      case 3:
        reply.outcome = Outcome::kNoReply;
        break;
      default:
        reply.outcome = Outcome::kPortLost;
        break;
    }
    reply.header.length = static_cast<std::uint32_t>(reply.payload.size());
    // Refusals and acceptances take turns as the requests go by.
    behaviour_ = static_cast<std::uint8_t>(behaviour_ * 5 + 1);
    return reply;
  }
  telvora::LinkCounters Counters() const override { return {}; }
  std::string Name() const override { return "fuzz"; }

 private:
  std::uint8_t behaviour_;
  Reached& reached_;
};

class InstantTime final : public telvora::RelayTimeSource {
 public:
  Clock::time_point Now() override { return now_; }
  bool WaitUntil(Clock::time_point until, const telvora::WakeEvent&) override {
    if (until > now_) now_ = until;
    return true;
  }

 private:
  Clock::time_point now_{std::chrono::hours(1)};
};

bool StartsWithStatus(const std::string& body) {
  for (const int status :
       {telvora::kRelayOk, telvora::kRelayBadRequest, telvora::kRelayUserNotAllowed,
        telvora::kRelayUnitUnavailable, telvora::kRelayUnitSilent}) {
    if (body.starts_with(std::to_string(status) + "\n")) return true;
  }
  return false;
}

void CheckLogLine(const std::string& line) {
  for (const char c : line) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t behaviour = data[0];
  const telvora::Ipv4Address peer{10, 0, 0, data[1]};
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  Reached reached;
  telvora::RelayServerOptions options;
  options.openUnit = [behaviour, &reached]() -> std::unique_ptr<telvora::Transport> {
    if (behaviour & 0x80) return nullptr;  // a unit that cannot be opened
    return std::make_unique<FuzzUnit>(behaviour, reached);
  };
  options.time = std::make_shared<InstantTime>();
  const bool limited = (behaviour & 0x40) != 0;
  if (limited) options.allowedUsers = {"Telvora"};
  telvora::RelayServer server(options);
  server.SetLog(CheckLogLine);

  constexpr std::string_view kEnd = "\r\n\r\n";
  while (!rest.empty()) {
    const std::size_t end = rest.find(kEnd);
    const std::size_t take = end == std::string_view::npos ? rest.size() : end + kEnd.size();
    const std::string_view text = rest.substr(0, take);
    rest.remove_prefix(take);

    reached = {};
    const std::string body = server.Answer(text, peer);
    if (!StartsWithStatus(body)) std::abort();

    const std::optional<telvora::RelayRequest> request = telvora::ParseRelayRequest(text);
    const bool frameRequest = request && request->kind == telvora::RelayRequest::Kind::kFrame;
    if (reached.any) {
      if (!frameRequest) std::abort();
      if (limited && request->user != "Telvora") std::abort();
      if (reached.length > telvora::kRelayMaxFrameLength) std::abort();
      if (reached.payload > telvora::kRelayMaxFrameLength) std::abort();
    }
    if (!request && !body.starts_with("400\n")) std::abort();
    if (frameRequest && body.starts_with("200\n")) {
      if (!reached.any) std::abort();
      const telvora::DecodedFrameText answer =
          telvora::DecodeFrameText(body.substr(4), telvora::PayloadPart::kWhenLengthNotZero);
      if (!answer.ok()) std::abort();
    }
  }
  return 0;
}
