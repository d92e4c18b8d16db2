// The window from the keyboard: every action and tab answers to an Alt+letter key of its own,
// and the captions read as the templates give them.
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <map>
#include <vector>

#include "dialogs/control_ids.h"
#include "window/forms/mnemonics.h"
#include "window/pages/basic_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

class KeyboardTest : public MainWindowTest {
 protected:
  // Buttons of `form` that the user can see, in template order.
  std::vector<QPushButton*> VisibleButtons(const TemplateForm& form) const {
    std::vector<QPushButton*> buttons;
    for (QWidget* w : form.AllControls()) {
      auto* button = qobject_cast<QPushButton*>(w);
      if (button != nullptr && !button->isHidden()) buttons.push_back(button);
    }
    return buttons;
  }

  // Captions always in reach: the whole-configuration buttons, the tabs and the window's own.
  std::vector<QString> AlwaysInReach() const {
    std::vector<QString> captions{dlg_->readAllButton().text(), dlg_->writeAllButton().text(),
                                  dlg_->openFileButton().text(), dlg_->saveFileButton().text()};
    for (int i = 0; i < dlg_->sheet().count(); ++i) captions.push_back(dlg_->sheet().tabText(i));
    for (QPushButton* b : VisibleButtons(*dlg_)) captions.push_back(b->text());
    return captions;
  }

  static Qt::Key KeyOf(QChar letter) {
    const char16_t c = letter.unicode();
    if (c >= u'0' && c <= u'9') return static_cast<Qt::Key>(Qt::Key_0 + (c - u'0'));
    return static_cast<Qt::Key>(Qt::Key_A + (c - u'a'));
  }

  void PressAlt(QChar letter) {
    dlg_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
    QTest::keyClick(dlg_.get(), KeyOf(letter), Qt::AltModifier);
  }
};

bool HasLetter(const QString& caption) {
  return std::ranges::any_of(caption, [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  });
}

// The main actions and the tabs have keys, and no two keys in reach at once are alike. A
// page's queries take keys only as far as letters are left.
TEST_F(KeyboardTest, EveryActionAndTabHasAKeyAndNoTwoInReachShareOne) {
  Open();
  const std::vector<std::vector<int>> pageActions = {
      {basic_page::kLoadButton, basic_page::kSaveButton},
      {numbers_page::kLoadButton, numbers_page::kSaveButton},
      {internet_page::kLoadButton, internet_page::kSaveButton},
      {service_page::kSaveLog, service_page::kClearLog, service_page::kBackups,
       service_page::kReport, service_page::kFleet}};
  ASSERT_EQ(dlg_->sheet().count(), static_cast<int>(pageActions.size()));
  for (int page = 0; page < dlg_->sheet().count(); ++page) {
    SCOPED_TRACE(dlg_->sheet().tabText(page).toStdString());
    // The older file buttons share their actions with "otevřít soubor…" and "uložit do
    // souboru…", which have keys.
    const QString loadFile =
        qobject_cast<QPushButton*>(dlg_->Control(main_window::kLoadSettings))->text();
    const QString saveFile =
        qobject_cast<QPushButton*>(dlg_->Control(main_window::kSaveSettings))->text();
    std::vector<QString> needKeys;
    for (const QString& caption : AlwaysInReach()) {
      if (HasLetter(caption) && caption != loadFile && caption != saveFile)
        needKeys.push_back(caption);
    }
    const auto* form = qobject_cast<const TemplateForm*>(dlg_->sheet().widget(page));
    ASSERT_NE(form, nullptr);
    for (const int id : pageActions.at(static_cast<std::size_t>(page))) {
      needKeys.push_back(qobject_cast<QPushButton*>(form->Control(id))->text());
    }
    for (const QString& caption : needKeys) {
      EXPECT_FALSE(MnemonicOf(caption).isNull()) << caption.toStdString();
    }
    std::vector<QString> captions = AlwaysInReach();
    for (QPushButton* b : VisibleButtons(*form)) captions.push_back(b->text());
    std::map<QChar, QString> owners;
    for (const QString& caption : captions) {
      const QChar key = MnemonicOf(caption);
      if (key.isNull()) continue;
      const auto [at, fresh] = owners.emplace(key, caption);
      EXPECT_TRUE(fresh) << caption.toStdString() << " and " << at->second.toStdString();
    }
  }
}

TEST_F(KeyboardTest, AltWithATabsKeyShowsItAndWithAButtonsKeyPressesIt) {
  Open();
  ASSERT_EQ(dlg_->sheet().currentIndex(), 0);
  const int last = dlg_->sheet().count() - 1;
  PressAlt(MnemonicOf(dlg_->sheet().tabText(last)));
  EXPECT_EQ(dlg_->sheet().currentIndex(), last);

  // A button of the page now shown answers to its key; the same key of a hidden page's
  // button does not reach that one.
  const auto* shown = qobject_cast<const TemplateForm*>(dlg_->sheet().widget(last));
  ASSERT_NE(shown, nullptr);
  auto* button = qobject_cast<QPushButton*>(shown->Control(service_page::kClearLog));
  ASSERT_NE(button, nullptr);
  ASSERT_FALSE(MnemonicOf(button->text()).isNull()) << button->text().toStdString();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, button, [&clicks] { ++clicks; });
  ASSERT_TRUE(button->isEnabled());
  PressAlt(MnemonicOf(button->text()));
  // A key press shows the button going down before it acts, as a click does.
  EXPECT_TRUE(RunUntil([&clicks] { return clicks == 1; }));
}

TEST_F(KeyboardTest, MarkedCaptionsReadAsTheTemplatesGiveThem) {
  Open();
  EXPECT_EQ(dlg_->basicPage().GetText(basic_page::kSaveButton), u"ulož data");
  EXPECT_NE(
      MnemonicOf(
          qobject_cast<QPushButton*>(dlg_->basicPage().Control(basic_page::kSaveButton))->text()),
      QChar());
  // A caption the program changes keeps its key where it can.
  const QChar key =
      MnemonicOf(qobject_cast<QPushButton*>(dlg_->Control(main_window::kStopJob))->text());
  dlg_->SetText(main_window::kStopJob, u"zrušit");
  EXPECT_EQ(MnemonicOf(qobject_cast<QPushButton*>(dlg_->Control(main_window::kStopJob))->text()),
            key);
}

TEST(MnemonicKeys, PicksFreeWordStartsThenAnyFreeLetterAndEscapesAmpersands) {
  MnemonicKeys keys;
  EXPECT_EQ(keys.Mark(QStringLiteral("načti data")), QStringLiteral("&načti data"));
  EXPECT_EQ(keys.Mark(QStringLiteral("ulož data")), QStringLiteral("&ulož data"));
  EXPECT_EQ(keys.Mark(QStringLiteral("načti čísla")), QStringLiteral("n&ačti čísla"));
  EXPECT_EQ(keys.Mark(QStringLiteral("ulož data")), QStringLiteral("ulož &data"));
  EXPECT_EQ(MnemonicKeys().Mark(QStringLiteral("A & B")), QStringLiteral("&A && B"));
  EXPECT_EQ(WithoutMnemonic(QStringLiteral("&A && B")), QStringLiteral("A & B"));
  EXPECT_EQ(MnemonicOf(QStringLiteral("A && &b")), QChar(u'b'));
  MnemonicKeys full;
  for (char c = 'a'; c <= 'z'; ++c) full.Take(QStringLiteral("&") + QChar(c));
  for (char c = '0'; c <= '9'; ++c) full.Take(QStringLiteral("&") + QChar(c));
  EXPECT_EQ(full.Mark(QStringLiteral("žáček")), QStringLiteral("žáček"));
}

}  // namespace
}  // namespace telvora
