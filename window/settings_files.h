// Settings files and the handover report: saving what the pages show, loading a file into
// them, from the settings folder or the unit's backups, and where those folders are.
#pragma once

#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "configuration/backups.h"
#include "configuration/report.h"
#include "window/backups_list.h"
#include "window/config_pages.h"
#include "window/forms/prompts.h"
#include "window/pages/page_host.h"

class QWidget;

namespace telvora {

class SettingsFiles {
 public:
  // `window` parents the dialogs and message boxes, `status` shows how a file went and
  // `backup` is the unit's backups, whose folder follows the program folder. All of them and
  // the pages must outlive this.
  SettingsFiles(QWidget& window, PageHost& status, const ConfigPages& pages, UnitBackup& backup);

  // Asked before a file is read into or written from the pages: false while a job's result
  // could land on them.
  void SetFilesFreeCheck(std::function<bool()> check) { filesFree_ = std::move(check); }
  // The unit's firmware and IMEI, as far as known, for the report.
  void SetUnitFacts(std::function<ReportFacts()> facts) { unitFacts_ = std::move(facts); }
  // Called once a loaded file has filled the pages.
  void SetLoadedHandler(std::function<void()> handler) { onLoaded_ = std::move(handler); }
  // Asked once a file has been read and before it fills the pages: `proceed` fills them, and
  // not calling it leaves the pages as they are.
  using LoadConsent = std::function<void(std::function<void()> proceed)>;
  void SetLoadConsent(LoadConsent consent) { loadConsent_ = std::move(consent); }
  // Called once the pages have been saved to a file.
  void SetSavedHandler(std::function<void()> handler) { onSaved_ = std::move(handler); }

  const std::filesystem::path& programFolder() const { return programFolder_; }
  void SetProgramFolder(std::filesystem::path folder);
  // Finds the settings folder beside the program folder again, which may since have become
  // writable or not, and puts the unit's backups under it.
  void UpdateBackupFolder();
  // Where the unit's automatic backups go: "zalohy" in the settings folder.
  std::filesystem::path BackupsFolder() const { return backup_.folder(); }

  // Handlers of the window's file commands. `saved` runs after a successful save, after the
  // saved handler.
  void OnSaveSettings(std::function<void()> saved = {});
  void OnLoadSettings();
  // The handover report of what the pages show, as HTML or PDF.
  void OnSaveReport();
  // The list of the unit's backups, from which one is opened into the pages or restored onto
  // the unit.
  void OnOpenBackups();
  // Loads `backup` as a settings file is loaded, then writes its three blocks to the unit as
  // one job, each through the pages' write recipe with its backup and verification.
  void RestoreBackup(const std::filesystem::path& backup);
  // The report of what the pages show, into `file` (PDF when its name ends in .pdf), as the
  // report button's save dialog would have it.
  void SaveReport(const std::filesystem::path& file);

 private:
  // A save dialog that opens in the settings folder.
  FileDialogRequest SaveRequest(int titleId, std::string_view filter, QString suffix) const;
  // The rest of a save or a load once the user has chosen the file.
  bool SaveSettingsTo(std::filesystem::path chosen);
  void LoadSettingsFrom(const std::filesystem::path& folder);
  // Reads `chosen` whole and, once loading over edits is agreed, fills the pages with it and
  // hands it to `then`; a refused file is said and changes nothing.
  void ApplySettingsFile(const std::filesystem::path& chosen,
                         std::function<void(const SettingsImage&)> then = {});
  // The backup's own bytes to the unit, block by block.
  void WriteBackup(const SettingsImage& image);

  QWidget& window_;
  PageHost& status_;
  ConfigPages pages_;
  UnitBackup& backup_;
  std::filesystem::path programFolder_;
  std::function<bool()> filesFree_ = [] { return true; };
  std::function<ReportFacts()> unitFacts_ = [] { return ReportFacts{}; };
  std::function<void()> onLoaded_ = [] {};
  LoadConsent loadConsent_ = [](const std::function<void()>& proceed) { proceed(); };
  std::function<void()> onSaved_ = [] {};
  // The backups list while it is open. Held here rather than looked up among the window's
  // children: the list declares no meta-object of its own, so a lookup by its type would take
  // any dialog of the window for it.
  QPointer<BackupsList> backupsList_;
};

}  // namespace telvora
