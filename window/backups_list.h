// The list of the unit's backups: one row for each backup in the backups' folder, newest
// first, with its date and time, the unit's IMEI, the user name it holds and its size, so that
// the installer can tell them apart without reading long file names. The chosen backup can be
// opened into the pages or restored onto the unit.
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "configuration/backups.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace telvora {

class BackupsList final : public QDialog {
 public:
  enum Column { kDateColumn, kImeiColumn, kUserColumn, kSizeColumn, kColumnCount };
  // Runs on the window's thread with the chosen backup, once the list has closed.
  using Action = std::function<void(const std::filesystem::path& backup)>;

  // Lists `folder`; `open` and `restore` are what its two buttons do.
  BackupsList(QWidget& parent, std::filesystem::path folder, Action open, Action restore);

  // Reads the folder again; the newest backup is chosen.
  void Refresh();

  const std::filesystem::path& folder() const { return folder_; }
  // The backups as listed, row by row.
  const std::vector<BackupEntry>& entries() const { return entries_; }
  // The backup of the chosen row, if any.
  std::optional<std::filesystem::path> Chosen() const;

  QTableWidget& table() const { return *table_; }
  QPushButton& openButton() const { return *open_; }
  QPushButton& restoreButton() const { return *restore_; }
  // Shown instead of the table while the folder holds no backup.
  QLabel& emptyNote() const { return *empty_; }

 private:
  void UpdateButtons();
  // Closes the list, then does `action` with the chosen backup.
  void Act(const Action& action);

  std::filesystem::path folder_;
  Action onOpen_;
  Action onRestore_;
  std::vector<BackupEntry> entries_;
  QTableWidget* table_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* restore_ = nullptr;
};

}  // namespace telvora
