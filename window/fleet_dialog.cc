// The dialog for several units at once.
#include "window/fleet_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/prompts.h"
#include "window/forms/template_form.h"

namespace telvora {

namespace {

// Converts UTF-8 text to a QString using its length, so the view need not end in a zero.
QString Qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A file's name as the system spells it, for the edits that show the files chosen.
QString PathText(const std::filesystem::path& path) {
  // Goes through the path's narrow string and Qt's file-name decoding of it.
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

QString Text(int stringId) {
  return ToQString(StringU16(stringId));
}

// Names the step a unit is at, for its row's result column while it runs.
int StepStringId(ProvisionStep step) {
  switch (step) {
    case ProvisionStep::kIdentify:
      return kStrFleetStepIdentify;
    case ProvisionStep::kBackup:
      return kStrFleetStepBackup;
    case ProvisionStep::kWrite:
      return kStrFleetStepWrite;
    case ProvisionStep::kVerify:
      return kStrFleetStepVerify;
  }
  // Reached only for a value outside the four enumerators, which then reads as the first step.
  return kStrFleetStepIdentify;
}

// Rounds to tenths of a second and writes them with a decimal comma: 1234 ms gives (1234 + 50) /
// 100 = 12 tenths, shown as "1,2"; 1950 ms gives 20, shown as "2,0".
std::string SecondsText(std::chrono::milliseconds elapsed) {
  const auto tenths = (elapsed.count() + 50) / 100;
  return StringWith(kStrProvisionSeconds,
                    {std::to_string(tenths / 10) + "," + std::to_string(tenths % 10)});
}

}  // namespace

FleetDialog::FleetDialog(QWidget& parent, Window window)
    : QDialog(&parent), window_(std::move(window)) {
  setWindowTitle(Text(kStrFleetTitle));
  // Closing deletes the dialog; the release callback in OnStart guards against that with a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setSizeGripEnabled(true);

  fromPages_ = new QRadioButton(Text(kStrFleetFromPages), this);
  fromFile_ = new QRadioButton(Text(kStrFleetFromFile), this);
  // The pages are the default source, so Start works without any file chosen.
  fromPages_->setChecked(true);
  settingsFile_ = new QLineEdit(this);
  // Both edits only show what the file dialogs chose; the paths themselves are kept in
  // settingsPath_ and unitsPath_.
  settingsFile_->setReadOnly(true);
  chooseSettings_ = new QPushButton(Text(kStrFleetChoose), this);
  auto* unitsLabel = new QLabel(Text(kStrFleetUnitsLabel), this);
  unitsFile_ = new QLineEdit(this);
  unitsFile_->setReadOnly(true);
  chooseUnits_ = new QPushButton(Text(kStrFleetChoose), this);
  clearUnits_ = new QPushButton(Text(kStrFleetClearUnits), this);
  overwrite_ = new QCheckBox(Text(kStrFleetOverwrite), this);

  table_ = new QTableWidget(0, kColumnCount, this);
  table_->setHorizontalHeaderLabels({Text(kStrProvisionColumnPort), Text(kStrProvisionColumnImei),
                                     Text(kStrProvisionColumnUser), Text(kStrFleetColumnProgress),
                                     Text(kStrProvisionColumnResult),
                                     Text(kStrProvisionColumnTime)});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Every column fits its content except the result, which takes the spare width.
  table_->horizontalHeader()->setSectionResizeMode(kResultColumn, QHeaderView::Stretch);

  status_ = new QLabel(this);
  start_ = new QPushButton(Text(kStrFleetStart), this);
  stop_ = new QPushButton(Text(kStrFleetStop), this);
  saveSummary_ = new QPushButton(Text(kStrFleetSaveSummary), this);
  close_ = new QPushButton(Text(kStrFleetClose), this);
  start_->setDefault(true);

  auto* choices = new QGridLayout;
  choices->addWidget(fromPages_, 0, 0, 1, 4);
  choices->addWidget(fromFile_, 1, 0);
  choices->addWidget(settingsFile_, 1, 1);
  choices->addWidget(chooseSettings_, 1, 2);
  choices->addWidget(unitsLabel, 2, 0);
  choices->addWidget(unitsFile_, 2, 1);
  choices->addWidget(chooseUnits_, 2, 2);
  choices->addWidget(clearUnits_, 2, 3);
  choices->addWidget(overwrite_, 3, 0, 1, 4);
  choices->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_, 1);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addWidget(saveSummary_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choices);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);

  // Choosing a settings file also switches the source to the file; a cancelled dialog changes
  // nothing.
  connect(chooseSettings_, &QPushButton::clicked, this, [this] {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kOpen;
    request.folder = window_.settingsFolder;
    request.filter = String(kStrSettingsLoadFilter);
    request.default_suffix = Qs(kSettingsExtension);
    AskFileName(this, request, [this](std::optional<std::filesystem::path> chosen) {
      if (!chosen) return;
      settingsPath_ = *chosen;
      settingsFile_->setText(PathText(*chosen));
      fromFile_->setChecked(true);
      UpdateButtons();
    });
  });
  // The units table is optional; choosing one leaves the source choice as it is.
  connect(chooseUnits_, &QPushButton::clicked, this, [this] {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kOpen;
    request.folder = window_.settingsFolder;
    request.filter = String(kStrFleetUnitsFilter);
    request.default_suffix = QStringLiteral("csv");
    AskFileName(this, request, [this](std::optional<std::filesystem::path> chosen) {
      if (!chosen) return;
      unitsPath_ = *chosen;
      unitsFile_->setText(PathText(*chosen));
      UpdateButtons();
    });
  });
  connect(clearUnits_, &QPushButton::clicked, this, [this] {
    unitsPath_.reset();
    unitsFile_->clear();
    UpdateButtons();
  });
  // Only one radio is watched: the two are exclusive, so checking either toggles this one.
  connect(fromPages_, &QRadioButton::toggled, this, [this] { UpdateButtons(); });
  connect(start_, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(saveSummary_, &QPushButton::clicked, this, [this] { OnSaveSummary(); });
  // Goes through the overridden reject, so a click while units run stops them instead of closing
  // at once.
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });

  UpdateButtons();
  // At least 720 wide, and 420 high whatever the hint.
  resize(std::max(sizeHint().width(), 720), 420);
}

FleetDialog::~FleetDialog() {
  // Each unit stops at its next request; its queued reports die with the dialog.
  stopSource_.request_stop();
  threads_.clear();
}

// Rows still waiting have no result and are left out, as are ports that found no unit.
std::vector<ProvisionResult> FleetDialog::Results() const {
  std::vector<ProvisionResult> results;
  for (const Unit& u : rows_) {
    // A port where no unit answered is no unit to speak of.
    if (u.result && u.result->status != ProvisionStatus::kNoUnit) results.push_back(*u.result);
  }
  return results;
}

QProgressBar* FleetDialog::ProgressOf(int row) const {
  return qobject_cast<QProgressBar*>(table_->cellWidget(row, kProgressColumn));
}

// Every rule here reads running_, the source choice and the chosen paths, so it must run again
// after any of them changes.
void FleetDialog::UpdateButtons() {
  // Reading a file with none chosen would fail, so Start waits for one.
  const bool fileMissing = fromFile_->isChecked() && !settingsPath_;
  for (QWidget* w : std::initializer_list<QWidget*>{fromPages_, fromFile_, chooseSettings_,
                                                    chooseUnits_, overwrite_}) {
    w->setEnabled(!running_);
  }
  clearUnits_->setEnabled(!running_ && unitsPath_.has_value());
  start_->setEnabled(!running_ && !fileMissing);
  // Stop can be pressed only once per run: after the request it greys out.
  stop_->setEnabled(running_ && !stopSource_.stop_requested());
  // Results() is rebuilt on each call; the summary is offered only when at least one unit
  // answered.
  saveSummary_->setEnabled(!running_ && !Results().empty());
}

// Builds the image first, then the units table, and only then reads the window's password and
// folders, so a refused image or an unreadable table stops before anything else is read.
std::optional<ProvisionPlan> FleetDialog::MakePlan() {
  ProvisionPlan plan;
  if (fromFile_->isChecked()) {
    if (!settingsPath_) return std::nullopt;
    const SettingsLoad load = LoadSettingsFile(*settingsPath_);
    if (!load.image) {
      ShowMessageBox(this, Utf8ToUtf16(std::string(String(kStrSettingsLoadError)) + ":\n" +
                                       load.status.message));
      return std::nullopt;
    }
    plan.image = *load.image;
  } else {
    const std::optional<SettingsImage> image = window_.pagesImage();
    if (!image) return std::nullopt;
    plan.image = *image;
  }
  // The previous run's table is dropped here, so a failed load or no units file leaves plan.units
  // null rather than pointing at old values.
  units_.reset();
  if (unitsPath_) {
    UnitTableLoad load = LoadUnitTable(*unitsPath_);
    if (!load.table) {
      ShowMessageBox(this, Utf8ToUtf16(load.error));
      return std::nullopt;
    }
    units_ = std::make_unique<UnitTable>(std::move(*load.table));
  }
  // The plan holds only a pointer; units_ owns the table and keeps it while the threads read it.
  plan.units = units_.get();
  plan.password = window_.password();
  plan.overwriteUnitFields = overwrite_->isChecked();
  plan.backupFolder = window_.backupsFolder;
  return plan;
}

// A second press while running does nothing; the button is disabled then too.
void FleetDialog::OnStart() {
  if (running_) return;
  std::optional<ProvisionPlan> plan = MakePlan();
  // The reason is told already; nothing has started.
  if (!plan) return;
  // The threads of the last run have ended; they are joined before a new one begins.
  threads_.clear();
  // The plan moves to the heap so each thread can hold one stable pointer to it for the whole run.
  plan_ = std::make_unique<ProvisionPlan>(std::move(*plan));
  // A stop_source once stopped stays stopped, so each run needs a fresh one; the threads of this
  // run take their tokens from it in Launch.
  stopSource_ = std::stop_source();
  running_ = true;
  ended_ = 0;
  // The old rows go with their results, so Results() and the summary cover only this run from now
  // on.
  rows_.clear();
  table_->setRowCount(0);
  status_->setText(Text(kStrFleetReleasing));
  UpdateButtons();
  // The window's port is one of the ports; its link thread lets it go first.
  QPointer<FleetDialog> self(this);
  window_.releasePort([self] {
    if (self) self->Launch();
  });
}

// A stop asked for while the port was being released ends the run before any row or thread exists.
void FleetDialog::Launch() {
  if (stopSource_.stop_requested()) {
    Finish();
    return;
  }
  // The ports are rescanned now, after the window's own port was closed.
  const PortMap ports = window_.ports();
  for (const int index : ports.PresentIndices()) {
    // Rows follow PresentIndices' order; row i stays tied to thread i through the run, so rows_
    // must not change size until every thread has ended.
    rows_.push_back(Unit{index, ports.DeviceFor(index), std::nullopt});
  }
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const int row = static_cast<int>(i);
    // Port indices count from zero and the names from one: index 0 is shown as "com1".
    SetCell(row, kPortColumn, Qs("com" + std::to_string(rows_[i].portIndex + 1)));
    SetCell(row, kImeiColumn, QString());
    SetCell(row, kUserColumn, QString());
    SetCell(row, kResultColumn, Text(kStrFleetWaiting));
    SetCell(row, kTimeColumn, QString());
    auto* bar = new QProgressBar(table_);
    // The range is a first guess; each progress report sets the maximum from its own total.
    bar->setRange(0, ProvisionRequests());
    bar->setValue(0);
    table_->setCellWidget(row, kProgressColumn, bar);
  }
  // With no ports at all the run ends here, and Finish shows the none-found text since Results()
  // is empty.
  if (rows_.empty()) {
    Finish();
    return;
  }
  status_->setText(
      ToQString(StringWithU16(kStrFleetRunning, {Utf8ToUtf16(std::to_string(rows_.size()))})));
  threads_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Each thread copies its port, device and frame observer at launch; plan_ and backupLock_ are
    // shared among all of them, and the stop token lets OnStop reach each one.
    threads_.emplace_back([this, i, index = rows_[i].portIndex, device = rows_[i].device,
                           plan = plan_.get(), frames = window_.frames,
                           stop = stopSource_.get_token()] {
      // Reports reach the dialog as queued calls, which die with it.
      const ProvisionResult result = ProvisionPort(
          index, device, *plan, frames, backupLock_, stop, [this, i](const ProvisionProgress& p) {
            // Posted with the dialog as context, so the report runs on the dialog's thread and
            // touches the table there, never on the worker thread.
            QMetaObject::invokeMethod(
                this, [this, i, p] { Progressed(i, p); }, Qt::QueuedConnection);
          });
      // One Ended per thread, after ProvisionPort returns; Ended counts these to know when the run
      // is over.
      QMetaObject::invokeMethod(
          this, [this, i, result] { Ended(i, result); }, Qt::QueuedConnection);
    });
  }
  UpdateButtons();
}

// An item is made on first use; its flags leave out editing, so the cell cannot be typed into.
void FleetDialog::SetCell(int row, int column, const QString& text) {
  auto* item = table_->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;  // NOLINT(cppcoreguidelines-owning-memory)
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table_->setItem(row, column, item);
  }
  item->setText(text);
}

void FleetDialog::Progressed(std::size_t unit, const ProvisionProgress& progress) {
  // An index past the rows, or a row whose result has come, is ignored, so a late report cannot
  // overwrite the final state.
  if (unit >= rows_.size() || rows_[unit].result) return;
  const int row = static_cast<int>(unit);
  if (QProgressBar* bar = ProgressOf(row)) {
    bar->setMaximum(progress.total);
    bar->setValue(progress.done);
  }
  // While a unit runs, its result column names its current step; Ended replaces that with the
  // result's message.
  SetCell(row, kResultColumn, Text(StepStringId(progress.step)));
}

void FleetDialog::Ended(std::size_t unit, const ProvisionResult& result) {
  if (unit >= rows_.size()) return;
  rows_[unit].result = result;
  const int row = static_cast<int>(unit);
  // A port with no unit hides its row; Results() drops it too, so it counts neither in the totals
  // nor in the summary.
  if (result.status == ProvisionStatus::kNoUnit) {
    table_->setRowHidden(row, true);
  } else {
    SetCell(row, kImeiColumn, Qs(result.imei));
    SetCell(row, kUserColumn, Qs(result.userName));
    SetCell(row, kResultColumn, Qs(result.message));
    SetCell(row, kTimeColumn, Qs(SecondsText(result.elapsed)));
    // Only a success fills the bar; a failure leaves it where the unit stopped, showing how far it
    // got.
    if (QProgressBar* bar = ProgressOf(row); bar != nullptr && result.ok()) {
      bar->setValue(bar->maximum());
    }
  }
  // Hidden rows count too, so with three ports Finish runs when the third Ended arrives, whether
  // or not each port had a unit.
  if (++ended_ == rows_.size()) Finish();
}

// Called from Launch when no thread was started, and from Ended after the last one.
void FleetDialog::Finish() {
  running_ = false;
  const std::vector<ProvisionResult> results = Results();
  status_->setText(results.empty() ? Text(kStrProvisionNoneFound)
                                   : Qs(ProvisionTotalsText(results)));
  UpdateButtons();
  // With running_ now false this reaches QDialog::reject, which closes the dialog and, since it is
  // marked to be deleted on close, deletes it.
  if (closeWhenDone_) reject();
}

void FleetDialog::OnStop() {
  if (!running_) return;
  // The threads see the request at their next request to the unit; the run ends only when each has
  // posted Ended.
  stopSource_.request_stop();
  status_->setText(Text(kStrFleetStopping));
  UpdateButtons();
}

void FleetDialog::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The units stop at their next request; the dialog goes once the last has ended.
    closeWhenDone_ = true;
    OnStop();
    // The window stays open until Finish closes it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void FleetDialog::reject() {
  // Esc and the close button, as the close box: never while units run.
  if (running_) {
    closeWhenDone_ = true;
    OnStop();
    return;
  }
  QDialog::reject();
}

// SaveSummaryTo runs only once a file is chosen; a cancelled dialog saves nothing.
void FleetDialog::OnSaveSummary() {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::kSave;
  request.title = Text(kStrFleetSummaryTitle);
  request.folder = window_.settingsFolder;
  request.filter = String(kStrFleetSummaryFilter);
  request.default_suffix = QStringLiteral("csv");
  AskFileName(this, request, [this](std::optional<std::filesystem::path> chosen) {
    if (chosen) SaveSummaryTo(*chosen);
  });
}

void FleetDialog::SaveSummaryTo(const std::filesystem::path& file) {
  // The CSV covers the same rows as Results(): ended units that found a unit, in row order.
  const std::string csv = ProvisionSummaryCsv(Results());
  const SettingsFileStatus saved =
      SaveFileInPlace(file, std::vector<std::uint8_t>(csv.begin(), csv.end()));
  if (!saved.ok()) {
    // The box names the file and gives the status message beneath.
    ShowMessageBox(this, Utf8ToUtf16(StringWith(kStrFleetSummaryNotSaved, {file.string()}) + "\n" +
                                     saved.message));
    return;
  }
  status_->setText(Text(kStrFleetSummarySaved));
}

}  // namespace telvora
