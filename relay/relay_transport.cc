// The relay transport.
#include "relay/relay_transport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "link/reply_matcher.h"
#include "relay/host_lookup.h"
#include "relay/relay_protocol.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "text/visible_text.h"

namespace telvora {

namespace {

// Widens each byte to one UTF-16 unit, which gives the right text only for ASCII; every caller
// here passes digits from std::to_string or hex digits from snprintf.
std::u16string Ascii(std::string_view text) {
  return {text.begin(), text.end()};
}

// Raises the wake-up when the caller gives up, so that a wait on the socket ends at once.
struct RaiseWake {
  // Points at the transport's own wake_; each RaiseWake lives in a std::stop_callback that is a
  // local of a member function, so the event outlives it.
  WakeEvent* wake;
  void operator()() const { wake->Raise(); }
};

}  // namespace

RelayTransport::RelayTransport(RelaySettings settings, RelayObserver& observer)
    : settings_(std::move(settings)), observer_(observer) {}

RelayTransport::~RelayTransport() = default;

// Returns the base type, so code holding only this pointer cannot reach RelayCounts, SetResolver
// or Connected.
std::unique_ptr<Transport> MakeRelayTransport(RelaySettings settings, RelayObserver& observer) {
  return std::make_unique<RelayTransport>(std::move(settings), observer);
}

std::string RelayTransport::Name() const {
  return Utf16ToUtf8(settings_.server) + ":" + std::to_string(settings_.port);
}

// Copied under countersMutex_, which Answer holds while it updates these counters, so a reader on
// another thread never sees a half-updated set.
LinkCounters RelayTransport::Counters() const {
  std::lock_guard lock(countersMutex_);
  return counters_;
}

RelayCounters RelayTransport::RelayCounts() const {
  std::lock_guard lock(countersMutex_);
  return relayCounters_;
}

void RelayTransport::LogLine(std::u16string_view text) {
  std::u16string line(text);
  line.push_back(u'\n');
  observer_.Log(line);
}

void RelayTransport::LogString(int stringId) {
  LogLine(StringU16(stringId));
}

// Checks in a fixed order and stops at the first refusal: the server's characters, then its
// length, then the user's characters; BeginSeries turns any refusal into a failed series with
// kNoReply.
bool RelayTransport::SettingsUsable() {
  // Returns true after logging when RefusedRelayCharacter finds a refused character; the log gives
  // the field's name, the position counted from 1 and the UTF-16 code in upper-case hex, so index
  // 3 holding code 0x1F is reported as position 4, code 1F.
  auto refuse = [this](std::u16string_view text, int field) {
    const std::optional<std::size_t> at = RefusedRelayCharacter(text);
    if (!at) return false;
    std::array<char, 8> code{};
    std::snprintf(code.data(), code.size(), "%02X", static_cast<unsigned>(text[*at]));
    LogLine(StringWithU16(kStrRelayRefusedCharacter,
                          {StringU16(field), Ascii(std::to_string(*at + 1)), Ascii(code.data())}));
    return true;
  };
  if (refuse(settings_.server, kStrRelayServerField)) return false;
  // The length is counted in UTF-16 units and checked only once the characters passed; Connect
  // relies on it when it builds the host text for the lookup.
  if (settings_.server.size() > kRelayHostNameLimit) {
    LogLine(StringWithU16(kStrHostNameTooLong, {Ascii(std::to_string(kRelayHostNameLimit)),
                                                Ascii(std::to_string(settings_.server.size()))}));
    return false;
  }
  return !refuse(settings_.user, kStrRelayUserField);
}

// failure_ is what FrameExchange and EndSeries look at before sending, so recording it here stops
// the rest of the series; the outcome itself passes through unchanged.
Outcome RelayTransport::Fail(Outcome outcome) {
  socket_.Close();
  failure_ = outcome;
  return outcome;
}

Outcome RelayTransport::Connect(const std::stop_token& stop) {
  // Each request gets its own connection, so whatever the previous request left open is closed
  // before anything else is tried.
  socket_.Close();
  if (stop.stop_requested()) return Outcome::kCancelled;
  // Every socket starts the system's socket library for itself; the log tells of the start
  // where the system has one.
  if (SocketLibrary::NeedsStart()) LogString(kStrRelaySocketLibrary);
  if (!socket_.Create()) return Outcome::kNoReply;
  LogString(kStrRelaySocketCreated);
  // The settings were checked: the name fits the lookup's buffer and is plain ASCII.
  const std::string host = RelayRequestBytes(settings_.server);
  // The lookup and the connect share the limit: a resolver that never answers must not hold
  // the window's link longer than a server that never answers.
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  const LookupResult found = LookupWithin(host, deadline, stop, resolver_);
  if (found.status == LookupStatus::kCancelled) {
    socket_.Close();
    return Outcome::kCancelled;
  }
  if (found.status != LookupStatus::kFound) {
    LogString(kStrRelayHostNotFound);
    socket_.Close();
    return Outcome::kNoReply;
  }
  LogString(kStrRelayHostFound);
  // wake_ lets a stop request end the connect wait early; that comes back as kWoken and becomes
  // kCancelled without a log line.
  switch (socket_.Connect(found.address, settings_.port, deadline, &wake_)) {
    case ConnectStatus::kConnected:
      LogString(kStrRelayConnected);
      return Outcome::kDone;
    case ConnectStatus::kWoken:
      socket_.Close();
      return Outcome::kCancelled;
    case ConnectStatus::kFailed:
      LogString(kStrRelayConnectFailed);
      LogString(kStrRelayConnectRefused);
      break;
    case ConnectStatus::kTimeout:
      LogString(kStrRelayConnectFailed);
      LogLine(
          StringWithU16(kStrRelayConnectTimedOut, {Ascii(std::to_string(kConnectLimit.count()))}));
      break;
  }
  socket_.Close();
  return Outcome::kNoReply;
}

// Logs the masked request, notes its kind as a sent frame record, sends it, then gathers the
// reply; a stop, a connection error or the deadline returns before anything is decoded.
Outcome RelayTransport::Roundtrip(std::u16string_view request, const std::stop_token& stop,
                                  std::string& body) {
  body.clear();
  const std::string bytes = RelayRequestBytes(request);
  observer_.Request(MaskRelayRequest(request));
  // The request line carries the frame, password and all; the log names only its kind.
  FrameRecord sent = FrameRecord::Of(FrameDirection::kSent, FrameNote::kRelay);
  // The first marker found in this order names the record, so a request holding both "rd?" and
  // "cl?" is noted as "rd?"; one holding none leaves the text empty.
  for (const std::string_view kind : {"rd?", "cl?", "st?"}) {
    if (bytes.find(kind) != std::string::npos) {
      sent.text = std::string(kind);
      break;
    }
  }
  Note(sent);
  // A send that fails shows itself by the server's silence or its closing.
  (void)socket_.SendAll(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  LogString(kStrRelayDataSent);

  // One deadline covers the whole reply, not each Receive, so a server sending a byte at a time
  // cannot stretch the wait.
  const auto deadline = SecondsChangeDeadline(kExchangeSecondsChanges);
  std::array<std::uint8_t, 2048> chunk{};
  for (;;) {
    if (stop.stop_requested()) return Outcome::kCancelled;
    std::size_t got = 0;
    const ReceiveStatus status = socket_.Receive(chunk.data(), chunk.size(), got, deadline, &wake_);
    if (status == ReceiveStatus::kClosed) break;
    if (status == ReceiveStatus::kData) {
      // Later bytes are dropped, as the reply buffer always had room for 8191 only.
      const std::size_t keep = std::min(got, kRelayBufferSize - 1 - body.size());
      body.append(reinterpret_cast<const char*>(chunk.data()), keep);
      continue;
    }
    // A wake raised by a stop makes Receive return without data; checking again here keeps that
    // from being logged as a reset or a late answer.
    if (stop.stop_requested()) return Outcome::kCancelled;
    if (status == ReceiveStatus::kError) {
      // The server broke the connection (a reset): nothing more can come on it, so waiting
      // out the clock would only keep the caller from hearing so.
      LogString(kStrRelayConnectionReset);
      return Outcome::kNoReply;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      LogString(kStrRelayNoAnswerInTime);
      return Outcome::kNoReply;
    }
  }

  // The body ends at its first null byte; with none, find gives npos and min keeps the whole body.
  body.resize(std::min(body.find('\0'), body.size()));
  // The unit's answer echoes the request's password; and whatever the server sent must not
  // reach a terminal as control characters.
  const std::string shown = MaskRelayReplyBody(body);
  LogLine(VisibleText(DecodeCp1250(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()))));
  // The leading number is logged in decimal and as eight hex digits of its 32-bit pattern, so -1
  // appears as "-1" and then "ffffffff".
  const std::int32_t v = RelayLeadingNumber(body);
  FrameRecord answer = FrameRecord::Of(FrameDirection::kReceived, FrameNote::kRelay);
  answer.text = std::to_string(v);
  Note(answer);
  LogLine(std::u16string(StringU16(kStrRelayResponse)) + Ascii(std::to_string(v)));
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<std::uint32_t>(v));
  LogLine(Ascii(hex.data()));
  return Outcome::kDone;
}

// start is taken before the connect, so the time reported covers connect and reply. Success
// returns without telling the observer, since FrameExchange reports its own exchanges; a server
// failure is reported as kServer, a cancel not at all, and both end the series through Fail.
Outcome RelayTransport::Send(std::u16string_view request, const std::stop_token& stop,
                             std::string& body) {
  const auto start = std::chrono::steady_clock::now();
  Outcome o = Connect(stop);
  if (o == Outcome::kDone) o = Roundtrip(request, stop, body);
  if (o == Outcome::kDone) return o;
  if (o != Outcome::kCancelled) {
    observer_.Exchanged({std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start),
                         RelayTrouble::kServer});
  }
  return Fail(o);
}

Outcome RelayTransport::BeginSeries(const Request& whole, const std::stop_token& stop) {
  (void)whole;
  // Clears a wake left raised by an earlier stop, which would otherwise end this call's first
  // socket wait at once.
  wake_.Clear();
  // Lasts until this call returns, and fires at once if the stop was already requested; each entry
  // point installs its own.
  const std::stop_callback<RaiseWake> onStop(stop, RaiseWake{&wake_});
  // Set before the settings are checked, so EndSeries after a failed start returns the recorded
  // failure instead of sending a closing request.
  inSeries_ = true;
  chunkIndex_ = 0;
  failure_.reset();
  if (!SettingsUsable()) return Fail(Outcome::kNoReply);
  if (stop.stop_requested()) return Fail(Outcome::kCancelled);
  LogString(kStrRelayConnecting);
  std::string body;
  return Send(BuildRelayRequest(settings_.server, settings_.user, RelayPath::kOpen), stop, body);
}

Outcome RelayTransport::EndSeries(const Request& whole, const std::stop_token& stop) {
  (void)whole;
  wake_.Clear();
  const std::stop_callback<RaiseWake> onStop(stop, RaiseWake{&wake_});
  // inSeries_ is cleared before anything else, so a second EndSeries sends nothing and returns
  // kDone.
  if (!inSeries_) return Outcome::kDone;
  inSeries_ = false;
  if (failure_) return *failure_;
  std::string body;
  const Outcome o =
      Send(BuildRelayRequest(settings_.server, settings_.user, RelayPath::kClose), stop, body);
  if (o != Outcome::kDone) return o;
  observer_.Status(kStrTransferEnd);
  socket_.Close();
  return Outcome::kDone;
}

Reply RelayTransport::Exchange(const Request& request, const std::stop_token& stop) {
  if (inSeries_) return FrameExchange(request, stop);
  Reply reply;
  reply.outcome = BeginSeries(request, stop);
  if (reply.outcome == Outcome::kDone) reply = FrameExchange(request, stop);
  const Outcome closed = EndSeries(request, stop);
  // A unit's answer (done, refused, another type) is kept whatever the closing did; only kNoReply
  // takes the closing's outcome, so a stop during the closing of an unanswered exchange comes back
  // as kCancelled.
  if (reply.outcome == Outcome::kNoReply && closed != Outcome::kDone) reply.outcome = closed;
  return reply;
}

Reply RelayTransport::FrameExchange(const Request& request, const std::stop_token& stop) {
  wake_.Clear();
  const std::stop_callback<RaiseWake> onStop(stop, RaiseWake{&wake_});
  Reply reply;
  if (failure_) {
    reply.outcome = *failure_;
    return reply;
  }
  if (request.payload.size() > kRelayMaxChunkPayload) {
    LogLine(StringWithU16(kStrRelayChunkTooLong, {Ascii(std::to_string(kRelayMaxChunkPayload))}));
    reply.outcome = Fail(Outcome::kNoReply);
    return reply;
  }
  const auto start = std::chrono::steady_clock::now();
  FrameHeader header = request.Header();
  const bool withPayload = !request.payload.empty();
  // The payload section is built from the length field, which must describe what goes.
  if (withPayload) header.length = static_cast<std::uint32_t>(request.payload.size());
  Note(FrameRecord::Of(FrameDirection::kSent, FrameNote::kNone, header, request.payload));
  std::string body;
  reply.outcome = Send(BuildRelayRequest(settings_.server, settings_.user, RelayPath::kFrame,
                                         header, request.payload, withPayload, chunkIndex_),
                       stop, body);
  if (reply.outcome != Outcome::kDone) return reply;
  // Only answered frames count chunkIndex_ up; a failed one ends the series through Send, so its
  // index is never sent again.
  ++chunkIndex_;
  socket_.Close();
  reply = Answer(request, body);
  // The unit is there when its answer came, whatever it said.
  const bool unitAnswered = reply.outcome != Outcome::kNoReply;
  observer_.Exchanged({std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start),
                       unitAnswered ? RelayTrouble::kNone : RelayTrouble::kUnit});
  return reply;
}

Reply RelayTransport::Answer(const Request& request, std::string_view body) {
  Reply reply;
  reply.outcome = Outcome::kNoReply;
  const RelayReply decoded = DecodeRelayReply(body);
  // Counts only bodies without a frame: a broken frame text as brokenFrameTexts, any other
  // frameless reply as repliesWithoutFrame.
  if (!decoded.frame) {
    std::lock_guard lock(countersMutex_);
    if (decoded.broken != FrameTextError::kNone) {
      ++relayCounters_.brokenFrameTexts;
    } else {
      ++relayCounters_.repliesWithoutFrame;
    }
  }
  if (decoded.broken != FrameTextError::kNone) {
    LogLine(
        StringWithU16(kStrRelayNoUnitFrame, {StringU16(FrameTextErrorStringId(decoded.broken))}));
  } else if (!decoded.frame) {
    LogLine(StringWithU16(kStrRelayAnswerNotFrame, {Ascii(std::to_string(decoded.number))}));
  }
  if (!decoded.frame) return reply;

  // The frame goes through the same parser as the serial line's bytes, so that the relay
  // takes exactly what the line would take.
  parser_.Reset();
  ReplyMatcher matcher;
  matcher.Expect(request.command, request.address);
  std::vector<FrameRecord> notes;
  // Held across the whole feed, so Counters never sees a body half counted; frame records are
  // gathered in notes meanwhile.
  std::unique_lock lock(countersMutex_);
  FeedAll(parser_, decoded.frame->wire, [&](const ParseEvent& event) {
    switch (matcher.Take(event)) {
      case ReplyMatcher::Verdict::kDropped:
        ++counters_.dropped[event.reason];
        return;
      case ReplyMatcher::Verdict::kNotice:
        ++counters_.notices;
        return;
      case ReplyMatcher::Verdict::kForeign:
        ++counters_.framesForeign;
        notes.push_back(FrameRecord::Of(FrameDirection::kReceived, FrameNote::kNotTheReply,
                                        event.header, event.payload));
        return;
      case ReplyMatcher::Verdict::kAnswer:
        break;
    }
    ++counters_.framesTaken;
    // If more than one frame matches, each overwrites the reply, so the last one in the body is
    // what returns.
    reply.outcome = OutcomeOfType(event.header.type);
    reply.header = event.header;
    reply.payload = event.payload;
    notes.push_back(FrameRecord::Of(FrameDirection::kReceived,
                                    reply.outcome == Outcome::kDone      ? FrameNote::kDone
                                    : reply.outcome == Outcome::kRefused ? FrameNote::kRefused
                                                                         : FrameNote::kOtherType,
                                    event.header, event.payload));
  });
  // Whatever Reset reports as left over once the body is fed counts as one kStale drop, and the
  // parser starts the next body empty.
  if (parser_.Reset()) ++counters_.dropped[DropReason::kStale];
  lock.unlock();
  // Notes go out only after the lock is released, so the mutex covers the counter updates and
  // nothing that Note calls.
  for (const FrameRecord& r : notes) Note(r);
  return reply;
}

}  // namespace telvora
