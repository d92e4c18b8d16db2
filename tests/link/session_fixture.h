// A link session on a simulated unit over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/serial_transport.h"
#include "link/session.h"
#include "tests/support/fast_unit.h"
#include "tools/unit_simulator.h"

namespace telvora {

// Returns null when the port cannot be opened, so callers must check the result before use;
// otherwise the session takes ownership of the transport.
inline std::unique_ptr<LinkSession> OpenSession(const std::string& device) {
  SerialTransport::Opened opened = SerialTransport::Open(device);
  if (!opened.transport) return nullptr;
  return std::make_unique<LinkSession>(std::move(opened.transport));
}

class SessionTest : public ::testing::Test {
 protected:
  // Drops the old session before replacing the simulator, so a session is never left talking to a
  // unit that has gone; tests call this again to get a fresh unit with other options.
  void StartUnit(UnitSimulatorOptions options = FastUnit()) {
    session_.reset();
    sim_ = std::make_unique<UnitSimulator>(options);
    std::string problem;
    ASSERT_TRUE(sim_->Start(&problem)) << problem;
    session_ = OpenSession(sim_->DevicePath());
    ASSERT_TRUE(session_);
  }
  void SetUp() override { StartUnit(); }
  // Closes the session before stopping the simulator, the same order StartUnit uses.
  void TearDown() override {
    session_.reset();
    if (sim_) sim_->Stop();
  }

  // Dereferences without a check, so it is valid only after StartUnit has opened a session.
  LinkSession& session() { return *session_; }

  static constexpr PasswordBytes kPassword{'5', '8', '0', '7'};

  std::unique_ptr<UnitSimulator> sim_;
  std::unique_ptr<LinkSession> session_;
};

}  // namespace telvora
