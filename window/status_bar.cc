// The status bar.
#include "window/status_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QResizeEvent>

#include <algorithm>

#include <string>

#include "resources/strings.h"
#include "window/forms/template_form.h"

namespace telvora {

namespace {
QString Number(int n) {
  return QString::number(n);
}
}  // namespace

// Horizontally ignored size policy lets the layout squeeze the label below its text's width; Elide
// then cuts the text to whatever room is left.
ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  // Read only, and no stop on the way through the window's controls.
  setFocusPolicy(Qt::NoFocus);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// The full text is kept apart from the shown one, so a later resize can show more of it again.
void ElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  Elide();
}

// It may shrink down to the width of "..." alone.
QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("...")),
          QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
  // Asks for the full text's width plus the margin and frame on both sides and four pixels more,
  // so that at its preferred size nothing is cut.
  const int wide = fontMetrics().horizontalAdvance(full_) + 2 * margin() + 2 * frameWidth() + 4;
  return {wide, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

// Cuts `full_` at the right to the contents width; the tooltip carries the whole text only when
// something was cut and is cleared otherwise.
void ElidedLabel::Elide() {
  const int room = contentsRect().width();
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, room);
  setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

// The status text gets three parts of the spare width and the unit facts two, with the progress
// bar kept between them.
StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent),
      status_(new ElidedLabel(this)),
      progress_(new QProgressBar(this)),
      unit_(new ElidedLabel(this)) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setFrameShadow(QFrame::Sunken);
  status_->setObjectName(QStringLiteral("statusText"));
  progress_->setObjectName(QStringLiteral("jobProgress"));
  progress_->setTextVisible(true);
  progress_->setFocusPolicy(Qt::NoFocus);
  progress_->setMinimumWidth(fontMetrics().horizontalAdvance(QString(32, QLatin1Char('x'))));
  progress_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Only while a job runs; its room stays, so that nothing else moves.
  QSizePolicy kept = progress_->sizePolicy();
  kept.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(kept);
  progress_->hide();
  unit_->setObjectName(QStringLiteral("unitFacts"));
  layout->addWidget(status_, 3);
  layout->addWidget(progress_, 0);
  layout->addWidget(unit_, 2);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The layout is the QHBoxLayout made in the constructor; the button goes right after the progress
// bar, its size limits cleared.
void StatusBar::AdoptCancelButton(QWidget* button) {
  button->setParent(this);
  button->setMinimumSize(0, 0);
  button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = static_cast<QHBoxLayout*>(layout());
  row->insertWidget(row->indexOf(progress_) + 1, button);
  button->show();
}

void StatusBar::ShowProgress(const JobProgress& progress) {
  QString step;
  // The backup step shows only its name; any other shows "done of total" chunks, prefixed with the
  // step's name unless the step is 0.
  if (progress.step == kStrStepBackup) {
    step = ToQString(StringU16(kStrStepBackup));
  } else {
    const std::u16string chunks = StringWithU16(
        kStrChunkProgress, {ToU16(Number(progress.done)), ToU16(Number(progress.total))});
    step = progress.step == 0
               ? ToQString(chunks)
               : ToQString(StringWithU16(kStrStepChunks, {StringU16(progress.step), chunks}));
  }
  // A % in the text would read as one of the bar's own marks.
  step.replace(QLatin1Char('%'), QStringLiteral("%%"));
  // The step first: whoever watches the value sees it with its step.
  progress_->setFormat(step);
  // At least 1, so a zero total gives the range 0..1 rather than 0..0, which a QProgressBar draws
  // as a busy indicator.
  const int total = std::max(progress.overallTotal, 1);
  progress_->setRange(0, total);
  progress_->setValue(std::clamp(progress.overallDone, 0, total));
  progress_->show();
}

void StatusBar::ClearProgress() {
  progress_->hide();
  // The format is cleared too, so the next job's bar never shows this one's step.
  progress_->reset();
  progress_->setFormat(QString());
}

}  // namespace telvora
