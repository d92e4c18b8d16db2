// Fitting the window to its screen: the controls sit on a sheet of their own in a scroll area,
// and the window takes its whole size where the screen's free area allows, else that area,
// with the rest of the sheet scrolling. A bar at the window's foot stays below the scroll
// area, whatever is scrolled.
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

  // Moves every control of the window but `foot`, at the window's present size, onto a sheet
  // in a scroll area; `foot` (a child of the window, or null) stays under it at its own
  // height. The sheet and the foot together are the window's full size from here on.
  void WrapContent(QWidget* foot = nullptr);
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
  // The bar that stays at the foot; null when there is none.
  QWidget* foot() const { return foot_; }

 private:
  // Follows the screen the window is on, and changes of its free area.
  void FollowScreen();

  QWidget& window_;
  QScrollArea* scroll_ = nullptr;
  QWidget* foot_ = nullptr;
  // The sheet's size, and the whole window's with the foot.
  QSize contentSize_;
  QSize fullSize_;
  bool followingScreen_ = false;
  QMetaObject::Connection screenWatch_;
};

}  // namespace telvora
