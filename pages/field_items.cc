// The items of a page's combo fields.
#include "pages/field_items.h"

#include "platform/qt/qt_dialog.h"

namespace telvora {

void FillFieldItems(std::span<const BlockField> fields, QtDialog& dialog) {
  for (const BlockField& f : fields) {
    if (f.kind != FieldKind::kCombo) continue;
    dialog.ClearItems(f.controlId);
    for (const ComboItem& item : f.items) dialog.AddItem(f.controlId, ComboItemText(item));
  }
}

}  // namespace telvora
