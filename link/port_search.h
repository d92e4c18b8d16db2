// The search for the port on which a unit answers: the COM numbers from COM1 to COM255 that
// have a device, in turn, the firmware request as the probe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "link/port_map.h"
#include "link/serial_transport.h"
#include "link/transport.h"

namespace telvora {

// COM256 is offered by hand, never searched.
inline constexpr int kSearchedPorts = 255;
// A port that opens is given this long to answer the probe; one that does not open, the
// shorter step. Together they keep the cadence of the unit's tool: ten and three ticks of
// 10 ms.
inline constexpr std::chrono::milliseconds kProbeWait{100};
inline constexpr std::chrono::milliseconds kFailedOpenStep{30};

// One device the search tried: kNone when it opened but no unit answered there.
struct PortAttempt {
  std::string device;
  OpenProblem problem = OpenProblem::kNone;
};

struct SearchResult {
  // The 0-based index of the port that answered; -1 when none did or the search was stopped.
  int portIndex = -1;
  std::unique_ptr<SerialTransport> transport;
  bool cancelled = false;
  // Every device tried and how its open went, in the order tried, for saying why none worked.
  std::vector<PortAttempt> attempts;
};

// The probe: the firmware request. `waitLimit` zero waits the request's full time-out.
Request ProbeRequest(const PasswordBytes& password,
                     std::chrono::milliseconds waitLimit = std::chrono::milliseconds{0});
// Any answer to the probe, even a refusal, shows a unit on the port.
bool AnswersProbe(Outcome outcome);

// Tries each port that has a device in turn (a number without one cannot hold a unit, so it
// costs no time); `onStep(portIndex)` is called before each port is tried. The port that
// answered stays open in the result. `observer`, when given, hears every probe's frames.
SearchResult SearchPorts(const PortMap& map, const PasswordBytes& password,
                         const std::function<void(int portIndex)>& onStep,
                         const std::stop_token& stop, FrameObserver* observer = nullptr);

// Sleeps for `duration` unless stopped first; false when stopped.
bool SleepUnlessStopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop);

}  // namespace telvora
