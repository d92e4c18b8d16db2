// The items of a page's combo fields.
#include "window/pages/field_items.h"

#include "window/forms/template_form.h"

namespace telvora {

void FillFieldItems(std::span<const BlockField> fields, TemplateForm& dialog) {
  for (const BlockField& f : fields) {
    if (f.kind != FieldKind::kCombo) continue;
    dialog.ClearItems(f.controlId);
    for (const ComboItem& item : f.items) dialog.AddItem(f.controlId, ComboItemText(item));
  }
}

}  // namespace telvora
