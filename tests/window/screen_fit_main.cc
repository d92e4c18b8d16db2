// Entry point of the screen-fit tests: the screen and its scale are chosen before the one
// QApplication exists.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <iostream>

#include "tests/forms/forms_test_app.h"
#include "tests/window/screen_fit.h"

// Reads the wanted screen, describes it to Qt's offscreen platform and sets the scale, all before
// the application is made; a malformed TELVORA_TEST_SCREEN exits with 2 before any test runs.
int main(int argc, char** argv) {
  const std::optional<telvora::TestScreen> screen = telvora::WantedTestScreen();
  if (!screen) {
    std::cerr << "TELVORA_TEST_SCREEN must read WIDTHxHEIGHT@SCALE\n";
    return 2;
  }
  // The folder lives until main returns, so the screen file stays readable while tests run.
  const QTemporaryDir dir;
  const QString config = dir.path() + QStringLiteral("/screens.json");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return 2;
  file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, )"
                            R"("height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                 .arg(screen->width)
                 .arg(screen->height)
                 .toUtf8());
  file.close();
  // Both variables must be set before TestApplication, as Qt reads them when the application
  // starts.
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  qputenv("QT_SCALE_FACTOR", screen->scale.toLatin1());
  telvora::TestApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
