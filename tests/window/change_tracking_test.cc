// Edits the unit does not hold yet: each edited field is marked and the title says so until the
// pages match the unit or a file again; reading, loading and closing over them ask first.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <deque>

#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "window/application.h"
#include "window/change_tracking.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

QString Text(int id) {
  return ToQString(StringU16(id));
}

class ChangeTrackingTest : public UnitWindowTest {
 protected:
  // Every question is recorded and answered from `answers_`; once they are used up, with
  // `otherwise_`, which lets the window close at the end of a test.
  void InstallHooks(MainWindow& window) override {
    UnitWindowTest::InstallHooks(window);
    SetQuestionHook(window, [this](const QuestionRequest& request) {
      questions_.push_back(request.text);
      if (answers_.empty()) return otherwise_;
      const QMessageBox::StandardButton answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
  }

  bool Marked(const TemplateForm& page, int id) const {
    return dlg_->changes().IsMarked(page.Control(id));
  }
  QListWidget* List() const {
    return qobject_cast<QListWidget*>(dlg_->numbersPage().Control(numbers_page::kNumberList));
  }
  bool RowMarked(int row) const { return dlg_->changes().IsRowMarked(List(), row); }
  // The caption as the window shows it.
  QString Caption() const { return dlg_->windowHandle()->title(); }

  // As the user types: the old text selected and replaced.
  static void Type(TemplateForm& page, int id, std::u16string_view text) {
    auto* edit = qobject_cast<QLineEdit*>(page.Control(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    edit->del();
    edit->insert(QString::fromStdU16String(std::u16string(text)));
  }
  static void Click(TemplateForm& page, int id) {
    qobject_cast<QAbstractButton*>(page.Control(id))->click();
  }
  static void Choose(TemplateForm& page, int id, int index) {
    auto* combo = qobject_cast<QComboBox*>(page.Control(id));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  void ChooseRow(int row) { List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }

  // Nothing marked anywhere, and the caption as it always was.
  ::testing::AssertionResult Unmodified() const {
    if (dlg_->changes().Modified()) return ::testing::AssertionFailure() << "pages modified";
    if (dlg_->isWindowModified()) return ::testing::AssertionFailure() << "window modified";
    if (Caption() != Text(kStrAppTitle)) {
      return ::testing::AssertionFailure() << "caption " << Caption().toStdString();
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Modified() const {
    if (!dlg_->changes().Modified()) return ::testing::AssertionFailure() << "pages unmodified";
    if (!dlg_->isWindowModified()) return ::testing::AssertionFailure() << "window unmodified";
    if (Caption() != QStringLiteral("*") + Text(kStrAppTitle)) {
      return ::testing::AssertionFailure() << "caption " << Caption().toStdString();
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<QString> questions_;
  std::deque<QMessageBox::StandardButton> answers_;
  QMessageBox::StandardButton otherwise_ = QMessageBox::Discard;
};

// Each kind of control: an edit marks it and the title; the value edited back clears both.
TEST_F(ChangeTrackingTest, AnEditMarksItsFieldAndTheTitleUntilItIsEditedBack) {
  Open();
  ASSERT_TRUE(Unmodified());
  BasicPage& basic = dlg_->basicPage();
  InternetPage& internet = dlg_->internetPage();
  struct Case {
    const char* what;
    TemplateForm& page;
    int id;
    std::function<void()> edit;
    std::function<void()> back;
  };
  const int name = BasicControl("userName");
  const int delay = BasicControl("exitDelay");
  const int alarm = BasicBitControl("alarmMask", 0);
  const int mode = BasicControl("in1Mode");
  const int captionless = BasicBitControl("out1Control", 0);
  const Case cases[] = {
      {"text", basic, name, [&] { Type(basic, name, u"Chata Lipno"); },
       [&] { Type(basic, name, u"Nazev uzivatele "); }},
      {"number", basic, delay, [&] { Type(basic, delay, u"30"); },
       [&] { Type(basic, delay, u"0"); }},
      {"refused number", basic, delay, [&] { Type(basic, delay, u"tři"); },
       [&] { Type(basic, delay, u"0"); }},
      {"check box", basic, alarm, [&] { Click(basic, alarm); }, [&] { Click(basic, alarm); }},
      {"check box without caption", basic, captionless, [&] { Click(basic, captionless); },
       [&] { Click(basic, captionless); }},
      {"combo box", basic, mode, [&] { Choose(basic, mode, 2); }, [&] { Choose(basic, mode, 0); }},
      {"internet page", internet, kServerNameEdit,
       [&] { Type(internet, kServerNameEdit, u"relay.example"); },
       [&] { Type(internet, kServerNameEdit, StringU16(kStrDefaultRelayHost)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    EXPECT_TRUE(Marked(c.page, c.id));
    EXPECT_TRUE(Modified());
    EXPECT_EQ(c.page.Control(c.id)->accessibleDescription(), Text(kStrChangedMark));
    // Not the yellow of the differences from the unit.
    EXPECT_FALSE(dlg_->differenceMarks().IsMarked(c.page.Control(c.id)));
    c.back();
    EXPECT_FALSE(Marked(c.page, c.id));
    EXPECT_TRUE(c.page.Control(c.id)->accessibleDescription().isEmpty());
    EXPECT_TRUE(Unmodified());
  }
  // Two edits: one edited back leaves the other marked.
  Type(basic, name, u"Chata");
  Click(basic, alarm);
  Click(basic, alarm);
  EXPECT_TRUE(Marked(basic, name));
  EXPECT_FALSE(Marked(basic, alarm));
  EXPECT_TRUE(Modified());
  EXPECT_TRUE(questions_.empty());
}

// The number table: a changed row is bold and marked, and so is a changed entry value; both
// follow the entry they belong to when another row is chosen.
TEST_F(ChangeTrackingTest, NumberRowsAndEntryValuesAreMarkedWithTheirEntry) {
  Open();
  NumbersPage& numbers = dlg_->numbersPage();
  dlg_->sheet().ShowPage(1);
  const std::u16string before = numbers.ItemText(numbers_page::kNumberList, 3);
  ChooseRow(3);
  Type(numbers, numbers_page::kNumberEdit, u"+420600100200");
  // The scratch edit alone is no change to the table.
  EXPECT_TRUE(Unmodified());
  Click(numbers, numbers_page::kAddButton);
  EXPECT_TRUE(RowMarked(3));
  EXPECT_TRUE(List()->item(3)->font().bold());
  EXPECT_FALSE(RowMarked(2));
  EXPECT_TRUE(Modified());

  const int ringLength = FieldNamed(kNumberEntryFields, "ringLength").controlId;
  const int sms = EntryBitControl("smsMask", 0);
  ChooseRow(5);
  Click(numbers, sms);
  EXPECT_TRUE(Marked(numbers, sms));
  EXPECT_TRUE(RowMarked(5));
  // Row 3's values are its own: they show unmarked.
  ChooseRow(3);
  EXPECT_FALSE(Marked(numbers, sms));
  EXPECT_FALSE(Marked(numbers, ringLength));
  EXPECT_TRUE(RowMarked(3));
  EXPECT_TRUE(RowMarked(5));
  Type(numbers, ringLength, u"25");
  EXPECT_TRUE(Marked(numbers, ringLength));

  // All edited back.
  Type(numbers, ringLength, u"10");
  Type(numbers, numbers_page::kNumberEdit, before);
  Click(numbers, numbers_page::kAddButton);
  EXPECT_FALSE(RowMarked(3));
  EXPECT_FALSE(List()->item(3)->font().bold());
  ChooseRow(5);
  EXPECT_TRUE(Marked(numbers, sms));
  Click(numbers, sms);
  EXPECT_FALSE(RowMarked(5));
  EXPECT_TRUE(Unmodified());
}

// A read from the unit over edits asks first; "no" keeps them, "yes" reads and clears every
// mark of the page. A page without edits reads without asking.
TEST_F(ChangeTrackingTest, AReadOverEditsAsksAndClearsTheMarks) {
  OpenOnUnit();
  BasicPage& basic = dlg_->basicPage();
  const int name = BasicControl("userName");
  const int alarm = BasicBitControl("alarmMask", 1);
  Type(basic, name, u"Chata Lipno");
  Click(basic, alarm);
  ASSERT_TRUE(Modified());

  answers_ = {QMessageBox::No};
  Click(basic, basic_page::kLoadButton);
  ASSERT_EQ(questions_, std::vector<QString>{Text(kStrAskReadOverChanges)});
  EXPECT_FALSE(dlg_->JobRunning());
  EXPECT_EQ(basic.GetText(name), u"Chata Lipno");
  EXPECT_TRUE(Marked(basic, name));
  EXPECT_TRUE(unit_.Requests().empty());

  answers_ = {QMessageBox::Yes};
  ClickAndWait(basic, basic_page::kLoadButton);
  EXPECT_EQ(questions_.size(), 2U);
  EXPECT_EQ(Status(), u"data načtena ");
  EXPECT_FALSE(Marked(basic, name));
  EXPECT_FALSE(Marked(basic, alarm));
  EXPECT_TRUE(Unmodified());

  // Nothing to lose: no question.
  ClickAndWait(dlg_->numbersPage(), numbers_page::kLoadButton);
  EXPECT_EQ(questions_.size(), 2U);
}

// Reading everything from the unit over edits asks as well: "no" sends nothing and keeps the
// edits, "yes" reads all three blocks and clears every mark.
TEST_F(ChangeTrackingTest, AWholeReadOverEditsAsksFirst) {
  OpenOnUnit();
  BasicPage& basic = dlg_->basicPage();
  const int name = BasicControl("userName");
  Type(basic, name, u"Sklep");
  ASSERT_TRUE(Modified());

  answers_ = {QMessageBox::No};
  dlg_->readAllButton().click();
  ASSERT_EQ(questions_, std::vector<QString>{Text(kStrAskReadAllOverChanges)});
  EXPECT_FALSE(dlg_->JobRunning());
  EXPECT_EQ(basic.GetText(name), u"Sklep");
  EXPECT_TRUE(unit_.Requests().empty());

  answers_ = {QMessageBox::Yes};
  dlg_->readAllButton().click();
  // The pages take the unit's blocks once all three have come back.
  EXPECT_TRUE(RunUntil([&] { return basic.GetText(name) == u"Chata Lipno"; })) << Situation();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(questions_.size(), 2U);
  EXPECT_TRUE(Unmodified());
}

// A write to the unit clears the marks of the page it wrote; another page's stay.
TEST_F(ChangeTrackingTest, AWriteClearsTheMarksOfItsPage) {
  OpenOnUnit();
  BasicPage& basic = dlg_->basicPage();
  const int name = BasicControl("userName");
  Type(basic, name, u"Chata Lipno");
  Type(dlg_->internetPage(), kServerNameEdit, u"relay.example");
  ClickAndWait(basic, basic_page::kSaveButton);
  EXPECT_EQ(Status(), u"data uložena");
  EXPECT_FALSE(Marked(basic, name));
  EXPECT_TRUE(Marked(dlg_->internetPage(), kServerNameEdit));
  EXPECT_TRUE(Modified());
  ClickAndWait(dlg_->internetPage(), internet_page::kSaveButton);
  EXPECT_TRUE(Unmodified());
  EXPECT_TRUE(questions_.empty());
}

// Loading a file over edits asks first: "no" keeps the edits and their marks, "yes" loads the
// file, after which nothing is marked.
TEST_F(ChangeTrackingTest, ALoadOverEditsAsksAndNoKeepsThem) {
  Open();
  const fs::path file = devices_ / "chata.cfg";
  SetFileDialogHook(*dlg_, [&](const FileDialogRequest&) { return std::optional(file); });
  BasicPage& basic = dlg_->basicPage();
  const int name = BasicControl("userName");
  Type(basic, name, u"Chata Lipno");
  Click(*dlg_, main_window::kSaveSettings);
  ASSERT_EQ(Status(), Text(kStrSettingsSaved).toStdU16String());
  // Saved to a file, but not written: still marked.
  EXPECT_TRUE(Marked(basic, name));

  Type(basic, name, u"Chata Vltava");
  answers_ = {QMessageBox::No};
  Click(*dlg_, main_window::kLoadSettings);
  ASSERT_EQ(questions_, std::vector<QString>{Text(kStrAskLoadOverChanges)});
  EXPECT_EQ(basic.GetText(name), u"Chata Vltava");
  EXPECT_TRUE(Marked(basic, name));
  EXPECT_TRUE(Modified());

  answers_ = {QMessageBox::Yes};
  Click(*dlg_, main_window::kLoadSettings);
  EXPECT_EQ(questions_.size(), 2U);
  EXPECT_EQ(basic.GetText(name), u"Chata Lipno");
  EXPECT_EQ(Status(), Text(kStrSettingsLoaded).toStdU16String());
  EXPECT_TRUE(Unmodified());
  // What the file holds is the page's unchanged state now.
  Type(basic, name, u"Nazev uzivatele ");
  EXPECT_TRUE(Marked(basic, name));
  Type(basic, name, u"Chata Lipno");
  EXPECT_TRUE(Unmodified());
}

// Closing with edits neither written nor saved asks; "stay" keeps the window and its edits.
// Without edits, or with them saved to a file, it closes at once.
TEST_F(ChangeTrackingTest, ClosingOverEditsAsksAndStayKeepsTheWindow) {
  Open();
  const int name = BasicControl("userName");

  dlg_->close();
  EXPECT_TRUE(questions_.empty());
  EXPECT_FALSE(dlg_->isVisible());

  dlg_.reset();
  Open();
  BasicPage& again = dlg_->basicPage();
  Type(again, name, u"Chata Lipno");
  answers_ = {QMessageBox::Cancel};
  dlg_->close();
  ASSERT_EQ(questions_, std::vector<QString>{Text(kStrAskCloseWithChanges)});
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(again.GetText(name), u"Chata Lipno");
  EXPECT_TRUE(Modified());

  // Saved to a file: nothing to lose any more.
  const fs::path file = devices_ / "chata.cfg";
  SetFileDialogHook(*dlg_, [&](const FileDialogRequest&) { return std::optional(file); });
  Click(*dlg_, main_window::kSaveSettings);
  dlg_->close();
  EXPECT_EQ(questions_.size(), 1U);
  EXPECT_FALSE(dlg_->isVisible());
}

// The answers that close: discard at once, save once the file is written, write once the unit
// holds all three blocks.
TEST_F(ChangeTrackingTest, TheCloseAnswersDiscardSaveAndWrite) {
  OpenOnUnit();
  const int name = BasicControl("userName");

  // Saving cancelled in its dialog: the window stays.
  std::optional<fs::path> chosen;
  SetFileDialogHook(*dlg_, [&](const FileDialogRequest&) { return chosen; });
  Type(dlg_->basicPage(), name, u"Chata Lipno");
  answers_ = {QMessageBox::Save};
  dlg_->close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg_->isVisible());

  // Saved: the window closes.
  chosen = devices_ / "chata.cfg";
  answers_ = {QMessageBox::Save};
  dlg_->close();
  EXPECT_TRUE(RunUntil([this] { return !dlg_->isVisible(); }));
  EXPECT_TRUE(fs::exists(*chosen));
  EXPECT_EQ(questions_.size(), 2U);

  // Written: the unit holds the edit, and the window closes.
  dlg_.reset();
  Open();
  ASSERT_TRUE(Settled());
  Type(dlg_->basicPage(), name, u"Chata Vltava");
  Type(dlg_->internetPage(), kServerNameEdit, u"relay.example");
  answers_ = {QMessageBox::Apply};
  dlg_->close();
  EXPECT_TRUE(RunUntil([this] { return !dlg_->isVisible(); }));
  EXPECT_EQ(questions_.size(), 3U);
  const std::vector<std::uint8_t> basic = unit_.ReadMemory(kBasicBlock.address, kBasicBlock.size);
  EXPECT_EQ(ReadText(basic, FieldNamed(kBasicFields, "userName")), u"Chata Vltava");
  const std::vector<std::uint8_t> internet =
      unit_.ReadMemory(kInternetBlock.address, kInternetBlock.size);
  EXPECT_EQ(ReadText(internet, FieldNamed(kInternetFields, "serverName")), u"relay.example");

  // Discarded: closes at once, nothing written.
  dlg_.reset();
  Open();
  ASSERT_TRUE(Settled());
  Type(dlg_->basicPage(), name, u"Chata Orlík");
  answers_ = {QMessageBox::Discard};
  unit_.ClearRequests();
  dlg_->close();
  EXPECT_TRUE(RunUntil([this] { return !dlg_->isVisible(); }));
  EXPECT_EQ(questions_.size(), 4U);
  EXPECT_EQ(ReadText(unit_.ReadMemory(kBasicBlock.address, kBasicBlock.size),
                     FieldNamed(kBasicFields, "userName")),
            u"Chata Vltava");
}

// Writing on close that fails (no port open) reports it, and the window stays with its edits.
TEST_F(ChangeTrackingTest, AFailedWriteOnCloseKeepsTheWindow) {
  Open();
  ASSERT_TRUE(Idle());
  Type(dlg_->basicPage(), BasicControl("userName"), u"Chata Lipno");
  answers_ = {QMessageBox::Apply};
  dlg_->close();
  ASSERT_TRUE(Idle());
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(Status(), u"chyba uložení dat");
  EXPECT_TRUE(Modified());
}

// The questions are Qt's message boxes with Qt's buttons in Czech, and a caption of the
// program's own where it has one; each answers once the user has chosen, Esc included.
TEST(Questions, AskInCzechAndAnswerFromTheWindowsOwnLoop) {
  TestApplication();
  QTranslator translator;
  ASSERT_TRUE(InstallQtCzech(translator));
  QWidget window;
  window.show();
  struct Case {
    const char* what;
    std::function<void(QMessageBox&)> answer;
    QMessageBox::StandardButton expected;
  };
  const Case cases[] = {
      {"write", [](QMessageBox& box) { box.button(QMessageBox::Apply)->click(); },
       QMessageBox::Apply},
      {"save", [](QMessageBox& box) { box.button(QMessageBox::Save)->click(); }, QMessageBox::Save},
      {"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, QMessageBox::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestionRequest question;
    question.text = Text(kStrAskCloseWithChanges);
    question.buttons =
        QMessageBox::Apply | QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    question.escapeButton = QMessageBox::Cancel;
    question.captions = {{QMessageBox::Apply, Text(kStrWriteToUnit)}};
    std::optional<QMessageBox::StandardButton> answered;
    AskQuestion(&window, question, [&](QMessageBox::StandardButton a) { answered = a; });
    // Returned at once, with the box open.
    EXPECT_FALSE(answered);
    QMessageBox* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->text(), Text(kStrAskCloseWithChanges));
    EXPECT_EQ(box->windowTitle(), Text(kStrAppTitle));
    EXPECT_EQ(box->button(QMessageBox::Apply)->text(), Text(kStrWriteToUnit));
    EXPECT_EQ(box->button(QMessageBox::Save)->text().remove(QLatin1Char('&')),
              QStringLiteral("Uložit"));
    EXPECT_EQ(box->button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
              QStringLiteral("Zrušit"));
    c.answer(*box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 20000));
    EXPECT_EQ(*answered, c.expected);
    // The box goes once answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QMessageBox*>() == nullptr; }));
  }
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace telvora
