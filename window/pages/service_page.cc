// The service page.
#include "window/pages/service_page.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <vector>

#include "configuration/settings_file.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/prompts.h"

namespace telvora {

namespace {
using namespace service_page;  // the controls of this page

// Passes the length explicitly, so the view need not end in a null character.
QString Qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
}  // namespace

ServicePage::ServicePage(PageHost& host, QWidget* parent)
    : TemplateForm(*FindTemplate(kServicePageTemplate), parent), host_(host) {
  // The view then drops its oldest lines once it holds more than kLogLinesKept; without a plain
  // text edit, no limit is set.
  if (auto* view = qobject_cast<QPlainTextEdit*>(Control(kLogView))) {
    view->setMaximumBlockCount(kLogLinesKept);
  }
  SetHandler(kSaveLog, Notification::kClicked, [this] { OnSaveLog(); });
  SetHandler(kClearLog, Notification::kClicked, [this] { ClearLog(); });
  // The handler gets the box's state as the click has left it.
  SetHandler(kVerifyWrites, Notification::kClicked, [this] {
    if (onVerify_) onVerify_(VerifyWrites());
  });
  SetHandler(kBackups, Notification::kClicked, [this] {
    if (onBackups_) onBackups_();
  });
  SetHandler(kReport, Notification::kClicked, [this] {
    if (onReport_) onReport_();
  });
  SetHandler(kFleet, Notification::kClicked, [this] {
    if (onFleet_) onFleet_();
  });
}

void ServicePage::AppendLogLine(const QString& line) {
  auto* view = qobject_cast<QPlainTextEdit*>(Control(kLogView));
  // Without the log view, the line is simply lost.
  if (view == nullptr) return;
  QScrollBar* bar = view->verticalScrollBar();
  // A user reading older lines keeps their place; otherwise the newest stays in view.
  const bool atEnd = bar->value() == bar->maximum();
  view->appendPlainText(line);
  if (atEnd) bar->setValue(bar->maximum());
}

void ServicePage::ClearLog() {
  if (auto* view = qobject_cast<QPlainTextEdit*>(Control(kLogView))) view->clear();
}

QString ServicePage::LogText() const {
  const auto* view = qobject_cast<const QPlainTextEdit*>(Control(kLogView));
  return view == nullptr ? QString() : view->toPlainText();
}

bool ServicePage::VerifyWrites() const {
  return IsChecked(kVerifyWrites);
}

void ServicePage::OnSaveLog() {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::kSave;
  request.title = Qs(String(kStrLogSaveTitle));
  request.folder = logFolder_;
  request.filter = String(kStrLogFilter);
  request.default_suffix = QStringLiteral("log");
  // The answer comes through the callback; a cancelled dialog gives no path, and nothing is
  // written.
  AskFileName(this, request, [this](std::optional<std::filesystem::path> chosen) {
    if (chosen) SaveLogTo(*chosen);
  });
}

void ServicePage::SaveLogTo(const std::filesystem::path& chosen) {
  // The trailing newline makes the file end with a line break even though the view's text does
  // not.
  const QByteArray text = (LogText() + QStringLiteral("\n")).toUtf8();
  const SettingsFileStatus saved =
      SaveFileInPlace(chosen, std::vector<std::uint8_t>(text.begin(), text.end()));
  if (!saved.ok()) {
    // The box shows the localized text naming the file, with the save's own message on the line
    // below it.
    ShowMessageBox(
        this, Utf8ToUtf16(StringWith(kStrLogNotSaved, {chosen.string()}) + "\n" + saved.message));
    return;
  }
  // A successful save is told only in the status line, not in a box.
  host_.ShowStatusString(kStrLogSaved);
}

void ServiceLogFeed::OnFrame(const FrameRecord& record) {
  const QString line = QString::fromStdString(FormatFrameRecord(record));
  // The guard is taken here on the link thread and checked on the page's thread, so a page
  // destroyed before the queued call runs gets no line.
  QPointer<ServicePage> page(page_);
  // The page's thread takes the line when it next runs its events.
  QMetaObject::invokeMethod(
      page_,
      [page, line] {
        if (page) page->AppendLogLine(line);
      },
      Qt::QueuedConnection);
}

}  // namespace telvora
