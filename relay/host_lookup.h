// A host lookup that the relay can give up on. The system's resolver has no time limit of its
// own (a resolver that does not answer holds it for tens of seconds) and cannot be stopped.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/tcp_socket.h"

namespace telvora {

enum class LookupStatus { kFound, kNotFound, kTimeout, kCancelled };

struct LookupResult {
  LookupStatus status = LookupStatus::kNotFound;
  Ipv4Address address{};
};

using Resolver = std::function<std::optional<Ipv4Address>(const std::string& host)>;

// Runs `resolve` on a thread of its own and waits for it until `deadline` or a stop, whichever
// comes first. A lookup given up on finishes in the background and its answer is dropped.
LookupResult LookupWithin(const std::string& host, std::chrono::steady_clock::time_point deadline,
                          const std::stop_token& stop, Resolver resolve = LookupIpv4);

}  // namespace telvora
