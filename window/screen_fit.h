// Fitting the window to its screen: the controls sit on a sheet of their own in a scroll area,
// and the window takes its whole size where the screen's free area allows, else that area,
// with the rest of the sheet scrolling.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace telvora {

class ScreenFit final : public QObject {
 public:
  // `window` must outlive this.
  explicit ScreenFit(QWidget& window);

  // Moves every control of the window, at the window's present size, onto a sheet in a scroll
  // area: that size is the window's full size from here on.
  void WrapContent();
  // Sizes the window to its full size, or to `available` (a screen's free area, frame
  // included) where that is smaller; the content then scrolls, so every control stays
  // reachable.
  void FitToScreen(const QRect& available);
  void FitToCurrentScreen();
  // Called once the window has been shown.
  void Shown();

  // What holds every control of the window and scrolls when the window is cut.
  QScrollArea& scrollArea() const { return *scroll_; }
  // The size the window takes where the screen has room for all of it.
  QSize FullSize() const { return fullSize_; }

 private:
  // Follows the screen the window is on, and changes of its free area.
  void FollowScreen();

  QWidget& window_;
  QScrollArea* scroll_ = nullptr;
  QSize fullSize_;
  bool followingScreen_ = false;
  QMetaObject::Connection screenWatch_;
};

}  // namespace telvora
