// The block recipe every configuration page reads and writes its block with: the transfer runs
// on the link thread, with the progress, cancel, backup and verify the window gives every block
// transfer; the status line reports how it ended; and a block read is shown only when it came
// back whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "blocks/block_field.h"
#include "blocks/config_blocks.h"
#include "link/outcome_text.h"
#include "link/session.h"
#include "resources/strings.h"
#include "window/pages/page_host.h"

namespace telvora {

// The name the progress shows for a transfer of `spec`: the configuration block's, else none.
inline int BlockStepName(const BlockSpec& spec) {
  for (const BlockDescriptor* block : kConfigBlocks) {
    if (block->address == spec.address) return block->labelId;
  }
  return 0;
}

// A block transfer on the open port; with none open nothing is sent and nothing answers.
inline BlockResult ReadOnLink(LinkJob& link, const BlockSpec& spec) {
  if (link.session() == nullptr) return {};
  link.BeginStep(BlockStepName(spec));
  BlockResult read =
      link.session()->ReadBlock(spec, link.password(), link.ProgressCallback(), link.stop());
  link.AfterRead(spec, read);
  return read;
}
inline BlockResult WriteOnLink(LinkJob& link, const BlockSpec& spec,
                               std::span<const std::uint8_t> bytes) {
  if (link.session() == nullptr) return {};
  if (!link.BeforeWrite(spec)) {
    BlockResult held;
    held.outcome = Outcome::kCancelled;
    return held;
  }
  link.BeginStep(BlockStepName(spec));
  BlockResult written = link.session()->WriteBlock(spec, bytes, link.password(),
                                                   link.ProgressCallback(), link.stop());
  link.AfterWrite(spec, bytes, written);
  return written;
}

// The report in the status line; true when the transfer is done, and only then may a read
// block be shown: one that did not come back whole is never shown as if it had.
inline bool ReportBlockTransfer(PageHost& host, Outcome outcome, Direction direction) {
  host.ShowStatusString(OutcomeStringId(outcome, direction));
  return outcome == Outcome::kDone;
}

// Reads block `B` and hands it to `unpack(std::span<const std::uint8_t, B.size>)` once it came
// back whole.
template <const BlockDescriptor& B, class Unpack>
void ReadPageBlock(PageHost& host, Unpack unpack) {
  const bool started =
      host.Run([](LinkJob& link) { return ReadOnLink(link, B.Spec()); },
               [&host, unpack = std::move(unpack)](const BlockResult& read) {
                 if (!ReportBlockTransfer(host, read.outcome, Direction::kRead)) return;
                 unpack(std::span<const std::uint8_t, B.size>(read.bytes.data(), B.size));
               });
  if (started) host.ShowStatusString(kStrTransferRunning);
}

// Chunks of a write that surely went in: the one that failed may or may not have.
inline int ChunksSurelyWritten(const BlockResult& written) {
  return written.ok() ? written.chunks : std::max(0, written.chunks - 1);
}

// Writes `bytes` to block `B` as one job, then reports how it ended; a write cut after some
// of its chunks went in is told as the unit's mixed settings, with the backup taken before it.
template <const BlockDescriptor& B>
void WriteBlockJob(PageHost& host, const std::array<std::uint8_t, B.size>& bytes) {
  struct Written {
    BlockResult result;
    std::optional<std::filesystem::path> backup;
  };
  const bool started = host.Run(
      [bytes](LinkJob& link) {
        Written w{WriteOnLink(link, B.Spec(), bytes), std::nullopt};
        if (!w.result.ok()) w.backup = link.LastBackup();
        return w;
      },
      [&host, bytes](const Written& w) {
        ReportBlockTransfer(host, w.result.outcome, Direction::kWrite);
        const int done = ChunksSurelyWritten(w.result);
        if (w.result.ok() || done == 0) return;
        host.TellMixedWrite(w.result.outcome, done, WriteChunks(B.Spec()), w.backup,
                            [&host, bytes] { WriteBlockJob<B>(host, bytes); });
      });
  if (started) host.ShowStatusString(kStrTransferRunning);
}

// Writes block `B` as `pack(std::span<std::uint8_t, B.size>)` packs it from the page. `pack`
// returns the typed values it refused, having marked their controls; then nothing goes to the
// unit, the status line no longer tells of an earlier success, and `tellRefused(problems)`
// says why. Nothing starts while another transfer runs.
template <const BlockDescriptor& B, class Pack, class TellRefused>
void WritePageBlock(PageHost& host, Pack pack, TellRefused tellRefused) {
  if (host.JobRunning()) return;
  std::array<std::uint8_t, B.size> packed{};
  if (const std::vector<FieldProblem> problems = pack(std::span<std::uint8_t, B.size>(packed));
      !problems.empty()) {
    host.ShowStatusString(kStrDataNotSaved);
    tellRefused(problems);
    return;
  }
  WriteBlockJob<B>(host, packed);
}

// The same for a page that takes every value as it stands: `pack` refuses nothing.
template <const BlockDescriptor& B, class Pack>
void WritePageBlock(PageHost& host, Pack pack) {
  WritePageBlock<B>(
      host,
      [&pack](std::span<std::uint8_t, B.size> destination) {
        pack(destination);
        return std::vector<FieldProblem>{};
      },
      [](const std::vector<FieldProblem>& /*none*/) {});
}

}  // namespace telvora
