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

void ScreenFit::WrapContent(QWidget* foot) {
  foot_ = foot;
  contentSize_ = window_.size();
  const int footHeight = foot_ != nullptr ? foot_->sizeHint().height() : 0;
  fullSize_ = contentSize_ + QSize(0, footHeight);
  // The controls keep their places, now on a sheet of their own that can scroll under a
  // window cut down to a small or enlarged screen.
  auto* content = new QWidget;
  content->setFont(window_.font());
  const QObjectList children = window_.children();
  for (QObject* child : children) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || widget->isWindow() || widget == foot_) continue;
    widget->setParent(content);
  }
  content->setFixedSize(contentSize_);
  scroll_ = new QScrollArea(&window_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setBackgroundRole(QPalette::Window);
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(content);
  scroll_->move(0, 0);
  if (foot_ != nullptr) foot_->raise();
}

void ScreenFit::FitToScreen(const QRect& available) {
  // The frame the window manager adds; before the first showing only the style can tell.
  QSize frame = window_.frameGeometry().size() - window_.geometry().size();
  if (!window_.isVisible() || frame.isEmpty()) {
    frame = QSize(0, window_.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window_));
  }
  // The foot keeps its height; the sheet scrolls in what is left above it.
  const int footHeight = fullSize_.height() - contentSize_.height();
  const QSize room = (available.size() - frame - QSize(0, footHeight)).expandedTo(QSize(1, 1));
  QSize fitted = contentSize_.boundedTo(room);
  // A bar along one side takes room from the other: give it that room where there is some,
  // so that only one direction scrolls.
  const int bar = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  if (fitted.height() < contentSize_.height() && fitted.width() == contentSize_.width()) {
    fitted.setWidth(std::min(room.width(), contentSize_.width() + bar));
  } else if (fitted.width() < contentSize_.width() && fitted.height() == contentSize_.height()) {
    fitted.setHeight(std::min(room.height(), contentSize_.height() + bar));
  }
  const QSize window = fitted + QSize(0, footHeight);
  window_.setFixedSize(window);
  scroll_->setGeometry(QRect(QPoint(0, 0), fitted));
  if (foot_ != nullptr) foot_->setGeometry(0, fitted.height(), window.width(), footHeight);
  if (window != fullSize_) {
    // A cut window starts where the screen's free area does, so that none of it is off it.
    if (!available.contains(QRect(window_.pos(), window + frame))) {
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
