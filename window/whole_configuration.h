// The whole configuration at once: all three blocks read from the unit into the pages, or
// written from the pages to the unit, as one job with one progress and one cancel; and, when a
// write stops after some of it went in, the way back: write again, or restore the backup.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "configuration/settings_file.h"
#include "link/session.h"
#include "window/config_pages.h"
#include "window/job_control.h"
#include "window/pages/page_host.h"

namespace telvora {

// How a write of the whole configuration ended.
struct WholeWrite {
  Outcome outcome = Outcome::kNoReply;
  // Chunks the unit took, of all the blocks' chunks.
  int written = 0;
  int total = 0;
  // The newest backup of the unit on the port, as the write ended.
  std::optional<std::filesystem::path> backup;
  // Some of the write went in and some did not: the unit holds old and new settings.
  bool Mixed() const { return outcome != Outcome::kDone && written > 0; }
};

class WholeConfiguration {
 public:
  // `window` parents the questions; all of them must outlive this.
  WholeConfiguration(QWidget& window, PageHost& host, JobControl& jobs, const ConfigPages& pages);

  // "načíst vše z jednotky": the three blocks into the pages once all came back whole.
  void OnReadAll();
  // "zapsat vše do jednotky": what the pages show, to the unit.
  void OnWriteAll();
  // Tells that a write stopped after `written` of its `total` chunks, so that the unit holds a
  // mix of settings, and offers the way back: `writeAgain`, restoring `backup`, or leaving it.
  void TellMixedWrite(Outcome outcome, int written, int total,
                      std::optional<std::filesystem::path> backup,
                      std::function<void()> writeAgain);

 private:
  // Writes `image`'s three blocks; `restoring` when it is a backup going back.
  void WriteImage(const SettingsImage& image, bool restoring);
  void WriteEnded(const SettingsImage& image, bool restoring, const WholeWrite& result);
  void AskAfterMixedWrite(Outcome outcome, int written, int total,
                          const std::optional<std::filesystem::path>& backup,
                          const std::function<void()>& writeAgain);
  void RestoreBackup(const std::filesystem::path& backup);

  QWidget& window_;
  PageHost& host_;
  JobControl& jobs_;
  ConfigPages pages_;
};

}  // namespace telvora
