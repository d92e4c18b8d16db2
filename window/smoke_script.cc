// The scripted run of the window.
#include "window/smoke_script.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "dialogs/control_ids.h"
#include "link/outcome_text.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "text/visible_text.h"
#include "window/forms/prompts.h"
#include "window/main_window.h"

namespace telvora {

namespace {

struct StepWord {
  const char* word;
  SmokeStep::Kind kind;
  bool takesFile;
};

constexpr StepWord kStepWords[] = {
    {"find", SmokeStep::Kind::kFind, false},      {"read", SmokeStep::Kind::kRead, false},
    {"save", SmokeStep::Kind::kSave, true},       {"load", SmokeStep::Kind::kLoad, true},
    {"write", SmokeStep::Kind::kWrite, false},    {"report", SmokeStep::Kind::kReport, true},
    {"picture", SmokeStep::Kind::kPicture, true},
};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(Utf8ToUtf16(utf8));
}

}  // namespace

std::optional<std::vector<SmokeStep>> ParseSmokeScript(const std::string& text,
                                                       const std::filesystem::path& folder,
                                                       std::string& bad) {
  std::vector<SmokeStep> steps;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = Trimmed(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    const auto space = line.find_first_of(" \t");
    const std::string word = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : Trimmed(line.substr(space));
    const StepWord* known = nullptr;
    for (const StepWord& w : kStepWords) {
      if (word == w.word) known = &w;
    }
    if (known == nullptr || known->takesFile == argument.empty()) {
      bad = line;
      return std::nullopt;
    }
    SmokeStep step{known->kind, {}, line};
    if (known->takesFile) {
      const std::filesystem::path file = PathOf(argument);
      step.file = file.is_absolute() ? file : folder / file;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

SmokeScript::SmokeScript(MainWindow& window, std::filesystem::path script,
                         std::function<void(int status)> finished)
    : QObject(&window),
      window_(window),
      script_(std::move(script)),
      finished_(std::move(finished)) {
  if (!finished_) finished_ = [](int status) { QCoreApplication::exit(status); };
}

void SmokeScript::Start() {
  log_.open(std::filesystem::path(script_).concat(".log"), std::ios::trunc);
  std::ifstream in(script_, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string bad;
  std::optional<std::vector<SmokeStep>> steps =
      in ? ParseSmokeScript(text, script_.parent_path(), bad) : std::nullopt;
  if (!steps) {
    Note(bad + ": ?");
    QTimer::singleShot(0, this, [this] { Finish(1); });
    return;
  }
  steps_ = std::move(*steps);
  // The script stands in for the user: every dialog is answered, and every box is noted.
  SetFileDialogHook(window_, [this](const FileDialogRequest&) { return chosen_; });
  SetQuestionHook(window_, [this](const QuestionRequest& request) {
    Note("? " + request.text.toStdString());
    return request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : request.escapeButton;
  });
  SetMessageBoxHook(window_, [this](const QString& box) { Note("! " + box.toStdString()); });
  QTimer::singleShot(0, this, [this] { Next(); });
}

void SmokeScript::Next() {
  if (next_ == steps_.size()) {
    Finish(0);
    return;
  }
  stepStart_ = std::chrono::steady_clock::now();
  // Each step says how it went on the status line: nothing from the step before may stand for it.
  window_.ShowStatusText(u"");
  Run(steps_[next_]);
}

void SmokeScript::Run(const SmokeStep& step) {
  using Kind = SmokeStep::Kind;
  switch (step.kind) {
    case Kind::kFind:
      Await(
          [this] {
            return !window_.JobRunning() &&
                   window_.searchState() == MainWindow::SearchState::kFound;
          },
          [this] {
            const MainWindow::SearchState state = window_.searchState();
            return state != MainWindow::SearchState::kSearching &&
                   state != MainWindow::SearchState::kFound;
          });
      return;
    case Kind::kRead:
      window_.readAllButton().click();
      AwaitStatus(OutcomeStringId(Outcome::kDone, Direction::kRead));
      return;
    case Kind::kSave: {
      // Gone first, so that a file there before cannot pass for the one saved now.
      std::error_code ec;
      std::filesystem::remove(step.file, ec);
      chosen_ = step.file;
      window_.saveFileButton().click();
      AwaitStatus(kStrSettingsSaved);
      return;
    }
    case Kind::kLoad:
      chosen_ = step.file;
      window_.openFileButton().click();
      AwaitStatus(kStrSettingsLoaded);
      return;
    case Kind::kWrite:
      window_.writeAllButton().click();
      AwaitStatus(OutcomeStringId(Outcome::kDone, Direction::kWrite));
      return;
    case Kind::kReport: {
      std::error_code ec;
      std::filesystem::remove(step.file, ec);
      window_.SaveReport(step.file);
      AwaitStatus(kStrReportSaved);
      return;
    }
    case Kind::kPicture: {
      // Once the window is on the screen: a picture taken before shows nothing of it.
      auto unsaved = std::make_shared<bool>(false);
      Await(
          [this, file = step.file, unsaved] {
            const QWindow* handle = window_.windowHandle();
            if (handle == nullptr || !handle->isExposed()) return false;
            *unsaved = !SavePicture(file);
            return !*unsaved;
          },
          [unsaved] { return *unsaved; });
      return;
    }
  }
}

bool SmokeScript::SavePicture(const std::filesystem::path& file) {
  // Painted now, so that the screen shows the window as it is.
  window_.repaint();
  // What the screen shows of the window, frame and all, where the platform draws on a screen;
  // the window's own rendering where it does not.
  QPixmap picture;
  if (QScreen* screen = window_.screen()) {
    const QRect frame = window_.frameGeometry();
    picture = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  }
  if (picture.isNull()) picture = window_.grab();
  return picture.save(QString::fromStdU16String(file.u16string()), "PNG");
}

void SmokeScript::Await(std::function<bool()> done, std::function<bool()> failed) {
  if (done()) {
    Note(steps_[next_].line + ": ok");
    ++next_;
    QTimer::singleShot(0, this, [this] { Next(); });
    return;
  }
  if (failed() || std::chrono::steady_clock::now() - stepStart_ > kStepBound) {
    const std::u16string status = window_.GetText(main_window::kStatusLine);
    Note(steps_[next_].line + ": failed [" + Utf16ToUtf8(status) + "]");
    Finish(1);
    return;
  }
  QTimer::singleShot(kPollMs, this, [this, done = std::move(done), failed = std::move(failed)] {
    Await(done, failed);
  });
}

void SmokeScript::AwaitStatus(int stringId) {
  // A status text may go on after the outcome (the backup a read made, say); the trailing
  // blank some outcomes carry is not part of what is compared.
  const auto begins = [this](int id) {
    return window_.GetText(main_window::kStatusLine)
        .starts_with(WithoutTrailingBlanks(StringU16(id)));
  };
  Await([this, begins, stringId] { return !window_.JobRunning() && begins(stringId); },
        [this, begins, stringId] {
          // The step's own text is shown once it is over; anything else but the transfer's
          // progress means it went otherwise.
          return !window_.JobRunning() && !window_.GetText(main_window::kStatusLine).empty() &&
                 !begins(stringId) && !begins(kStrTransferRunning);
        });
}

void SmokeScript::Note(const std::string& line) {
  log_ << line << '\n';
  log_.flush();
}

void SmokeScript::Finish(int status) {
  Note(status == 0 ? "done" : "failed");
  finished_(status);
}

}  // namespace telvora
