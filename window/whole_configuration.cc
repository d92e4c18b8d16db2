// The whole configuration at once.
#include "window/whole_configuration.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blocks/config_blocks.h"
#include "link/outcome_text.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "text/visible_text.h"
#include "window/forms/choice_prompt.h"
#include "window/forms/prompts.h"
#include "window/forms/template_form.h"
#include "window/pages/block_recipe.h"

namespace telvora {

namespace {

struct WholeRead {
  // The default stays when there is no session, so the end handler reports no reply. The image is
  // set only once every block read whole.
  Outcome outcome = Outcome::kNoReply;
  std::optional<SettingsImage> image;
};

// What the status line says of `outcome`, as one phrase inside a sentence.
std::u16string OutcomePhrase(Outcome outcome, Direction direction) {
  // Trailing blanks are stripped so the phrase can be followed directly by "; " or placed inside a
  // longer sentence.
  return std::u16string(WithoutTrailingBlanks(StringU16(OutcomeStringId(outcome, direction))));
}

std::u16string Number(int n) {
  return Utf8ToUtf16(std::to_string(n));
}

// The answers the mixed-settings question offers, in the order of its buttons.
enum class AfterMixed { kWriteAgain, kRestore, kLeave };

}  // namespace

WholeConfiguration::WholeConfiguration(QWidget& window, PageHost& host, JobControl& jobs,
                                       const ConfigPages& pages)
    : window_(window), host_(host), jobs_(jobs), pages_(pages) {}

void WholeConfiguration::OnReadAll() {
  if (host_.JobRunning()) return;
  auto result = std::make_shared<WholeRead>();
  const bool started = jobs_.StartJobHolding(
      jobs_.CommandControls(),
      [result](LinkJob& link) {
        if (link.session() == nullptr) return;
        int chunks = 0;
        // All blocks' chunks are counted before any read, so one progress bar spans the whole run
        // rather than restarting per block.
        for (const BlockDescriptor* block : kConfigBlocks) chunks += ReadChunks(block->Spec());
        link.PlanChunks(chunks, false);
        SettingsImage image{};
        for (const BlockDescriptor* block : kConfigBlocks) {
          const BlockResult read = ReadOnLink(link, block->Spec());
          // The first failed block ends the job with its outcome. Later blocks are not read and
          // the image stays empty.
          if (!read.ok()) {
            result->outcome = read.outcome;
            return;
          }
          std::ranges::copy(read.bytes, SettingsPart(image, *block).begin());
        }
        result->outcome = Outcome::kDone;
        result->image = image;
      },
      [this, result] {
        // Nothing reaches the pages unless all three blocks came back whole.
        if (!ReportBlockTransfer(host_, result->outcome, Direction::kRead)) return;
        pages_.Unpack(*result->image);
      });
  // The running status is shown only if the job really started, for example not when another job
  // already holds the controls.
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void WholeConfiguration::OnWriteAll() {
  if (host_.JobRunning()) return;
  // A page that refuses a typed value has told the user and marked it; nothing goes out.
  const std::optional<SettingsImage> image = pages_.Pack();
  // An empty image means a page refused a value; the pages keep their contents and the unit is not
  // touched.
  if (!image) {
    host_.ShowStatusString(kStrDataNotSaved);
    return;
  }
  WriteImage(*image, false);
}

void WholeConfiguration::WriteImage(const SettingsImage& image, bool restoring) {
  auto result = std::make_shared<WholeWrite>();
  const bool started = jobs_.StartJobHolding(
      jobs_.CommandControls(),
      [result, image](LinkJob& link) {
        // The total is counted before the session check. With no session, the outcome stays no
        // reply with nothing written, which WriteEnded does not treat as mixed.
        for (const BlockDescriptor* block : kConfigBlocks)
          result->total += WriteChunks(block->Spec());
        if (link.session() == nullptr) return;
        // The backup's reads, if the first write needs one, count as part of the same run.
        link.PlanChunks(result->total, true);
        // The outcome is preset to done and overwritten only by a failing block.
        result->outcome = Outcome::kDone;
        for (const BlockDescriptor* block : kConfigBlocks) {
          const BlockResult written = WriteOnLink(link, block->Spec(), SettingsPart(image, *block));
          if (written.ok()) {
            result->written += written.chunks;
            continue;
          }
          // A failed block adds only the chunks known to have landed, then the loop stops. For
          // example, with a first block of 4 chunks written whole and 2 sure chunks of the second,
          // written becomes 6.
          result->written += ChunksSurelyWritten(written);
          result->outcome = written.outcome;
          break;
        }
        // The backup is taken after the loop so it is the newest one known when the write ended.
        result->backup = link.LastBackup();
      },
      [this, result, image, restoring] { WriteEnded(image, restoring, *result); });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void WholeConfiguration::WriteEnded(const SettingsImage& image, bool restoring,
                                    const WholeWrite& result) {
  if (result.outcome == Outcome::kDone) {
    host_.ShowStatusString(restoring ? kStrBackupRestored : kStrDataWritten);
    return;
  }
  host_.ShowStatusString(OutcomeStringId(result.outcome, Direction::kWrite));
  // A failure before any chunk went in leaves the unit unchanged, so only the status line reports
  // it.
  if (!result.Mixed()) return;
  TellMixedWrite(result.outcome, result.written, result.total, result.backup,
                 [this, image, restoring] { WriteImage(image, restoring); });
}

void WholeConfiguration::TellMixedWrite(Outcome outcome, int written, int total,
                                        std::optional<std::filesystem::path> backup,
                                        std::function<void()> writeAgain) {
  host_.ShowStatusText(OutcomePhrase(outcome, Direction::kWrite) + u"; " +
                       std::u16string(StringU16(kStrMixedSettingsShort)));
  // Asked once the window is idle, so that the question never opens under the wait cursor.
  host_.WhenIdle([this, outcome, written, total, backup = std::move(backup),
                  writeAgain = std::move(writeAgain)] {
    AskAfterMixedWrite(outcome, written, total, backup, writeAgain);
  });
}

void WholeConfiguration::AskAfterMixedWrite(Outcome outcome, int written, int total,
                                            const std::optional<std::filesystem::path>& backup,
                                            const std::function<void()>& writeAgain) {
  const std::u16string why = OutcomePhrase(outcome, Direction::kWrite);
  std::u16string text;
  // The buttons and meaning vectors grow in step, so a button's index is its answer. With a
  // backup, index 2 means leave; without one, index 1 does.
  std::vector<std::u16string> buttons{std::u16string(StringU16(kStrChoiceWriteAgain))};
  std::vector<AfterMixed> meaning{AfterMixed::kWriteAgain};
  if (backup) {
    text = StringWithU16(kStrMixedSettings,
                         {why, Number(written), Number(total), Utf8ToUtf16(backup->string())});
    buttons.emplace_back(StringU16(kStrChoiceRestoreBackup));
    meaning.push_back(AfterMixed::kRestore);
  } else {
    text = StringWithU16(kStrMixedSettingsNoBackup, {why, Number(written), Number(total)});
  }
  buttons.emplace_back(StringU16(kStrChoiceLeave));
  meaning.push_back(AfterMixed::kLeave);
  AskChoice(&window_, text, buttons, [this, backup, writeAgain, meaning](int chosen) {
    // An index outside the buttons, such as a negative one, is treated like leaving.
    if (chosen < 0 || chosen >= static_cast<int>(meaning.size())) return;
    switch (meaning.at(static_cast<std::size_t>(chosen))) {
      case AfterMixed::kWriteAgain:
        // A job started while the question was open keeps the retry from starting.
        if (!host_.JobRunning()) writeAgain();
        break;
      case AfterMixed::kRestore:
        // kRestore is added to meaning only when backup holds a path.
        RestoreBackup(*backup);
        break;
      case AfterMixed::kLeave:
        break;
    }
  });
}

void WholeConfiguration::RestoreBackup(const std::filesystem::path& backup) {
  if (host_.JobRunning()) return;
  // The backup is loaded from disk rather than from memory; when it cannot be read, a message box
  // gives its path and the load's message, and nothing is written.
  const SettingsLoad load = LoadSettingsFile(backup);
  if (!load.image) {
    ShowMessageBox(&window_,
                   StringWithU16(kStrBackupUnreadable,
                                 {Utf8ToUtf16(backup.string()), Utf8ToUtf16(load.status.message)}));
    return;
  }
  // A restore goes through the same write path, so if it also stops partway, the mixed-settings
  // question is asked again.
  WriteImage(*load.image, true);
}

}  // namespace telvora
