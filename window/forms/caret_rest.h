// Lets the text caret stop blinking once the user has left the window alone for a while, as
// desktops do, so that an idle window does not wake twice a second for ever; any key or mouse
// input brings the blinking back.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace telvora {

class CaretRest final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kRestAfter{5000};

  explicit CaretRest(QObject* parent = nullptr);
  ~CaretRest() override;
  CaretRest(const CaretRest&) = delete;
  CaretRest& operator=(const CaretRest&) = delete;

  bool resting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rest();

  QTimer timer_;
  int flashTime_;
  bool resting_ = false;
};

}  // namespace telvora
