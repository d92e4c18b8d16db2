// The unit as the window knows it, compared with the pages.
#include "window/unit_comparison.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>

#include "blocks/basic_block.h"
#include "blocks/internet_block.h"
#include "blocks/number_block.h"
#include "dialogs/control_ids.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"

namespace telvora {

UnitComparison::UnitComparison(const ConfigPages& pages) : pages_(pages) {}

// Each line edit, check box, combo box and list widget on every page is wired to the same check,
// which calls Update only while a loaded file is being compared. Lists also watch their model's
// inserted rows, so refilling the number list re-marks it. Controls of any other kind are never
// watched.
void UnitComparison::WatchControls() {
  const auto recheck = [this] {
    if (comparing_) Update();
  };
  for (const TemplateForm* page : pages_.Forms()) {
    for (QWidget* w : page->AllControls()) {
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textChanged, this, recheck);
      } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
        connect(box, &QCheckBox::toggled, this, recheck);
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::currentIndexChanged, this, recheck);
      } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        connect(list, &QListWidget::currentRowChanged, this, recheck);
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, recheck);
      }
    }
  }
}

void UnitComparison::TakeNote(const JobNote& note) {
  // The port-change reset comes before the note's own data is applied. A note that both changes
  // port and carries blocks, IMEI or firmware therefore keeps that new data.
  if (note.portChanged) {
    unitBlocks_ = {};
    unitImei_.clear();
    unitFirmware_.clear();
  }
  if (note.imei) unitImei_ = *note.imei;
  if (note.firmware) unitFirmware_ = *note.firmware;
  // The index picks the slot by its place in a settings file; an index of 3 or more makes at()
  // throw std::out_of_range.
  for (const auto& [index, bytes] : note.unitBlocks) unitBlocks_.at(index) = bytes;
  // Fresh blocks or a new port make any earlier marks wrong, so the comparison stops until
  // CompareLoaded runs again.
  if (note.portChanged || !note.unitBlocks.empty()) {
    comparing_ = false;
    marks_.ClearAll();
  }
}

void UnitComparison::CompareLoaded() {
  // With no block known on this port there is nothing to compare against, so Update only clears
  // the marks.
  comparing_ = std::ranges::any_of(unitBlocks_, [](const auto& b) { return b.has_value(); });
  Update();
}

void UnitComparison::Update() {
  // Marking changes the watched controls, whose signals call back into Update. The flag turns that
  // nested call into a no-op instead of recursing.
  if (marking_) return;
  marking_ = true;
  marks_.ClearAll();
  if (comparing_) {
    // Slot 0 is checked against the basic page, slot 2 against the internet page and slot 1
    // against the numbers page. Any slot not yet read is skipped, so its page stays unmarked.
    if (const auto& unit = unitBlocks_.at(0)) {
      marks_.Compare(pages_.basic(), kBasicFields, *unit);
    }
    if (const auto& unit = unitBlocks_.at(2)) {
      marks_.Compare(pages_.internet(), kInternetFields, *unit);
    }
    if (const auto& unit = unitBlocks_.at(1)) {
      // Only the entry the numbers page currently shows is compared field by field; every other
      // entry is covered row by row below.
      const auto entry = static_cast<std::size_t>(pages_.numbers().CurrentEntry());
      marks_.Compare(pages_.numbers(), kNumberEntryFields, *unit, entry);
      MarkNumberRows(*unit);
    }
  }
  marking_ = false;
}

void UnitComparison::MarkNumberRows(std::span<const std::uint8_t> unit) {
  NumbersPage& numbers = pages_.numbers();
  auto* list = qobject_cast<QListWidget*>(numbers.Control(numbers_page::kNumberList));
  const NumberBlock& ours = numbers.CurrentBlock();
  // A null list ends the loop at once, so no rows are marked.
  for (std::size_t i = 0; list != nullptr && i < kNumberEntries; ++i) {
    const std::u16string theirs = ReadText(unit, kNumberEntryFields[0], i);
    std::u16string row = numbers.ItemText(numbers_page::kNumberList, static_cast<int>(i));
    // The row is cut to kNumberTextSize - 1 units. A row longer than the unit's stored text is
    // then not marked different for its extra length alone.
    row.resize(std::min<std::size_t>(row.size(), kNumberTextSize - 1));
    bool same = row == theirs;
    // Field 0 is the text already compared. The remaining fields are compared between our block
    // and the unit's, stopping at the first difference.
    for (std::size_t f = 1; same && f < kNumberEntryFields.size(); ++f) {
      same = ReadNumber(ours.bytes, kNumberEntryFields[f], i) ==
             ReadNumber(unit, kNumberEntryFields[f], i);
    }
    // The mark carries the unit's text for that row.
    if (!same) marks_.MarkRow(*list, static_cast<int>(i), QString::fromStdU16String(theirs));
  }
}

}  // namespace telvora
