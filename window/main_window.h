// The main window: status line, port row, password fields, the settings-file buttons and the
// sheet of configuration pages. Link work runs on its link thread; the window only starts jobs
// and shows what they report. Its parts (the screen fit, the port row, the comparison with the
// unit, the settings files) each live in a class of their own, which the window owns and wires.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configuration/backups.h"
#include "configuration/comm_log.h"
#include "link/port_map.h"
#include "window/change_tracking.h"
#include "window/config_pages.h"
#include "window/difference_marks.h"
#include "window/fleet_dialog.h"
#include "window/forms/busy_indication.h"
#include "window/forms/page_tabs.h"
#include "window/forms/template_form.h"
#include "window/job_control.h"
#include "window/link_worker.h"
#include "window/pages/page_host.h"
#include "window/port_panel.h"
#include "window/screen_fit.h"
#include "window/server_connection.h"
#include "window/settings_files.h"
#include "window/unit_comparison.h"
#include "window/whole_configuration.h"

class QPushButton;
class QScrollArea;

namespace telvora {

class BasicPage;
class NumbersPage;
class InternetPage;
class ServicePage;
class ServiceLogFeed;
class StatusBar;

class MainWindow final : public TemplateForm, public PageHost, public JobControl {
 public:
  using SearchState = PortPanel::SearchState;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence; it begins the port search at COM1.
  void BuildWindow();

  void ShowStatusString(int stringId) override;
  void ShowStatusText(std::u16string_view text) override;
  void ShowMessageBoxString(int stringId);

  // PageHost
  const std::u16string& ImeiText() const override { return imeiText_; }
  void SetImeiText(std::u16string text) override { imeiText_ = std::move(text); }
  RelaySettings CurrentRelaySettings() const override;
  void ShowRelayStatus(int stringId) override;
  void AppendRelayLog(std::u16string_view text) override;
  bool JobRunning() const override { return worker_.Running(); }
  void WhenIdle(std::function<void()> work) override;
  void TellMixedWrite(Outcome outcome, int written, int total,
                      std::optional<std::filesystem::path> backup,
                      std::function<void()> writeAgain) override {
    whole_->TellMixedWrite(outcome, written, total, std::move(backup), std::move(writeAgain));
  }

  // What the window's parts show of themselves.
  void FitToScreen(const QRect& available) { screenFit_->FitToScreen(available); }
  QScrollArea& scrollArea() { return screenFit_->scrollArea(); }
  QSize FullSize() const { return screenFit_->FullSize(); }
  // The marks of controls that differ from the unit, after a settings file was loaded.
  const DifferenceMarks& differenceMarks() const { return comparison_->marks(); }
  // The user's edits that the unit does not hold yet.
  const ChangeTracking& changes() const { return *changes_; }
  const std::string& unitImei() const { return comparison_->unitImei(); }
  const std::string& unitFirmware() const { return comparison_->unitFirmware(); }
  PortMap& portMap() { return ports_->portMap(); }
  SearchState searchState() const { return ports_->searchState(); }
  int openPort() const { return ports_->openPort(); }
  const std::filesystem::path& programFolder() const { return files_->programFolder(); }
  void SetProgramFolder(std::filesystem::path folder) {
    files_->SetProgramFolder(std::move(folder));
  }
  std::filesystem::path BackupsFolder() const { return files_->BackupsFolder(); }
  void SaveReport(const std::filesystem::path& file) { files_->SaveReport(file); }
  // The service page's "více jednotek…": the dialog that provisions every unit plugged in.
  void OpenFleet();
  // That dialog while it is open, else null.
  FleetDialog* fleetDialog() const { return fleet_.data(); }

  // The bar at the window's foot that never scrolls away.
  StatusBar& statusBar() { return *statusBar_; }
  // The whole-configuration commands beside the pages: from and to the unit, from and to a
  // file.
  QPushButton& readAllButton() { return *readAll_; }
  QPushButton& writeAllButton() { return *writeAll_; }
  QPushButton& openFileButton() { return *openFile_; }
  QPushButton& saveFileButton() { return *saveFile_; }
  // How the unit is reached: by cable or through the relay server.
  ServerConnection& serverConnection() { return *server_; }

  PageTabs& sheet() { return *sheet_; }
  BasicPage& basicPage() { return *basic_; }
  NumbersPage& numbersPage() { return *numbers_; }
  InternetPage& internetPage() { return *internet_; }
  ServicePage& servicePage() { return *service_; }

  // Handlers of the window's own controls.
  void OnPasswordChange();
  // Stops the running job, if any.
  void OnStopJob();
  void OnCancel();

 protected:
  bool StartJob(std::function<void(LinkJob&)> work, std::function<void()> finish) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // With edits neither written to the unit nor saved to a file, asks what to do with them
  // first and leaves the window open meanwhile.
  void closeEvent(QCloseEvent* event) override;

 private:
  // JobControl, for the window's parts.
  std::vector<QWidget*> CommandControls() const override;
  bool StartJobHolding(const std::vector<QWidget*>& controls, std::function<void(LinkJob&)> work,
                       std::function<void()> finish) override;
  void CancelJobThen(std::function<void()> next) override;
  bool FollowUpWaiting() const override { return static_cast<bool>(afterJob_); }

  // The steps of BuildWindow.
  void AddPages();
  void WireControls();
  void LayOut();

  // The status line, the progress and the cancel button go to the bar at the foot; the
  // whole-configuration commands take their place in the window.
  void BuildStatusBar();
  void AddWholeConfigurationButtons();
  // The "kabel"/"server" choice, beside the port.
  void AddConnectionChoice();
  // Alt+letter keys for the buttons and tabs, no two in reach at once alike.
  void MarkKeys();
  // Reading a page's block from the unit over its edits asks first; `read` reads it.
  void ConfirmPageRead(std::size_t page, const std::function<void()>& read);
  // Loading a settings file over edits asks first; `proceed` loads it.
  void ConfirmLoad(const std::function<void()>& proceed);
  // Asks `questionId` first when the pages hold edits not yet written; `proceed` goes on.
  void ConfirmOverChanges(int questionId, const std::function<void()>& proceed);
  // Asks `questionId` first when `edited`; a "yes", or nothing to lose, runs `proceed`.
  void AskBeforeLosingEdits(bool edited, int questionId, const std::function<void()>& proceed);
  void AskBeforeClose();
  // The three blocks to the unit as one job; the window closes once all are written.
  void WriteAllThenClose();
  // Closes once the events queued so far (a job's note among them) have been handled.
  void CloseLater();

  void EndJob(const std::function<void()>& finish);
  // The status line's text without its trailing spaces, for more to be added to it.
  std::u16string StatusPhrase() const;
  void ShowProgress(const JobProgress& progress);
  // What is known of the unit on the open port, in the status bar.
  void ShowUnitFacts();
  bool FilesFree() const;
  void OnJobNote(const JobNote& note);
  ConfigPages Pages() const;

  BasicPage* basic_ = nullptr;
  PageTabs* sheet_ = nullptr;
  NumbersPage* numbers_ = nullptr;
  InternetPage* internet_ = nullptr;
  ServicePage* service_ = nullptr;
  StatusBar* statusBar_ = nullptr;
  QPushButton* readAll_ = nullptr;
  QPushButton* writeAll_ = nullptr;
  QPushButton* openFile_ = nullptr;
  QPushButton* saveFile_ = nullptr;
  std::u16string imeiText_;
  // What the window does once the job it has cancelled for it has ended.
  std::function<void()> afterJob_;
  // What waits for the window to be idle, in the order it came.
  std::vector<std::function<void()>> whenIdle_;
  std::unique_ptr<BusyIndication> busy_;
  QPointer<FleetDialog> fleet_;
  bool closing_ = false;
  // The user has chosen to close without keeping the edits.
  bool discardEdits_ = false;
  // The tracker's change count at the last save to a file.
  std::uint64_t savedChangeCount_ = 0;
  bool saved_ = false;
  // Used by the link thread; it outlives the worker.
  UnitBackup unitBackup_;
  std::unique_ptr<ScreenFit> screenFit_;
  std::unique_ptr<UnitComparison> comparison_;
  std::unique_ptr<ChangeTracking> changes_;
  std::unique_ptr<PortPanel> ports_;
  std::unique_ptr<SettingsFiles> files_;
  std::unique_ptr<WholeConfiguration> whole_;
  // The link thread's relay transports report to it: it outlives the worker.
  std::unique_ptr<ServerConnection> server_;
  // Last, so that it goes first: no job result arrives for a window half destroyed.
  // Declared before the worker, which reports to it until it is shut down.
  CommLogFile commLog_{DefaultLogFolder()};
  std::unique_ptr<ServiceLogFeed> serviceLog_;
  FrameFanOut frames_;
  LinkWorker worker_;
};

}  // namespace telvora
