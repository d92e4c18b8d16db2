// "více jednotek": one configuration onto every unit plugged in, all at once. The installer
// chooses what the units get (what the pages show, or a settings file), optionally a table of
// each unit's own values (CSV keyed by IMEI) and whether the units' own fields are
// overwritten; then every mapped port runs the one-port step of provisioning on a thread of its
// own, and each unit's row (port, IMEI, user name, a bar, result, time) follows it through
// queued calls. The window's own port is released first. The summary saves as CSV.
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "configuration/provisioning.h"
#include "link/port_map.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace telvora {

class FleetDialog final : public QDialog {
 public:
  enum Column {
    kPortColumn,
    kImeiColumn,
    kUserColumn,
    kProgressColumn,
    kResultColumn,
    kTimeColumn,
    kColumnCount
  };

  // What the dialog needs of the window, each called on the window's thread.
  struct Window {
    // What the pages show, packed as a save to a settings file packs it; nothing when a page
    // refused a value (it has said why).
    std::function<std::optional<SettingsImage>()> pagesImage;
    // The password the window's edit holds now.
    std::function<PasswordBytes()> password;
    // The port map, rescanned now.
    std::function<PortMap()> ports;
    // Closes the window's own port on its link thread, then calls `released` (unless the
    // window has gone).
    std::function<void(std::function<void()> released)> releasePort;
    // Where settings files are, and where each unit's backup goes.
    std::filesystem::path settingsFolder;
    std::filesystem::path backupsFolder;
    // Hears every frame of every port; may be null.
    FrameObserver* frames = nullptr;
  };

  FleetDialog(QWidget& parent, Window window);
  // Stops the units under way and waits for them.
  ~FleetDialog() override;

  // True from the start until every unit has ended.
  bool Running() const { return running_; }
  // The results of the last run, in the order of its rows; units not yet ended are missing.
  std::vector<ProvisionResult> Results() const;

  QRadioButton& fromPagesChoice() const { return *fromPages_; }
  QRadioButton& fromFileChoice() const { return *fromFile_; }
  QLineEdit& settingsFileEdit() const { return *settingsFile_; }
  QPushButton& chooseSettingsButton() const { return *chooseSettings_; }
  QLineEdit& unitsFileEdit() const { return *unitsFile_; }
  QPushButton& chooseUnitsButton() const { return *chooseUnits_; }
  QPushButton& clearUnitsButton() const { return *clearUnits_; }
  QCheckBox& overwriteCheck() const { return *overwrite_; }
  QPushButton& startButton() const { return *start_; }
  QPushButton& stopButton() const { return *stop_; }
  QPushButton& saveSummaryButton() const { return *saveSummary_; }
  QPushButton& closeButton() const { return *close_; }
  QTableWidget& table() const { return *table_; }
  QLabel& statusLabel() const { return *status_; }
  // The bar of a row.
  QProgressBar* ProgressOf(int row) const;

  // Handlers of the buttons.
  void OnStart();
  void OnStop();
  void OnSaveSummary();
  // Writes the summary of the last run to `file`; a failure is told in a box.
  void SaveSummaryTo(const std::filesystem::path& file);
  // Esc and "zavřít": while units run, they stop and the dialog goes once they have ended.
  void reject() override;

 protected:
  // While units run, closing stops them and the dialog closes once they have ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Unit {
    int portIndex = -1;
    std::string device;
    std::optional<ProvisionResult> result;
  };

  // The plan from the choices; nothing (and the reason told) when it cannot be made.
  std::optional<ProvisionPlan> MakePlan();
  // Once the window's port is free: a row and a thread for each mapped port.
  void Launch();
  void Progressed(std::size_t unit, const ProvisionProgress& progress);
  void Ended(std::size_t unit, const ProvisionResult& result);
  void Finish();
  void UpdateButtons();
  void SetCell(int row, int column, const QString& text);

  Window window_;
  QRadioButton* fromPages_ = nullptr;
  QRadioButton* fromFile_ = nullptr;
  QLineEdit* settingsFile_ = nullptr;
  QPushButton* chooseSettings_ = nullptr;
  QLineEdit* unitsFile_ = nullptr;
  QPushButton* chooseUnits_ = nullptr;
  QPushButton* clearUnits_ = nullptr;
  QCheckBox* overwrite_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* saveSummary_ = nullptr;
  QPushButton* close_ = nullptr;

  std::optional<std::filesystem::path> settingsPath_;
  std::optional<std::filesystem::path> unitsPath_;
  bool running_ = false;
  // Closing was asked for while units ran.
  bool closeWhenDone_ = false;
  // What the running units share; they hold on to it until they are joined.
  std::unique_ptr<ProvisionPlan> plan_;
  std::unique_ptr<UnitTable> units_;
  std::mutex backupLock_;
  std::stop_source stopSource_;
  std::vector<Unit> rows_;
  std::size_t ended_ = 0;
  // Last, so that they are joined before anything they use goes.
  std::vector<std::jthread> threads_;
};

}  // namespace telvora
