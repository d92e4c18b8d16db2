// The connection through the relay server.
#include "window/server_connection.h"

#include <QSignalBlocker>
#include <string>
#include <utility>

#include "link/port_search.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/template_form.h"
#include "window/port_panel.h"

namespace telvora {

namespace {
constexpr int kCableEntry = 0;
constexpr int kServerEntry = 1;

std::u16string Number(long long value) {
  return Utf8ToUtf16(std::to_string(value));
}

int TroubleStringId(RelayTrouble trouble) {
  return trouble == RelayTrouble::kServer ? kStrServerUnreachable : kStrUnitSilentBehindServer;
}
}  // namespace

// Hands the relay's reports to the window's thread as they come. Its queued calls go to the
// connection, which outlives the link thread, so none can reach a window half gone.
class ServerConnection::Observer final : public RelayObserver {
 public:
  explicit Observer(ServerConnection& owner) : owner_(owner) {}
  void Log(std::u16string_view text) override {
    Post([host = &owner_.host_, line = std::u16string(text)] { host->AppendRelayLog(line); });
  }
  void Status(int stringId) override {
    Post([host = &owner_.host_, stringId] { host->ShowRelayStatus(stringId); });
  }
  void Exchanged(const RelayExchange& exchange) override {
    // The queued event frees the call (see Post).
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    Post([owner = &owner_, exchange] { owner->TakeExchange(exchange); });
  }

 private:
  void Post(std::function<void()> call) {
    // The queued event owns the call and frees it once run or dropped.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    QMetaObject::invokeMethod(&owner_, std::move(call), Qt::QueuedConnection);
  }
  ServerConnection& owner_;
};

ServerConnection::ServerConnection(QComboBox& choice, PageHost& host, JobControl& jobs,
                                   PortPanel& ports)
    : choice_(choice),
      host_(host),
      jobs_(jobs),
      ports_(ports),
      observer_(std::make_unique<Observer>(*this)) {
  choice_.addItem(ToQString(StringU16(kStrConnectionCable)));
  choice_.addItem(ToQString(StringU16(kStrConnectionServer)));
  choice_.setToolTip(ToQString(StringU16(kStrConnectionToolTip)));
  choice_.setAccessibleName(ToQString(StringU16(kStrConnectionToolTip)));
  // Taken even when the entry stays the same: the server chosen again reconnects.
  QObject::connect(&choice_, &QComboBox::activated, this, [this] { OnChoice(); });
}

ServerConnection::~ServerConnection() = default;

void ServerConnection::OnChoice() {
  const bool server = choice_.currentIndex() == kServerEntry;
  if (!server && !Active()) return;
  if (!server) {
    UseCable();
    ports_.OnSearchRestart();
    return;
  }
  if (!host_.JobRunning()) {
    Connect();
  } else if (ports_.searchState() == PortPanel::SearchState::kSearching) {
    // The search may take long over many ports; the server need not wait for it.
    jobs_.CancelJobThen([this] {
      if (choice_.currentIndex() == kServerEntry) Connect();
    });
  } else {
    // A transfer runs (the choice is held meanwhile, so only a race gets here).
    const QSignalBlocker quiet(&choice_);
    choice_.setCurrentIndex(Active() ? kServerEntry : kCableEntry);
  }
}

void ServerConnection::UseCable() {
  if (!Active()) return;
  adopted_.reset();
  last_.reset();
  {
    const QSignalBlocker quiet(&choice_);
    choice_.setCurrentIndex(kCableEntry);
  }
  FactsChanged();
}

void ServerConnection::Connect() {
  // The connection keeps the settings it was opened with: the installer may well write another
  // server into the unit through it.
  const RelaySettings settings = host_.CurrentRelaySettings();
  adopted_ = settings;
  last_.reset();
  ports_.UseServer();
  FactsChanged();
  const bool started = host_.Run(
      [observer = observer_.get(), settings](LinkJob& link) {
        link.Adopt(MakeRelayTransport(settings, *observer), -1);
        return link.session()->Transact(ProbeRequest(link.password()), link.stop()).outcome;
      },
      [this](Outcome outcome) {
        if (outcome == Outcome::kCancelled) {
          host_.ShowStatusString(kStrCancelled);
        } else {
          host_.ShowStatusString(AnswersProbe(outcome) ? kStrServerUnitFound
                                                       : kStrServerConnectFailed);
        }
      });
  if (started) {
    host_.ShowStatusText(StringWithU16(kStrConnectingThroughServer,
                                       {settings.server, Number(settings.port), settings.user}));
  }
}

std::function<void(LinkJob&)> ServerConnection::Route(std::function<void(LinkJob&)> work) {
  if (!Active()) return work;
  jobTrouble_ = RelayTrouble::kNone;
  // Nothing but the port search closes the link's connection, and it runs only by cable; should
  // it be gone all the same, the job opens it again.
  return [observer = observer_.get(), settings = *adopted_, work = std::move(work)](LinkJob& link) {
    if (link.session() == nullptr) link.Adopt(MakeRelayTransport(settings, *observer), -1);
    work(link);
  };
}

std::u16string ServerConnection::TakeJobTrouble() {
  if (!Active() || jobTrouble_ == RelayTrouble::kNone) return {};
  return std::u16string(
      StringU16(TroubleStringId(std::exchange(jobTrouble_, RelayTrouble::kNone))));
}

void ServerConnection::TakeExchange(const RelayExchange& exchange) {
  if (!Active()) return;
  last_ = exchange;
  jobTrouble_ = exchange.trouble;
  FactsChanged();
}

std::u16string ServerConnection::FactsText() const {
  if (!Active()) return {};
  const RelaySettings& settings = *adopted_;
  std::u16string text =
      StringWithU16(kStrUnitThroughServer, {settings.server, Number(settings.port), settings.user});
  if (!last_) return text;
  const std::u16string exchange =
      last_->trouble == RelayTrouble::kNone
          ? StringWithU16(kStrExchangeTook, {Number(last_->took.count())})
          : std::u16string(StringU16(TroubleStringId(last_->trouble)));
  return StringWithU16(kStrUnitFactsJoin, {text, exchange});
}

void ServerConnection::FactsChanged() {
  if (onFacts_) onFacts_();
}

}  // namespace telvora
