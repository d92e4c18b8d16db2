// Device notifications for COM ports on a message-only window of the watcher's own thread;
// where they cannot be had, the system's list of ports looked at every kPollInterval.
#include <windows.h>
// After windows.h, which it needs.
#include <dbt.h>

#include <map>
#include <string>
#include <thread>

#include "platform/port_list.h"
#include "platform/port_watcher.h"

namespace telvora {
namespace {

constexpr wchar_t kWindowClass[] = L"TelvoraPortWatcher";
// The interface class of COM ports (GUID_DEVINTERFACE_COMPORT), whose header needs the
// driver kit's types.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

std::map<int, std::string> PortsNow() {
  std::map<int, std::string> ports;
  for (const auto& [number, port] : ListSystemPorts()) ports[number] = port.device;
  return ports;
}

LRESULT CALLBACK WatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE &&
      (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
    auto* changed =
        reinterpret_cast<PortWatcher::Changed*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (changed != nullptr && *changed) (*changed)();
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

struct PortWatcher::Impl {
  HANDLE stop = nullptr;
  DWORD threadId = 0;
  std::thread thread;
};

PortWatcher::PortWatcher(std::string /*deviceFolder*/, Changed changed)
    : impl_(std::make_unique<Impl>()) {
  impl_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (impl_->stop == nullptr) return;
  // The thread says whether the notifications could be had before the constructor returns.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  impl_->thread = std::thread([this, ready, stop = impl_->stop, changed = std::move(changed)] {
    Changed onChange = changed;
    impl_->threadId = GetCurrentThreadId();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = WatcherProc;
    cls.hInstance = instance;
    cls.lpszClassName = kWindowClass;
    RegisterClassExW(&cls);  // a second watcher finds the class there already
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    HDEVNOTIFY notify = nullptr;
    if (window != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&onChange));
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = kComPortInterface;
      notify = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    systemEvents_ = notify != nullptr;
    // Taken before the constructor returns, so that nothing plugged in after it goes unseen.
    std::map<int, std::string> seen;
    if (notify == nullptr) seen = PortsNow();
    if (ready != nullptr) SetEvent(ready);
    if (notify != nullptr) {
      // Sleeps in the message wait until a device comes or goes, or the stop is raised.
      for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
        ++wakes_;
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
      UnregisterDeviceNotification(notify);
    } else {
      while (WaitForSingleObject(stop, static_cast<DWORD>(kPollInterval.count())) == WAIT_TIMEOUT) {
        ++wakes_;
        std::map<int, std::string> now = PortsNow();
        if (now == seen) continue;
        seen = std::move(now);
        if (onChange) onChange();
      }
    }
    if (window != nullptr) DestroyWindow(window);
  });
  if (ready != nullptr) {
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
}

PortWatcher::~PortWatcher() {
  if (impl_->stop == nullptr) return;
  SetEvent(impl_->stop);
  if (impl_->thread.joinable()) impl_->thread.join();
  CloseHandle(impl_->stop);
}

}  // namespace telvora
