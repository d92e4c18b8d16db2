// The main window: status line, port selector, password fields, the settings-file
// buttons and the sheet of configuration pages. Link work runs on its link thread; the
// window only starts jobs and shows what they report.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "configuration/comm_log.h"
#include "configuration/settings_file.h"
#include "link/port_map.h"
#include "window/difference_marks.h"
#include "window/forms/busy_indication.h"
#include "window/forms/page_tabs.h"
#include "window/forms/prompts.h"
#include "window/forms/template_form.h"
#include "window/link_worker.h"
#include "window/pages/page_host.h"

class QScrollArea;

namespace telvora {

class BasicPage;
class NumbersPage;
class InternetPage;
class ServicePage;
class ServiceLogFeed;

class MainWindow final : public TemplateForm, public PageHost {
 public:
  // Where the port search stands.
  enum class SearchState {
    kSearching,  // a search job runs
    kFound,      // a unit answered, or a port was chosen by hand and opened
    kGivenUp,    // no port answered
    kStopped,    // the search was cancelled, or a port was closed by hand
  };

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence; it begins the port search at COM1.
  void BuildWindow();

  void ShowStatusString(int stringId) override;
  void ShowStatusText(std::u16string_view text) override;
  void SetPortIndicator(bool checked);
  void SelectPortEntry(int index);
  void ShowMessageBoxString(int stringId);

  // PageHost
  const std::u16string& ImeiText() const override { return imeiText_; }
  void SetImeiText(std::u16string text) override { imeiText_ = std::move(text); }
  RelaySettings CurrentRelaySettings() const override;
  void ShowRelayStatus(int stringId) override;
  void AppendRelayLog(std::u16string_view text) override;
  bool JobRunning() const override { return worker_.Running(); }
  void WhenIdle(std::function<void()> work) override;

  // Sizes the window to its whole content, or to `available` (a screen's free area, frame
  // included) where that is smaller; the content then scrolls, so every control stays
  // reachable.
  void FitToScreen(const QRect& available);
  // What holds every control of the window and scrolls when the window is cut.
  QScrollArea& scrollArea() { return *scroll_; }
  // The size the window takes where the screen has room for all of it.
  QSize FullSize() const { return fullSize_; }

  PageTabs& sheet() { return *sheet_; }
  BasicPage& basicPage() { return *basic_; }
  NumbersPage& numbersPage() { return *numbers_; }
  InternetPage& internetPage() { return *internet_; }
  ServicePage& servicePage() { return *service_; }
  // The marks of controls that differ from the unit, after a settings file was loaded.
  const DifferenceMarks& differenceMarks() const { return marks_; }
  // The COM numbers' devices; rescanned at each search start and whenever the port list opens.
  PortMap& portMap() { return portMap_; }
  SearchState searchState() const { return searchState_; }
  // The 0-based index of the port the link thread holds open, -1 for none, as last reported.
  int openPort() const { return openPort_; }
  const std::filesystem::path& programFolder() const { return programFolder_; }
  void SetProgramFolder(std::filesystem::path folder);
  // Where the unit's automatic backups go: "zalohy" in the settings folder.
  std::filesystem::path BackupsFolder() const { return unitBackup_.folder(); }
  // The blocks the unit on the open port holds as far as the window knows: read from it or
  // written to it since the port opened, by their place in a settings file.
  const std::array<std::optional<std::vector<std::uint8_t>>, 3>& unitBlocks() const {
    return unitBlocks_;
  }
  // What the unit told of itself since the port opened (UTF-8), empty when not asked.
  const std::string& unitImei() const { return unitImei_; }
  const std::string& unitFirmware() const { return unitFirmware_; }

  // Handlers of the window's own controls.
  void OnSearchRestart();
  void OnPortChosen();
  void OnPasswordChange();
  void OnSaveSettings();
  void OnLoadSettings();
  // The handover report of what the pages show, as HTML or PDF.
  void OnSaveReport();
  // The load dialog opened in the backups' folder.
  void OnOpenBackups();
  // Stops the running job, if any.
  void OnStopJob();
  void OnCancel();

 protected:
  bool StartJob(std::function<void(LinkJob&)> work, std::function<void()> finish) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Starts a job with `controls` held back until it ends.
  bool StartJobHolding(const std::vector<QWidget*>& controls, std::function<void(LinkJob&)> work,
                       std::function<void()> finish);
  void StartSearch();
  void WrapInScrollArea();
  // Follows the screen the window is on, and changes of its free area.
  void FollowScreen();
  void FitToCurrentScreen();
  void OpenChosenPort(int index);
  void RescanPorts();
  void FillPortSelector();
  void UpdatePortTips();
  void ShowProgress(int done, int total);
  bool FilesFree() const;
  void LoadSettingsFrom(const std::filesystem::path& folder);
  // The rest of a save or a load once the user has chosen the file.
  void SaveSettingsTo(std::filesystem::path chosen);
  void ApplySettingsFile(const std::filesystem::path& chosen);
  void SaveReport(const std::filesystem::path& file);
  // A save dialog that opens in the settings folder.
  FileDialogRequest SaveRequest(int titleId, std::string_view filter, QString suffix) const;
  // The pages' blocks as a settings file holds them; nothing when a page refused a value.
  std::optional<SettingsImage> PackPages();
  void OnJobNote(const JobNote& note);
  void UpdateBackupFolder();
  // Re-marks every control against the unit's blocks while a loaded file is compared.
  void UpdateDifferenceMarks();
  void WatchControlsForMarks();
  std::vector<QWidget*> CommandControls() const;

  BasicPage* basic_ = nullptr;
  PageTabs* sheet_ = nullptr;
  NumbersPage* numbers_ = nullptr;
  InternetPage* internet_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QSize fullSize_;
  bool followingScreen_ = false;
  QMetaObject::Connection screenWatch_;
  ServicePage* service_ = nullptr;
  PortMap portMap_;
  std::u16string imeiText_;
  std::filesystem::path programFolder_;
  SearchState searchState_ = SearchState::kStopped;
  int openPort_ = -1;
  // What the window does once the job it has cancelled for it has ended.
  std::function<void()> afterJob_;
  // What waits for the window to be idle, in the order it came.
  std::vector<std::function<void()>> whenIdle_;
  std::unique_ptr<BusyIndication> busy_;
  bool closing_ = false;
  std::array<std::optional<std::vector<std::uint8_t>>, 3> unitBlocks_{};
  std::string unitImei_;
  std::string unitFirmware_;
  // From a settings file's load until the next read, write or port change.
  bool comparing_ = false;
  bool marking_ = false;
  DifferenceMarks marks_;
  // Used by the link thread; it outlives the worker.
  UnitBackup unitBackup_;
  // Last, so that it goes first: no job result arrives for a window half destroyed.
  // Declared before the worker, which reports to it until it is shut down.
  CommLogFile commLog_{DefaultLogFolder()};
  std::unique_ptr<ServiceLogFeed> serviceLog_;
  FrameFanOut frames_;
  LinkWorker worker_;
};

}  // namespace telvora
