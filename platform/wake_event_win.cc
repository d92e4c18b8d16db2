// The wake-up as a manual-reset event, so it stays raised for every waiter until Clear.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/wake_event.h"

namespace telvora {

namespace {

HANDLE AsHandle(long long handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

}  // namespace

WakeEvent::WakeEvent() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(event));
}

WakeEvent::~WakeEvent() {
  if (handle_ >= 0) CloseHandle(AsHandle(handle_));
}

void WakeEvent::Raise() {
  if (handle_ >= 0) SetEvent(AsHandle(handle_));
}

void WakeEvent::Clear() {
  if (handle_ >= 0) ResetEvent(AsHandle(handle_));
}

bool WakeEvent::Wait(std::chrono::nanoseconds duration) const {
  if (handle_ < 0) return false;
  // Rounded up: a nap shorter than asked would wake the caller before its bytes are due.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  const DWORD timeout = static_cast<DWORD>(std::clamp<long long>(ms, 0, INFINITE - 1));
  return WaitForSingleObject(AsHandle(handle_), timeout) == WAIT_OBJECT_0;
}

}  // namespace telvora
