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
#include "window/status_bar.h"

namespace telvora {
namespace {

// The caption of the status line.
constexpr int kStatusCaption = 1012;
// The bottom row of the window, left to right: every control of its template but the status
// line with its caption, the progress line and its stop button, which the status bar at the
// window's foot shows instead.
std::vector<int> BottomRow() {
  std::vector<int> ids;
  for (const ControlTemplate& c : FindTemplate(kMainWindowTemplate)->controls) {
    if (c.id == kNoControlId || c.id == main_window::kProgress || c.id == main_window::kStopJob ||
        c.id == main_window::kStatusLine || c.id == kStatusCaption) {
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
  // The scroll area and the status bar under it fill the window between them.
  const QRect area = dlg_->scrollArea().geometry();
  const QRect bar = dlg_->statusBar().geometry();
  EXPECT_EQ(area.topLeft(), QPoint(0, 0));
  EXPECT_EQ(bar.top(), area.bottom() + 1);
  EXPECT_EQ(area.united(bar), dlg_->rect());
}

// The status bar stays at the window's foot, in view whatever the sheet above it scrolls to,
// with the status text, the progress, the cancel button and what is known of the unit.
TEST_F(ScreenFitTest, TheStatusBarStaysInViewWhateverIsScrolled) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get(), kGenerousMs));
  StatusBar& bar = dlg_->statusBar();
  const auto inView = [this, &bar]() -> ::testing::AssertionResult {
    const QRect at(bar.mapTo(dlg_.get(), QPoint(0, 0)), bar.size());
    if (!bar.isVisible() || !dlg_->rect().contains(at) || at.bottom() != dlg_->rect().bottom()) {
      return ::testing::AssertionFailure() << "bar at " << at.y() << " height " << at.height()
                                           << " in a window of " << dlg_->height();
    }
    for (QWidget* part :
         {static_cast<QWidget*>(&bar.status()), dlg_->Control(main_window::kStopJob),
          static_cast<QWidget*>(&bar.unitFacts())}) {
      if (!part->isVisible() ||
          !bar.rect().contains(QRect(part->mapTo(&bar, QPoint(0, 0)), part->size()))) {
        return ::testing::AssertionFailure() << part->objectName().toStdString() << " not shown";
      }
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(inView());
  EXPECT_EQ(bar.status().fullText(), ToQString(Status()));
  const QRect before(bar.mapTo(dlg_.get(), QPoint(0, 0)), bar.size());
  // To the foot of the pages and back.
  dlg_->sheet().ShowPage(0);
  ASSERT_TRUE(Reachable(dlg_->basicPage().Control(basic_page::kSaveButton)));
  EXPECT_TRUE(inView());
  EXPECT_EQ(QRect(bar.mapTo(dlg_.get(), QPoint(0, 0)), bar.size()), before);
  dlg_->scrollArea().ensureVisible(0, 0, 0, 0);
  EXPECT_TRUE(inView());
  EXPECT_EQ(QRect(bar.mapTo(dlg_.get(), QPoint(0, 0)), bar.size()), before);
  // The scroll area takes the room above the bar and no more.
  EXPECT_LE(dlg_->scrollArea().geometry().bottom(), before.top() - 1);
}

TEST_F(ScreenFitTest, EveryControlOfTheWindowAndItsPagesCanBeScrolledIntoView) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get(), kGenerousMs));
  for (const int id : BottomRow()) EXPECT_TRUE(Reachable(dlg_->Control(id))) << id;
  for (QPushButton* b : {&dlg_->readAllButton(), &dlg_->writeAllButton(), &dlg_->openFileButton(),
                         &dlg_->saveFileButton()}) {
    EXPECT_TRUE(Reachable(b)) << b->text().toStdString();
  }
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
    const int first = BottomRow().front();
    const QRect placed = dlg_->Control(first)->geometry();
    EXPECT_EQ(dlg_->Control(first)->mapTo(dlg_.get(), QPoint(0, 0)), placed.topLeft());
    EXPECT_EQ(placed, SharedDialogBuilder().ControlRect(dlg_->Template(), [this, first] {
      for (std::size_t i = 0; i < dlg_->AllControls().size(); ++i) {
        if (dlg_->AllControls()[i] == dlg_->Control(first)) return i;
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
