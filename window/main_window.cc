// The main window.
#include "window/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "configuration/password_change.h"
#include "configuration/report.h"
#include "configuration/settings_file.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "link/outcome_text.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "text/visible_text.h"
#include "window/fleet_dialog.h"
#include "window/forms/caret_rest.h"
#include "window/forms/prompts.h"
#include "window/forms/window_icon.h"
#include "window/pages/basic_page.h"
#include "window/pages/block_recipe.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window/pages/service_page.h"
#include "window/status_bar.h"

namespace telvora {

namespace {
using namespace main_window;  // the controls of the window's own template
// The caption "hlášení" of the status line.
constexpr int kStatusLabel = 1012;
}  // namespace

MainWindow::MainWindow(QWidget* parent) : TemplateForm(*FindTemplate(kMainWindowTemplate), parent) {
  setWindowIcon(TelvoraIcon());
  basic_ = new BasicPage(*this);
  sheet_ = new PageTabs(this);
  numbers_ = new NumbersPage(*this);
  internet_ = new InternetPage(*this);
  service_ = new ServicePage(*this);
  screenFit_ = std::make_unique<ScreenFit>(*this);
  comparison_ = std::make_unique<UnitComparison>(Pages());
  changes_ = std::make_unique<ChangeTracking>(Pages());
  ports_ = std::make_unique<PortPanel>(*this, *this, *this);
  files_ = std::make_unique<SettingsFiles>(*this, *this, Pages(), unitBackup_);
  files_->SetFilesFreeCheck([this] { return FilesFree(); });
  files_->SetUnitFacts([this] {
    ReportFacts facts;
    facts.firmware = comparison_->unitFirmware();
    facts.imei = comparison_->unitImei();
    return facts;
  });
  files_->SetLoadedHandler([this] {
    // What the file would change in the unit.
    comparison_->CompareLoaded();
    changes_->Loaded();
  });
  files_->SetLoadConsent([this](const std::function<void()>& proceed) { ConfirmLoad(proceed); });
  files_->SetSavedHandler([this] {
    saved_ = true;
    savedChangeCount_ = changes_->ChangeCount();
  });
  whole_ = std::make_unique<WholeConfiguration>(*this, *this, *this, Pages());
  serviceLog_ = std::make_unique<ServiceLogFeed>(*service_);
  frames_.Add(&commLog_);
  frames_.Add(serviceLog_.get());
  worker_.SetFrameObserver(&frames_);
  service_->SetLogFolder(DefaultLogFolder());
  service_->SetVerifyHandler([this](bool verify) { worker_.SetVerifyWrites(verify); });
  service_->SetBackupsHandler([this] { files_->OnOpenBackups(); });
  service_->SetReportHandler([this] { files_->OnSaveReport(); });
  service_->SetFleetHandler([this] { OpenFleet(); });
  worker_.SetUnitBackup(&unitBackup_);
  worker_.SetNoteHandler([this](const JobNote& note) { OnJobNote(note); });
  worker_.SetProgressHandler([this](const JobProgress& progress) { ShowProgress(progress); });
}

MainWindow::~MainWindow() {
  // The dialog of several units goes first: its units report to the window's log and its
  // going tells the port row, both of which go before Qt would delete it as a child.
  delete fleet_.data();
  worker_.Shutdown();
}

ConfigPages MainWindow::Pages() const {
  return {*sheet_, *basic_, *numbers_, *internet_};
}

void MainWindow::BuildWindow() {
  new CaretRest(this);
  // Qt puts "*" in place of "[*]" while the window is modified.
  setWindowTitle(QStringLiteral("[*]") + ToQString(StringU16(kStrAppTitle)));
  if (programFolder().empty()) {
    files_->SetProgramFolder(QCoreApplication::applicationDirPath().toStdString());
  } else {
    files_->UpdateBackupFolder();
  }
  SetText(kPassword, kDefaultPassword);
  SetText(kNewPassword, kDefaultPassword);
  SetText(kConfirmation, kDefaultPassword);

  AddPages();
  ports_->AttachSelector();
  comparison_->WatchControls();
  changes_->SetModifiedHandler([this](bool modified) { setWindowModified(modified); });
  changes_->WatchControls();
  imeiText_ = StringU16(kStrImeiUnread);
  SetEnabled(kStopJob, false);
  AddWholeConfigurationButtons();
  AddConnectionChoice();
  WireControls();
  MarkKeys();
  LayOut();
  ShowUnitFacts();

  ports_->WatchPorts();
  ports_->StartSearch();
}

void MainWindow::AddPages() {
  sheet_->AddPage(basic_);
  sheet_->AddPage(numbers_);
  // The relay settings have their own tab, so that the server and user come from edits
  // the user can see.
  sheet_->AddPage(internet_);
  sheet_->AddPage(service_);
  sheet_->move(10, 0);
}

void MainWindow::WireControls() {
  // Turning to the ports leaves the server; while a transfer runs they are held anyway.
  SetHandler(kSearchRestart, Notification::kClicked, [this] {
    if (!worker_.Running()) server_->UseCable();
    ports_->OnSearchRestart();
  });
  SetHandler(kPortSelector, Notification::kSelectionChanged, [this] {
    if (!worker_.Running()) server_->UseCable();
    ports_->OnPortChosen();
  });
  SetHandler(kChangePassword, Notification::kClicked, [this] { OnPasswordChange(); });
  SetHandler(kSaveSettings, Notification::kClicked, [this] { files_->OnSaveSettings(); });
  SetHandler(kLoadSettings, Notification::kClicked, [this] { files_->OnLoadSettings(); });
  SetHandler(kStopJob, Notification::kClicked, [this] { OnStopJob(); });
  connect(readAll_, &QPushButton::clicked, this, [this] {
    ConfirmOverChanges(kStrAskReadAllOverChanges, [this] { whole_->OnReadAll(); });
  });
  connect(writeAll_, &QPushButton::clicked, this, [this] { whole_->OnWriteAll(); });
  connect(openFile_, &QPushButton::clicked, this, [this] { files_->OnLoadSettings(); });
  connect(saveFile_, &QPushButton::clicked, this, [this] { files_->OnSaveSettings(); });
  SetCancelHandler([this] { OnCancel(); });
  // A read from the unit replaces the page's edits: the page's own handler runs once the user
  // has agreed to that.
  basic_->SetHandler(basic_page::kLoadButton, Notification::kClicked, [this] {
    ConfirmPageRead(ChangeTracking::kBasic, [this] { basic_->OnLoadData(); });
  });
  numbers_->SetHandler(numbers_page::kLoadButton, Notification::kClicked, [this] {
    ConfirmPageRead(ChangeTracking::kNumbers, [this] { numbers_->OnLoadNumbers(); });
  });
  internet_->SetHandler(internet_page::kLoadButton, Notification::kClicked, [this] {
    ConfirmPageRead(ChangeTracking::kInternet, [this] { internet_->OnLoadData(); });
  });
}

void MainWindow::ConfirmPageRead(std::size_t page, const std::function<void()>& read) {
  AskBeforeLosingEdits(changes_->PageModified(page), kStrAskReadOverChanges, read);
}

void MainWindow::ConfirmLoad(const std::function<void()>& proceed) {
  ConfirmOverChanges(kStrAskLoadOverChanges, proceed);
}

void MainWindow::ConfirmOverChanges(int questionId, const std::function<void()>& proceed) {
  AskBeforeLosingEdits(changes_->Modified(), questionId, proceed);
}

void MainWindow::AskBeforeLosingEdits(bool edited, int questionId,
                                      const std::function<void()>& proceed) {
  if (!edited) {
    proceed();
    return;
  }
  QuestionRequest question;
  question.text = ToQString(StringU16(questionId));
  question.buttons = QMessageBox::Yes | QMessageBox::No;
  question.defaultButton = QMessageBox::No;
  question.escapeButton = QMessageBox::No;
  AskQuestion(this, question, [proceed](QMessageBox::StandardButton answer) {
    if (answer == QMessageBox::Yes) proceed();
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const bool unsaved = !saved_ || savedChangeCount_ != changes_->ChangeCount();
  if (!closing_ && !discardEdits_ && changes_->Modified() && unsaved) {
    event->ignore();
    AskBeforeClose();
    return;
  }
  TemplateForm::closeEvent(event);
}

void MainWindow::AskBeforeClose() {
  QuestionRequest question;
  question.text = ToQString(StringU16(kStrAskCloseWithChanges));
  question.buttons =
      QMessageBox::Apply | QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
  // Enter opens the save dialog, which the user can still cancel, rather than writing at once.
  question.defaultButton = QMessageBox::Save;
  question.escapeButton = QMessageBox::Cancel;
  question.captions = {{QMessageBox::Apply, ToQString(StringU16(kStrWriteToUnit))}};
  AskQuestion(this, question, [this](QMessageBox::StandardButton answer) {
    switch (answer) {
      case QMessageBox::Apply:
        WhenIdle([this] { WriteAllThenClose(); });
        break;
      case QMessageBox::Save:
        files_->OnSaveSettings([this] { CloseLater(); });
        break;
      case QMessageBox::Discard:
        discardEdits_ = true;
        CloseLater();
        break;
      default:
        // The window stays, edits and all.
        break;
    }
  });
}

void MainWindow::WriteAllThenClose() {
  // A page that refuses a typed value has told the user why, and the window stays.
  const std::optional<SettingsImage> image = Pages().Pack();
  if (!image) return;
  const bool started = Run(
      [image = *image](LinkJob& link) {
        for (const BlockDescriptor* block : kConfigBlocks) {
          const BlockResult written = WriteOnLink(link, block->Spec(), SettingsPart(image, *block));
          if (written.outcome != Outcome::kDone) return written.outcome;
        }
        return Outcome::kDone;
      },
      [this](Outcome outcome) {
        if (ReportBlockTransfer(*this, outcome, Direction::kWrite)) CloseLater();
      });
  if (started) ShowStatusString(kStrTransferRunning);
}

void MainWindow::CloseLater() {
  // After the job's note, which tells the tracker what the unit now holds; what the user typed
  // while the blocks travelled is still asked about.
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::LayOut() {
  // Room for the sheet above the bottom row of controls.
  const QSize page = sheet_->sizeHint();
  sheet_->resize(page);
  const QSize own = sizeHint();
  resize(std::max(own.width(), page.width() + 20), own.height());
  // A fixed dialog with a caption, a system menu and a minimise box.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  BuildStatusBar();
  screenFit_->WrapContent(statusBar_);
  screenFit_->FitToCurrentScreen();
}

void MainWindow::BuildStatusBar() {
  statusBar_ = new StatusBar(this);
  statusBar_->setObjectName(QStringLiteral("statusBar"));
  statusBar_->setFont(font());
  // The edit keeps the text the window's parts and the pages write, and the bar shows it.
  auto* line = qobject_cast<QLineEdit*>(Control(kStatusLine));
  statusBar_->SetStatus(line->text());
  connect(line, &QLineEdit::textChanged, statusBar_, &StatusBar::SetStatus);
  for (const int id : {kStatusLabel, kStatusLine, kProgress}) Control(id)->hide();
  statusBar_->AdoptCancelButton(Control(kStopJob));
  statusBar_->resize(width(), statusBar_->sizeHint().height());
}

void MainWindow::MarkKeys() {
  // The whole-configuration actions come first, then the tabs and the window's own buttons:
  // all are always in reach. Only one page shows at a time, so each page's buttons share
  // what is left.
  MnemonicKeys keys;
  for (QPushButton* button : {readAll_, writeAll_, openFile_, saveFile_}) {
    button->setText(keys.Mark(button->text()));
  }
  for (int i = 0; i < sheet_->count(); ++i) sheet_->setTabText(i, keys.Mark(sheet_->tabText(i)));
  // The older file buttons do what "otevřít soubor…" and "uložit do souboru…" do; keys of
  // their own would only take letters the pages need.
  for (const int id : {kChangePassword, kStopJob}) {
    auto* button = qobject_cast<QPushButton*>(Control(id));
    button->setText(keys.Mark(button->text()));
  }
  // A page's own read and write come before its queries.
  const auto markPage = [&keys](TemplateForm& page, std::initializer_list<int> first) {
    MnemonicKeys pageKeys = keys;
    page.MarkButtonKeys(pageKeys, first);
  };
  markPage(*basic_, {basic_page::kLoadButton, basic_page::kSaveButton});
  markPage(*numbers_, {numbers_page::kLoadButton, numbers_page::kSaveButton});
  markPage(*internet_, {internet_page::kLoadButton, internet_page::kSaveButton});
  markPage(*service_, {});
}

void MainWindow::AddWholeConfigurationButtons() {
  // Where the status line, its caption, the progress and the cancel button stood before they
  // went to the foot: two rows of two.
  QRect freed;
  for (const int id : {kStatusLabel, kStatusLine, kProgress, kStopJob}) {
    freed = freed.united(Control(id)->geometry());
  }
  const auto make = [this](int stringId) {
    QPushButton* button = NewPushButton(ToQString(StringU16(stringId)), this);
    button->setFont(font());
    return button;
  };
  readAll_ = make(kStrButtonReadAll);
  writeAll_ = make(kStrButtonWriteAll);
  openFile_ = make(kStrButtonOpenFile);
  saveFile_ = make(kStrButtonSaveFile);
  readAll_->setObjectName(QStringLiteral("readAll"));
  writeAll_->setObjectName(QStringLiteral("writeAll"));
  openFile_->setObjectName(QStringLiteral("openFile"));
  saveFile_->setObjectName(QStringLiteral("saveFile"));
  const int gap = 2;
  const int w = (freed.width() - gap) / 2;
  const int h = (freed.height() - gap) / 2;
  readAll_->setGeometry(freed.left(), freed.top(), w, h);
  writeAll_->setGeometry(freed.left() + w + gap, freed.top(), w, h);
  openFile_->setGeometry(freed.left(), freed.top() + h + gap, w, h);
  saveFile_->setGeometry(freed.left() + w + gap, freed.top() + h + gap, w, h);
}

void MainWindow::AddConnectionChoice() {
  // Above the port's "?" and its indicator, left of the port's caption, clear of the
  // whole-configuration buttons.
  auto* choice = new QComboBox(this);
  choice->setObjectName(QStringLiteral("connectionChoice"));
  choice->setFont(font());
  server_ = std::make_unique<ServerConnection>(*choice, *this, *this, *ports_);
  const QRect search = Control(kSearchRestart)->geometry();
  const QRect caption = Control(kPortCaption)->geometry();
  const int right = caption.left() - 4;
  const int left = std::max(writeAll_->geometry().right() + 4, right - choice->sizeHint().width());
  const int top = writeAll_->geometry().top();
  choice->setGeometry(left, top, right - left,
                      std::min(choice->sizeHint().height(), search.top() - top - 2));
  server_->SetFactsHandler([this] {
    if (statusBar_ != nullptr) ShowUnitFacts();
  });
  ports_->SetFreeDuringSearch(choice);
}

void MainWindow::ShowUnitFacts() {
  const int port = ports_->openPort();
  std::u16string text;
  if (server_ != nullptr && server_->Active()) {
    text = server_->FactsText();
  } else if (port < 0) {
    text = StringU16(kStrUnitNoPort);
  } else {
    // The selector lists the ports that have a device first: its rows are not port numbers.
    const std::u16string name = Utf8ToUtf16(ComName(port));
    const std::string device = ports_->portMap().DeviceFor(port);
    text = device.empty() ? name : StringWithU16(kStrUnitPort, {name, Utf8ToUtf16(device)});
  }
  const auto add = [&text](int stringId, const std::string& value) {
    if (value.empty()) return;
    text = StringWithU16(kStrUnitFactsJoin, {text, StringWithU16(stringId, {Utf8ToUtf16(value)})});
  };
  add(kStrUnitFirmware, comparison_->unitFirmware());
  add(kStrUnitImei, comparison_->unitImei());
  statusBar_->SetUnitFacts(ToQString(text));
}

void MainWindow::showEvent(QShowEvent* event) {
  TemplateForm::showEvent(event);
  screenFit_->Shown();
}

void MainWindow::OnJobNote(const JobNote& note) {
  comparison_->TakeNote(note);
  if (note.portLost) ports_->PortLost();
  changes_->TakeNote(note);
  if (!note.verifyError.empty()) {
    const std::u16string why = Utf8ToUtf16(note.verifyError);
    ShowStatusText(why);
    ShowMessageBox(this, why);
  } else if (!note.backupError.empty()) {
    // The page has reported the write as stopped; this says why.
    const std::u16string why = Utf8ToUtf16(note.backupError);
    ShowStatusText(why.substr(0, why.find(u'\n')));
    ShowMessageBox(this, why);
  } else if (note.backupSaved) {
    std::u16string text = StatusPhrase();
    if (!text.empty()) text += u"; ";
    text += Utf8ToUtf16(StringWith(kStrBackupSaved, {note.backupSaved->filename().string()}));
    ShowStatusText(text);
  }
  if (statusBar_ != nullptr) ShowUnitFacts();
}

std::vector<QWidget*> MainWindow::CommandControls() const {
  std::vector<QWidget*> all =
      Controls({kSearchRestart, kPortSelector, kChangePassword, kLoadSettings, kSaveSettings});
  for (QWidget* w : {readAll_, writeAll_, openFile_, saveFile_}) all.push_back(w);
  all.push_back(&server_->choice());
  all.push_back(&internet_->relayPortBox());
  for (QWidget* w : Pages().CommandControls()) all.push_back(w);
  return all;
}

void MainWindow::ShowStatusString(int stringId) {
  SetText(kStatusLine, StringU16(stringId));
}
void MainWindow::ShowStatusText(std::u16string_view text) {
  SetText(kStatusLine, text);
}
std::u16string MainWindow::StatusPhrase() const {
  return std::u16string(WithoutTrailingBlanks(GetText(kStatusLine)));
}
void MainWindow::ShowMessageBoxString(int stringId) {
  ShowMessageBox(this, StringU16(stringId));
}

RelaySettings MainWindow::CurrentRelaySettings() const {
  return internet_->Settings();
}

void MainWindow::ShowRelayStatus(int stringId) {
  std::u16string text(StringU16(stringId));
  SetText(kStatusLine, text);
  text += u"\n";
  internet_->AppendLog(text);
}

void MainWindow::AppendRelayLog(std::u16string_view text) {
  internet_->AppendLog(text);
}

bool MainWindow::StartJob(std::function<void(LinkJob&)> work, std::function<void()> finish) {
  return StartJobHolding(CommandControls(), std::move(work), std::move(finish));
}

bool MainWindow::StartJobHolding(const std::vector<QWidget*>& controls,
                                 std::function<void(LinkJob&)> work, std::function<void()> finish) {
  if (closing_ || worker_.Running()) return false;
  const bool started =
      worker_.Start(PasswordFromText(GetText(kPassword)), server_->Route(std::move(work)),
                    [this, finish = std::move(finish)] { EndJob(finish); });
  if (!started) return false;
  busy_ = std::make_unique<BusyIndication>(controls);
  SetEnabled(kStopJob, true);
  return true;
}

void MainWindow::EndJob(const std::function<void()>& finish) {
  busy_.reset();
  SetText(kProgress, u"");
  statusBar_->ClearProgress();
  SetEnabled(kStopJob, false);
  finish();
  // Through the server a failure says whether the server or the unit behind it was silent.
  if (const std::u16string why = server_->TakeJobTrouble(); !why.empty()) {
    const std::u16string text = StatusPhrase();
    ShowStatusText(text.empty() ? why : StringWithU16(kStrStatusWithReason, {text, why}));
  }
  if (afterJob_ && !worker_.Running()) std::exchange(afterJob_, {})();
  if (!worker_.Running()) {
    for (const auto& waiting : std::exchange(whenIdle_, {})) waiting();
  }
}

void MainWindow::CancelJobThen(std::function<void()> next) {
  afterJob_ = std::move(next);
  worker_.Cancel();
}

void MainWindow::WhenIdle(std::function<void()> work) {
  if (closing_) return;
  if (worker_.Running()) {
    whenIdle_.push_back(std::move(work));
    return;
  }
  work();
}

void MainWindow::ShowProgress(const JobProgress& progress) {
  // The chunks of the block under way, as they have always been counted.
  SetText(kProgress,
          StringWithU16(kStrChunkProgress, {Utf8ToUtf16(std::to_string(progress.done)),
                                            Utf8ToUtf16(std::to_string(progress.total))}));
  statusBar_->ShowProgress(progress);
}

void MainWindow::OnPasswordChange() {
  if (worker_.Running()) return;
  const std::u16string next = GetText(kNewPassword);
  const std::u16string confirmation = GetText(kConfirmation);
  if (!NewPasswordWellTyped(next, confirmation)) {
    ShowMessageBoxString(next != confirmation ? kStrPasswordsDiffer : kStrPasswordLength);
    return;
  }
  const bool started = Run(
      [next, confirmation](LinkJob& link) -> std::optional<Outcome> {
        // With no port open nothing can answer.
        if (link.session() == nullptr) return Outcome::kNoReply;
        return ChangeUnitPassword(*link.session(), link.password(), next, confirmation,
                                  link.stop());
      },
      [this, next](std::optional<Outcome> outcome) {
        // The texts were checked above, so the request went out.
        if (!outcome) return;
        // The unit now knows only the new password: the next request must carry it.
        if (*outcome == Outcome::kDone) SetText(kPassword, next);
        // An answer of another type tells nothing of the change: "přenos " stays standing.
        if (*outcome == Outcome::kBadReply) return;
        ShowStatusString(OutcomeStringId(*outcome, Direction::kWrite));
      });
  if (started) ShowStatusString(kStrTransferRunning);
}

void MainWindow::OpenFleet() {
  // One at a time: a second click shows the one open.
  if (fleet_) {
    fleet_->raise();
    fleet_->activateWindow();
    return;
  }
  FleetDialog::Window window;
  window.pagesImage = [this]() -> std::optional<SettingsImage> {
    // Taken as a save to a settings file takes it; a page that refuses a value shows itself.
    const int shown = sheet_->ActivePageIndex();
    std::optional<SettingsImage> image = Pages().Pack();
    if (image) sheet_->ShowPage(shown);
    return image;
  };
  window.password = [this] { return PasswordFromText(GetText(kPassword)); };
  window.ports = [this] {
    ports_->portMap().Rescan();
    return ports_->portMap();
  };
  window.releasePort = [this](std::function<void()> released) {
    // From now until the dialog goes, an adapter plugged in starts no search of the window's.
    ports_->SetHeld(true);
    auto release = [this, released = std::move(released)] {
      const bool started = Run(
          [](LinkJob& link) {
            link.ClosePort();
            return true;
          },
          [this, released](bool) {
            // The units are reached by cable; the window comes back to it too.
            server_->UseCable();
            ports_->Released();
            ShowUnitFacts();
            released();
          });
      if (!started) released();
    };
    // A search would hold a port the units need: it stops. Any other job ends first.
    if (JobRunning() && ports_->searchState() == SearchState::kSearching) {
      CancelJobThen(std::move(release));
    } else {
      WhenIdle(std::move(release));
    }
  };
  window.settingsFolder = DefaultSettingsFolder(programFolder());
  window.backupsFolder = BackupsFolder();
  window.frames = &frames_;
  fleet_ = new FleetDialog(*this, std::move(window));
  connect(fleet_, &QObject::destroyed, this, [this] { ports_->SetHeld(false); });
  // Window-modal and left to the window's own loop: the window's commands wait meanwhile.
  fleet_->open();
}

void MainWindow::OnStopJob() {
  worker_.Cancel();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Esc stops what runs and does nothing else: one Esc too many after a transfer must not
  // close the program. The close box still closes.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (worker_.Running()) OnStopJob();
    event->accept();
    return;
  }
  TemplateForm::keyPressEvent(event);
}

bool MainWindow::FilesFree() const {
  // A transfer's result would land on pages a file is being read into or written from; the
  // port search touches no page.
  return !worker_.Running() || ports_->searchState() == SearchState::kSearching;
}

void MainWindow::OnCancel() {
  closing_ = true;
  afterJob_ = {};
  whenIdle_.clear();
  // The running job's wait wakes at once; the port closes on the link thread.
  worker_.Shutdown();
  busy_.reset();
}

}  // namespace telvora
