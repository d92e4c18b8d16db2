// Pages on tabs, activated by index.
#include "platform/qt/property_sheet.h"

#include "platform/qt/qt_dialog.h"
#include "resources/strings.h"

namespace telvora {

QtPropertySheet::QtPropertySheet(QWidget* parent) : QTabWidget(parent) {
  setFont(SharedDialogBuilder().Font());
  setUsesScrollButtons(false);
  setDocumentMode(false);
}

int QtPropertySheet::AddPage(QtDialog* page) {
  // The tab's label is the string looked up by the title_id in the page's template.
  const int index = addTab(page, ToQString(StringU16(page->Template().title_id)));
  // Resizes the sheet after each page is added, so it fits its pages.
  adjustSize();
  return index;
}

QtDialog* QtPropertySheet::Page(int index) const {
  // Gives nullptr for an index outside 0 to count()-1, or for a tab whose widget is not a
  // QtDialog.
  return index >= 0 && index < count() ? qobject_cast<QtDialog*>(widget(index)) : nullptr;
}

void QtPropertySheet::SetActivePage(int index) {
  // An index out of range is ignored, and the current page stays as it was.
  if (index < 0 || index >= count()) {
    return;
  }
  setCurrentIndex(index);
}

}  // namespace telvora
