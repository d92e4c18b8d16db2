// Wait cursor and disabled controls for the span of one transfer.
#include "window/forms/busy_indication.h"

#include <QApplication>
#include <QCursor>

namespace telvora {

// Disabling the focused control sends the focus elsewhere, so the focus is read before and after
// the loop; null entries are skipped.
BusyIndication::BusyIndication(const std::vector<QWidget*>& controls) {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  focusBefore_ = QApplication::focusWidget();
  for (QWidget* w : controls) {
    if (w == nullptr) {
      continue;
    }
    controls_.emplace_back(w, w->isEnabled());
    w->setEnabled(false);
  }
  focusMoved_ = QApplication::focusWidget();
}

BusyIndication::~BusyIndication() {
  // Restores in reverse order; a deleted control's QPointer is null and is passed over.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    if (it->first) {
      it->first->setEnabled(it->second);
    }
  }
  // Pairs with the cursor set in the constructor, so nested indications pop one each.
  QApplication::restoreOverrideCursor();
  QWidget* now = QApplication::focusWidget();
  // Focus returns only if it still sits where disabling sent it and the old widget can take it
  // again.
  if (focusBefore_ && focusBefore_ != now && now == focusMoved_.data() &&
      focusBefore_->isEnabled() && focusBefore_->isVisible()) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace telvora
