/*
 * Runs the resolver on a detached thread and waits on a condition variable until it finishes, the
 * deadline passes or a stop is requested. The shared_ptr keeps the result slot alive for a thread
 * that finishes after the caller has returned. The thread sets `finished` under the mutex before
 * it notifies, so a finish is never missed.
 */
#include "relay/host_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace telvora {
namespace {

// Shared by the waiting caller and the lookup's thread, which may outlive the call.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;
  std::optional<Ipv4Address> address;
};

}  // namespace

LookupResult LookupWithin(const std::string& host, std::chrono::steady_clock::time_point deadline,
                          const std::stop_token& stop, Resolver resolve) {
  if (stop.stop_requested()) return {LookupStatus::kCancelled, {}};
  auto pending = std::make_shared<PendingLookup>();
  std::thread([pending, host, resolve = std::move(resolve)] {
    std::optional<Ipv4Address> found = resolve(host);
    const std::scoped_lock lock(pending->mutex);
    pending->address = found;
    pending->finished = true;
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  // This wait returns the predicate's value, so false means that the deadline passed or a stop
  // came first.
  if (!pending->done.wait_until(lock, stop, deadline, [&] { return pending->finished; })) {
    return {stop.stop_requested() ? LookupStatus::kCancelled : LookupStatus::kTimeout, {}};
  }
  if (!pending->address) return {LookupStatus::kNotFound, {}};
  return {LookupStatus::kFound, *pending->address};
}

}  // namespace telvora
