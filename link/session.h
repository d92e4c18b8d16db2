// What callers hold: one open unit connection (its transport, reader, parser and buffers)
// and the typed transactions, block transfers and queries that run over it. Nothing here is
// shared between sessions, so two sessions on two ports run side by side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "link/block_spec.h"
#include "link/transport.h"

namespace telvora {

// Chunks finished so far and the chunks of the whole transfer.
using Progress = std::function<void(int done, int total)>;

struct BlockResult {
  Outcome outcome = Outcome::kNoReply;
  // Chunks sent.
  int chunks = 0;
  // The header of the last answer that came (for the refused or other-type cases).
  FrameHeader lastHeader;
  // A read's block: present only when every chunk came back whole.
  std::vector<std::uint8_t> bytes;
  bool ok() const { return outcome == Outcome::kDone; }
};

class LinkSession {
 public:
  explicit LinkSession(std::unique_ptr<Transport> transport);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  Transport& transport() { return *transport_; }
  const Transport& transport() const { return *transport_; }

  // A request whose answer came damaged goes out this many times more before it counts as
  // unanswered.
  static constexpr int kRetriesOnDamage = 2;

  // One request frame and the frame that answers it. When no answer came but something
  // damaged did, the request goes out again, up to kRetriesOnDamage times; silence, a refusal,
  // a lost port and a stop are never asked again.
  Reply Transact(const Request& request, const std::stop_token& stop = {});

  // Requests sent again since the session began.
  std::uint64_t Retries() const { return retries_.load(); }

  // One query (a read of length 0, or a short write carrying its payload), framed as a
  // series of its own so that the relay wraps it as it wraps a block.
  Reply Query(const Request& request, const std::stop_token& stop = {});

  // A block in chunks of spec.readChunk, one transaction each. Stops at the first chunk that
  // does not come back whole and accepted.
  BlockResult ReadBlock(const BlockSpec& spec, const PasswordBytes& password,
                        const Progress& progress = {}, const std::stop_token& stop = {});
  // The bytes at spec.address in chunks of spec.writeChunk; an empty block sends nothing.
  BlockResult WriteBlock(const BlockSpec& spec, std::span<const std::uint8_t> bytes,
                         const PasswordBytes& password, const Progress& progress = {},
                         const std::stop_token& stop = {});

 private:
  BlockResult Transfer(const BlockSpec& spec, std::span<const std::uint8_t> bytes, bool write,
                       const PasswordBytes& password, const Progress& progress,
                       const std::stop_token& stop);

  std::unique_ptr<Transport> transport_;
  std::atomic<std::uint64_t> retries_{0};
};

}  // namespace telvora
