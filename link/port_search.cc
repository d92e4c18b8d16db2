// The port search.
#include "link/port_search.h"

#include <condition_variable>
#include <mutex>

#include "link/commands.h"

namespace telvora {

// The predicate never holds, so the wait ends only when `duration` passes or a stop is requested.
// The result is true only when no stop came. A zero or negative duration returns at once.
bool SleepUnlessStopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

Request ProbeRequest(const PasswordBytes& password, std::chrono::milliseconds waitLimit) {
  Request probe;
  probe.command = cmd::kFirmware;
  probe.type = kTypeRead;
  probe.password = password;
  probe.timeoutSeconds = 3;
  probe.waitLimit = waitLimit;
  return probe;
}

bool AnswersProbe(Outcome outcome) {
  return outcome == Outcome::kDone || outcome == Outcome::kRefused || outcome == Outcome::kBadReply;
}

SearchResult SearchPorts(const PortMap& map, const PasswordBytes& password,
                         const std::function<void(int portIndex)>& onStep,
                         const std::stop_token& stop, FrameObserver* observer) {
  SearchResult result;
  for (const int index : map.PresentIndices()) {
    // PresentIndices is ascending, so the first index at kSearchedPorts or above ends the search.
    if (index >= kSearchedPorts) break;
    if (stop.stop_requested()) {
      result.cancelled = true;
      return result;
    }
    if (onStep) onStep(index);
    // Taken before the open, so a failed open's time counts toward its step. An open failing after
    // 10 ms sleeps the remaining 20 ms.
    const auto stepStart = std::chrono::steady_clock::now();
    const std::string device = map.DeviceFor(index);
    SerialTransport::Opened opened = SerialTransport::Open(device);
    // Recorded whether or not the open worked, so a port that opened but stayed silent shows as
    // kNone.
    result.attempts.push_back({device, opened.problem});
    if (!opened.transport) {
      if (!SleepUnlessStopped(kFailedOpenStep - (std::chrono::steady_clock::now() - stepStart),
                              stop)) {
        result.cancelled = true;
        return result;
      }
      continue;
    }
    opened.transport->SetFrameObserver(observer);
    const Reply reply = opened.transport->Exchange(ProbeRequest(password, kProbeWait), stop);
    if (AnswersProbe(reply.outcome)) {
      result.portIndex = index;
      result.transport = std::move(opened.transport);
      return result;
    }
    // Any other outcome moves on to the next port. The unanswered transport is released with
    // `opened`.
    if (reply.outcome == Outcome::kCancelled) {
      result.cancelled = true;
      return result;
    }
  }
  // A stop that came during the last port's probe still marks the search cancelled.
  if (stop.stop_requested()) result.cancelled = true;
  return result;
}

}  // namespace telvora
