// The main window.
#include "window/main_window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "configuration/password_change.h"
#include "configuration/report.h"
#include "configuration/settings_file.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "link/port_diagnosis.h"
#include "link/port_search.h"
#include "link/serial_transport.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/caret_rest.h"
#include "window/forms/prompts.h"
#include "window/forms/window_icon.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window/pages/service_page.h"
#include "window/report_pdf.h"

namespace telvora {

namespace {
using namespace main_window;  // the controls of the window's own template
constexpr int kNotOpenEntry = kPortCount;
constexpr int kBasicPageIndex = 0;
constexpr int kNumbersPageIndex = 1;
constexpr int kInternetPageIndex = 2;

QString SettingsSuffix() {
  return QString::fromUtf8(kSettingsExtension.data(),
                           static_cast<qsizetype>(kSettingsExtension.size()));
}

// Where block `B` stands in a settings file's bytes.
template <const BlockDescriptor& B>
std::span<std::uint8_t, B.size> Part(SettingsImage& image) {
  return std::span<std::uint8_t, B.size>(image.data() + B.fileOffset, B.size);
}

template <const BlockDescriptor& B>
std::span<const std::uint8_t, B.size> Part(const SettingsImage& image) {
  return std::span<const std::uint8_t, B.size>(image.data() + B.fileOffset, B.size);
}
}  // namespace

MainWindow::MainWindow(QWidget* parent) : TemplateForm(*FindTemplate(kMainWindowTemplate), parent) {
  setWindowIcon(TelvoraIcon());
  basic_ = new BasicPage(*this);
  sheet_ = new PageTabs(this);
  numbers_ = new NumbersPage(*this);
  internet_ = new InternetPage(*this);
  service_ = new ServicePage(*this);
  serviceLog_ = std::make_unique<ServiceLogFeed>(*service_);
  frames_.Add(&commLog_);
  frames_.Add(serviceLog_.get());
  worker_.SetFrameObserver(&frames_);
  service_->SetLogFolder(DefaultLogFolder());
  service_->SetVerifyHandler([this](bool verify) { worker_.SetVerifyWrites(verify); });
  service_->SetBackupsHandler([this] { OnOpenBackups(); });
  service_->SetReportHandler([this] { OnSaveReport(); });
  worker_.SetUnitBackup(&unitBackup_);
  worker_.SetNoteHandler([this](const JobNote& note) { OnJobNote(note); });
  worker_.SetProgressHandler([this](int done, int total) { ShowProgress(done, total); });
}

MainWindow::~MainWindow() {
  worker_.Shutdown();
}

void MainWindow::BuildWindow() {
  new CaretRest(this);
  setWindowTitle(ToQString(StringU16(kStrAppTitle)));
  if (programFolder_.empty()) {
    programFolder_ = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  }
  UpdateBackupFolder();
  SetText(kPassword, kDefaultPassword);
  SetText(kNewPassword, kDefaultPassword);
  SetText(kConfirmation, kDefaultPassword);

  sheet_->AddPage(basic_);
  sheet_->AddPage(numbers_);
  // The relay settings have their own tab, so that the server and user come from edits
  // the user can see.
  sheet_->AddPage(internet_);
  sheet_->AddPage(service_);
  sheet_->move(10, 0);

  FillPortSelector();
  WatchControlsForMarks();
  imeiText_ = StringU16(kStrImeiUnread);
  SetEnabled(kStopJob, false);

  SetHandler(kSearchRestart, Notification::kClicked, [this] { OnSearchRestart(); });
  SetHandler(kPortSelector, Notification::kSelectionChanged, [this] { OnPortChosen(); });
  SetHandler(kChangePassword, Notification::kClicked, [this] { OnPasswordChange(); });
  SetHandler(kSaveSettings, Notification::kClicked, [this] { OnSaveSettings(); });
  SetHandler(kLoadSettings, Notification::kClicked, [this] { OnLoadSettings(); });
  SetHandler(kStopJob, Notification::kClicked, [this] { OnStopJob(); });
  SetCancelHandler([this] { OnCancel(); });
  // The list is about to show: an adapter plugged in since the last look gets its number.
  if (auto* combo = qobject_cast<QComboBox*>(Control(kPortSelector))) {
    combo->view()->window()->installEventFilter(this);
  }

  // Room for the sheet above the bottom row of controls.
  const QSize page = sheet_->sizeHint();
  sheet_->resize(page);
  const QSize own = sizeHint();
  resize(std::max(own.width(), page.width() + 20), own.height());
  // A fixed dialog with a caption, a system menu and a minimise box.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  fullSize_ = size();
  WrapInScrollArea();
  FitToCurrentScreen();

  StartSearch();
}

void MainWindow::WrapInScrollArea() {
  // The controls keep their places, now on a sheet of their own that can scroll under a
  // window cut down to a small or enlarged screen.
  auto* content = new QWidget;
  content->setFont(font());
  const QObjectList children = this->children();
  for (QObject* child : children) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || widget->isWindow()) continue;
    widget->setParent(content);
  }
  content->setFixedSize(fullSize_);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setBackgroundRole(QPalette::Window);
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(content);
  scroll_->move(0, 0);
}

void MainWindow::FitToScreen(const QRect& available) {
  // The frame the window manager adds; before the first showing only the style can tell.
  QSize frame = frameGeometry().size() - geometry().size();
  if (!isVisible() || frame.isEmpty()) {
    frame = QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
  }
  const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
  QSize fitted = fullSize_.boundedTo(room);
  // A bar along one side takes room from the other: give it that room where there is some,
  // so that only one direction scrolls.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  if (fitted.height() < fullSize_.height() && fitted.width() == fullSize_.width()) {
    fitted.setWidth(std::min(room.width(), fullSize_.width() + bar));
  } else if (fitted.width() < fullSize_.width() && fitted.height() == fullSize_.height()) {
    fitted.setHeight(std::min(room.height(), fullSize_.height() + bar));
  }
  setFixedSize(fitted);
  scroll_->setGeometry(QRect(QPoint(0, 0), fitted));
  if (fitted != fullSize_) {
    // A cut window starts where the screen's free area does, so that none of it is off it.
    if (!available.contains(QRect(pos(), fitted + frame))) move(available.topLeft());
  }
}

void MainWindow::FitToCurrentScreen() {
  if (const QScreen* s = screen()) FitToScreen(s->availableGeometry());
}

void MainWindow::FollowScreen() {
  if (followingScreen_ || windowHandle() == nullptr) return;
  followingScreen_ = true;
  const auto watch = [this](QScreen* s) {
    disconnect(screenWatch_);
    if (s == nullptr) return;
    screenWatch_ = connect(s, &QScreen::availableGeometryChanged, this,
                           [this](const QRect& available) { FitToScreen(available); });
  };
  watch(windowHandle()->screen());
  connect(windowHandle(), &QWindow::screenChanged, this, [this, watch](QScreen* s) {
    watch(s);
    FitToCurrentScreen();
  });
}

void MainWindow::showEvent(QShowEvent* event) {
  TemplateForm::showEvent(event);
  FollowScreen();
  // The frame is known now.
  FitToCurrentScreen();
}

void MainWindow::SetProgramFolder(std::filesystem::path folder) {
  programFolder_ = std::move(folder);
  UpdateBackupFolder();
}

void MainWindow::UpdateBackupFolder() {
  unitBackup_.SetFolder(BackupFolder(DefaultSettingsFolder(programFolder_)));
}

void MainWindow::OnJobNote(const JobNote& note) {
  if (note.portChanged) {
    unitBlocks_ = {};
    unitImei_.clear();
    unitFirmware_.clear();
  }
  if (note.imei) unitImei_ = *note.imei;
  if (note.firmware) unitFirmware_ = *note.firmware;
  for (const auto& [index, bytes] : note.unitBlocks) unitBlocks_.at(index) = bytes;
  if (note.portChanged || !note.unitBlocks.empty()) {
    comparing_ = false;
    marks_.ClearAll();
  }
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
    std::u16string text = GetText(kStatusLine);
    while (!text.empty() && text.back() == u' ') text.pop_back();
    if (!text.empty()) text += u"; ";
    text += Utf8ToUtf16(StringWith(kStrBackupSaved, {note.backupSaved->filename().string()}));
    ShowStatusText(text);
  }
}

void MainWindow::UpdateDifferenceMarks() {
  if (marking_) return;
  marking_ = true;
  marks_.ClearAll();
  if (comparing_) {
    if (const auto& unit = unitBlocks_.at(0)) marks_.Compare(*basic_, kBasicFields, *unit);
    if (const auto& unit = unitBlocks_.at(2)) marks_.Compare(*internet_, kInternetFields, *unit);
    if (const auto& unit = unitBlocks_.at(1)) {
      const auto entry = static_cast<std::size_t>(numbers_->CurrentEntry());
      marks_.Compare(*numbers_, kNumberEntryFields, *unit, entry);
      // A row is marked when its number or any of its entry's values is not the unit's.
      auto* list = qobject_cast<QListWidget*>(numbers_->Control(numbers_page::kNumberList));
      const NumberBlock& ours = numbers_->CurrentBlock();
      for (std::size_t i = 0; list != nullptr && i < kNumberEntries; ++i) {
        const std::u16string theirs = ReadText(*unit, kNumberEntryFields[0], i);
        std::u16string row = numbers_->ItemText(numbers_page::kNumberList, static_cast<int>(i));
        row.resize(std::min<std::size_t>(row.size(), kNumberTextSize - 1));
        bool same = row == theirs;
        for (std::size_t f = 1; same && f < kNumberEntryFields.size(); ++f) {
          same = ReadNumber(ours.bytes, kNumberEntryFields[f], i) ==
                 ReadNumber(*unit, kNumberEntryFields[f], i);
        }
        if (!same) marks_.MarkRow(*list, static_cast<int>(i), QString::fromStdU16String(theirs));
      }
    }
  }
  marking_ = false;
}

void MainWindow::WatchControlsForMarks() {
  const auto recheck = [this] {
    if (comparing_) UpdateDifferenceMarks();
  };
  for (const TemplateForm* page :
       {static_cast<TemplateForm*>(basic_), static_cast<TemplateForm*>(numbers_),
        static_cast<TemplateForm*>(internet_)}) {
    for (QWidget* w : page->AllControls()) {
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textChanged, this, recheck);
      } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
        connect(box, &QCheckBox::toggled, this, recheck);
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::currentIndexChanged, this, recheck);
      } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        connect(list, &QListWidget::currentRowChanged, this, recheck);
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, recheck);
      }
    }
  }
}

void MainWindow::FillPortSelector() {
  ClearItems(kPortSelector);
  for (int n = 1; n <= kPortCount; ++n) {
    const std::string text = "com" + std::to_string(n);
    AddItem(kPortSelector, std::u16string(text.begin(), text.end()));
  }
  AddItem(kPortSelector, StringU16(kStrNotOpen));
  Select(kPortSelector, -1);
  UpdatePortTips();
}

void MainWindow::UpdatePortTips() {
  auto* combo = qobject_cast<QComboBox*>(Control(kPortSelector));
  if (combo == nullptr) return;
  for (int index = 0; index < kPortCount && index < combo->count(); ++index) {
    const std::string device = portMap_.DeviceFor(index);
    std::string tip = device.empty() ? std::string(String(kStrNoDevice)) : device;
    // Which adapter is which: the USB descriptions tell two alike ports apart.
    if (const std::string adapter =
            device.empty() ? std::string()
                           : AdapterText(DescribePort(device, portMap_.DeviceFolder()));
        !adapter.empty()) {
      tip += "\n" + adapter;
    }
    combo->setItemData(index, QString::fromStdString(tip), Qt::ToolTipRole);
  }
}

void MainWindow::RescanPorts() {
  portMap_.Rescan();
  UpdatePortTips();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) RescanPorts();
  return TemplateForm::eventFilter(watched, event);
}

std::vector<QWidget*> MainWindow::CommandControls() const {
  std::vector<QWidget*> all =
      Controls({kSearchRestart, kPortSelector, kChangePassword, kLoadSettings, kSaveSettings});
  for (QWidget* w : basic_->CommandControls()) all.push_back(w);
  for (QWidget* w : numbers_->CommandControls()) all.push_back(w);
  for (QWidget* w : internet_->CommandControls()) all.push_back(w);
  return all;
}

void MainWindow::ShowStatusString(int stringId) {
  SetText(kStatusLine, StringU16(stringId));
}
void MainWindow::ShowStatusText(std::u16string_view text) {
  SetText(kStatusLine, text);
}
void MainWindow::SetPortIndicator(bool checked) {
  SetChecked(kPortIndicator, checked);
}
void MainWindow::SelectPortEntry(int index) {
  Select(kPortSelector, index);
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
  const bool started = worker_.Start(PasswordFromText(GetText(kPassword)), std::move(work),
                                     [this, finish = std::move(finish)] {
                                       busy_.reset();
                                       SetText(kProgress, u"");
                                       SetEnabled(kStopJob, false);
                                       finish();
                                       if (afterJob_ && !worker_.Running())
                                         std::exchange(afterJob_, {})();
                                       if (!worker_.Running()) {
                                         for (const auto& waiting : std::exchange(whenIdle_, {}))
                                           waiting();
                                       }
                                     });
  if (!started) return false;
  busy_ = std::make_unique<BusyIndication>(controls);
  SetEnabled(kStopJob, true);
  return true;
}

void MainWindow::WhenIdle(std::function<void()> work) {
  if (closing_) return;
  if (worker_.Running()) {
    whenIdle_.push_back(std::move(work));
    return;
  }
  work();
}

void MainWindow::ShowProgress(int done, int total) {
  SetText(kProgress, StringWithU16(kStrChunkProgress, {Utf8ToUtf16(std::to_string(done)),
                                                       Utf8ToUtf16(std::to_string(total))}));
}

void MainWindow::StartSearch() {
  RescanPorts();
  ShowStatusString(kStrSearchingPort);
  searchState_ = SearchState::kSearching;
  struct Found {
    int portIndex = -1;
    bool cancelled = false;
    std::vector<PortAttempt> attempts;
  };
  // While it steps the user may restart it, choose a port by hand and use settings files.
  std::vector<QWidget*> held = CommandControls();
  const std::vector<QWidget*> free =
      Controls({kSearchRestart, kPortSelector, kLoadSettings, kSaveSettings});
  std::erase_if(held, [&free](QWidget* w) { return std::ranges::find(free, w) != free.end(); });
  StartJobHolding(
      held,
      [this, map = portMap_](LinkJob& link) {
        // The port in use closes before the first port is tried.
        link.ClosePort();
        SearchResult result = SearchPorts(
            map, link.password(),
            [this, &link](int portIndex) {
              link.Post([this, portIndex] {
                const std::string number = std::to_string(portIndex + 1);
                ShowStatusText(std::u16string(number.begin(), number.end()));
              });
            },
            link.stop(), link.frameObserver());
        Found found{result.portIndex, result.cancelled, std::move(result.attempts)};
        if (result.transport) link.Adopt(std::move(result.transport), result.portIndex);
        link.Post([this, found = std::move(found)] {
          if (found.cancelled) {
            openPort_ = -1;
            SetPortIndicator(false);
            searchState_ = SearchState::kStopped;
            // A restart or a port chosen by hand reports for itself.
            if (!afterJob_) ShowStatusString(kStrCancelled);
          } else if (found.portIndex >= 0) {
            openPort_ = found.portIndex;
            searchState_ = SearchState::kFound;
            SelectPortEntry(found.portIndex);
            SetPortIndicator(true);
            ShowStatusString(kStrPortFound);
          } else {
            openPort_ = -1;
            searchState_ = SearchState::kGivenUp;
            SetPortIndicator(false);
            SelectPortEntry(kNotOpenEntry);
            ShowStatusText(u" ");
            // The old first line stays; below it, what was found and what to do.
            ShowMessageBox(this,
                           Utf8ToUtf16(std::string(String(kStrPortNotFound)) + "\n" +
                                       PortChecklist(found.attempts, portMap_.DeviceFolder())));
          }
        });
      },
      [] {});
}

void MainWindow::OnSearchRestart() {
  if (worker_.Running()) {
    if (searchState_ != SearchState::kSearching) return;
    afterJob_ = [this] { StartSearch(); };
    worker_.Cancel();
    return;
  }
  StartSearch();
}

void MainWindow::OnPortChosen() {
  const int index = SelectedIndex(kPortSelector);
  if (worker_.Running()) {
    if (searchState_ != SearchState::kSearching) return;
    afterJob_ = [this, index] { OpenChosenPort(index); };
    worker_.Cancel();
    return;
  }
  OpenChosenPort(index);
}

void MainWindow::OpenChosenPort(int index) {
  SetPortIndicator(false);
  // "not open" and a number without a device open nothing; the port in use closes either way.
  const std::string device =
      index >= 0 && index < kPortCount ? portMap_.DeviceFor(index) : std::string();
  Run(
      [device, index](LinkJob& link) {
        link.ClosePort();
        // kNone with no device: nothing was tried, so there is nothing to explain.
        if (device.empty()) return std::make_pair(false, OpenProblem::kNone);
        SerialTransport::Opened opened = SerialTransport::Open(device);
        if (!opened.transport) {
          return std::make_pair(
              false, opened.problem == OpenProblem::kNone ? OpenProblem::kOther : opened.problem);
        }
        link.Adopt(std::move(opened.transport), index);
        return std::make_pair(true, OpenProblem::kNone);
      },
      [this, index, device](std::pair<bool, OpenProblem> opened) {
        if (!opened.first) {
          openPort_ = -1;
          if (opened.second != OpenProblem::kNone) {
            const PortAttempt attempt{device, opened.second};
            ShowMessageBox(
                this, Utf8ToUtf16(
                          StringWith(kStrPortCannotOpen, {device, OpenProblemText(opened.second)}) +
                          "\n" + PortChecklist(std::span(&attempt, 1), portMap_.DeviceFolder())));
          }
          return;
        }
        // No probe: the user said where the unit is.
        openPort_ = index;
        searchState_ = SearchState::kFound;
        SelectPortEntry(index);
        SetPortIndicator(true);
        ShowStatusString(kStrPortFound);
      });
}

void MainWindow::OnPasswordChange() {
  if (worker_.Running()) return;
  const std::u16string next = GetText(kNewPassword);
  const std::u16string confirmation = GetText(kConfirmation);
  if (!NewPasswordWellTyped(next, confirmation)) {
    ShowMessageBoxString(kStrPasswordMistyped);
    return;
  }
  const bool started = Run(
      [next, confirmation](LinkJob& link) {
        // With no port open nothing can answer.
        if (link.session() == nullptr) return PasswordChange::kNoReply;
        return ChangeUnitPassword(*link.session(), link.password(), next, confirmation,
                                  link.stop());
      },
      [this, next](PasswordChange outcome) {
        // The unit now knows only the new password: the next request must carry it.
        if (outcome == PasswordChange::kChanged) SetText(kPassword, next);
        if (outcome == PasswordChange::kCancelled) {
          ShowStatusString(kStrCancelled);
        } else if (outcome == PasswordChange::kPortLost) {
          ShowStatusString(kStrPortLost);
        } else if (const int id = StatusStringFor(outcome); id != 0) {
          ShowStatusString(id);
        }
      });
  if (started) ShowStatusString(kStrTransferRunning);
}

void MainWindow::OnStopJob() {
  worker_.Cancel();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Esc stops what runs; with nothing running it closes the window as it always has.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && worker_.Running()) {
    OnStopJob();
    event->accept();
    return;
  }
  TemplateForm::keyPressEvent(event);
}

bool MainWindow::FilesFree() const {
  // A transfer's result would land on pages a file is being read into or written from; the
  // port search touches no page.
  return !worker_.Running() || searchState_ == SearchState::kSearching;
}

FileDialogRequest MainWindow::SaveRequest(int titleId, std::string_view filter,
                                          QString suffix) const {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::kSave;
  request.title = ToQString(StringU16(titleId));
  request.folder = DefaultSettingsFolder(programFolder());
  request.filter = filter;
  request.default_suffix = std::move(suffix);
  // A folder that cannot be made only means the dialog opens somewhere else.
  EnsureFolder(request.folder);
  return request;
}

void MainWindow::OnSaveSettings() {
  if (!FilesFree()) return;
  AskFileName(this,
              SaveRequest(kStrSettingsSaveTitle, String(kStrSettingsSaveFilter), SettingsSuffix()),
              [this](std::optional<std::filesystem::path> chosen) {
                if (chosen) SaveSettingsTo(*chosen);
              });
}

std::optional<SettingsImage> MainWindow::PackPages() {
  // Nothing comes out unless every page hands over its whole block; a page that refuses a
  // typed value has told the user and stays in view with the value marked.
  SettingsImage image{};
  sheet_->ShowPage(kBasicPageIndex);
  if (!basic_->PackBlock(Part<kBasicBlock>(image))) return std::nullopt;
  sheet_->ShowPage(kNumbersPageIndex);
  if (!numbers_->PackBlock(Part<kNumberBlock>(image))) return std::nullopt;
  sheet_->ShowPage(kInternetPageIndex);
  internet_->PackBlock(Part<kInternetBlock>(image));
  sheet_->ShowPage(kBasicPageIndex);
  return image;
}

void MainWindow::SaveSettingsTo(std::filesystem::path chosen) {
  // The dialog ran in the window's own loop, and a transfer may have begun meanwhile.
  if (!FilesFree()) return;
  if (!chosen.has_extension() && chosen.has_filename()) {
    chosen.replace_extension(kSettingsExtension);
  }
  // Until the file is written the status line says that nothing is saved, so a refusal never
  // leaves an earlier success standing.
  ShowStatusString(kStrSettingsNotSavedShort);
  const std::optional<SettingsImage> image = PackPages();
  if (!image) return;

  const SettingsFileStatus saved = SaveSettingsFile(chosen, *image);
  if (!saved.ok()) {
    // The status line must not go on claiming an earlier save.
    ShowStatusString(kStrSettingsNotSavedShort);
    ShowMessageBox(
        this, Utf8ToUtf16(StringWith(kStrSettingsNotSaved, {chosen.string()}) + saved.message));
    return;
  }
  ShowStatusString(kStrSettingsSaved);
}

void MainWindow::OnSaveReport() {
  if (!FilesFree()) return;
  AskFileName(this,
              SaveRequest(kStrReportSaveTitle, String(kStrReportFilter), QStringLiteral("html")),
              [this](std::optional<std::filesystem::path> chosen) {
                if (chosen) SaveReport(*chosen);
              });
}

void MainWindow::SaveReport(const std::filesystem::path& file) {
  if (!FilesFree()) return;
  const int shown = sheet_->ActivePageIndex();
  // What the pages show now, taken as a save to a settings file takes it.
  const std::optional<SettingsImage> image = PackPages();
  if (!image) return;
  sheet_->ShowPage(shown);
  // Who and where are left blank here, to be written in by hand.
  ReportFacts facts;
  facts.date = ReportDateNow();
  facts.firmware = unitFirmware_;
  facts.imei = unitImei_;
  const std::string html = HandoverReportHtml(*image, facts);
  const bool pdf = QString::fromStdString(file.extension().string())
                       .compare(QStringLiteral(".pdf"), Qt::CaseInsensitive) == 0;
  const SettingsFileStatus saved = SaveFileInPlace(
      file, pdf ? ReportPdf(html) : std::vector<std::uint8_t>(html.begin(), html.end()));
  if (!saved.ok()) {
    ShowStatusString(kStrReportNotSavedShort);
    ShowMessageBox(this,
                   Utf8ToUtf16(StringWith(kStrReportNotSaved, {file.string(), saved.message})));
    return;
  }
  ShowStatusString(kStrReportSaved);
}

void MainWindow::OnLoadSettings() {
  LoadSettingsFrom(DefaultSettingsFolder(programFolder()));
}

void MainWindow::OnOpenBackups() {
  const std::filesystem::path folder = BackupsFolder();
  EnsureFolder(folder);
  LoadSettingsFrom(folder);
}

void MainWindow::LoadSettingsFrom(const std::filesystem::path& folder) {
  if (!FilesFree()) return;
  ShowStatusText(u"");
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::kOpen;
  request.folder = folder;
  request.filter = String(kStrSettingsLoadFilter);
  request.default_suffix = SettingsSuffix();
  AskFileName(this, request, [this](std::optional<std::filesystem::path> chosen) {
    if (chosen) ApplySettingsFile(*chosen);
  });
}

void MainWindow::ApplySettingsFile(const std::filesystem::path& chosen) {
  // The dialog ran in the window's own loop: a transfer's result may not land on pages being
  // filled from a file.
  if (!FilesFree()) return;
  // The file is read whole before any page is touched: a wrong or broken file changes nothing.
  const SettingsLoad load = LoadSettingsFile(chosen);
  if (!load.image) {
    ShowStatusString(kStrSettingsLoadError);
    ShowMessageBox(this, Utf8ToUtf16(std::string(String(kStrSettingsLoadError)) + ":\n" +
                                     load.status.message));
    return;
  }
  const SettingsImage& image = *load.image;
  sheet_->ShowPage(kBasicPageIndex);
  basic_->UnpackBlock(Part<kBasicBlock>(image));
  sheet_->ShowPage(kNumbersPageIndex);
  numbers_->UnpackBlock(Part<kNumberBlock>(image));
  sheet_->ShowPage(kInternetPageIndex);
  internet_->UnpackBlock(Part<kInternetBlock>(image));
  sheet_->ShowPage(kBasicPageIndex);
  ShowStatusString(kStrSettingsLoaded);
  // What the file would change in the unit, as far as the unit was read on this port.
  comparing_ = std::ranges::any_of(unitBlocks_, [](const auto& b) { return b.has_value(); });
  UpdateDifferenceMarks();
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
