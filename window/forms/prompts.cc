// The message box and the file dialogs, and their hooks for tests.
#include "window/forms/prompts.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include <utility>

#include "resources/strings.h"
#include "window/forms/template_form.h"

namespace telvora {
namespace {

// A window's hooks live with the window, as an unnamed child of it, and go when it goes.
class PromptHooks : public QObject {
 public:
  using QObject::QObject;
  MessageBoxHook message;
  FileDialogHook file;
  QuestionHook question;
};

PromptHooks* HooksOf(QWidget* parent) {
  if (parent == nullptr) return nullptr;
  // Found by its C++ type: without a meta-object of its own, Qt's cast would take any child.
  for (QObject* child : parent->window()->children()) {
    if (auto* hooks = dynamic_cast<PromptHooks*>(child)) return hooks;
  }
  return nullptr;
}

PromptHooks& EnsureHooks(QWidget& window) {
  PromptHooks* hooks = HooksOf(&window);
  if (hooks == nullptr) {
    // The window owns it and deletes it with itself.
    hooks = new PromptHooks(window.window());  // NOLINT(cppcoreguidelines-owning-memory)
  }
  return *hooks;
}

std::filesystem::path ToPath(const QString& name) {
  const QByteArray local = QFile::encodeName(name);
  return {std::string(local.constData(), static_cast<std::size_t>(local.size()))};
}

QString FromPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace

void ShowMessageBox(QWidget* parent, std::u16string_view text) {
  if (const PromptHooks* hooks = HooksOf(parent); hooks != nullptr && hooks->message) {
    hooks->message(ToQString(text));
    return;
  }
  // Shown and left to itself: the window's own loop runs it, so nothing waits in a loop of
  // its own while the box is up (a job's result can still arrive and be shown behind it).
  auto* box = new QMessageBox(QMessageBox::NoIcon, ToQString(StringU16(kStrAppTitle)),
                              ToQString(text), QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->open();
}

MessageBoxHook SetMessageBoxHook(QWidget& window, MessageBoxHook hook) {
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the window owns its hooks
  return std::exchange(EnsureHooks(window).message, std::move(hook));
}

void AskQuestion(QWidget* parent, const QuestionRequest& request, QuestionAnswer answer) {
  if (const PromptHooks* hooks = HooksOf(parent); hooks != nullptr && hooks->question) {
    answer(hooks->question(request));
    return;
  }
  // Left to the window's own loop like the message box: nothing waits in a loop of its own.
  auto* box = new QMessageBox(QMessageBox::Question, ToQString(StringU16(kStrAppTitle)),
                              request.text, request.buttons, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  for (const auto& [which, caption] : request.captions) {
    if (QAbstractButton* button = box->button(which)) button->setText(caption);
  }
  if (request.defaultButton != QMessageBox::NoButton) box->setDefaultButton(request.defaultButton);
  if (request.escapeButton != QMessageBox::NoButton) box->setEscapeButton(request.escapeButton);
  // The box is the parent's child: when the parent goes first, so does the box, unanswered.
  QObject::connect(box, &QDialog::finished, box,
                   [box, escape = request.escapeButton, answer = std::move(answer)](int) {
                     QAbstractButton* clicked = box->clickedButton();
                     const QMessageBox::StandardButton chosen =
                         clicked != nullptr ? box->standardButton(clicked) : escape;
                     answer(chosen == QMessageBox::NoButton ? escape : chosen);
                   });
  box->open();
}

QuestionHook SetQuestionHook(QWidget& window, QuestionHook hook) {
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the window owns its hooks
  return std::exchange(EnsureHooks(window).question, std::move(hook));
}

QStringList QtNameFilters(std::string_view windows_filter) {
  const QStringList parts =
      QString::fromUtf8(windows_filter.data(), qsizetype(windows_filter.size()))
          .split(QLatin1Char('|'));
  static const QRegularExpression kTrailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    if (description.isEmpty()) {
      continue;
    }
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) {
        continue;
      }
      patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) {
      continue;
    }
    description.remove(kTrailingPatterns);
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

namespace {

std::optional<std::filesystem::path> WithSuffix(std::optional<std::filesystem::path> chosen,
                                                const FileDialogRequest& request) {
  if (!chosen || chosen->empty()) {
    return std::nullopt;
  }
  if (!request.default_suffix.isEmpty() && !chosen->has_extension() && chosen->has_filename()) {
    std::error_code ec;
    const bool save = request.mode == FileDialogRequest::Mode::kSave;
    if (save || !std::filesystem::exists(*chosen, ec)) {
      chosen->replace_extension(ToPath(request.default_suffix));
    }
  }
  return chosen;
}

// "Protokol PDF (*.pdf)" gives "pdf"; a filter of every file gives nothing.
QString SuffixOf(const QString& nameFilter) {
  static const QRegularExpression kFirstPattern(QStringLiteral("\\(\\*\\.(\\w+)"));
  const QRegularExpressionMatch m = kFirstPattern.match(nameFilter);
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

void AskFileName(QWidget* parent, const FileDialogRequest& request, FileAnswer answer) {
  if (const PromptHooks* hooks = HooksOf(parent); hooks != nullptr && hooks->file) {
    answer(WithSuffix(hooks->file(request), request));
    return;
  }
  auto* dialog = new QFileDialog(parent, request.title, FromPath(request.folder));
  const bool save = request.mode == FileDialogRequest::Mode::kSave;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::ReadOnly, false);
  dialog->setNameFilters(QtNameFilters(request.filter));
  dialog->setDefaultSuffix(request.default_suffix);
  dialog->setWindowModality(Qt::ApplicationModal);
  if (save && !request.default_suffix.isEmpty()) {
    // A name typed without an extension takes that of the kind of file chosen last.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                     [dialog, fallback = request.default_suffix](const QString& filter) {
                       const QString suffix = SuffixOf(filter);
                       dialog->setDefaultSuffix(suffix.isEmpty() ? fallback : suffix);
                     });
  }
  // The dialog is the parent's child: when the parent goes first, so does the dialog, and
  // the answer is never given to what is gone.
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, request, answer = std::move(answer)](int result) {
                     std::optional<std::filesystem::path> chosen;
                     if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
                       chosen = ToPath(dialog->selectedFiles().constFirst());
                     }
                     answer(WithSuffix(std::move(chosen), request));
                   });
  dialog->open();
}

FileDialogHook SetFileDialogHook(QWidget& window, FileDialogHook hook) {
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the window owns its hooks
  return std::exchange(EnsureHooks(window).file, std::move(hook));
}

}  // namespace telvora
