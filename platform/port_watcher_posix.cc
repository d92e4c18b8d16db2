// Device events from udev's monitor where udev runs and the folder is the system's /dev;
// otherwise a look at the folder every kPollInterval.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/port_watcher.h"

#ifdef TELVORA_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace telvora {
namespace {

namespace fs = std::filesystem;

// What the folder holds: each name, and where it leads for a link (the tests' adapters are
// links to pseudo-terminals, and a link may come back pointing elsewhere).
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code each;
    const fs::path target = entry.is_symlink(each) ? fs::read_symlink(entry.path(), each) : "";
    names[entry.path().filename().string()] = target.string();
  }
  return names;
}

// True once `stopFd` has been raised; waits at most `timeoutMs` (-1: no limit) for it or for
// `otherFd` (-1: none) to become readable, and says which in `other`.
bool WaitStop(int stopFd, int otherFd, int timeoutMs, bool& other) {
  pollfd fds[2] = {{stopFd, POLLIN, 0}, {otherFd, POLLIN, 0}};
  const int ready = ::poll(fds, otherFd >= 0 ? 2 : 1, timeoutMs);
  other = false;
  if (ready < 0) return errno != EINTR && errno != EAGAIN;
  if ((fds[0].revents & POLLIN) != 0) return true;
  other = otherFd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  return false;
}

#ifdef TELVORA_HAVE_LIBUDEV
// udev's monitor for terminal devices, on the events udev sends after it has made the
// device's node and links (the "udev" source), not the kernel's raw ones.
class UdevMonitor {
 public:
  UdevMonitor() {
    // Without the daemon no event ever comes: polling is the only way then.
    if (::access("/run/udev/control", F_OK) != 0) return;
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      return;
    }
    fd_ = udev_monitor_get_fd(monitor_);
  }
  ~UdevMonitor() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  int Fd() const { return fd_; }
  // Takes one event; true when a device node came or went.
  bool TakeEvent() {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) return false;
    const char* action = udev_device_get_action(device);
    const std::string what = action != nullptr ? action : "";
    const bool node = udev_device_get_devnode(device) != nullptr;
    udev_device_unref(device);
    return node && (what == "add" || what == "remove");
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int fd_ = -1;
};
#endif

[[maybe_unused]] bool IsSystemDeviceFolder(const std::string& folder) {
  std::error_code ec;
  return fs::weakly_canonical(folder, ec) == fs::path("/dev") && !ec;
}

}  // namespace

struct PortWatcher::Impl {
  int stopFd = -1;
#ifdef TELVORA_HAVE_LIBUDEV
  std::unique_ptr<UdevMonitor> monitor;
#endif
  std::thread thread;

  // What the folder held when the watcher started, taken before the constructor returns so
  // that nothing done after it goes unseen.
  std::map<std::string, std::string> seen;

  // The watcher's thread: until stopped, `changed` after each device that came or went.
  void Run(const fs::path& folder, const Changed& changed, std::atomic<unsigned long>& wakes) {
    bool other = false;
#ifdef TELVORA_HAVE_LIBUDEV
    if (monitor) {
      while (!WaitStop(stopFd, monitor->Fd(), -1, other)) {
        ++wakes;
        if (other && monitor->TakeEvent()) changed();
      }
      return;
    }
#endif
    while (!WaitStop(stopFd, -1, static_cast<int>(kPollInterval.count()), other)) {
      ++wakes;
      std::map<std::string, std::string> now = FolderContents(folder);
      if (now == seen) continue;
      seen = std::move(now);
      changed();
    }
  }
};

PortWatcher::PortWatcher(std::string deviceFolder, Changed changed)
    : impl_(std::make_unique<Impl>()) {
  impl_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->stopFd < 0) return;
#ifdef TELVORA_HAVE_LIBUDEV
  // Made here, so that whether system events are used is known once the constructor returns.
  if (IsSystemDeviceFolder(deviceFolder)) {
    impl_->monitor = std::make_unique<UdevMonitor>();
    if (impl_->monitor->Fd() < 0) impl_->monitor.reset();
  }
  systemEvents_ = impl_->monitor != nullptr;
#endif
  if (!systemEvents_) impl_->seen = FolderContents(deviceFolder);
  impl_->thread = std::thread([impl = impl_.get(), folder = fs::path(std::move(deviceFolder)),
                               changed = std::move(changed),
                               &wakes = wakes_] { impl->Run(folder, changed, wakes); });
}

PortWatcher::~PortWatcher() {
  if (impl_->stopFd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(impl_->stopFd, &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->stopFd);
}

}  // namespace telvora
