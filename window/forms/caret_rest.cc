// The caret's rest.
#include "window/forms/caret_rest.h"

#include <QApplication>
#include <QEvent>

namespace telvora {

CaretRest::CaretRest(QObject* parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime()) {
  timer_.setSingleShot(true);
  timer_.setInterval(kRestAfter);
  connect(&timer_, &QTimer::timeout, this, [this] { Rest(); });
  // Filters the events of every object in the application.
  qApp->installEventFilter(this);
  timer_.start();
}

CaretRest::~CaretRest() {
  // Leaves the application's blinking as it found it.
  if (resting_) QApplication::setCursorFlashTime(flashTime_);
}

void CaretRest::Rest() {
  // A flash time of zero or less already means no blinking, so there is nothing to stop.
  if (flashTime_ <= 0) return;
  resting_ = true;
  // Zero stops the blinking for the whole application.
  QApplication::setCursorFlashTime(0);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusIn:
      // Any of these events restores blinking and restarts the five-second wait.
      if (resting_) {
        resting_ = false;
        QApplication::setCursorFlashTime(flashTime_);
      }
      timer_.start();
      break;
    default:
      break;
  }
  // Returns the base result, so the events still reach their targets.
  return QObject::eventFilter(watched, event);
}

}  // namespace telvora
