// The screen the screen-fit tests run on: TELVORA_TEST_SCREEN reads WIDTHxHEIGHT@SCALE in
// device pixels, as a laptop at 125 % would be 1366x768@1.25.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace telvora {

struct TestScreen {
  int width = 0;
  int height = 0;
  QString scale;
};

inline std::optional<TestScreen> WantedTestScreen() {
  const QString wanted = qEnvironmentVariable("TELVORA_TEST_SCREEN", "1920x1080@1");
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)@([0-9.]+)$")).match(wanted);
  if (!m.hasMatch()) return std::nullopt;
  return TestScreen{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3)};
}

}  // namespace telvora
