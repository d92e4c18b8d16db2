// The window on screens of several sizes and scales: it never reaches past the screen's
// free area, and every control can be scrolled into view; where the screen has room the
// window is whole and nothing scrolls.
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <vector>

#include "dialogs/templates.h"
#include "tests/window/screen_fit.h"
#include "tests/window/window_fixture.h"
#include "window/pages/basic_page.h"
#include "window/pages/numbers_page.h"

namespace telvora {
namespace {

// The bottom row of the window, left to right: every control of its template but the progress
// line and its stop button, which show only while a transfer runs.
std::vector<int> BottomRow() {
  std::vector<int> ids;
  for (const ControlTemplate& c : FindTemplate(kMainWindowTemplate)->controls) {
    if (c.id == kNoControlId || c.id == main_window::kProgress || c.id == main_window::kStopJob) {
      continue;
    }
    ids.push_back(c.id);
  }
  return ids;
}
// The transfer buttons at the foot of the pages.
constexpr int kBasicFoot[] = {basic_page::kLoadButton, basic_page::kSaveButton};
constexpr int kNumbersFoot[] = {numbers_page::kLoadButton, numbers_page::kSaveButton};

class ScreenFitTest : public MainWindowTest {
 protected:
  QRect Available() const { return QApplication::primaryScreen()->availableGeometry(); }

  // Scrolls `control` into view and tells whether all of it is then inside the part of the
  // window that shows the content.
  ::testing::AssertionResult Reachable(QWidget* control) {
    if (control == nullptr) return ::testing::AssertionFailure() << "no such control";
    QScrollArea& area = dlg_->scrollArea();
    // The whole control, not just an edit's cursor, which is all that ensureWidgetVisible
    // brings into view.
    const QPoint centre =
        control->mapTo(area.widget(), QPoint(control->width() / 2, control->height() / 2));
    area.ensureVisible(centre.x(), centre.y(), control->width() / 2 + 1, control->height() / 2 + 1);
    const QRect shown(control->mapTo(area.viewport(), QPoint(0, 0)), control->size());
    if (!area.viewport()->rect().contains(shown)) {
      return ::testing::AssertionFailure()
             << control->objectName().toStdString() << " at " << shown.x() << "," << shown.y()
             << " " << shown.width() << "x" << shown.height() << " outside the view of "
             << area.viewport()->width() << "x" << area.viewport()->height();
    }
    if (!control->isVisibleTo(dlg_.get())) {
      return ::testing::AssertionFailure() << control->objectName().toStdString() << " hidden";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ScreenFitTest, TheScreenIsTheOneAskedFor) {
  const std::optional<TestScreen> wanted = WantedTestScreen();
  ASSERT_TRUE(wanted);
  const double scale = wanted->scale.toDouble();
  const QRect screen = QApplication::primaryScreen()->geometry();
  EXPECT_NEAR(screen.width(), wanted->width / scale, 1.0);
  EXPECT_NEAR(screen.height(), wanted->height / scale, 1.0);
}

TEST_F(ScreenFitTest, TheWindowStaysInsideTheScreensFreeArea) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get(), kGenerousMs));
  EXPECT_TRUE(Available().contains(dlg_->frameGeometry()))
      << dlg_->frameGeometry().width() << "x" << dlg_->frameGeometry().height() << " on "
      << Available().width() << "x" << Available().height();
  EXPECT_EQ(dlg_->scrollArea().geometry(), dlg_->rect());
}

TEST_F(ScreenFitTest, EveryControlOfTheWindowAndItsPagesCanBeScrolledIntoView) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get(), kGenerousMs));
  for (const int id : BottomRow()) EXPECT_TRUE(Reachable(dlg_->Control(id))) << id;
  dlg_->sheet().ShowPage(0);
  for (const int id : kBasicFoot) EXPECT_TRUE(Reachable(dlg_->basicPage().Control(id))) << id;
  dlg_->sheet().ShowPage(1);
  for (const int id : kNumbersFoot) {
    EXPECT_TRUE(Reachable(dlg_->numbersPage().Control(id))) << id;
  }
  // And back to the top left corner.
  dlg_->scrollArea().ensureVisible(0, 0, 0, 0);
  EXPECT_EQ(dlg_->sheet().mapTo(dlg_.get(), QPoint(0, 0)), QPoint(10, 0));
}

TEST_F(ScreenFitTest, AWindowThatFitsIsWholeAndAWindowThatDoesNotScrolls) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get(), kGenerousMs));
  const QSize full = dlg_->FullSize();
  const QSize frame = dlg_->frameGeometry().size() - dlg_->size();
  const bool fits = full.width() + frame.width() <= Available().width() &&
                    full.height() + frame.height() <= Available().height();
  QScrollArea& area = dlg_->scrollArea();
  if (fits) {
    EXPECT_EQ(dlg_->size(), full);
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());
    EXPECT_FALSE(area.horizontalScrollBar()->isVisible());
    // The controls stand where the template puts them.
    const QRect status = dlg_->Control(main_window::kStatusLine)->geometry();
    EXPECT_EQ(dlg_->Control(main_window::kStatusLine)->mapTo(dlg_.get(), QPoint(0, 0)),
              status.topLeft());
    EXPECT_EQ(status, SharedDialogBuilder().ControlRect(dlg_->Template(), [this] {
      for (std::size_t i = 0; i < dlg_->AllControls().size(); ++i) {
        if (dlg_->AllControls()[i] == dlg_->Control(main_window::kStatusLine)) return i;
      }
      return std::size_t{0};
    }()));
  } else {
    EXPECT_LT(dlg_->height() * dlg_->width(), full.height() * full.width());
    EXPECT_TRUE(area.verticalScrollBar()->isVisible() || area.horizontalScrollBar()->isVisible());
    if (full.height() + frame.height() > Available().height()) {
      EXPECT_TRUE(area.verticalScrollBar()->isVisible());
    }
  }
}

TEST_F(ScreenFitTest, AScreenThatShrinksCutsTheWindowAndOneThatGrowsMakesItWholeAgain) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get(), kGenerousMs));
  const QSize full = dlg_->FullSize();
  dlg_->FitToScreen(QRect(0, 0, full.width() / 2, full.height() / 2));
  EXPECT_LE(dlg_->frameGeometry().width(), full.width() / 2);
  EXPECT_LE(dlg_->frameGeometry().height(), full.height() / 2);
  EXPECT_TRUE(Reachable(dlg_->Control(main_window::kSaveSettings)));
  EXPECT_TRUE(Reachable(dlg_->Control(BottomRow().front())));

  dlg_->FitToScreen(QRect(0, 0, full.width() * 2, full.height() * 2));
  EXPECT_EQ(dlg_->size(), full);
  EXPECT_EQ(dlg_->Control(main_window::kSaveSettings)->mapTo(dlg_.get(), QPoint(0, 0)),
            dlg_->Control(main_window::kSaveSettings)->geometry().topLeft());
}

}  // namespace
}  // namespace telvora
