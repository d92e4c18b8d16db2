// Settings files and the handover report.
#include "window/settings_files.h"

#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blocks/config_blocks.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/backups_list.h"
#include "window/forms/page_tabs.h"
#include "window/forms/template_form.h"
#include "window/pages/block_recipe.h"
#include "window/report_pdf.h"

namespace telvora {

namespace {

QString SettingsSuffix() {
  return QString::fromUtf8(kSettingsExtension.data(),
                           static_cast<qsizetype>(kSettingsExtension.size()));
}

}  // namespace

SettingsFiles::SettingsFiles(QWidget& window, PageHost& status, const ConfigPages& pages,
                             UnitBackup& backup)
    : window_(window), status_(status), pages_(pages), backup_(backup) {}

void SettingsFiles::SetProgramFolder(std::filesystem::path folder) {
  programFolder_ = std::move(folder);
  UpdateBackupFolder();
}

void SettingsFiles::UpdateBackupFolder() {
  backup_.SetFolder(BackupFolder(DefaultSettingsFolder(programFolder_)));
}

FileDialogRequest SettingsFiles::SaveRequest(int titleId, std::string_view filter,
                                             QString suffix) const {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::kSave;
  request.title = ToQString(StringU16(titleId));
  request.folder = DefaultSettingsFolder(programFolder_);
  request.filter = filter;
  request.default_suffix = std::move(suffix);
  // A folder that cannot be made only means the dialog opens somewhere else.
  EnsureFolder(request.folder);
  return request;
}

void SettingsFiles::OnSaveSettings(std::function<void()> saved) {
  if (!filesFree_()) return;
  AskFileName(&window_,
              SaveRequest(kStrSettingsSaveTitle, String(kStrSettingsSaveFilter), SettingsSuffix()),
              [this, saved = std::move(saved)](std::optional<std::filesystem::path> chosen) {
                if (chosen && SaveSettingsTo(*chosen) && saved) saved();
              });
}

bool SettingsFiles::SaveSettingsTo(std::filesystem::path chosen) {
  // The dialog ran in the window's own loop, and a transfer may have begun meanwhile.
  if (!filesFree_()) return false;
  if (!chosen.has_extension() && chosen.has_filename()) {
    chosen.replace_extension(kSettingsExtension);
  }
  // Until the file is written the status line says that nothing is saved, so a refusal never
  // leaves an earlier success standing.
  status_.ShowStatusString(kStrSettingsNotSavedShort);
  const std::optional<SettingsImage> image = pages_.Pack();
  if (!image) return false;

  const SettingsFileStatus saved = SaveSettingsFile(chosen, *image);
  if (!saved.ok()) {
    // The status line must not go on claiming an earlier save.
    status_.ShowStatusString(kStrSettingsNotSavedShort);
    ShowMessageBox(
        &window_, Utf8ToUtf16(StringWith(kStrSettingsNotSaved, {chosen.string()}) + saved.message));
    return false;
  }
  status_.ShowStatusString(kStrSettingsSaved);
  onSaved_();
  return true;
}

void SettingsFiles::OnSaveReport() {
  if (!filesFree_()) return;
  AskFileName(&window_,
              SaveRequest(kStrReportSaveTitle, String(kStrReportFilter), QStringLiteral("html")),
              [this](std::optional<std::filesystem::path> chosen) {
                if (chosen) SaveReport(*chosen);
              });
}

void SettingsFiles::SaveReport(const std::filesystem::path& file) {
  if (!filesFree_()) return;
  const int shown = pages_.sheet().ActivePageIndex();
  // What the pages show now, taken as a save to a settings file takes it.
  const std::optional<SettingsImage> image = pages_.Pack();
  if (!image) return;
  pages_.sheet().ShowPage(shown);
  ReportFacts facts = unitFacts_();
  facts.date = ReportDateNow();
  const std::string html = HandoverReportHtml(*image, facts);
  const bool pdf = QString::fromStdString(file.extension().string())
                       .compare(QStringLiteral(".pdf"), Qt::CaseInsensitive) == 0;
  const SettingsFileStatus saved = SaveFileInPlace(
      file, pdf ? ReportPdf(html) : std::vector<std::uint8_t>(html.begin(), html.end()));
  if (!saved.ok()) {
    status_.ShowStatusString(kStrReportNotSavedShort);
    ShowMessageBox(&window_,
                   Utf8ToUtf16(StringWith(kStrReportNotSaved, {file.string(), saved.message})));
    return;
  }
  status_.ShowStatusString(kStrReportSaved);
}

void SettingsFiles::OnLoadSettings() {
  LoadSettingsFrom(DefaultSettingsFolder(programFolder_));
}

void SettingsFiles::OnOpenBackups() {
  const std::filesystem::path folder = BackupsFolder();
  EnsureFolder(folder);
  // One list at a time: a second click shows the one already open, read anew.
  if (backupsList_ != nullptr) {
    backupsList_->Refresh();
    backupsList_->raise();
    backupsList_->activateWindow();
    return;
  }
  auto* list = new BackupsList(
      window_, folder, [this](const std::filesystem::path& chosen) { ApplySettingsFile(chosen); },
      [this](const std::filesystem::path& chosen) {
        // A restore waits for a running transfer (or the port search) to end: its result
        // must not land on pages just filled, and its writes need the link.
        status_.WhenIdle([this, chosen] { RestoreBackup(chosen); });
      });
  backupsList_ = list;
  // Opened and left to the window's own loop, which answers it.
  list->open();
}

void SettingsFiles::RestoreBackup(const std::filesystem::path& backup) {
  if (status_.JobRunning()) return;
  ApplySettingsFile(backup, [this](const SettingsImage& image) { WriteBackup(image); });
}

void SettingsFiles::WriteBackup(const SettingsImage& image) {
  if (status_.JobRunning()) return;
  // The backup's own bytes go to the unit, not the pages' packing of them: a page keeps only
  // what its controls can show, and a restore must leave the unit holding the backup byte for
  // byte. Block by block in the order of the file; the first that does not get through ends
  // the restore and is what the status line tells.
  const bool started = status_.Run(
      [image](LinkJob& link) {
        for (const BlockDescriptor* block : kConfigBlocks) {
          const BlockResult written = WriteOnLink(link, block->Spec(), SettingsPart(image, *block));
          if (!written.ok()) return written.outcome;
        }
        return Outcome::kDone;
      },
      [this](Outcome outcome) { ReportBlockTransfer(status_, outcome, Direction::kWrite); });
  if (started) status_.ShowStatusString(kStrTransferRunning);
}

void SettingsFiles::LoadSettingsFrom(const std::filesystem::path& folder) {
  if (!filesFree_()) return;
  status_.ShowStatusText(u"");
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::kOpen;
  request.folder = folder;
  request.filter = String(kStrSettingsLoadFilter);
  request.default_suffix = SettingsSuffix();
  AskFileName(&window_, request, [this](std::optional<std::filesystem::path> chosen) {
    if (chosen) ApplySettingsFile(*chosen);
  });
}

void SettingsFiles::ApplySettingsFile(const std::filesystem::path& chosen,
                                      std::function<void(const SettingsImage&)> then) {
  // The dialog ran in the window's own loop: a transfer's result may not land on pages being
  // filled from a file.
  if (!filesFree_()) return;
  // The file is read whole before any page is touched: a wrong or broken file changes nothing.
  const SettingsLoad load = LoadSettingsFile(chosen);
  if (!load.image) {
    status_.ShowStatusString(kStrSettingsLoadError);
    ShowMessageBox(&window_, Utf8ToUtf16(std::string(String(kStrSettingsLoadError)) + ":\n" +
                                         load.status.message));
    return;
  }
  loadConsent_([this, image = *load.image, then] {
    // The question, if any, ran in the window's own loop as well.
    if (!filesFree_()) return;
    pages_.Unpack(image);
    status_.ShowStatusString(kStrSettingsLoaded);
    onLoaded_();
    if (then) then(image);
  });
}

}  // namespace telvora
