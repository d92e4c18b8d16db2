// The port row of the window: the port selector naming each port's device, the
// indicator of an open port and the search restart; the search for the unit's port, and the
// port chosen by hand. Which port the link thread holds open is known here.
#pragma once

#include <QObject>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/port_map.h"
#include "link/port_search.h"
#include "platform/port_watcher.h"
#include "window/job_control.h"
#include "window/pages/page_host.h"

namespace telvora {

// The name the window gives the port with 0-based `portIndex`: "com1" for 0.
std::string ComName(int portIndex);

class TemplateForm;

class PortPanel final : public QObject {
 public:
  // Where the port search stands.
  enum class SearchState {
    kSearching,  // a search job runs
    kFound,      // a unit answered
    kSilent,     // a port chosen by hand is open, but no unit answered on it
    kGivenUp,    // no port answered
    kStopped,    // the search was cancelled, or a port was closed by hand
    kServer,     // the window works through the relay server: the ports are left alone
  };

  // `window` holds the port row's controls; all three must outlive this.
  PortPanel(TemplateForm& window, PageHost& host, JobControl& jobs);

  // Fills the port selector; its list rescans the ports whenever it opens.
  void AttachSelector();
  // Searches the ports from COM1 for the unit.
  void StartSearch();
  // From now on notices adapters plugged in and pulled out of the port map's device folder:
  // a new one while no unit is found is searched at once; the open port's going closes it.
  void WatchPorts();

  // Handlers of the port row's controls.
  void OnSearchRestart();
  void OnPortChosen();
  // A transfer found the port gone: the indicator no longer shows it in use.
  void PortLost();
  // The window turns to the relay server (its connection replaces the open port): no port is
  // open, and adapters coming and going start no search until the user turns back.
  void UseServer();
  // A control besides the port row's own that stays usable while the search steps.
  void SetFreeDuringSearch(QWidget* control) { freeDuringSearch_.push_back(control); }
  // The link thread has closed the port for work that takes every port at once: the row
  // shows no port open, and no search is under way.
  void Released();
  // While held, adapters plugged in start no search: their ports are another's to use. The
  // installer searches again with the restart button.
  void SetHeld(bool held) { held_ = held; }

  // The COM numbers' devices; rescanned at each search start and whenever the port list opens.
  PortMap& portMap() { return portMap_; }
  SearchState searchState() const { return searchState_; }
  // The 0-based index of the port the link thread holds open, -1 for none, as last reported.
  int openPort() const { return openPort_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a search job hands back to the window's thread.
  struct Found {
    int portIndex = -1;
    bool cancelled = false;
    std::vector<PortAttempt> attempts;
  };

  // What opening a port chosen by hand came to.
  struct ChosenPort {
    bool opened = false;
    OpenProblem problem = OpenProblem::kNone;
    // The probe's outcome on the port opened.
    Outcome probe = Outcome::kNoReply;
  };

  void TakeSearchResult(const Found& found);
  // The watcher saw devices come or go: the list follows, and the window acts on it.
  void PortsChanged();
  // The adapter of the open port has gone: the port closes, and the window says so.
  void CloseVanishedPort();
  void OpenChosenPort(int index);
  void TakeOpenedPort(int index, const std::string& device, const ChosenPort& chosen);
  void RescanPorts();
  void FillPortSelector();
  // Writes every entry of the list anew from the port map, keeping the port chosen.
  void UpdatePortEntries();
  // The COM index the chosen entry stands for (kPortCount for "not open"); -1 for none.
  int SelectedPort() const;
  void SetPortIndicator(bool checked);
  void SelectPortEntry(int index);

  TemplateForm& window_;
  PageHost& host_;
  JobControl& jobs_;
  PortMap portMap_;
  SearchState searchState_ = SearchState::kStopped;
  int openPort_ = -1;
  // What the port indicator shows: a port in use.
  bool indicatorOn_ = false;
  // The device of the open port, as it was opened.
  std::string openDevice_;
  // The devices of the port map at the last look, to tell which came since.
  std::set<std::string> present_;
  // The devices the running (or last) search was given.
  std::set<std::string> searched_;
  std::vector<QWidget*> freeDuringSearch_;
  bool held_ = false;
  // Last, so that it stops before anything it reports to goes.
  std::unique_ptr<PortWatcher> watcher_;
};

}  // namespace telvora
