// The firmware query's way through the relay, for when no serial port is open.
#pragma once

#include <stop_token>

#include "link/device_queries.h"
#include "link/transport.h"
#include "relay/relay_transport.h"

namespace telvora {

// Asks the unit for its firmware text through the relay server (command 4, address 0,
// length 0, 'r', one frame request), then reports string 199 whatever the outcome.
QueryAnswer QueryFirmwareThroughRelay(const RelaySettings& settings, RelayObserver& observer,
                                      const PasswordBytes& password,
                                      const std::stop_token& stop = {},
                                      FrameObserver* frames = nullptr);

}  // namespace telvora
