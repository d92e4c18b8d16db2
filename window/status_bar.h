// The bar at the foot of the window that never scrolls away: the status text, the progress of
// the running job with its cancel button, and what is known of the unit on the open port.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "window/link_worker.h"

class QProgressBar;

namespace telvora {

// A one-line label that shows its whole text where there is room, else the text cut with an
// ellipsis and the whole of it in the tool tip.
class ElidedLabel final : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  const QString& fullText() const { return full_; }
  // True when the label shows less than its whole text.
  bool elided() const { return text() != full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString full_;
};

class StatusBar final : public QWidget {
 public:
  explicit StatusBar(QWidget* parent = nullptr);

  void SetStatus(const QString& text) { status_->SetFullText(text); }
  // Shows where the running job stands.
  void ShowProgress(const JobProgress& progress);
  // No job runs: the progress bar goes.
  void ClearProgress();
  void SetUnitFacts(const QString& text) { unit_->SetFullText(text); }
  // Takes the window's cancel button into the bar, beside the progress.
  void AdoptCancelButton(QWidget* button);

  ElidedLabel& status() const { return *status_; }
  QProgressBar& progressBar() const { return *progress_; }
  ElidedLabel& unitFacts() const { return *unit_; }

 private:
  ElidedLabel* status_;
  QProgressBar* progress_;
  ElidedLabel* unit_;
};

}  // namespace telvora
