// Difference marks.
#include "window/difference_marks.h"

#include <QBrush>
#include <QColor>
#include <optional>
#include <string>
#include <vector>

#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {

namespace {

// Takes the length from the view, so the text needs no terminating zero.
QString Qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// toStdString gives UTF-8, which the string routine takes, and Qs turns the result back into a
// QString.
QString UnitValueTip(const QString& value) {
  return Qs(StringWith(kStrUnitHolds, {value.toStdString()}));
}

QString Checked(bool on) {
  return Qs(String(on ? kStrBoxChecked : kStrBoxUnchecked));
}

// What a text edit's text becomes in the unit: Windows-1250, cut to the field.
std::u16string AsStored(std::u16string_view text, std::size_t width) {
  // At most width - 1 bytes are kept: a 16-byte field keeps 15. Encoding and decoding again makes
  // the text compare as the unit would read it back.
  std::vector<std::uint8_t> bytes = EncodeCp1250(text);
  if (bytes.size() > width - 1) bytes.resize(width - 1);
  return DecodeCp1250(bytes);
}

}  // namespace

void DifferenceMarks::Mark(QWidget* widget, const QString& unitValue) {
  if (widget == nullptr) return;
  // Only the first mark saves the widget's style sheet and tip, so marking again never saves the
  // marked look as the original.
  if (!controls_.contains(widget)) {
    controls_[widget] = Saved{widget, widget->styleSheet(), widget->toolTip()};
  }
  // A colour of its own, apart from the red frame of refused input.
  widget->setStyleSheet(
      QStringLiteral("#%1 { background-color: #fff0b3; border: 2px solid #d08000; }")
          .arg(widget->objectName()));
  // The tip names the value the unit holds.
  widget->setToolTip(UnitValueTip(unitValue));
}

void DifferenceMarks::MarkRow(QListWidget& list, int row, const QString& unitValue) {
  QListWidgetItem* item = list.item(row);
  if (item == nullptr) return;
  const std::pair<const QListWidget*, int> key{&list, row};
  // A row saves its background data and tip once per list and row, in the same way.
  if (!rows_.contains(key)) {
    rows_[key] = SavedRow{&list, item->data(Qt::BackgroundRole), item->toolTip()};
  }
  item->setBackground(QBrush(QColor(0xff, 0xf0, 0xb3)));
  item->setToolTip(UnitValueTip(unitValue));
}

// Puts back every saved style sheet, tip and row background, then forgets them, so the next round
// of marks starts clean.
void DifferenceMarks::ClearAll() {
  for (auto& [key, saved] : controls_) {
    // Entries whose widget pointer is null are skipped.
    if (saved.widget) {
      saved.widget->setStyleSheet(saved.styleSheet);
      saved.widget->setToolTip(saved.toolTip);
    }
  }
  controls_.clear();
  for (auto& [key, saved] : rows_) {
    if (!saved.list) continue;
    // The item is looked up again by its row number, and a row that no longer exists is skipped.
    if (QListWidgetItem* item = saved.list->item(key.second)) {
      item->setData(Qt::BackgroundRole, saved.background);
      item->setToolTip(saved.toolTip);
    }
  }
  rows_.clear();
}

void DifferenceMarks::Compare(TemplateForm& page, std::span<const BlockField> fields,
                              std::span<const std::uint8_t> unit, std::size_t entry) {
  // Each field is read from the unit's block at `entry` and compared with its control, and a
  // difference marks the control with the unit's value.
  for (const BlockField& f : fields) {
    switch (f.kind) {
      case FieldKind::kReserved:
        break;
      case FieldKind::kText: {
        if (f.controlId == 0) break;
        const std::u16string theirs = ReadText(unit, f, entry);
        // The control's text goes through AsStored first, so text beyond what the field holds is
        // no difference.
        if (AsStored(page.GetText(f.controlId), f.width) != theirs) {
          Mark(page.Control(f.controlId), QString::fromStdU16String(theirs));
        }
        break;
      }
      case FieldKind::kU8:
      case FieldKind::kU16:
      case FieldKind::kS16: {
        if (f.controlId == 0) break;
        const std::int64_t theirs = ReadNumber(unit, f, entry);
        // A typed number goes through the same write and read as the field, so it compares as the
        // field would hold it; text that does not parse as a decimal always differs.
        const std::optional<std::int64_t> ours = ParseDecimal(page.GetText(f.controlId));
        bool same = false;
        if (ours) {
          std::vector<std::uint8_t> scratch(unit.begin(), unit.end());
          WriteNumber(scratch, f, *ours, entry);
          same = ReadNumber(scratch, f, entry) == theirs;
        }
        if (!same) Mark(page.Control(f.controlId), QString::number(theirs));
        break;
      }
      case FieldKind::kCombo: {
        if (f.controlId == 0) break;
        const std::int64_t theirs = ReadNumber(unit, f, entry);
        const int chosen = page.SelectedIndex(f.controlId);
        // No selection (-1) counts as 255: a unit value of 255 with nothing chosen is no
        // difference.
        const std::int64_t ours = chosen < 0 ? 255 : chosen;
        if (ours != theirs) {
          // The tip shows the item's caption when the unit value indexes an item, otherwise the
          // bare number.
          const bool item = theirs >= 0 && theirs < page.ItemCount(f.controlId);
          Mark(page.Control(f.controlId), item ? QString::fromStdU16String(page.ItemText(
                                                     f.controlId, static_cast<int>(theirs)))
                                               : QString::number(theirs));
        }
        break;
      }
      case FieldKind::kFlag: {
        if (f.controlId == 0) break;
        // Any nonzero unit value counts as checked.
        const bool theirs = ReadNumber(unit, f, entry) != 0;
        if (page.IsChecked(f.controlId) != theirs) Mark(page.Control(f.controlId), Checked(theirs));
        break;
      }
      case FieldKind::kBits: {
        const std::int64_t theirs = ReadNumber(unit, f, entry);
        // Each box of a bits field is compared with its own bit; Mark ignores a null control.
        for (const BitBox& b : f.bits) {
          const bool on = ((theirs >> b.bit) & 1) != 0;
          if (page.IsChecked(b.controlId) != on) Mark(page.Control(b.controlId), Checked(on));
        }
        break;
      }
    }
  }
}

}  // namespace telvora
