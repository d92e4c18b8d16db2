// The caret stops blinking after the user has left the window alone, and blinks again at the
// next key press.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "forms_test_app.h"
#include "window/forms/caret_rest.h"

namespace telvora {
namespace {

// The rest comes after CaretRest::kRestAfter; the margin only matters when it never comes.
constexpr int kRestBound = static_cast<int>(CaretRest::kRestAfter.count()) + 20000;

TEST(CaretRest, StopsBlinkingWhenLeftAloneAndResumesOnInput) {
  TestApplication();
  const int blinking = QApplication::cursorFlashTime();
  ASSERT_GT(blinking, 0);
  QLineEdit edit;
  edit.show();
  {
    CaretRest rest;
    EXPECT_FALSE(rest.resting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rest.resting(); }, kRestBound));
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_FALSE(rest.resting());
    EXPECT_EQ(QApplication::cursorFlashTime(), blinking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rest.resting(); }, kRestBound));
  }
  // Gone, it leaves the desktop's blinking as it found it.
  EXPECT_EQ(QApplication::cursorFlashTime(), blinking);
}

}  // namespace
}  // namespace telvora
