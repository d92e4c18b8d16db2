// Fitting the window to its screen.
#include "window/screen_fit.h"

#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace telvora {

ScreenFit::ScreenFit(QWidget& window) : window_(window) {}

void ScreenFit::WrapContent() {
  fullSize_ = window_.size();
  // The controls keep their places, now on a sheet of their own that can scroll under a
  // window cut down to a small or enlarged screen.
  auto* content = new QWidget;
  content->setFont(window_.font());
  const QObjectList children = window_.children();
  for (QObject* child : children) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || widget->isWindow()) continue;
    widget->setParent(content);
  }
  content->setFixedSize(fullSize_);
  scroll_ = new QScrollArea(&window_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setBackgroundRole(QPalette::Window);
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(content);
  scroll_->move(0, 0);
}

void ScreenFit::FitToScreen(const QRect& available) {
  // The frame the window manager adds; before the first showing only the style can tell.
  QSize frame = window_.frameGeometry().size() - window_.geometry().size();
  if (!window_.isVisible() || frame.isEmpty()) {
    frame = QSize(0, window_.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window_));
  }
  const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
  QSize fitted = fullSize_.boundedTo(room);
  // A bar along one side takes room from the other: give it that room where there is some,
  // so that only one direction scrolls.
  const int bar = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  if (fitted.height() < fullSize_.height() && fitted.width() == fullSize_.width()) {
    fitted.setWidth(std::min(room.width(), fullSize_.width() + bar));
  } else if (fitted.width() < fullSize_.width() && fitted.height() == fullSize_.height()) {
    fitted.setHeight(std::min(room.height(), fullSize_.height() + bar));
  }
  window_.setFixedSize(fitted);
  scroll_->setGeometry(QRect(QPoint(0, 0), fitted));
  if (fitted != fullSize_) {
    // A cut window starts where the screen's free area does, so that none of it is off it.
    if (!available.contains(QRect(window_.pos(), fitted + frame))) {
      window_.move(available.topLeft());
    }
  }
}

void ScreenFit::FitToCurrentScreen() {
  if (const QScreen* s = window_.screen()) FitToScreen(s->availableGeometry());
}

void ScreenFit::Shown() {
  FollowScreen();
  // The frame is known now.
  FitToCurrentScreen();
}

void ScreenFit::FollowScreen() {
  if (followingScreen_ || window_.windowHandle() == nullptr) return;
  followingScreen_ = true;
  const auto watch = [this](QScreen* s) {
    disconnect(screenWatch_);
    if (s == nullptr) return;
    screenWatch_ = connect(s, &QScreen::availableGeometryChanged, this,
                           [this](const QRect& available) { FitToScreen(available); });
  };
  watch(window_.windowHandle()->screen());
  connect(window_.windowHandle(), &QWindow::screenChanged, this, [this, watch](QScreen* s) {
    watch(s);
    FitToCurrentScreen();
  });
}

}  // namespace telvora
