// Marks on the pages' controls whose values differ from what the unit on the open port holds,
// each with the unit's value in its tool tip.
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>

#include "blocks/block_field.h"
#include "window/forms/template_form.h"

namespace telvora {

class DifferenceMarks {
 public:
  DifferenceMarks() = default;
  DifferenceMarks(const DifferenceMarks&) = delete;
  DifferenceMarks& operator=(const DifferenceMarks&) = delete;
  ~DifferenceMarks() { ClearAll(); }

  // Marks each control of `page` bound to `fields` (entry `entry` of a table) whose value is
  // not what `unit` holds.
  void Compare(TemplateForm& page, std::span<const BlockField> fields,
               std::span<const std::uint8_t> unit, std::size_t entry = 0);
  void MarkRow(QListWidget& list, int row, const QString& unitValue);
  void ClearAll();

  bool IsMarked(const QWidget* widget) const { return controls_.contains(widget); }
  bool IsRowMarked(const QListWidget* list, int row) const { return rows_.contains({list, row}); }
  bool Empty() const { return controls_.empty() && rows_.empty(); }

 private:
  struct Saved {
    QPointer<QWidget> widget;
    QString styleSheet;
    QString toolTip;
  };
  struct SavedRow {
    QPointer<QListWidget> list;
    QVariant background;
    QString toolTip;
  };
  void Mark(QWidget* widget, const QString& unitValue);

  std::map<const QWidget*, Saved> controls_;
  std::map<std::pair<const QListWidget*, int>, SavedRow> rows_;
};

}  // namespace telvora
