// How the window reaches the unit: by cable on the port found or chosen, or through the relay
// server the internet page names. Through the server the link thread's session runs over a
// relay transport, so every page, the whole-configuration actions, the password change, the
// backups and the verify work as by cable, one exchange at a time and each bounded as the relay
// bounds it. The window says that it works through the server, how long each exchange took,
// and whether a failure lay with the server or with the unit behind it.
#pragma once

#include <QComboBox>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "relay/relay_transport.h"
#include "window/job_control.h"
#include "window/pages/page_host.h"

namespace telvora {

class PortPanel;

class ServerConnection final : public QObject {
 public:
  // `choice` is the window's "kabel"/"server" list; everything given must outlive this, and this
  // must outlive the link thread, whose relay transports report to it.
  ServerConnection(QComboBox& choice, PageHost& host, JobControl& jobs, PortPanel& ports);
  ~ServerConnection() override;
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // True while the window works through the server.
  bool Active() const { return adopted_.has_value(); }
  // Through the server: connects with the internet page's settings as they are now and asks
  // whether the unit answers; choosing the server again reconnects with new ones. Back to the
  // cable: the port search starts again.
  void OnChoice();
  // The user turned to the ports ("?" or a port chosen): the choice shows the cable again.
  void UseCable();
  // A job about to start: through the server it runs on the connection opened with the
  // settings the internet page showed when the server was chosen.
  std::function<void(LinkJob&)> Route(std::function<void(LinkJob&)> work);
  // After a job's finish: where its last exchange failed ("server nedostupný", "server
  // odpovídá, jednotka ne"), empty when it did not or the cable is in use.
  std::u16string TakeJobTrouble();
  // What the unit facts show of the connection: the server, and the last exchange.
  std::u16string FactsText() const;
  // Called whenever what FactsText gives has changed.
  void SetFactsHandler(std::function<void()> handler) { onFacts_ = std::move(handler); }

  QComboBox& choice() const { return choice_; }

 private:
  class Observer;

  // The job that opens the relay connection and asks the unit.
  void Connect();
  void TakeExchange(const RelayExchange& exchange);
  void FactsChanged();

  QComboBox& choice_;
  PageHost& host_;
  JobControl& jobs_;
  PortPanel& ports_;
  // The settings of the connection the link thread holds; none by cable.
  std::optional<RelaySettings> adopted_;
  std::optional<RelayExchange> last_;
  // The running job's exchanges: whether its last one failed, and where.
  RelayTrouble jobTrouble_ = RelayTrouble::kNone;
  std::function<void()> onFacts_;
  std::unique_ptr<Observer> observer_;
};

}  // namespace telvora
