// Pages on tabs, activated by index.
#include "window/forms/page_tabs.h"

#include "resources/strings.h"
#include "window/forms/template_form.h"

namespace telvora {

PageTabs::PageTabs(QWidget* parent) : QTabWidget(parent) {
  // The shared builder is made on first use, so it needs the QApplication to exist by now. Scroll
  // buttons are off so that every tab caption stays in view at once.
  setFont(SharedDialogBuilder().Font());
  setUsesScrollButtons(false);
  setDocumentMode(false);
}

int PageTabs::AddPage(TemplateForm* page) {
  const int index = addTab(page, ToQString(StringU16(page->Template().title_id)));
  // Resized after each page, since a page's size hint is its template's dialog size and the sheet
  // must fit the largest page added so far.
  adjustSize();
  return index;
}

TemplateForm* PageTabs::Page(int index) const {
  // An index outside the tabs gives null, and so does -1, which currentIndex returns on an empty
  // sheet.
  return index >= 0 && index < count() ? qobject_cast<TemplateForm*>(widget(index)) : nullptr;
}

void PageTabs::ShowPage(int index) {
  if (index < 0 || index >= count()) {
    return;
  }
  setCurrentIndex(index);
}

}  // namespace telvora
