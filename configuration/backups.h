// Automatic backups: what a unit held before the tool first wrote to it, and every whole
// configuration read from it, kept as settings files in "zalohy" under the settings folder.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "configuration/settings_file.h"
#include "link/session.h"

namespace telvora {

inline constexpr int kBackupsKept = 100;
inline constexpr const char* kBackupFolderName = "zalohy";

std::filesystem::path BackupFolder(const std::filesystem::path& settingsFolder);

// "2026-12-12_14-36-28_356789012345678.cfg" in local time; the IMEI part only when known,
// and "_2", "_3", ... before the extension when the second already has a backup.
std::string BackupFileName(std::chrono::system_clock::time_point when, std::string_view imei,
                           int sequence = 1);

struct BackupSaved {
  SettingsFileStatus status;
  std::filesystem::path path;  // the new backup, when saved
  bool ok() const { return status.ok(); }
};

// Saves `image` as a new backup in `folder` (made when missing), then removes the oldest
// backups beyond `keep`.
BackupSaved SaveBackup(const std::filesystem::path& folder, const SettingsImage& image,
                       std::chrono::system_clock::time_point when, std::string_view imei,
                       int keep = kBackupsKept);

struct BackupEntry {
  std::filesystem::path path;
  std::string date;         // "2026-12-12 14:36:28"
  std::string imei;         // empty when the unit's IMEI was not known
  std::string userName;     // UTF-8, from the basic block; empty when the file cannot be read
  std::uintmax_t size = 0;  // bytes; 0 when the file cannot be read
};

// The IMEI a backup's file name carries; empty for a name without one or not a backup's.
std::string BackupImei(const std::filesystem::path& path);

// Backups of `folder`, newest first; files not named as backups are left out.
std::vector<BackupEntry> ListBackups(const std::filesystem::path& folder);

// Which of the three configuration blocks `spec` is, by its unit address.
std::optional<std::size_t> ConfigBlockIndex(const BlockSpec& spec);

// What the tool knows of the unit on one port opening: the blocks read from it, its IMEI, and
// whether its backup was made. Used on the link thread only.
class UnitBackup {
 public:
  UnitBackup() = default;
  explicit UnitBackup(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The one member the window may set while the link thread works.
  std::filesystem::path folder() const {
    const std::lock_guard lock(folderMutex_);
    return folder_;
  }
  void SetFolder(std::filesystem::path folder) {
    const std::lock_guard lock(folderMutex_);
    folder_ = std::move(folder);
  }
  // Forgets everything: another port (or none) is open now.
  void PortOpened();
  void NoteRead(const BlockSpec& spec, std::span<const std::uint8_t> bytes);
  void NoteWritten(const BlockSpec& spec);

  struct Result {
    bool ok = true;
    std::string message;  // UTF-8 Czech: why the write may not start
    // How reading the unit for the backup ended; kDone when it was the saving that failed.
    Outcome readOutcome = Outcome::kDone;
    std::optional<std::filesystem::path> saved;
  };
  // Before a write: unless the backup of this opening was made, reads what was not read since
  // the port opened, queries the IMEI once and saves the backup.
  // `progress` counts the chunks it reads, over ChunksBeforeWrite() in all.
  Result BeforeWrite(LinkSession& link, const PasswordBytes& password, const std::stop_token& stop,
                     std::chrono::system_clock::time_point now, const Progress& progress = {});
  // The chunks BeforeWrite would read now: none once the backup of this opening is made.
  int ChunksBeforeWrite() const;
  // The newest backup saved on this opening, if any.
  const std::optional<std::filesystem::path>& lastSavedPath() const { return lastSavedPath_; }
  // After a read: when all three blocks were read since the port opened, or since they were
  // last written, saves them unless the last backup of this opening holds the same; the IMEI
  // is queried first unless it was for this opening.
  std::optional<BackupSaved> AfterRead(LinkSession& link, const PasswordBytes& password,
                                       const std::stop_token& stop,
                                       std::chrono::system_clock::time_point now);
  // The IMEI as queried for this opening, empty before.
  const std::string& imei() const { return imei_; }
  // The IMEI the user's own query brought on this opening: it is not asked again.
  void SetImei(std::string imei) {
    imei_ = std::move(imei);
    imeiAsked_ = true;
  }

 private:
  std::optional<SettingsImage> WholeRead() const;
  // Queries the IMEI once per opening.
  void AskImei(LinkSession& link, const PasswordBytes& password, const std::stop_token& stop);

  mutable std::mutex folderMutex_;
  std::filesystem::path folder_;
  std::array<std::optional<std::vector<std::uint8_t>>, 3> read_{};
  bool backedUp_ = false;
  bool imeiAsked_ = false;
  std::string imei_;
  std::optional<SettingsImage> lastSaved_;
  std::optional<std::filesystem::path> lastSavedPath_;
};

}  // namespace telvora
