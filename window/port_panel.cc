// The port row and the search for the unit's port.
#include "window/port_panel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <algorithm>
#include <span>
#include <utility>

#include "dialogs/control_ids.h"
#include "link/port_diagnosis.h"
#include "link/serial_transport.h"
#include "platform/file_system.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/prompts.h"
#include "window/forms/template_form.h"

namespace telvora {

std::string ComName(int portIndex) {
  return "com" + std::to_string(portIndex + 1);
}

namespace {
using namespace main_window;  // the controls of the window's own template
// What "not open" stands for in the list: the number after COM256.
constexpr int kNotOpenEntry = kPortCount;

std::u16string SearchingText(int portIndex) {
  return Utf8ToUtf16(StringWith(kStrSearchingOn, {ComName(portIndex)}));
}
}  // namespace

PortPanel::PortPanel(TemplateForm& window, PageHost& host, JobControl& jobs)
    : window_(window), host_(host), jobs_(jobs) {
  // Each adapter keeps its number across unplugging and restarts, in the user's settings.
  portMap_.SetMemoryFile(PortMap::DefaultMemoryFile());
}

void PortPanel::AttachSelector() {
  // The indicator shows whether a port is in use; a click or a key must not make it lie.
  if (QWidget* indicator = window_.Control(kPortIndicator)) {
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->setFocusPolicy(Qt::NoFocus);
  }
  // Should a click reach it all the same, it goes back to what it shows.
  window_.SetHandler(kPortIndicator, TemplateForm::Notification::kClicked,
                     [this] { window_.SetChecked(kPortIndicator, indicatorOn_); });
  FillPortSelector();
  // The list is about to show: an adapter plugged in since the last look gets its number.
  if (auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector))) {
    combo->view()->window()->installEventFilter(this);
  }
}

void PortPanel::StartSearch() {
  RescanPorts();
  searched_.clear();
  for (const auto& [number, device] : portMap_.Entries()) searched_.insert(device);
  host_.ShowStatusString(kStrSearchingPort);
  searchState_ = SearchState::kSearching;
  // While it steps the user may restart it, choose a port by hand and use settings files.
  std::vector<QWidget*> held = jobs_.CommandControls();
  std::vector<QWidget*> free =
      window_.Controls({kSearchRestart, kPortSelector, kLoadSettings, kSaveSettings});
  free.insert(free.end(), freeDuringSearch_.begin(), freeDuringSearch_.end());
  std::erase_if(held, [&free](QWidget* w) { return std::ranges::find(free, w) != free.end(); });
  jobs_.StartJobHolding(
      held,
      [this, map = portMap_](LinkJob& link) {
        // The port in use closes before the first port is tried.
        link.ClosePort();
        SearchResult result = SearchPorts(
            map, link.password(),
            [this, &link](int portIndex) {
              link.Post([this, portIndex] { host_.ShowStatusText(SearchingText(portIndex)); });
            },
            link.stop(), link.frameObserver());
        Found found{result.portIndex, result.cancelled, std::move(result.attempts)};
        if (result.transport) link.Adopt(std::move(result.transport), result.portIndex);
        link.Post([this, found = std::move(found)] { TakeSearchResult(found); });
      },
      [] {});
}

void PortPanel::TakeSearchResult(const Found& found) {
  if (found.cancelled) {
    openPort_ = -1;
    SetPortIndicator(false);
    searchState_ = SearchState::kStopped;
    // A restart or a port chosen by hand reports for itself.
    if (!jobs_.FollowUpWaiting()) host_.ShowStatusString(kStrCancelled);
  } else if (found.portIndex >= 0) {
    openPort_ = found.portIndex;
    openDevice_ = portMap_.DeviceFor(found.portIndex);
    searchState_ = SearchState::kFound;
    SelectPortEntry(found.portIndex);
    SetPortIndicator(true);
    host_.ShowStatusString(kStrPortFound);
  } else {
    openPort_ = -1;
    searchState_ = SearchState::kGivenUp;
    SetPortIndicator(false);
    SelectPortEntry(kNotOpenEntry);
    host_.ShowStatusText(u" ");
    // The old first line stays; below it, what was found and what to do.
    ShowMessageBox(&window_, Utf8ToUtf16(std::string(String(kStrPortNotFound)) + "\n" +
                                         PortChecklist(found.attempts, portMap_.DeviceFolder())));
  }
}

void PortPanel::OnSearchRestart() {
  if (host_.JobRunning()) {
    if (searchState_ != SearchState::kSearching) return;
    jobs_.CancelJobThen([this] { StartSearch(); });
    return;
  }
  StartSearch();
}

void PortPanel::OnPortChosen() {
  const int index = SelectedPort();
  if (host_.JobRunning()) {
    if (searchState_ != SearchState::kSearching) return;
    jobs_.CancelJobThen([this, index] { OpenChosenPort(index); });
    return;
  }
  OpenChosenPort(index);
}

void PortPanel::OpenChosenPort(int index) {
  SetPortIndicator(false);
  // "not open" and a number without a device open nothing; the port in use closes either way.
  const std::string device =
      index >= 0 && index < kPortCount ? portMap_.DeviceFor(index) : std::string();
  const bool started = host_.Run(
      [device, index](LinkJob& link) {
        ChosenPort chosen;
        link.ClosePort();
        // kNone with no device: nothing was tried, so there is nothing to explain.
        if (device.empty()) return chosen;
        SerialTransport::Opened opened = SerialTransport::Open(device);
        if (!opened.transport) {
          chosen.problem =
              opened.problem == OpenProblem::kNone ? OpenProblem::kOther : opened.problem;
          return chosen;
        }
        chosen.opened = true;
        link.Adopt(std::move(opened.transport), index);
        // The user said where the unit should be; whether it is there, the unit says. It gets
        // the firmware request's whole time-out: a port chosen by hand is worth the wait.
        chosen.probe = link.session()->Transact(ProbeRequest(link.password()), link.stop()).outcome;
        return chosen;
      },
      [this, index, device](const ChosenPort& chosen) { TakeOpenedPort(index, device, chosen); });
  if (started && !device.empty()) host_.ShowStatusText(SearchingText(index));
}

void PortPanel::TakeOpenedPort(int index, const std::string& device, const ChosenPort& chosen) {
  if (!chosen.opened) {
    openPort_ = -1;
    if (chosen.problem != OpenProblem::kNone) {
      const PortAttempt attempt{device, chosen.problem};
      ShowMessageBox(
          &window_,
          Utf8ToUtf16(StringWith(kStrPortCannotOpen, {device, OpenProblemText(chosen.problem)}) +
                      "\n" + PortChecklist(std::span(&attempt, 1), portMap_.DeviceFolder())));
    }
    return;
  }
  openPort_ = index;
  openDevice_ = device;
  SelectPortEntry(index);
  // The port is in use either way, so the indicator shows it.
  SetPortIndicator(true);
  if (AnswersProbe(chosen.probe)) {
    searchState_ = SearchState::kFound;
    host_.ShowStatusString(kStrPortFound);
    return;
  }
  // Nothing answered, yet the port stays open: the installer chose it on purpose, and a unit
  // still starting up or slow to answer can be worked with on the next click. Closing it
  // would send the next query through the internet relay, which nobody asked for; the user
  // closes the port with "žádný port" or searches with "?".
  searchState_ = SearchState::kSilent;
  if (chosen.probe == Outcome::kCancelled) {
    host_.ShowStatusString(kStrCancelled);
  } else {
    host_.ShowStatusText(Utf8ToUtf16(StringWith(kStrChosenPortSilent, {ComName(index)})));
  }
}

void PortPanel::PortLost() {
  SetPortIndicator(false);
}

void PortPanel::Released() {
  openPort_ = -1;
  openDevice_.clear();
  searchState_ = SearchState::kStopped;
  SetPortIndicator(false);
  SelectPortEntry(kNotOpenEntry);
}

void PortPanel::WatchPorts() {
  present_.clear();
  for (const auto& [number, device] : portMap_.Entries()) present_.insert(device);
  // The watcher reports on its own thread; the window hears it as a queued call, which dies
  // with this object.
  watcher_ = std::make_unique<PortWatcher>(portMap_.DeviceFolder(), [this] {
    QMetaObject::invokeMethod(
        this, [this] { PortsChanged(); }, Qt::QueuedConnection);
  });
}

void PortPanel::PortsChanged() {
  const std::set<std::string> before = std::move(present_);
  RescanPorts();
  present_.clear();
  for (const auto& [number, device] : portMap_.Entries()) present_.insert(device);
  const auto isNew = [](const std::set<std::string>& known) {
    return [&known](const std::string& device) { return known.count(device) == 0; };
  };
  const bool appeared = std::ranges::any_of(present_, isNew(before));
  // An entry set by hand stays in the map when its device goes; the device itself tells.
  const bool openGone = openPort_ >= 0 && !openDevice_.empty() &&
                        (present_.count(openDevice_) == 0 ||
                         KindOf(std::filesystem::path(openDevice_)) == FileKind::kMissing);
  if (openGone && searchState_ != SearchState::kSearching) {
    CloseVanishedPort();
    return;
  }
  if (!appeared || held_) return;
  switch (searchState_) {
    case SearchState::kSearching:
      // A search that took its list before the adapter came starts again with it.
      if (std::ranges::any_of(present_, isNew(searched_))) {
        jobs_.CancelJobThen([this] { StartSearch(); });
      }
      return;
    case SearchState::kGivenUp:
    case SearchState::kStopped:
      host_.WhenIdle([this] {
        // Something else may have found the unit or opened a port meanwhile.
        if (openPort_ >= 0 || searchState_ == SearchState::kSearching) return;
        StartSearch();
      });
      return;
    case SearchState::kFound:
    case SearchState::kSilent:
    case SearchState::kServer:
      // A unit is found, the user chose the port or the server: a new adapter changes none.
      return;
  }
}

void PortPanel::UseServer() {
  openPort_ = -1;
  openDevice_.clear();
  searchState_ = SearchState::kServer;
  SetPortIndicator(false);
  SelectPortEntry(kNotOpenEntry);
}

void PortPanel::CloseVanishedPort() {
  auto close = [this] {
    openPort_ = -1;
    openDevice_.clear();
    searchState_ = SearchState::kStopped;
    SetPortIndicator(false);
    SelectPortEntry(kNotOpenEntry);
    host_.Run(
        [](LinkJob& link) {
          link.ClosePort();
          return true;
        },
        [this](bool) { host_.ShowStatusString(kStrPortLost); });
  };
  // A transfer on the vanished port could only fail: it stops at once.
  if (host_.JobRunning()) {
    jobs_.CancelJobThen(close);
    return;
  }
  close();
}

void PortPanel::FillPortSelector() {
  window_.ClearItems(kPortSelector);
  // Every row is written by UpdatePortEntries; the count never changes.
  for (int row = 0; row < kPortCount; ++row) window_.AddItem(kPortSelector, u"");
  window_.AddItem(kPortSelector, StringU16(kStrNotOpen));
  if (auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector))) {
    combo->setItemData(kNotOpenEntry, kNotOpenEntry, Qt::UserRole);
  }
  window_.Select(kPortSelector, -1);
  UpdatePortEntries();
}

void PortPanel::UpdatePortEntries() {
  auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector));
  if (combo == nullptr) return;
  // The rows move with the devices present; the port chosen stays chosen.
  const int chosen = SelectedPort();
  const std::vector<PortListEntry> entries = PortListEntries(portMap_);
  for (std::size_t row = 0; row < entries.size() && static_cast<int>(row) < combo->count(); ++row) {
    const auto r = static_cast<int>(row);
    combo->setItemText(r, QString::fromStdString(entries[row].text));
    combo->setItemData(r, entries[row].portIndex, Qt::UserRole);
    combo->setItemData(r, QString::fromStdString(entries[row].tip), Qt::ToolTipRole);
  }
  if (chosen >= 0) SelectPortEntry(chosen);
}

int PortPanel::SelectedPort() const {
  auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector));
  if (combo == nullptr || combo->currentIndex() < 0) return -1;
  bool ok = false;
  const int index = combo->itemData(combo->currentIndex(), Qt::UserRole).toInt(&ok);
  return ok ? index : -1;
}

void PortPanel::RescanPorts() {
  portMap_.Rescan();
  UpdatePortEntries();
}

bool PortPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) RescanPorts();
  return QObject::eventFilter(watched, event);
}

void PortPanel::SetPortIndicator(bool checked) {
  indicatorOn_ = checked;
  window_.SetChecked(kPortIndicator, checked);
}

void PortPanel::SelectPortEntry(int index) {
  auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector));
  if (combo == nullptr) return;
  // The list's order is not the numbers': the entry is found by the number it stands for.
  combo->setCurrentIndex(combo->findData(index, Qt::UserRole));
}

}  // namespace telvora
