// Transactions, queries and block transfers over any transport.
#include "link/session.h"

#include <algorithm>

#include "link/commands.h"

namespace telvora {

LinkSession::LinkSession(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

LinkSession::~LinkSession() = default;

Reply LinkSession::Transact(const Request& request, const std::stop_token& stop) {
  for (int attempt = 0;; ++attempt) {
    if (stop.stop_requested()) return Reply{Outcome::kCancelled, {}, {}};
    Reply reply = transport_->Exchange(request, stop);
    if (reply.outcome != Outcome::kNoReply || !reply.damaged || attempt >= kRetriesOnDamage) {
      return reply;
    }
    // Asking the same again is harmless: a read reads the same bytes, a write stores the
    // same bytes at the same place.
    ++retries_;
    transport_->NoteRetry(request);
  }
}

Reply LinkSession::Query(const Request& request, const std::stop_token& stop) {
  Reply reply;
  reply.outcome = transport_->BeginSeries(request, stop);
  if (reply.outcome != Outcome::kDone) return reply;
  reply = Transact(request, stop);
  const Outcome closed = transport_->EndSeries(request, stop);
  // An answer that came is the answer, whatever the close says; only a lost close matters
  // when nothing came before it.
  if (reply.outcome == Outcome::kNoReply && closed != Outcome::kDone) reply.outcome = closed;
  return reply;
}

BlockResult LinkSession::ReadBlock(const BlockSpec& spec, const PasswordBytes& password,
                                   const Progress& progress, const std::stop_token& stop) {
  return Transfer(spec, {}, false, password, progress, stop);
}

BlockResult LinkSession::WriteBlock(const BlockSpec& spec, std::span<const std::uint8_t> bytes,
                                    const PasswordBytes& password, const Progress& progress,
                                    const std::stop_token& stop) {
  return Transfer(spec, bytes, true, password, progress, stop);
}

BlockResult LinkSession::Transfer(const BlockSpec& spec, std::span<const std::uint8_t> bytes,
                                  bool write, const PasswordBytes& password,
                                  const Progress& progress, const std::stop_token& stop) {
  BlockResult result;
  const std::uint32_t length = write ? static_cast<std::uint32_t>(bytes.size()) : spec.length;
  const std::uint32_t chunk = std::max<std::uint32_t>(1, write ? spec.writeChunk : spec.readChunk);
  // A read of nothing still asks once; a write of nothing sends nothing.
  const int total = static_cast<int>(length == 0 ? (write ? 0 : 1) : (length + chunk - 1) / chunk);
  if (total == 0) {
    result.outcome = Outcome::kDone;
    return result;
  }

  Request whole;
  whole.command = cmd::kBlock;
  whole.address = spec.address;
  whole.length = length;
  whole.type = write ? kTypeWrite : kTypeRead;
  whole.password = password;
  whole.timeoutSeconds = spec.timeoutSeconds;
  whole.waitLimit = spec.waitLimit;
  result.outcome = transport_->BeginSeries(whole, stop);
  if (result.outcome != Outcome::kDone) return result;

  std::vector<std::uint8_t> block;
  if (!write) block.reserve(length);
  std::uint32_t offset = 0;
  if (progress) progress(0, total);
  for (int i = 0; i < total; ++i) {
    Request part = whole;
    part.address = spec.address + offset;
    part.length = std::min(length - offset, chunk);
    if (write) part.payload.assign(bytes.begin() + offset, bytes.begin() + offset + part.length);
    // A stop between two chunks sends nothing more, and `chunks` counts only what went out.
    if (stop.stop_requested()) {
      result.outcome = Outcome::kCancelled;
      (void)transport_->EndSeries(whole, stop);
      return result;
    }
    Reply reply = Transact(part, stop);
    ++result.chunks;
    if (reply.outcome == Outcome::kDone || reply.outcome == Outcome::kRefused ||
        reply.outcome == Outcome::kBadReply) {
      result.lastHeader = reply.header;
    }
    // A read chunk is good only with exactly the bytes asked for.
    if (reply.outcome == Outcome::kDone && !write && reply.payload.size() != part.length) {
      reply.outcome = Outcome::kBadReply;
    }
    if (reply.outcome != Outcome::kDone) {
      result.outcome = reply.outcome;
      (void)transport_->EndSeries(whole, stop);
      return result;
    }
    if (!write) block.insert(block.end(), reply.payload.begin(), reply.payload.end());
    offset += part.length;
    if (progress) progress(i + 1, total);
  }
  const Outcome closed = transport_->EndSeries(whole, stop);
  result.outcome = closed;
  if (closed == Outcome::kDone && !write) result.bytes = std::move(block);
  return result;
}

}  // namespace telvora
