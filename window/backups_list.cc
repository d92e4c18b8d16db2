// The list of the unit's backups.
#include "window/backups_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/template_form.h"

namespace telvora {

namespace {

// Takes the length from the view, so the text needs no terminating zero.
QString Qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft) {
  // The list only shows; nothing in it is edited.
  auto* item = new QTableWidgetItem(text);  // NOLINT(cppcoreguidelines-owning-memory)
  // Without Qt::ItemIsEditable a cell stays read-only even if the table's edit triggers are
  // changed.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  item->setTextAlignment(alignment | Qt::AlignVCenter);
  return item;
}

}  // namespace

BackupsList::BackupsList(QWidget& parent, std::filesystem::path folder, Action open, Action restore)
    : QDialog(&parent),
      folder_(std::move(folder)),
      onOpen_(std::move(open)),
      onRestore_(std::move(restore)) {
  setWindowTitle(ToQString(StringU16(kStrBackupsTitle)));
  // The dialog deletes itself once closed, and that includes the close that accept() in Act makes.
  setAttribute(Qt::WA_DeleteOnClose);
  setSizeGripEnabled(true);

  table_ = new QTableWidget(0, kColumnCount, this);
  table_->setHorizontalHeaderLabels(
      {ToQString(StringU16(kStrBackupsColumnDate)), ToQString(StringU16(kStrBackupsColumnImei)),
       ToQString(StringU16(kStrBackupsColumnUser)), ToQString(StringU16(kStrBackupsColumnSize))});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time: Chosen reads only the first selected range.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows must stay in the order of entries_, because Chosen maps a row number straight to an index
  // in it.
  table_->setSortingEnabled(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Every column fits its contents except the user name, which takes any spare width.
  table_->horizontalHeader()->setSectionResizeMode(kUserColumn, QHeaderView::Stretch);

  empty_ = new QLabel(ToQString(StringU16(kStrBackupsNone)), this);
  open_ = new QPushButton(ToQString(StringU16(kStrBackupsOpen)), this);
  restore_ = new QPushButton(ToQString(StringU16(kStrBackupsRestore)), this);
  // Enter opens the chosen backup.
  open_->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(open_);
  buttons->addWidget(restore_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(empty_);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  // Each change of selection enables or disables both buttons through Chosen.
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { Act(onOpen_); });
  connect(open_, &QPushButton::clicked, this, [this] { Act(onOpen_); });
  connect(restore_, &QPushButton::clicked, this, [this] { Act(onRestore_); });

  // Filled before sizing, so the header length read below measures the listed contents.
  Refresh();
  // Wide enough for every column without a scroll bar, as far as the screen allows.
  resize(std::max(table_->horizontalHeader()->length() + 60, 560), 360);
}

void BackupsList::Refresh() {
  entries_ = ListBackups(folder_);
  // clearContents deletes the old items but keeps the header labels; setRowCount then grows or
  // shrinks the table to the new list.
  table_->clearContents();
  table_->setRowCount(static_cast<int>(entries_.size()));
  for (int row = 0; row < table_->rowCount(); ++row) {
    const BackupEntry& e = entries_.at(static_cast<std::size_t>(row));
    table_->setItem(row, kDateColumn, Cell(Qs(e.date)));
    // A backup without an IMEI shows the nothing-set text rather than an empty cell.
    table_->setItem(row, kImeiColumn,
                    Cell(e.imei.empty() ? ToQString(StringU16(kStrNothingSet)) : Qs(e.imei)));
    table_->setItem(row, kUserColumn, Cell(Qs(e.userName)));
    // The size goes into kStrBackupSize as a plain decimal, so 2048 appears as "2048" within that
    // text, right-aligned so the digits line up.
    table_->setItem(
        row, kSizeColumn,
        Cell(ToQString(StringWithU16(kStrBackupSize, {Utf8ToUtf16(std::to_string(e.size))})),
             Qt::AlignRight));
  }
  const bool none = entries_.empty();
  // With no backup the note takes the table's place, so an empty grid is never shown.
  empty_->setVisible(none);
  table_->setVisible(!none);
  // The first row is chosen so the buttons work at once; with no rows nothing is selected, and
  // UpdateButtons below disables both.
  if (!none) table_->selectRow(0);
  UpdateButtons();
}

std::optional<std::filesystem::path> BackupsList::Chosen() const {
  const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
  if (ranges.isEmpty()) return std::nullopt;
  // Single selection leaves at most one range, and its top row is the chosen one.
  const auto row = static_cast<std::size_t>(ranges.constFirst().topRow());
  // A row without a matching entry yields no backup instead of an out-of-range read.
  if (row >= entries_.size()) return std::nullopt;
  return entries_.at(row).path;
}

void BackupsList::UpdateButtons() {
  const bool chosen = Chosen().has_value();
  open_->setEnabled(chosen);
  restore_->setEnabled(chosen);
}

void BackupsList::Act(const Action& action) {
  const std::optional<std::filesystem::path> chosen = Chosen();
  // Nothing happens when no row is chosen or the button has no action.
  if (!chosen || !action) return;
  // The list goes before the pages change or a transfer starts: whatever the action says, it
  // says over the window, not under a list that no longer matters.
  const Action act = action;
  // The copy taken above stays callable apart from the dialog's members, which go with the dialog
  // once accept() closes it.
  accept();
  act(*chosen);
}

}  // namespace telvora
