// Questions the window puts to the user: the OK-only message box, questions with Qt's
// buttons, and the open and save file dialogs. None of them waits in a loop of its own: each
// opens, returns at once, and the window's own loop runs it. A window can have its questions
// answered by hooks instead, so that tests never wait for a user.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace telvora {

// Modal, with an OK button only, captioned with the application's title; returns at once and
// the box closes itself when answered.
void ShowMessageBox(QWidget* parent, std::u16string_view text);

// While set on the top-level window of a box's parent, ShowMessageBox hands its text to the
// hook and shows nothing. Returns the hook it replaces; an empty hook brings the real box back.
using MessageBoxHook = std::function<void(const QString& text)>;
MessageBoxHook SetMessageBoxHook(QWidget& window, MessageBoxHook hook);

// A question with Qt's own buttons, which Qt's translation captions in Czech; a button may
// carry a caption of the program's own instead.
struct QuestionRequest {
  QString text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  // The answer when the box is closed without a button, or with Esc.
  QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
  std::vector<std::pair<QMessageBox::StandardButton, QString>> captions;
};

// Modal, captioned with the application's title; returns at once, and `answer` runs on the
// window's thread once the user has answered, never when `parent` is gone by then.
using QuestionAnswer = std::function<void(QMessageBox::StandardButton answer)>;
void AskQuestion(QWidget* parent, const QuestionRequest& request, QuestionAnswer answer);

// While set on the top-level window of a question's parent, AskQuestion asks the hook instead
// of showing a box, and hands its answer over at once. Returns the hook it replaces.
using QuestionHook = std::function<QMessageBox::StandardButton(const QuestionRequest& request)>;
QuestionHook SetQuestionHook(QWidget& window, QuestionHook hook);

struct FileDialogRequest {
  enum class Mode { kOpen, kSave };
  Mode mode = Mode::kOpen;
  QString title;                 // empty: the dialog's own caption
  std::filesystem::path folder;  // where it opens
  // Windows form: description and pattern pairs, each followed by '|', such as
  // "Files (*.cfg)|*.cfg|All Files (*.*)|*.*|".
  std::string_view filter;
  QString default_suffix;  // added to a name typed without one, such as "cfg"
};

// The Windows filter as Qt name filters: "All Files (*.*)|*.*|" becomes "All Files (*)",
// since "*.*" on Windows means every file and here only names with a dot.
QStringList QtNameFilters(std::string_view windows_filter);

// Asks for a file and returns at once; `answer` runs on the window's thread once the user has
// answered, with nullopt when they cancelled, and never when `parent` is gone by then. Saving
// asks before overwriting a file, opening accepts a name that does not exist (the caller
// reports it). A name without an extension gets the default suffix when saving, and when
// opening if the bare name does not exist; choosing another of the filters while saving makes
// its extension the default.
using FileAnswer = std::function<void(std::optional<std::filesystem::path> chosen)>;
void AskFileName(QWidget* parent, const FileDialogRequest& request, FileAnswer answer);

// While set on the top-level window of a dialog's parent, AskFileName asks the hook instead of
// showing a dialog, and hands its answer over at once. Returns the hook it replaces.
using FileDialogHook =
    std::function<std::optional<std::filesystem::path>(const FileDialogRequest& request)>;
FileDialogHook SetFileDialogHook(QWidget& window, FileDialogHook hook);

}  // namespace telvora
