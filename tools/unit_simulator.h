// A simulated Telvora unit behind a pseudo-terminal: the peer of every serial-line test and demo.
// It puts together the unit (tools/simulated_unit.h), the faults it can be made to show
// (tools/sim_faults.h) and its serial line (tools/sim_line.h).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim_faults.h"
#include "tools/sim_line.h"
#include "tools/simulated_unit.h"

namespace telvora {

// What the unit answers and how fast; may be changed while it runs (UnitSimulator::Configure).
struct UnitSimulatorOptions : LinePacing, UnitProfile {};

// Byte-exact answers to the tool's commands (see SimulatedUnit) over a pseudo-terminal whose
// slave side is the "serial port" the tool opens (see SimLine). Every public operation may be
// called from any thread.
class UnitSimulator : private SimLine::Responder {
 public:
  explicit UnitSimulator(UnitSimulatorOptions options = {});
  ~UnitSimulator();
  UnitSimulator(const UnitSimulator&) = delete;
  UnitSimulator& operator=(const UnitSimulator&) = delete;

  // Opens the pseudo-terminal and starts answering; numbering, the record and the totals start
  // afresh. False with a message in `error` when the system has no pseudo-terminal to give.
  bool Start(std::string* error = nullptr);
  // Stops answering and closes the pseudo-terminal; also done by the destructor.
  void Stop();
  // The slave side, e.g. "/dev/pts/3"; empty before Start.
  std::string DevicePath() const;

  void Configure(const std::function<void(UnitSimulatorOptions&)>& change);
  UnitSimulatorOptions Options() const;

  // The four password bytes the unit expects (default "5807"); command 7 changes them.
  void SetPassword(std::array<std::uint8_t, 4> bytes);
  std::array<std::uint8_t, 4> Password() const;
  // Password bytes of a UTF-8 text, taken the tool's way: the low 8 bits of each character.
  static std::array<std::uint8_t, 4> PasswordBytes(std::string_view utf8);

  // The unit's clock runs from the PC's local clock until set; `running` false freezes it.
  void SetClock(const UnitClock& clock, bool running = true);
  UnitClock Clock() const;

  std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::size_t length) const;
  void WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // Faults for the next `count` requests taken after the call, or for the request with the given
  // number (see RequestCount).
  void InjectNext(const SimFault& fault, std::uint64_t count = 1);
  void InjectAt(std::uint64_t requestNumber, const SimFault& fault);
  void ClearFaults();

  // A request is in the record before the first byte of its reply is on the line.
  std::vector<ReceivedRequest> Requests() const;
  void ClearRequests();
  // Number of requests taken since Start; ClearRequests does not reset it.
  std::uint64_t RequestCount() const;
  // Blocks until the record holds at least `count` requests or the timeout has passed.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Blocks until every request taken so far has been answered to the last byte.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

  // Called on the simulator's thread after each request has been taken, with the reply that was
  // queued for it (empty when none); for a demo's log.
  void SetObserver(
      std::function<void(const ReceivedRequest&, const std::vector<std::uint8_t>& reply)> observer);

  SimStats Stats() const;

 private:
  // The line's calls, on its thread.
  LineAnswer Answer(const ReceivedRequest& request) override;
  void Answered(ReceivedRequest request, const std::vector<std::uint8_t>& reply) override;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  UnitSimulatorOptions options_;
  SimulatedUnit unit_;
  FaultInjector faults_;
  std::vector<ReceivedRequest> requests_;
  std::function<void(const ReceivedRequest&, const std::vector<std::uint8_t>&)> observer_;
  // Last, so that it stops serving before anything it calls goes.
  SimLine line_;
};

}  // namespace telvora
