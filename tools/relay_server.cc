// The relay server.
#include "tools/relay_server.h"

#include <algorithm>
#include <array>
#include <span>

#include "link/serial_transport.h"
#include "relay/frame_text.h"
#include "resources/error_texts.h"
#include "resources/strings.h"
#include "text/visible_text.h"

namespace telvora {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequestEnd = "\r\n\r\n";

// Every answer body begins with the status number and a line feed, such as "503\n"; a frame answer
// appends the unit's frame text after it.
std::string Status(int status) {
  return std::to_string(status) + "\n";
}

// An empty index is rejected, so a request ending in "&c=ABC" does not parse.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a listener that could not be set up tells whoever started the server.
std::string ListenFailureText(const ListenFailure& failure, const std::string& address,
                              std::uint16_t port) {
  // The kLibrary and kAddress messages do not use this reason text; a step outside the switch
  // falls back to the reason alone.
  std::string reason = ErrorText(failure.reason);
  switch (failure.step) {
    case ListenFailure::Step::kLibrary:
      return std::string(String(kStrNetNoLibrary));
    case ListenFailure::Step::kAddress:
      return StringWith(kStrNetNotAnAddress, {address});
    case ListenFailure::Step::kSocket:
      return StringWith(kStrNetNoSocket, {reason});
    case ListenFailure::Step::kBind:
      return StringWith(kStrNetCannotBind, {address + ":" + std::to_string(port), reason});
    case ListenFailure::Step::kListen:
      return StringWith(kStrNetCannotListen, {reason});
    case ListenFailure::Step::kBoundPort:
      return StringWith(kStrNetNoBoundPort, {reason});
  }
  return reason;
}

}  // namespace

std::string_view RelayRequestPath(RelayRequest::Kind kind) {
  switch (kind) {
    case RelayRequest::Kind::kOpen:
      return "rd?";
    case RelayRequest::Kind::kFrame:
      return "cl?";
    case RelayRequest::Kind::kClose:
      return "st?";
  }
  return "?";
}

// Example: "GET host/a/cl?sid=u1&crc=12&rnd=9&c3=ABC" followed by the blank line. "/cl?sid=" is
// found first, at 6, so server is "host/a" and rest is "u1&crc=12&rnd=9&c3=ABC". The last "&c" is
// "&c3", since rfind skips the "&c" inside "&crc=", which gives chunk 3 and frame "ABC". Rest
// becomes "u1&crc=12&rnd=9", and the user is "u1".
std::optional<RelayRequest> ParseRelayRequest(std::string_view text) {
  if (!text.starts_with("GET ") || !text.ends_with(kRequestEnd)) {
    return std::nullopt;
  }
  const std::string_view line = text.substr(4, text.size() - 4 - kRequestEnd.size());

  // The server name comes first and may itself hold a '/', so the path is the earliest of
  // the three that is followed by "sid=".
  struct Path {
    std::string_view text;
    RelayRequest::Kind kind;
  };
  constexpr Path kPaths[] = {{"/rd?sid=", RelayRequest::Kind::kOpen},
                             {"/cl?sid=", RelayRequest::Kind::kFrame},
                             {"/st?sid=", RelayRequest::Kind::kClose}};
  std::size_t at = std::string_view::npos;
  RelayRequest request;
  for (const Path& p : kPaths) {
    const std::size_t found = line.find(p.text);
    if (found < at) {
      at = found;
      request.kind = p.kind;
    }
  }
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  request.server = std::string(line.substr(0, at));
  // All three paths are eight characters long, so kPaths[0]'s size skips whichever one matched.
  std::string_view rest = line.substr(at + kPaths[0].text.size());

  if (request.kind == RelayRequest::Kind::kFrame) {
    // The frame text holds no '&' (its characters start at 0x41), so the last "&c" is it.
    const std::size_t c = rest.rfind("&c");
    if (c == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view chunk = rest.substr(c + 2);
    const std::size_t eq = chunk.find('=');
    // At most six digits are taken, so the index fits in an int and stoi cannot throw.
    if (eq == std::string_view::npos || !AllDigits(chunk.substr(0, eq)) || eq > 6) {
      return std::nullopt;
    }
    request.chunkIndex = std::stoi(std::string(chunk.substr(0, eq)));
    request.frameText = std::string(chunk.substr(eq + 1));
    rest = rest.substr(0, c);
  }
  // The values after crc= and rnd= are not checked here; an empty user id is accepted by the
  // parser.
  const std::size_t crc = rest.rfind("&crc=");
  if (crc == std::string_view::npos || rest.find("&rnd=", crc) == std::string_view::npos) {
    return std::nullopt;
  }
  request.user = std::string(rest.substr(0, crc));
  return request;
}

void UnitFrameReader::Reset() {
  state_ = State::kIdle;
  bytes_.clear();
}

// A byte that is not the sync byte is dropped while idle. From a sync byte on, bytes are collected
// up to the header section's size: the fields, their checksum and a line feed. A frame with a
// nonzero length then collects its payload, its checksum and a line feed.
bool UnitFrameReader::Feed(std::uint8_t b) {
  switch (state_) {
    case State::kIdle:
      if (b == kSyncByte) {
        bytes_.assign(1, b);
        state_ = State::kHeader;
      }
      return false;
    case State::kHeader: {
      bytes_.push_back(b);
      if (bytes_.size() < kHeaderSectionSize) {
        return false;
      }
      const std::span<const std::uint8_t> fields(bytes_.data(), kHeaderFieldsSize);
      // The state goes back to idle before the checks, so every failed check leaves the reader
      // waiting for the next sync byte with no partial frame kept.
      state_ = State::kIdle;
      if (bytes_[kHeaderFieldsSize] != Checksum8(fields) ||
          bytes_[kHeaderFieldsSize + 1] != kLineFeed) {
        return false;
      }
      header_ = DecodeHeaderFields(fields);
      payload_.clear();
      bytes_.clear();
      // A zero-length header is a whole frame with an empty payload, which was cleared just above.
      if (header_.length == 0) {
        return true;
      }
      // A declared length over kMaxPayload drops the frame; the reader stays idle.
      if (header_.length > kMaxPayload) {
        return false;
      }
      state_ = State::kPayload;
      return false;
    }
    case State::kPayload: {
      bytes_.push_back(b);
      const std::size_t n = header_.length;
      if (bytes_.size() < n + kPayloadOverhead) {
        return false;
      }
      state_ = State::kIdle;
      const std::span<const std::uint8_t> payload(bytes_.data(), n);
      // The payload's checksum sits at index n and its line feed at n + 1.
      if (bytes_[n] != Checksum8(payload) || bytes_[n + 1] != kLineFeed) {
        return false;
      }
      payload_.assign(payload.begin(), payload.end());
      return true;
    }
  }
  return false;
}

namespace {

class SteadyTime final : public RelayTimeSource {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  // Per the RelayTimeSource contract, a raised stop makes this false; reaching `until` makes it
  // true.
  bool WaitUntil(Clock::time_point until, const WakeEvent& stop) override {
    return !WaitForWake(stop, until);
  }
};

}  // namespace

std::shared_ptr<RelayTimeSource> SteadyRelayTime() {
  return std::make_shared<SteadyTime>();
}

// With kFreeRefusals 3: 3 refusals give 1 s, 4 give 2 s, 8 give 32 s, and 9 give 64 s capped to 60
// s. Capping the doublings at six keeps the shift small for any count, and 1 << 6 seconds already
// exceeds the longest delay.
RefusalThrottle::Clock::duration RefusalThrottle::DelayAfter(int refusals) {
  if (refusals < kFreeRefusals) return Clock::duration::zero();
  // Doubling from the first delay; past six doublings the longest delay has been reached.
  const int doublings = std::min(refusals - kFreeRefusals, 6);
  const Clock::duration delay = kFirstDelay * (1 << doublings);
  return std::min<Clock::duration>(delay, kLongestDelay);
}

// An unknown address, or one whose last refusal is older than kMemory, goes on at once, and a
// stale entry is dropped. Otherwise notBefore advances from the later of now and its previous
// value, so parallel requests are spaced out: with 4 refusals (2 s), two requests arriving
// together get now + 2 s and now + 4 s. The slot is reserved here, before the request has even
// been parsed.
RefusalThrottle::Turn RefusalThrottle::Admit(const Ipv4Address& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(address);
  if (found == entries_.end()) return {now, 0};
  Entry& e = found->second;
  if (now - e.lastRefusal >= kMemory) {
    entries_.erase(found);
    return {now, 0};
  }
  if (e.refusals < kFreeRefusals) return {now, e.refusals};
  e.notBefore = std::max(now, e.notBefore) + DelayAfter(e.refusals);
  return {e.notBefore, e.refusals};
}

// A stale entry is dropped, so counting starts over. When the table is full, the entry with the
// oldest lastRefusal is evicted by a linear scan. A new entry starts with zero refusals and
// notBefore equal to now, and it returns 1 after the increment.
int RefusalThrottle::Refused(const Ipv4Address& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(address);
  if (found != entries_.end() && now - found->second.lastRefusal >= kMemory) {
    entries_.erase(found);
    found = entries_.end();
  }
  if (found == entries_.end()) {
    if (entries_.size() >= kMaxAddresses) {
      const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
        return a.second.lastRefusal < b.second.lastRefusal;
      });
      entries_.erase(oldest);
    }
    found = entries_.emplace(address, Entry{0, now, now}).first;
  }
  found->second.lastRefusal = now;
  return ++found->second.refusals;
}

// Forgets the count and any pending spacing for this address.
void RefusalThrottle::Accepted(const Ipv4Address& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(address);
}

// A ticket lock: tickets 0, 1, 2 and so on are handed out in call order, and Wait lets through
// only the ticket equal to serving_.
std::uint64_t UnitTurns::Take() {
  std::lock_guard lock(mutex_);
  return next_++;
}

bool UnitTurns::Wait(std::uint64_t ticket, const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // The stop-token overload returns the predicate's value, so it is false when a stop comes before
  // this ticket's turn. That ticket then never calls Done, and every later ticket waits on the
  // same token.
  return changed_.wait(lock, stop, [&] { return serving_ == ticket; });
}

void UnitTurns::Done() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // Notifying outside the lock wakes every waiter; only the one holding the next ticket goes on.
  changed_.notify_all();
}

RelayServer::RelayServer(RelayServerOptions options) : options_(std::move(options)) {
  // Answer and the throttle dereference options_.time, so a missing clock is replaced here.
  if (!options_.time) options_.time = SteadyRelayTime();
}

RelayServer::~RelayServer() {
  // Stop runs before any member is destroyed, so no connection thread outlives the throttle, the
  // turns or the unit.
  Stop();
}

bool RelayServer::Listen(std::string* error) {
  ListenFailure failure;
  if (listener_.Listen(options_.listenAddress, options_.port, &failure)) {
    return true;
  }
  // `error` may be null, and then the failure is reported only by the false return.
  if (error != nullptr) {
    *error = ListenFailureText(failure, options_.listenAddress, options_.port);
  }
  return false;
}

bool RelayServer::Start(std::string* error) {
  if (!Listen(error)) {
    return false;
  }
  // The serving thread starts only after listening succeeded.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// Order matters. stop_ ends the waits for connections, requests and throttling, and stopUnit_ ends
// the waits for turns and for the unit's answer. Joining the serving thread then joins every
// connection thread, and only after that can unit_ be released, because no thread can still use
// it.
void RelayServer::Stop() {
  stop_.Raise();
  stopUnit_.request_stop();
  // Serve joins the connections' threads before it returns.
  if (thread_.joinable()) {
    thread_.join();
  }
  unit_.reset();
}

void RelayServer::Log(const std::string& line) {
  if (!log_) {
    return;
  }
  // Log is called from the connection threads; the mutex keeps calls into the sink one at a time.
  std::lock_guard lock(logMutex_);
  log_(line);
}

void RelayServer::Reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done.load()) {
      // With all set, this blocks until every handler has returned.
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void RelayServer::Serve() {
  while (!Stopping() && listener_.IsOpen()) {
    // The accept has no deadline; only stop_ ends it.
    std::optional<TcpSocket> client = listener_.Accept(Clock::time_point::max(), &stop_);
    Reap(false);
    if (!client) {
      // The system refused to hand over a connection (out of descriptors, say): give it a
      // moment instead of asking again at once.
      (void)stop_.Wait(std::chrono::milliseconds(200));
      continue;
    }
    // open_ counts the running handlers; at the limit the client gets "503\n" at once and the loop
    // moves on.
    if (open_.load() >= options_.maxConnections) {
      // Busy: told so at once rather than left to wait behind the others.
      const std::string body = Status(kRelayUnitUnavailable);
      (void)client->SendAll(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
      client->ShutdownSend();
      continue;
    }
    // An address the system cannot tell is paced as one sender.
    const Ipv4Address peer = client->PeerAddress().value_or(Ipv4Address{});
    // The Connection stays in connections_ until Reap joins its thread, so the raw pointer `c`
    // captured by the thread stays valid.
    auto connection = std::make_unique<Connection>();
    Connection* c = connection.get();
    // The count goes up before the thread exists, so the next accept already sees it.
    open_.fetch_add(1);
    c->thread = std::thread([this, c, peer, socket = std::move(*client)]() mutable {
      HandleConnection(socket, peer);
      open_.fetch_sub(1);
      // done is set last, after open_ is decremented, so Reap joins only a thread whose work is
      // over.
      c->done.store(true);
    });
    connections_.push_back(std::move(connection));
  }
  // Nobody is served any more: connections are refused rather than left waiting.
  listener_.Close();
  Reap(true);
}

void RelayServer::HandleConnection(TcpSocket& client, const Ipv4Address& peer) {
  std::string text;
  std::string body;
  // The deadline is fixed at acceptance, so the whole request must arrive within requestTimeout,
  // however it is split across reads.
  const auto deadline = Clock::now() + options_.requestTimeout;
  std::array<std::uint8_t, 2048> chunk{};
  for (;;) {
    const std::size_t end = text.find(kRequestEnd);
    if (end != std::string::npos) {
      // Bytes after the first blank line are discarded.
      text.resize(end + kRequestEnd.size());
      break;
    }
    // The size is checked between reads, so the text can pass the limit by up to one 2048-byte
    // chunk; an end marker arriving in that chunk is still served.
    if (text.size() > options_.maxRequestBytes) {
      body = Status(kRelayTooLong);
      break;
    }
    std::size_t got = 0;
    const ReceiveStatus status = client.Receive(chunk.data(), chunk.size(), got, deadline, &stop_);
    if (status == ReceiveStatus::kData) {
      text.append(reinterpret_cast<const char*>(chunk.data()), got);
      continue;
    }
    // A closed connection, an error or a stop ends the handler without an answer; a plain timeout
    // is answered with 408.
    if (status != ReceiveStatus::kTimeout || Stopping()) {
      return;  // nobody left to answer
    }
    body = Status(kRelayRequestTimeout);
    break;
  }
  // An empty body means the whole request arrived and no error status was set.
  if (body.empty()) {
    body = Answer(text, peer);
  }
  // Answer may have waited a long time; when the server stops meanwhile, the answer is dropped
  // unsent.
  if (Stopping()) {
    return;
  }
  (void)client.SendAll(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  client.ShutdownSend();
  client.Close();
  answered_.fetch_add(1);
}

bool RelayServer::UserAllowed(const std::string& user) const {
  // The comparison uses the raw bytes of the id, not its escaped form.
  return options_.allowedUsers.empty() ||
         std::find(options_.allowedUsers.begin(), options_.allowedUsers.end(), user) !=
             options_.allowedUsers.end();
}

std::string RelayServer::Answer(std::string_view requestText, const Ipv4Address& peer) {
  // A sender of wrong passwords waits before anything of its request is looked at.
  RelayTimeSource& time = *options_.time;
  const auto now = time.Now();
  // Throttling comes before parsing, so even a malformed request from a paced address waits its
  // turn.
  const RefusalThrottle::Turn turn = throttle_.Admit(peer, now);
  if (turn.at > now) {
    // Rounded up for the log: 1.2 s shows as 2.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(turn.at - now).count();
    Log(StringWith(kStrRelayServerThrottled,
                   {FormatIpv4(peer), std::to_string(turn.refusals), std::to_string(seconds)}));
    if (!time.WaitUntil(turn.at, stop_)) {
      return Status(kRelayUnitUnavailable);
    }
  }

  const std::optional<RelayRequest> request = ParseRelayRequest(requestText);
  if (!request) {
    Log(StringWith(kStrRelayServerMalformed, {std::to_string(kRelayBadRequest)}));
    return Status(kRelayBadRequest);
  }
  // Whatever the request carries is shown with its control characters written out: a user id
  // must not recolour the operator's terminal or forge a line of the log.
  const std::string path(RelayRequestPath(request->kind));
  const std::string user = VisibleBytes(request->user);
  if (!UserAllowed(request->user)) {
    Log(StringWith(kStrRelayServerUserRefused, {path, user, std::to_string(kRelayUserNotAllowed)}));
    return Status(kRelayUserNotAllowed);
  }
  std::string line = path + " sid=" + user;
  // Open and close requests are acknowledged with "200\n" only; nothing goes to the unit for them.
  if (request->kind != RelayRequest::Kind::kFrame) {
    Log(line + " -> " + std::to_string(kRelayOk));
    return Status(kRelayOk);
  }
  line += " c" + std::to_string(request->chunkIndex);
  return AnswerFrame(*request, line, peer);
}

std::string RelayServer::AnswerFrame(const RelayRequest& request, const std::string& line,
                                     const Ipv4Address& peer) {
  const DecodedFrameText frame = DecodeFrameText(request.frameText, PayloadPart::kWhenPresent);
  if (!frame.ok()) {
    Log(StringWith(kStrRelayServerFrameRefused, {String(FrameTextErrorStringId(frame.error))}));
    return Status(kRelayBadRequest);
  }
  // The unit answers at most one frame's worth; a request for more never reaches it.
  if (frame.header.length > kRelayMaxFrameLength) {
    Log(StringWith(kStrRelayServerFrameTooLong,
                   {std::string(RelayRequestPath(request.kind)), VisibleBytes(request.user),
                    std::to_string(frame.header.length), std::to_string(kRelayMaxFrameLength),
                    std::to_string(kRelayBadRequest)}));
    return Status(kRelayBadRequest);
  }

  // If the wait for a turn is stopped, the answer stays 503 and the outcome stays kCancelled,
  // which leaves the throttle untouched.
  int status = kRelayUnitUnavailable;
  Outcome outcome = Outcome::kCancelled;
  std::string body = Status(status);
  // The ticket is taken after decoding succeeds, so valid frames reach the unit in the order they
  // got here.
  const std::uint64_t ticket = unitTurns_.Take();
  if (unitTurns_.Wait(ticket, stopUnit_.get_token())) {
    body = ForwardFrame(frame, status, outcome);
    // Done comes only after ForwardFrame has returned, so unit_ is used by one thread at a time.
    unitTurns_.Done();
  }
  // Only a refusal counts against the address, and only a completed exchange forgets it; any other
  // outcome leaves its record as it is.
  if (outcome == Outcome::kRefused) {
    const int refusals = throttle_.Refused(peer, options_.time->Now());
    Log(StringWith(kStrRelayServerRefusedFrom, {FormatIpv4(peer), std::to_string(refusals)}));
  } else if (outcome == Outcome::kDone) {
    throttle_.Accepted(peer);
  }
  Log(line + " -> " + std::to_string(status));
  return body;
}

bool RelayServer::EnsureUnit() {
  if (unit_) {
    return true;
  }
  // openUnit takes precedence over unitDevice. A failed open is not remembered, so the next frame
  // tries again.
  if (options_.openUnit) {
    unit_ = options_.openUnit();
    return unit_ != nullptr;
  }
  if (options_.unitDevice.empty()) {
    return false;
  }
  unit_ = SerialTransport::Open(options_.unitDevice).transport;
  return unit_ != nullptr;
}

std::string RelayServer::ForwardFrame(const DecodedFrameText& frame, int& status,
                                      Outcome& outcome) {
  if (!EnsureUnit()) {
    Log(StringWith(kStrRelayServerUnitCannotOpen, {VisibleBytes(options_.unitDevice)}));
    status = kRelayUnitUnavailable;
    return Status(status);
  }
  Request toUnit;
  toUnit.command = frame.header.command;
  toUnit.address = frame.header.address;
  toUnit.length = frame.header.length;
  toUnit.type = frame.header.type;
  toUnit.password = frame.header.password;
  toUnit.payload = frame.payload;
  // The unit's time-out is the server's own, not the clock-second count of the client.
  toUnit.waitLimit = options_.unitTimeout;
  // Rounded up plus one second: 5000 ms gives 6, and 1500 ms gives 3.
  toUnit.timeoutSeconds =
      static_cast<int>(std::chrono::ceil<std::chrono::seconds>(options_.unitTimeout).count()) + 1;
  // Only the frame that answers this request's command and address is handed back; whatever
  // the unit said unasked before it is not its answer.
  const Reply reply = unit_->Exchange(toUnit, stopUnit_.get_token());
  outcome = reply.outcome;
  // Done, refused and bad-reply outcomes all answer 200 with the unit's frame; its payload part is
  // encoded only when the reply header's length is nonzero.
  switch (reply.outcome) {
    case Outcome::kDone:
    case Outcome::kRefused:
    case Outcome::kBadReply:
      status = kRelayOk;
      return Status(status) +
             EncodeFrameText(reply.header, reply.payload, reply.header.length != 0);
    case Outcome::kPortLost:
      Log(StringWith(kStrRelayServerUnitGone, {VisibleBytes(options_.unitDevice)}));
      // Dropping the line makes EnsureUnit reopen it for the next frame.
      unit_.reset();
      status = kRelayUnitUnavailable;
      return Status(status);
    // No reply and a cancelled exchange both end as 504.
    case Outcome::kNoReply:
    case Outcome::kCancelled:
      break;
  }
  status = kRelayUnitSilent;
  return Status(status);
}

}  // namespace telvora
