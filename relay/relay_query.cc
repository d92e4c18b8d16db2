// The firmware query through the relay.
#include "relay/relay_query.h"

#include "link/commands.h"
#include "link/session.h"
#include "resources/strings.h"

namespace telvora {

QueryAnswer QueryFirmwareThroughRelay(const RelaySettings& settings, RelayObserver& observer,
                                      const PasswordBytes& password, const std::stop_token& stop,
                                      FrameObserver* frames) {
  QueryAnswer answer;
  {
    std::unique_ptr<Transport> transport = MakeRelayTransport(settings, observer);
    transport->SetFrameObserver(frames);
    LinkSession link(std::move(transport));
    Request request;
    request.command = cmd::kFirmware;
    request.address = 0;
    request.length = 0;
    request.type = kTypeRead;
    request.password = password;
    request.timeoutSeconds = 3;
    answer = FirmwareFromReply(link.Query(request, stop));
  }
  // The socket is gone by now, which is what the line says.
  observer.Status(kStrSocketClosed);
  return answer;
}

}  // namespace telvora
