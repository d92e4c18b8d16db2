// Files and folders where the standard library says too little: what kind of thing a name
// stands for before it is opened, a new file that must not exist yet, flushing to the
// storage, replacing a file in one step, whether a folder can take new files, whether the
// process that left a file behind still runs, and the user's own data folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace telvora {

enum class FileKind {
  kMissing,
  kRegular,
  kFolder,
  kSpecial,  // a pipe, socket, device or console: opening or reading it may wait forever
  kUnknown,  // the system could not say
};

// Follows links.
FileKind KindOf(const std::filesystem::path& path);

// An open file; closes itself when destroyed.
class PlainFile {
 public:
  PlainFile() = default;
  ~PlainFile();
  PlainFile(PlainFile&& other) noexcept;
  PlainFile& operator=(PlainFile&& other) noexcept;
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  // Opens for reading without waiting for whatever took the name's place since KindOf (no
  // controlling terminal, no wait for a pipe's writer).
  static PlainFile OpenForReading(const std::filesystem::path& path, std::error_code& error);
  // Creates `path`, which must not exist (error: file_exists when it does), readable and
  // writable by its owner alone where the system has such permissions (on Windows the
  // folder's access list decides, as for any new file).
  static PlainFile CreateNew(const std::filesystem::path& path, std::error_code& error);
  // Opens `path` for writing at its end, creating it as CreateNew does when it is missing; an
  // existing file keeps its permissions.
  static PlainFile OpenForAppending(const std::filesystem::path& path, std::error_code& error);

  bool IsOpen() const { return handle_ >= 0; }
  // What the open file is, and its size when it is a regular file.
  FileKind Kind(std::error_code& error) const;
  std::uint64_t Size(std::error_code& error) const;
  // Reads until `out` is full or the file ends; the count, or nothing with `error` set.
  std::optional<std::size_t> ReadFull(std::span<std::uint8_t> out, std::error_code& error);
  bool WriteAll(std::span<const std::uint8_t> bytes, std::error_code& error);
  // Waits until the bytes are on the storage.
  bool Flush(std::error_code& error);
  // Gives the file the permissions of `model` where the system has such (a replaced file
  // keeps its own).
  void CopyPermissionsOf(const std::filesystem::path& model);
  // Closes now and reports the outcome, which for a written file is part of the write.
  bool Close(std::error_code& error);

 private:
  explicit PlainFile(long long handle) : handle_(handle) {}
  // A descriptor on POSIX, a file handle on Windows.
  long long handle_ = -1;
};

// Puts `from` in the place of `to` in one step, replacing it; the storage has the new entry
// when this returns true.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::error_code& error);
// Creates `folder` and whatever of its parents is missing, each open to its owner alone where
// the system has such permissions; folders that exist are left as they are. True when
// `folder` is a folder afterwards.
bool CreateFolders(const std::filesystem::path& folder, std::error_code& error);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::filesystem::path& path);
// Whether a new file can be made in `folder` by this user.
bool CanCreateFilesIn(const std::filesystem::path& folder);

unsigned long CurrentProcessId();
// False only when it is certain that no process `id` runs.
bool ProcessMayRun(unsigned long id);

// The folder where this user's data of the tool belong: $XDG_DATA_HOME/telvora (or
// ~/.local/share/telvora) on POSIX, %APPDATA%\Telvora on Windows; nothing when the system
// names none.
std::optional<std::filesystem::path> UserDataFolder();
// Where this user's settings of the tool belong: $XDG_CONFIG_HOME/telvora (or
// ~/.config/telvora) on POSIX, %APPDATA%\Telvora on Windows.
std::optional<std::filesystem::path> UserConfigFolder();
// Where this user's logs of the tool belong: $XDG_STATE_HOME/telvora (or
// ~/.local/state/telvora) on POSIX, %LOCALAPPDATA%\Telvora\log on Windows.
std::optional<std::filesystem::path> UserStateFolder();

}  // namespace telvora
