// What POSIX tests need of processes and pipes: a body run without root's rights, and work
// that must not wait on a named pipe.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace telvora {

// Runs `body` as uid and gid 65534 when the suite runs as root, in a child, so that
// permissions hold (root may open what others may not); its exit code, 99 when it crashed.
inline int AsOrdinaryUser(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    const gid_t group = kNobody;
    if (::setgroups(1, &group) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(90);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A Unix socket bound at `path`, so that a file of that name exists which no one can open; its
// descriptor, -1 when it cannot be made.
inline int BindUnixSocket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) return -1;
  std::copy_n(name.c_str(), name.size(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs `work`, which must never wait on the named pipe `fifo`. Should it wait after all, a
// writer that comes and goes after two seconds releases it, so that the test fails rather than
// hangs. False when that release was needed.
inline bool DoneWithoutWaitingOn(const std::filesystem::path& fifo,
                                 const std::function<void()>& work) {
  bool finished = false;
  bool released = false;
  std::mutex m;
  std::condition_variable done;
  std::thread rescue([&] {
    std::unique_lock lock(m);
    if (!done.wait_for(lock, std::chrono::seconds(2), [&] { return finished; })) {
      released = true;
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
  });
  work();
  {
    std::lock_guard lock(m);
    finished = true;
  }
  done.notify_all();
  rescue.join();
  return !released;
}

}  // namespace telvora
