// Files and folders on POSIX.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/file_system.h"

namespace telvora {

namespace {

namespace fs = std::filesystem;

// Settings files, backups and logs hold the customer's telephone numbers and what went over
// the line: nobody but their owner reads them.
constexpr mode_t kOwnerFile = 0600;
constexpr mode_t kOwnerFolder = 0700;

std::error_code LastError() {
  return {errno, std::generic_category()};
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  return FileKind::kSpecial;
}

}  // namespace

FileKind KindOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kUnknown;
  }
  return KindOfMode(st.st_mode);
}

PlainFile::~PlainFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

PlainFile::PlainFile(PlainFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

PlainFile& PlainFile::operator=(PlainFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PlainFile PlainFile::OpenForReading(const fs::path& path, std::error_code& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  error = fd < 0 ? LastError() : std::error_code();
  return PlainFile(fd);
}

PlainFile PlainFile::CreateNew(const fs::path& path, std::error_code& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerFile);
  error = fd < 0 ? LastError() : std::error_code();
  return PlainFile(fd);
}

PlainFile PlainFile::OpenForAppending(const fs::path& path, std::error_code& error) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, kOwnerFile);
  error = fd < 0 ? LastError() : std::error_code();
  return PlainFile(fd);
}

FileKind PlainFile::Kind(std::error_code& error) const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    error = LastError();
    return FileKind::kUnknown;
  }
  error.clear();
  return KindOfMode(st.st_mode);
}

std::uint64_t PlainFile::Size(std::error_code& error) const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    error = LastError();
    return 0;
  }
  error.clear();
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::size_t> PlainFile::ReadFull(std::span<std::uint8_t> out,
                                               std::error_code& error) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(static_cast<int>(handle_), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  error.clear();
  return done;
}

bool PlainFile::WriteAll(std::span<const std::uint8_t> bytes, std::error_code& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    if (n == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PlainFile::Flush(std::error_code& error) {
  if (::fsync(static_cast<int>(handle_)) != 0) {
    error = LastError();
    return false;
  }
  return true;
}

void PlainFile::CopyPermissionsOf(const fs::path& model) {
  struct stat st {};
  if (::stat(model.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(static_cast<int>(handle_), st.st_mode & 07777);
  }
}

bool PlainFile::Close(std::error_code& error) {
  const int rc = ::close(static_cast<int>(std::exchange(handle_, -1)));
  if (rc != 0) {
    error = LastError();
    return false;
  }
  return true;
}

bool MoveIntoPlace(const fs::path& from, const fs::path& to, std::error_code& error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = LastError();
    return false;
  }
  // The folder's entry is flushed too. Failing here loses nothing that the rename has not
  // already put in place, so it is not reported.
  const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

bool CreateFolders(const fs::path& folder, std::error_code& error) {
  error.clear();
  if (folder.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  if (errno != ENOENT) {
    error = LastError();
    return false;
  }
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !CreateFolders(parent, error)) return false;
  // Another process may make the same folder at the same moment; a folder is what is wanted.
  if (::mkdir(folder.c_str(), kOwnerFolder) != 0 && errno != EEXIST) {
    error = LastError();
    return false;
  }
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

bool RemoveFile(const fs::path& path) {
  return ::unlink(path.c_str()) == 0;
}

bool CanCreateFilesIn(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(::getpid());
}

bool ProcessMayRun(unsigned long id) {
  if (id == 0 || id > 0x7FFFFFFFUL) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

std::optional<fs::path> UserDataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && fs::path(dataHome).is_absolute()) {
    return fs::path(dataHome) / "telvora";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "telvora";
  }
  return std::nullopt;
}

std::optional<fs::path> UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return fs::path(config) / "telvora";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / "telvora";
  return std::nullopt;
}

std::optional<fs::path> UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return fs::path(state) / "telvora";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".local" / "state" / "telvora";
  return std::nullopt;
}

}  // namespace telvora
