// The simulated unit put together: the line hands each request to the unit through the faults
// that are due for it.
#include "tools/unit_simulator.h"

#include <ctime>
#include <utility>

namespace telvora {
namespace {

// The PC's local wall clock, which the unit's clock runs from.
WallTime LocalWallNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return WallTime{std::chrono::seconds{timegm(&local)}};
}

}  // namespace

UnitSimulator::UnitSimulator(UnitSimulatorOptions options)
    : options_(std::move(options)), unit_(options_), line_(*this, options_) {}

UnitSimulator::~UnitSimulator() {
  Stop();
}

bool UnitSimulator::Start(std::string* error) {
  if (line_.Serving()) {
    return true;
  }
  if (!line_.Open(error)) {
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  line_.Serve();
  return true;
}

void UnitSimulator::Stop() {
  // Without the lock: the line's thread may be waiting for it to hand over a request.
  line_.Stop();
}

std::string UnitSimulator::DevicePath() const {
  return line_.DevicePath();
}

void UnitSimulator::Configure(const std::function<void(UnitSimulatorOptions&)>& change) {
  std::lock_guard lock(mutex_);
  change(options_);
  unit_.SetProfile(static_cast<const UnitProfile&>(options_));
  line_.SetPacing(options_);
}

UnitSimulatorOptions UnitSimulator::Options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void UnitSimulator::SetPassword(std::array<std::uint8_t, 4> bytes) {
  std::lock_guard lock(mutex_);
  unit_.SetPassword(bytes);
}

std::array<std::uint8_t, 4> UnitSimulator::Password() const {
  std::lock_guard lock(mutex_);
  return unit_.password();
}

std::array<std::uint8_t, 4> UnitSimulator::PasswordBytes(std::string_view utf8) {
  return UnitPasswordOf(utf8);
}

void UnitSimulator::SetClock(const UnitClock& clock, bool running) {
  std::lock_guard lock(mutex_);
  unit_.SetClock(clock, running, LocalWallNow());
}

UnitClock UnitSimulator::Clock() const {
  std::lock_guard lock(mutex_);
  return unit_.Clock(LocalWallNow());
}

std::vector<std::uint8_t> UnitSimulator::ReadMemory(std::uint32_t address,
                                                    std::size_t length) const {
  std::lock_guard lock(mutex_);
  return unit_.ReadMemory(address, length);
}

void UnitSimulator::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  unit_.WriteMemory(address, bytes);
}

void UnitSimulator::InjectNext(const SimFault& fault, std::uint64_t count) {
  if (count == 0) {
    return;
  }
  // Under the lock, so that the request after the last one taken cannot be answered before
  // its fault is in place.
  std::lock_guard lock(mutex_);
  const std::uint64_t taken = line_.Stats().requests;
  faults_.Add(fault, taken + 1, taken + count);
}

void UnitSimulator::InjectAt(std::uint64_t requestNumber, const SimFault& fault) {
  std::lock_guard lock(mutex_);
  faults_.Add(fault, requestNumber, requestNumber);
}

void UnitSimulator::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.Clear();
}

std::vector<ReceivedRequest> UnitSimulator::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void UnitSimulator::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::uint64_t UnitSimulator::RequestCount() const {
  return line_.Stats().requests;
}

bool UnitSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool UnitSimulator::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  return line_.WaitUntilIdle(timeout);
}

void UnitSimulator::SetObserver(
    std::function<void(const ReceivedRequest&, const std::vector<std::uint8_t>&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

SimStats UnitSimulator::Stats() const {
  return line_.Stats();
}

LineAnswer UnitSimulator::Answer(const ReceivedRequest& request) {
  std::lock_guard lock(mutex_);
  const std::vector<SimFault> active = faults_.Take(request.number);
  switch (FateOf(active)) {
    case RequestFate::kHangUp: {
      LineAnswer answer;
      answer.hangUp = true;
      return answer;
    }
    case RequestFate::kLost:
      return {};
    case RequestFate::kRefused:
      return faults_.Shape(active, request.header, SimulatedUnit::Refusal(request.header));
    case RequestFate::kCarriedOut:
      break;
  }
  return faults_.Shape(active, request.header,
                       unit_.Answer(request.header, request.payload, LocalWallNow()));
}

void UnitSimulator::Answered(ReceivedRequest request, const std::vector<std::uint8_t>& reply) {
  decltype(observer_) observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  // The record appears after the observer has run, so that a test which waits for it also
  // finds the observer's work done.
  if (observer) {
    observer(request, reply);
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  recorded_.notify_all();
}

}  // namespace telvora
