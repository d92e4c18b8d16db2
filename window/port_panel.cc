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
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/prompts.h"
#include "window/forms/template_form.h"

namespace telvora {

namespace {
using namespace main_window;  // the controls of the window's own template
constexpr int kNotOpenEntry = kPortCount;
}  // namespace

PortPanel::PortPanel(TemplateForm& window, PageHost& host, JobControl& jobs)
    : window_(window), host_(host), jobs_(jobs) {}

void PortPanel::AttachSelector() {
  FillPortSelector();
  // The list is about to show: an adapter plugged in since the last look gets its number.
  if (auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector))) {
    combo->view()->window()->installEventFilter(this);
  }
}

void PortPanel::StartSearch() {
  RescanPorts();
  host_.ShowStatusString(kStrSearchingPort);
  searchState_ = SearchState::kSearching;
  // While it steps the user may restart it, choose a port by hand and use settings files.
  std::vector<QWidget*> held = jobs_.CommandControls();
  const std::vector<QWidget*> free =
      window_.Controls({kSearchRestart, kPortSelector, kLoadSettings, kSaveSettings});
  std::erase_if(held, [&free](QWidget* w) { return std::ranges::find(free, w) != free.end(); });
  jobs_.StartJobHolding(
      held,
      [this, map = portMap_](LinkJob& link) {
        // The port in use closes before the first port is tried.
        link.ClosePort();
        SearchResult result = SearchPorts(
            map, link.password(),
            [this, &link](int portIndex) {
              link.Post([this, portIndex] {
                const std::string number = std::to_string(portIndex + 1);
                host_.ShowStatusText(std::u16string(number.begin(), number.end()));
              });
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
  const int index = window_.SelectedIndex(kPortSelector);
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
  host_.Run(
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
        TakeOpenedPort(index, device, opened.first, opened.second);
      });
}

void PortPanel::TakeOpenedPort(int index, const std::string& device, bool opened,
                               OpenProblem problem) {
  if (!opened) {
    openPort_ = -1;
    if (problem != OpenProblem::kNone) {
      const PortAttempt attempt{device, problem};
      ShowMessageBox(
          &window_,
          Utf8ToUtf16(StringWith(kStrPortCannotOpen, {device, OpenProblemText(problem)}) + "\n" +
                      PortChecklist(std::span(&attempt, 1), portMap_.DeviceFolder())));
    }
    return;
  }
  // No probe: the user said where the unit is.
  openPort_ = index;
  searchState_ = SearchState::kFound;
  SelectPortEntry(index);
  SetPortIndicator(true);
  host_.ShowStatusString(kStrPortFound);
}

void PortPanel::FillPortSelector() {
  window_.ClearItems(kPortSelector);
  for (int n = 1; n <= kPortCount; ++n) {
    const std::string text = "com" + std::to_string(n);
    window_.AddItem(kPortSelector, std::u16string(text.begin(), text.end()));
  }
  window_.AddItem(kPortSelector, StringU16(kStrNotOpen));
  window_.Select(kPortSelector, -1);
  UpdatePortTips();
}

void PortPanel::UpdatePortTips() {
  auto* combo = qobject_cast<QComboBox*>(window_.Control(kPortSelector));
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

void PortPanel::RescanPorts() {
  portMap_.Rescan();
  UpdatePortTips();
}

bool PortPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) RescanPorts();
  return QObject::eventFilter(watched, event);
}

void PortPanel::SetPortIndicator(bool checked) {
  window_.SetChecked(kPortIndicator, checked);
}

void PortPanel::SelectPortEntry(int index) {
  window_.Select(kPortSelector, index);
}

}  // namespace telvora
