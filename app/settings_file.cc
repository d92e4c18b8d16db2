// Loading, saving, locating and showing settings files.
#include "app/settings_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/json_writer.h"
#include "resources/error_texts.h"
#include "resources/strings.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// Attempts at finding a free temporary name before giving up.
constexpr int kTempNameAttempts = 64;

// The table's text for a file that failed: its name and the system's reason in Czech.
std::string FileText(int stringId, const fs::path& path, int err) {
  return StringWith(stringId, {path.string(), ErrorText(err)});
}

SettingsFileStatus Failure(SettingsFileError error, std::string message) {
  return SettingsFileStatus{error, std::move(message)};
}

// Closes the descriptor when the scope ends, whatever path leaves it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now and reports the outcome, which for a written file is part of the write.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes, int& err) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      err = errno;
      return false;
    }
    if (n == 0) {
      err = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until `out` is full or the file ends; returns the count, or -1 with `err` set.
ssize_t ReadFull(int fd, std::span<std::uint8_t> out, int& err) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      err = errno;
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string SizeMessage(const fs::path& path, long long size) {
  return StringWith(kStrFileWrongSize,
                    {path.string(), std::to_string(size), std::to_string(kSettingsFileSize)});
}

bool IsWritableFolder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Makes the rename durable: the folder's entry is flushed too. Failing here loses nothing
// that the rename has not already put in place, so it is not reported.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  ::fsync(fd);
  ::close(fd);
}

// The number after `prefix` in `text` and the rest of `text` after it; nullopt without digits.
std::optional<std::pair<unsigned long long, std::string_view>> LeadingNumber(
    std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  std::size_t digits = 0;
  unsigned long long value = 0;
  while (digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<unsigned long long>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return std::make_pair(value, text.substr(digits));
}

// A save that was killed between creating its temporary file and renaming it leaves
// ".NAME.tmp-PID-N" behind. Such a file belongs to nobody once its process has gone; a live
// process's file may be a save in progress and is left alone.
void RemoveLeftoverTemporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (name.size() < 2 || name[0] != '.') continue;
    const std::size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark < 2) continue;
    const auto pid = LeadingNumber(std::string_view(name).substr(mark), ".tmp-");
    if (!pid || pid->first == 0 || pid->first > 0x7FFFFFFFULL) continue;
    const auto serial = LeadingNumber(pid->second, "-");
    if (!serial || !serial->second.empty()) continue;
    const auto owner = static_cast<pid_t>(pid->first);
    if (owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace

SettingsLoad LoadSettingsFile(const fs::path& path) {
  SettingsLoad result;
  const auto notRegular = [&] {
    result.status = Failure(SettingsFileError::kNotAFile,
                            path.string() + ": " + std::string(String(kStrSettingsNotRegular)));
    return result;
  };
  // Opening a pipe waits for a writer and a socket cannot be opened at all, so anything but a
  // plain file or a folder is turned away before the open.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
    return notRegular();
  }
  // Non-blocking and no controlling terminal, for whatever takes the name's place between the
  // check and the open; the descriptor's own type is checked again below.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    const int err = errno;
    result.status =
        Failure(SettingsFileError::kCannotOpen, FileText(kStrFileCannotOpen, path, err));
    return result;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    const int err = errno;
    result.status = Failure(SettingsFileError::kReadFailed, FileText(kStrFileReadError, path, err));
    return result;
  }
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
    return notRegular();
  }
  if (!S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? kStrErrIsFolder : kStrErrNotRegular;
    result.status =
        Failure(SettingsFileError::kNotAFile, path.string() + ": " + std::string(String(why)));
    return result;
  }
  if (st.st_size != static_cast<off_t>(kSettingsFileSize)) {
    result.status = Failure(SettingsFileError::kWrongSize, SizeMessage(path, st.st_size));
    return result;
  }

  // One byte more than a settings file holds, so that a file that has grown since the size
  // was looked at shows as too long.
  std::array<std::uint8_t, kSettingsFileSize + 1> buffer{};
  int err = 0;
  const ssize_t got = ReadFull(file.get(), buffer, err);
  if (got < 0) {
    result.status = Failure(SettingsFileError::kReadFailed, FileText(kStrFileReadError, path, err));
    return result;
  }
  // The size was right a moment ago; a file that has since shrunk or grown is being written by
  // someone else and is not a settings file to trust.
  result.image = ParseSettingsImage(
      std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  if (!result.image) {
    result.status = Failure(SettingsFileError::kWrongSize,
                            StringWith(kStrFileChangedWhileRead, {path.string()}));
  }
  return result;
}

std::optional<SettingsImage> ParseSettingsImage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSettingsFileSize) return std::nullopt;
  SettingsImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

SettingsFileStatus SaveSettingsFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSettingsFileSize) {
    return Failure(SettingsFileError::kWrongLength,
                   StringWith(kStrSettingsWrongLength,
                              {std::to_string(bytes.size()), std::to_string(kSettingsFileSize)}));
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  RemoveLeftoverTemporaries(folder);

  static std::atomic<unsigned> serial{0};
  fs::path temp;
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(serial.fetch_add(1)));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = errno;
    if (fd < 0 && err != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return Failure(SettingsFileError::kCannotCreate, FileText(kStrFileCannotCreateIn, folder, err));
  }
  FileDescriptor file(fd);

  // A file that is replaced keeps its permissions.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(fd, st.st_mode & 07777);
  }

  const auto discard = [&](SettingsFileError error, int stringId, int code) {
    if (file.get() >= 0) {
      file.Close();
    }
    ::unlink(temp.c_str());
    return Failure(error, FileText(stringId, path, code));
  };
  if (!WriteAll(fd, bytes, err)) {
    return discard(SettingsFileError::kWriteFailed, kStrFileWriteError, err);
  }
  if (::fsync(fd) != 0) {
    return discard(SettingsFileError::kWriteFailed, kStrFileWriteError, errno);
  }
  if (file.Close() != 0) {
    return discard(SettingsFileError::kWriteFailed, kStrFileWriteError, errno);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return discard(SettingsFileError::kRenameFailed, kStrFileCannotReplace, errno);
  }
  SyncFolder(folder);
  return {};
}

fs::path DefaultSettingsFolder(const fs::path& programFolder) {
  fs::path beside = programFolder / "config";
  std::error_code ec;
  if (IsWritableFolder(beside)) {
    return beside;
  }
  if (!fs::exists(beside, ec) && IsWritableFolder(programFolder)) {
    return beside;
  }

  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && fs::path(dataHome).is_absolute()) {
    return fs::path(dataHome) / "telvora" / "config";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "telvora" / "config";
  }
  return beside;
}

SettingsFileStatus EnsureFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    return {};
  }
  fs::create_directories(folder, ec);
  if (ec) {
    return Failure(SettingsFileError::kCannotCreate,
                   StringWith(kStrFolderCannotCreate, {folder.string(), ErrorText(ec)}));
  }
  if (!fs::is_directory(folder, ec)) {
    return Failure(SettingsFileError::kCannotCreate, StringWith(kStrNotAFolder, {folder.string()}));
  }
  return {};
}

namespace {

template <std::size_t N>
void PutBlock(SettingsImage& image, const BlockDescriptor& block,
              const std::array<std::uint8_t, N>& bytes) {
  std::copy(bytes.begin(), bytes.end(),
            image.begin() + static_cast<std::ptrdiff_t>(block.fileOffset));
}

template <std::size_t N>
void TakeBlock(const SettingsImage& image, const BlockDescriptor& block,
               std::array<std::uint8_t, N>& bytes) {
  const auto at = image.begin() + static_cast<std::ptrdiff_t>(block.fileOffset);
  std::copy(at, at + static_cast<std::ptrdiff_t>(N), bytes.begin());
}

}  // namespace

SettingsImage ComposeSettings(const BasicBlock& basic, const NumberBlock& numbers,
                              const InternetBlock& internet) {
  SettingsImage image{};
  PutBlock(image, kBasicBlock, basic.bytes);
  PutBlock(image, kNumberBlock, numbers.bytes);
  PutBlock(image, kInternetBlock, internet.bytes);
  return image;
}

void SplitSettings(const SettingsImage& image, BasicBlock& basic, NumberBlock& numbers,
                   InternetBlock& internet) {
  TakeBlock(image, kBasicBlock, basic.bytes);
  TakeBlock(image, kNumberBlock, numbers.bytes);
  TakeBlock(image, kInternetBlock, internet.bytes);
}

std::string SettingsFileToJson(const SettingsImage& image) {
  BasicBlock basic;
  NumberBlock numbers;
  InternetBlock internet;
  SplitSettings(image, basic, numbers, internet);
  JsonWriter json;
  json.BeginObject();
  json.Key(kBasicBlock.name);
  WriteBasicBlockJson(json, basic);
  json.Key(kNumberBlock.name);
  WriteNumberBlockJson(json, numbers);
  json.Key(kInternetBlock.name);
  WriteInternetBlockJson(json, internet);
  json.EndObject();
  return json.Take();
}

}  // namespace telvora
