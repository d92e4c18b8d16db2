// The message box and the file dialogs answered through their hooks, and the conversion of
// Windows file filters.
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "tests/forms/forms_test_app.h"
#include "window/forms/prompts.h"

namespace telvora {
namespace {

TEST(MessageBox, HookReceivesTheTextInsteadOfAModalBox) {
  TestApplication();
  QWidget window;
  QWidget page(&window);
  std::vector<QString> shown;
  SetMessageBoxHook(window, [&](const QString& text) { shown.push_back(text); });
  // A box asked for by a widget inside the window is the window's.
  ShowMessageBox(&page, u"port nenalezen ! ");
  ShowMessageBox(&window, u"aktivní");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], QStringLiteral("port nenalezen ! "));
  EXPECT_EQ(shown[1], QStringLiteral("aktivní"));
  // Setting a hook hands back the one it replaces.
  const MessageBoxHook previous = SetMessageBoxHook(window, nullptr);
  EXPECT_TRUE(static_cast<bool>(previous));
}

TEST(FileFilters, WindowsPairsBecomeQtNameFilters) {
  struct Case {
    std::string_view windows;
    QStringList qt;
  };
  const Case cases[] = {
      {"MyType Files (*.cfg)| *.cfg|All Files (*.*)|*.*|",
       {QStringLiteral("MyType Files (*.cfg)"), QStringLiteral("All Files (*)")}},
      // The open dialog's filter carries a blank before the second bar.
      {"MyType Files (*.cfg)| *.cfg | All Files (*.*)|*.*|",
       {QStringLiteral("MyType Files (*.cfg)"), QStringLiteral("All Files (*)")}},
      {"Texts|*.txt;*.log|", {QStringLiteral("Texts (*.txt *.log)")}},
      {"No closing bar|*.x", {QStringLiteral("No closing bar (*.x)")}},
      {"", {}},
      {"|||", {}},
      {"Lonely description|", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtNameFilters(c.windows), c.qt) << c.windows;
  }
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    window_ = std::make_unique<QWidget>();
    ASSERT_TRUE(dir_.isValid());
    folder_ = std::filesystem::path(dir_.path().toStdString());
  }

  FileDialogRequest Request(FileDialogRequest::Mode mode) const {
    FileDialogRequest r;
    r.mode = mode;
    r.title = QStringLiteral("uložení nastavení");
    r.folder = folder_;
    r.filter = "MyType Files (*.cfg)| *.cfg|All Files (*.*)|*.*|";
    r.default_suffix = QStringLiteral("cfg");
    return r;
  }

  std::optional<std::filesystem::path> Answer(FileDialogRequest::Mode mode,
                                              std::optional<std::filesystem::path> typed) {
    SetFileDialogHook(*window_, [&](const FileDialogRequest& r) {
      seen_title_ = r.title;
      seen_folder_ = r.folder;
      return typed;
    });
    std::optional<std::filesystem::path> chosen;
    AskFileName(window_.get(), Request(mode),
                [&](std::optional<std::filesystem::path> answer) { chosen = std::move(answer); });
    return chosen;
  }

  std::unique_ptr<QWidget> window_;
  QTemporaryDir dir_;
  std::filesystem::path folder_;
  QString seen_title_;
  std::filesystem::path seen_folder_;
};

TEST_F(FileDialogTest, HookSeesTheRequestAndCancelGivesNothing) {
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kSave, std::nullopt), std::nullopt);
  EXPECT_EQ(seen_title_, QStringLiteral("uložení nastavení"));
  EXPECT_EQ(seen_folder_, folder_);
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kOpen, std::filesystem::path()), std::nullopt);
}

TEST_F(FileDialogTest, SavingANameWithoutExtensionGetsTheDefaultOne) {
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kSave, folder_ / "unit7"), folder_ / "unit7.cfg");
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kSave, folder_ / "unit7.bak"), folder_ / "unit7.bak");
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kSave, folder_ / "č.cfg"), folder_ / "č.cfg");
}

TEST_F(FileDialogTest, OpeningKeepsABareNameThatExists) {
  std::ofstream(folder_ / "bare") << "x";
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kOpen, folder_ / "bare"), folder_ / "bare");
  EXPECT_EQ(Answer(FileDialogRequest::Mode::kOpen, folder_ / "missing"), folder_ / "missing.cfg");
}

// The real dialog: asking returns at once and the answer comes from the window's own loop,
// with the default suffix; a window closed under an open dialog gets no answer.
TEST_F(FileDialogTest, TheRealDialogAnswersLaterWithoutALoopOfItsOwn) {
  std::vector<std::optional<std::filesystem::path>> answers;
  const auto record = [&](std::optional<std::filesystem::path> chosen) {
    answers.push_back(std::move(chosen));
  };
  AskFileName(window_.get(), Request(FileDialogRequest::Mode::kSave), record);
  EXPECT_TRUE(answers.empty());
  auto* dialog = window_->findChild<QFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  dialog->selectFile(QString::fromStdString((folder_ / "unit8").string()));
  static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0], folder_ / "unit8.cfg");

  AskFileName(window_.get(), Request(FileDialogRequest::Mode::kOpen), record);
  ASSERT_NE(window_->findChild<QFileDialog*>(), nullptr);
  window_->findChild<QFileDialog*>()->reject();
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1], std::nullopt);

  AskFileName(window_.get(), Request(FileDialogRequest::Mode::kOpen), record);
  window_.reset();
  EXPECT_EQ(answers.size(), 2U);
}

// Saving with more than one kind of file: a bare name takes the extension of the kind the user
// picked last, and a name typed with an extension keeps it.
TEST_F(FileDialogTest, TheRealDialogTakesTheExtensionOfTheFilterChosen) {
  struct Case {
    const char* typed;
    int filter;  // the filter the user picks, -1 for none
    const char* expected;
  };
  const Case cases[] = {
      {"predani", -1, "predani.html"},
      {"predani", 1, "predani.pdf"},
      {"predani.txt", 1, "predani.txt"},
  };
  window_->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FileDialogRequest request = Request(FileDialogRequest::Mode::kSave);
    request.filter = "Protokol HTML (*.html)|*.html|Protokol PDF (*.pdf)|*.pdf|";
    request.default_suffix = QStringLiteral("html");
    std::vector<std::optional<std::filesystem::path>> answers;
    AskFileName(window_.get(), request, [&](std::optional<std::filesystem::path> chosen) {
      answers.push_back(std::move(chosen));
    });
    auto* dialog = window_->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 20000));
    if (c.filter >= 0) {
      // As the user picks it from the list of kinds.
      auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      ASSERT_NE(kinds, nullptr);
      kinds->setCurrentIndex(c.filter);
      emit kinds->textActivated(kinds->currentText());
      emit kinds->activated(c.filter);
    }
    // Typed into the name field, then Enter.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->clear();
    QTest::keyClicks(name, QString::fromUtf8(c.typed));
    QPointer<QFileDialog> alive(dialog);
    QTest::keyClick(name, Qt::Key_Return);
    // Generous: only a dialog that never closes waits it out.
    EXPECT_TRUE(QTest::qWaitFor([&alive] { return alive.isNull(); }, 20000));
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0], folder_ / c.expected);
  }
}

}  // namespace
}  // namespace telvora
