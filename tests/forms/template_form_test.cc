// Controls of a real built dialog through the id interface, the message map, the property
// sheet and the busy indication.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <map>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blocks/config_blocks.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "tests/forms/forms_test_app.h"
#include "window/forms/busy_indication.h"
#include "window/forms/page_tabs.h"
#include "window/forms/template_form.h"
#include "window/forms/window_icon.h"

namespace telvora {
namespace {

using Notification = TemplateForm::Notification;

// The controls the tests work on, each of a kind the dialog layer treats in its own way.
const BlockField& BasicField(std::string_view name) {
  // The test ids come from the field table rather than being written out, so they follow the table
  // when it changes.
  return FieldNamed(kBasicFields, name);
}
const int kUserName = BasicField("userName").controlId;                   // edit
const int kIn1MinPulse = BasicField("in1MinPulse").controlId;             // centred edit
const int kIn2MinPulse = BasicField("in2MinPulse").controlId;             // centred edit
const int kT1Min = BasicField("t1Min").controlId;                         // centred edit
const int kIn1Mode = BasicField("in1Mode").controlId;                     // combo box
const int kUserNameInSms = BasicField("userNameInSms").controlId;         // multi-line check box
// A bit's box gets its id from the mask field together with the bit, not from the field alone.
const int kIn1Alarm = BitControlId(BasicField("alarmMask"), kSensorIn1);  // check box
const int kIn1SilentAlarm = BitControlId(BasicField("silentAlarmMask"), kSensorIn1);
const int kOut1Alarm = BitControlId(BasicField("out1Control"), kOutAlarm);  // box of a row
const int kOut1On = BitControlId(BasicField("out1Control"), kOutOn);

// The first control of `kind` that has an id: labels and frames nothing else addresses.
int FirstWithId(int dialog, ControlKind kind) {
  // Labels and frames without an id are skipped, because the id is the only way the tests can
  // address a control.
  for (const ControlTemplate& c : FindTemplate(dialog)->controls) {
    if (c.kind == kind && c.id != kNoControlId) return c.id;
  }
  // No control of that kind with an id, so a test using the result addresses no control at all.
  return kNoControlId;
}
// These two let the text round trip cover a static and a group frame alongside the edits and
// buttons.
const int kBasicStatic = FirstWithId(kBasicPageTemplate, ControlKind::kStatic);
const int kBasicFrame = FirstWithId(kBasicPageTemplate, ControlKind::kGroupFrame);

// The ring counts as the numbers page puts them into its box.
void AddRingCounts(TemplateForm& numbers) {
  // The ring count field's own items go in, in table order; the tests rely on five of them, the
  // last reading "5".
  for (const ComboItem& item : FieldNamed(kNumberEntryFields, "ringCount").items) {
    numbers.AddItem(kRingCountCombo, ComboItemText(item));
  }
}

class PageTest : public ::testing::Test {
 protected:
  // Each test gets fresh forms, so checks, items and handlers never carry over between tests; the
  // application must exist before any widget is built.
  void SetUp() override {
    TestApplication();
    basic_ = std::make_unique<TemplateForm>(*FindTemplate(kBasicPageTemplate));
    numbers_ = std::make_unique<TemplateForm>(*FindTemplate(kNumbersPageTemplate));
  }

  // Counts the notifications of one control.
  int* Count(TemplateForm& d, int id, Notification n) {
    // Each counter sits behind its own unique_ptr, so its address stays the same when the vector
    // grows and the captured pointer keeps pointing at it.
    counters_.push_back(std::make_unique<int>(0));
    int* counter = counters_.back().get();
    d.SetHandler(id, n, [counter] { ++*counter; });
    return counter;
  }

  std::unique_ptr<TemplateForm> basic_;
  std::unique_ptr<TemplateForm> numbers_;
  std::vector<std::unique_ptr<int>> counters_;
};

TEST_F(PageTest, TextRoundTripsThroughEveryKindThatHoldsText) {
  struct Case {
    TemplateForm* dialog;
    int id;
  };
  const Case cases[] = {
      {basic_.get(), kUserName},                   // edit
      {basic_.get(), kIn1MinPulse},                // centred edit
      {basic_.get(), kBasicStatic},                // static
      {basic_.get(), basic_page::kLoadButton},     // push button
      {basic_.get(), kIn1Alarm},                   // check box
      {basic_.get(), kUserNameInSms},              // multi-line check box
      {basic_.get(), kBasicFrame},                 // group frame
      {basic_.get(), basic_page::kOperatorCombo},  // combo box: its edit field
  };
  // Empty, a trailing blank, a line break, an ampersand and an 80-character run: texts a control
  // could change on the way in or out.
  const std::u16string texts[] = {u"", u"žluťoučký kůň ", u"a\nb", u"x&y",
                                  std::u16string(80, u'W')};
  for (const Case& c : cases) {
    for (const std::u16string& text : texts) {
      c.dialog->SetText(c.id, text);
      EXPECT_EQ(c.dialog->GetText(c.id), text) << c.id;
    }
  }
  // The log view is multi-line, so the line breaks, including the final one, must come back
  // unchanged.
  TemplateForm internet(*FindTemplate(kInternetPageTemplate));
  internet.SetText(internet_page::kLogView, u"Socket vytvořen\nHostname nalezen\n");
  EXPECT_EQ(internet.GetText(internet_page::kLogView), u"Socket vytvořen\nHostname nalezen\n");
}

TEST_F(PageTest, TemplateTextsAreThereFromTheStart) {
  // The trailing blank is part of the template text and must survive reading.
  EXPECT_EQ(basic_->GetText(kUserName), u"Nazev uzivatele ");
  EXPECT_EQ(basic_->GetText(kT1Min), u"-1000");
  // The silent alarm box carries a line break in its label, which GetText hands back as is.
  EXPECT_EQ(basic_->GetText(kIn1SilentAlarm), u"tichý\npoplach");
  EXPECT_EQ(basic_->GetText(basic_page::kCreditCode), u"*161*#");
  EXPECT_EQ(numbers_->GetText(numbers_page::kAddButton), u"--->");
  EXPECT_EQ(numbers_->GetText(kRingLengthEdit), u"10");
  // A combo field's items are the page's to put in; nothing is chosen until the page chooses.
  EXPECT_EQ(numbers_->ItemCount(kRingCountCombo), 0);
  AddRingCounts(*numbers_);
  EXPECT_EQ(numbers_->ItemCount(kRingCountCombo), 5);
  EXPECT_EQ(numbers_->ItemText(kRingCountCombo, 4), u"5");
  // After AddRingCounts there are five items but no selection: index -1 and an empty shown text.
  EXPECT_EQ(numbers_->SelectedIndex(kRingCountCombo), -1);
  EXPECT_EQ(numbers_->GetText(kRingCountCombo), u"");
}

TEST_F(PageTest, ChecksRoundTripAndOnlyCheckableControlsTakeThem) {
  for (int id : {kIn1Alarm, kIn1SilentAlarm, kOut1Alarm, kOut1On, kSwitchedOnBox}) {
    basic_->SetChecked(id, true);
    EXPECT_TRUE(basic_->IsChecked(id)) << id;
    basic_->SetChecked(id, false);
    EXPECT_FALSE(basic_->IsChecked(id)) << id;
  }
  // Non-checkable controls ignore SetChecked: the push button and the edit still read unchecked.
  basic_->SetChecked(basic_page::kLoadButton, true);  // a push button
  EXPECT_FALSE(basic_->IsChecked(basic_page::kLoadButton));
  basic_->SetChecked(kUserName, true);  // an edit
  EXPECT_FALSE(basic_->IsChecked(kUserName));
}

TEST_F(PageTest, ComboSelectionRoundTripsAndShowsTheItem) {
  AddRingCounts(*numbers_);
  // The items read "1" to "5", so index 2 shows "3", which is '1' + 2.
  for (int index : {0, 4, 2}) {
    numbers_->Select(kRingCountCombo, index);
    EXPECT_EQ(numbers_->SelectedIndex(kRingCountCombo), index);
    EXPECT_EQ(numbers_->GetText(kRingCountCombo), std::u16string(1, char16_t(u'1' + index)));
  }
  // Each pass first selects item 2, so the check proves an out-of-range index clears the selection
  // rather than leaving the old one; 5 is one past the last of five items.
  for (int outside : {-1, 5, 255}) {
    numbers_->Select(kRingCountCombo, 2);
    numbers_->Select(kRingCountCombo, outside);
    EXPECT_EQ(numbers_->SelectedIndex(kRingCountCombo), -1) << outside;
  }
}

TEST_F(PageTest, AddingItemsNeverChoosesOne) {
  // Six passes, so six items, all with the same text.
  for (int id = 134; id <= 139; ++id) {
    basic_->AddItem(kIn1Mode, u"mode");
  }
  EXPECT_EQ(basic_->ItemCount(kIn1Mode), 6);
  EXPECT_EQ(basic_->SelectedIndex(kIn1Mode), -1);
  EXPECT_EQ(basic_->GetText(kIn1Mode), u"");
  // An item appended after a choice leaves that choice at index 3.
  basic_->Select(kIn1Mode, 3);
  basic_->AddItem(kIn1Mode, u"later");
  EXPECT_EQ(basic_->SelectedIndex(kIn1Mode), 3);
  // Clearing the items also drops the selection back to -1.
  basic_->ClearItems(kIn1Mode);
  EXPECT_EQ(basic_->ItemCount(kIn1Mode), 0);
  EXPECT_EQ(basic_->SelectedIndex(kIn1Mode), -1);
}

TEST_F(PageTest, ListRowsReplacedInPlaceKeepTheirPositions) {
  // AddItem returns the new row's index, 0 for the first row and 63 for the last.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(numbers_->AddItem(numbers_page::kNumberList, u"x"), i);
  }
  EXPECT_EQ(numbers_->ItemCount(numbers_page::kNumberList), 64);
  numbers_->Select(numbers_page::kNumberList, 7);
  EXPECT_EQ(numbers_->SelectedIndex(numbers_page::kNumberList), 7);
  // How the numbers page puts a number into a row: delete it, insert at its place, choose it.
  ASSERT_TRUE(numbers_->DeleteItem(numbers_page::kNumberList, 7));
  // Deleting the chosen row leaves nothing chosen, which is why the page selects the row again
  // after inserting.
  EXPECT_EQ(numbers_->SelectedIndex(numbers_page::kNumberList), -1);
  EXPECT_EQ(numbers_->InsertItem(numbers_page::kNumberList, 7, u"+420123456789"), 7);
  numbers_->Select(numbers_page::kNumberList, 7);
  EXPECT_EQ(numbers_->ItemCount(numbers_page::kNumberList), 64);
  EXPECT_EQ(numbers_->ItemText(numbers_page::kNumberList, 6), u"x");
  EXPECT_EQ(numbers_->ItemText(numbers_page::kNumberList, 7), u"+420123456789");
  EXPECT_EQ(numbers_->ItemText(numbers_page::kNumberList, 8), u"x");
  EXPECT_EQ(numbers_->SelectedIndex(numbers_page::kNumberList), 7);
  EXPECT_EQ(numbers_->GetText(numbers_page::kNumberList), u"+420123456789");

  // Index 64 is one past the last row and -1 is before the first: neither deletes, and reading
  // past the end gives empty text.
  EXPECT_FALSE(numbers_->DeleteItem(numbers_page::kNumberList, 64));
  EXPECT_FALSE(numbers_->DeleteItem(numbers_page::kNumberList, -1));
  EXPECT_EQ(numbers_->ItemText(numbers_page::kNumberList, 64), u"");
  // Inserting at -1 appends; with 64 rows again after the delete and insert, the new row lands at
  // 64.
  EXPECT_EQ(numbers_->InsertItem(numbers_page::kNumberList, -1, u"appended"), 64);
  numbers_->Select(numbers_page::kNumberList, -1);
  EXPECT_EQ(numbers_->SelectedIndex(numbers_page::kNumberList), -1);
}

// A QtMessageHandler is a plain function pointer, so the handler lambda cannot capture; this
// global hands it the test's list.
QStringList* g_warnings = nullptr;

TEST_F(PageTest, UnknownIdsReadEmptyTakeNothingAndAreReported) {
  QStringList warnings;
  g_warnings = &warnings;
  // The previous handler is kept so the test can put it back before its checks, leaving other
  // tests' output untouched.
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { g_warnings->append(text); });
  EXPECT_EQ(basic_->GetText(4242), u"");
  EXPECT_EQ(basic_->Control(4242), nullptr);
  EXPECT_EQ(basic_->SelectedIndex(kNoControlId), -1);
  basic_->SetText(4242, u"nowhere");
  basic_->SetInvalid(4242, true);
  EXPECT_EQ(basic_->AddItem(kUserName, u"not a list"), -1);
  EXPECT_EQ(basic_->ItemCount(kUserName), 0);
  qInstallMessageHandler(previous);
  g_warnings = nullptr;
  // Only the four calls on id 4242 can produce this message, and at least three of them must; the
  // calls on kNoControlId and on the edit are not counted by this filter.
  EXPECT_TRUE(warnings.filter(QStringLiteral("template 130 has no control 4242")).size() >= 3)
      << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PageTest, InvalidMarkShowsReasonAndClearingRestoresTheControl) {
  QWidget* edit = basic_->Control(kIn1MinPulse);
  // The tooltip is set first, so clearing the mark has a reason of its own to bring back.
  basic_->SetToolTip(kIn1MinPulse, u"min. délka impulzu");
  const QString sheet_before = edit->styleSheet();
  basic_->SetInvalid(kIn1MinPulse, true, u"číslo 0 až 65535");
  EXPECT_TRUE(basic_->IsInvalid(kIn1MinPulse));
  EXPECT_NE(edit->styleSheet(), sheet_before);
  EXPECT_EQ(edit->toolTip(), QStringLiteral("číslo 0 až 65535"));
  // Marking twice and then clearing once still brings back the original state.
  basic_->SetInvalid(kIn1MinPulse, true);
  basic_->SetInvalid(kIn1MinPulse, false);
  EXPECT_FALSE(basic_->IsInvalid(kIn1MinPulse));
  EXPECT_EQ(edit->styleSheet(), sheet_before);
  EXPECT_EQ(edit->toolTip(), QStringLiteral("min. délka impulzu"));
  // Other controls keep their look.
  EXPECT_TRUE(basic_->Control(kIn2MinPulse)->styleSheet().isEmpty());
}

TEST_F(PageTest, UserClicksNotifyButProgramChangesOfChecksDoNot) {
  // The form is shown so that the simulated mouse clicks reach its controls.
  basic_->show();
  int* button = Count(*basic_, basic_page::kLoadButton, Notification::kClicked);
  int* box = Count(*basic_, kIn1Alarm, Notification::kClicked);
  QTest::mouseClick(basic_->Control(basic_page::kLoadButton), Qt::LeftButton);
  EXPECT_EQ(*button, 1);
  QTest::mouseClick(basic_->Control(kIn1Alarm), Qt::LeftButton);
  EXPECT_EQ(*box, 1);
  EXPECT_TRUE(basic_->IsChecked(kIn1Alarm));
  // Unchecking from code leaves the count at 1: only the user's click notifies.
  basic_->SetChecked(kIn1Alarm, false);
  EXPECT_EQ(*box, 1);
  // A disabled control reports nothing.
  basic_->SetEnabled(basic_page::kLoadButton, false);
  QTest::mouseClick(basic_->Control(basic_page::kLoadButton), Qt::LeftButton);
  EXPECT_EQ(*button, 1);
}

TEST_F(PageTest, UserSelectionsNotifyButProgramSelectionsDoNot) {
  numbers_->show();
  AddRingCounts(*numbers_);
  for (int i = 0; i < 64; ++i) {
    numbers_->AddItem(numbers_page::kNumberList, u"x");
  }
  int* list = Count(*numbers_, numbers_page::kNumberList, Notification::kSelectionChanged);
  int* combo = Count(*numbers_, kRingCountCombo, Notification::kSelectionChanged);
  // Selecting, deleting and inserting from code all leave both counters at zero.
  numbers_->Select(numbers_page::kNumberList, 3);
  numbers_->DeleteItem(numbers_page::kNumberList, 3);
  numbers_->InsertItem(numbers_page::kNumberList, 3, u"123");
  numbers_->Select(kRingCountCombo, 1);
  EXPECT_EQ(*list, 0);
  EXPECT_EQ(*combo, 0);

  auto* rows = qobject_cast<QListWidget*>(numbers_->Control(numbers_page::kNumberList));
  // The click goes to the row's centre in the viewport's coordinates, where the list takes its
  // mouse input.
  const QRect row5 = rows->visualItemRect(rows->item(5));
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, row5.center());
  EXPECT_EQ(*list, 1);
  EXPECT_EQ(numbers_->SelectedIndex(numbers_page::kNumberList), 5);

  // Down moves the combo from item 1 to item 2, the one user selection counted.
  numbers_->Control(kRingCountCombo)->setFocus();
  QTest::keyClick(numbers_->Control(kRingCountCombo), Qt::Key_Down);
  EXPECT_EQ(*combo, 1);
  EXPECT_EQ(numbers_->SelectedIndex(kRingCountCombo), 2);
}

TEST_F(PageTest, EditsReportEveryTextChangeCombosOnlyTyping) {
  TemplateForm internet(*FindTemplate(kInternetPageTemplate));
  internet.show();
  std::vector<std::u16string> seen;
  internet.SetHandler(kServerNameEdit, Notification::kTextChanged,
                      [&] { seen.push_back(internet.GetText(kServerNameEdit)); });
  // The first notice comes from SetText and shows the full name; typing "x" gives the second.
  internet.SetText(kServerNameEdit, u"relay.example.cz");
  QTest::keyClicks(internet.Control(kServerNameEdit), "x");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], u"relay.example.cz");

  basic_->show();
  int* typed = Count(*basic_, basic_page::kOperatorCombo, Notification::kTextChanged);
  // For a combo, SetText notifies nothing, while each typed key does: "ab" gives two.
  basic_->SetText(basic_page::kOperatorCombo, u"Vodafone");
  EXPECT_EQ(*typed, 0);
  auto* combo = qobject_cast<QComboBox*>(basic_->Control(basic_page::kOperatorCombo));
  QTest::keyClicks(combo->lineEdit(), "ab");
  EXPECT_EQ(*typed, 2);
}

TEST_F(PageTest, HandlerMayReplaceItselfAndAnEmptyOneRemoves) {
  basic_->show();
  int calls = 0;
  // The first click counts 1 and puts in a handler adding 10, which the second click runs: 1 + 10
  // = 11.
  basic_->SetHandler(basic_page::kFirmwareButton, Notification::kClicked, [&] {
    ++calls;
    basic_->SetHandler(basic_page::kFirmwareButton, Notification::kClicked, [&] { calls += 10; });
  });
  QTest::mouseClick(basic_->Control(basic_page::kFirmwareButton), Qt::LeftButton);
  QTest::mouseClick(basic_->Control(basic_page::kFirmwareButton), Qt::LeftButton);
  EXPECT_EQ(calls, 11);
  // A null handler removes the old one, so the third click leaves the count at 11.
  basic_->SetHandler(basic_page::kFirmwareButton, Notification::kClicked, nullptr);
  QTest::mouseClick(basic_->Control(basic_page::kFirmwareButton), Qt::LeftButton);
  EXPECT_EQ(calls, 11);
}

// Enter in an edit changes nothing and never closes the dialog; on a focused button it presses
// that button, as in any dialog. Esc cancels.
TEST(MainWindowKeys, EnterPressesOnlyTheFocusedButtonAndEscapeCancels) {
  TestApplication();
  TemplateForm window(*FindTemplate(kMainWindowTemplate));
  int cancels = 0;
  std::map<int, int> clicks;
  window.SetCancelHandler([&] { ++cancels; });
  for (int id : {main_window::kSearchRestart, main_window::kLoadSettings,
                 main_window::kSaveSettings, main_window::kChangePassword}) {
    window.SetHandler(id, Notification::kClicked, [&clicks, id] { ++clicks[id]; });
  }
  window.show();
  // Return and Enter on the status line and the three password fields must press no button and
  // leave the window open.
  for (int id : {main_window::kStatusLine, main_window::kPassword, main_window::kNewPassword,
                 main_window::kConfirmation}) {
    window.Control(id)->setFocus();
    QTest::keyClick(window.Control(id), Qt::Key_Return);
    QTest::keyClick(window.Control(id), Qt::Key_Enter);
  }
  EXPECT_TRUE(clicks.empty());
  window.Control(main_window::kChangePassword)->setFocus();
  QTest::keyClick(window.Control(main_window::kChangePassword), Qt::Key_Return);
  window.Control(main_window::kLoadSettings)->setFocus();
  // The keypad's Enter arrives as Key_Enter with the keypad modifier, and it presses the focused
  // button just as Return does.
  QTest::keyClick(window.Control(main_window::kLoadSettings), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(clicks, (std::map<int, int>{{main_window::kLoadSettings, 1},
                                        {main_window::kChangePassword, 1}}));
  EXPECT_EQ(cancels, 0);
  // The Enter keys in the password field left its default text unchanged.
  EXPECT_EQ(window.GetText(main_window::kPassword), kDefaultPassword);

  // Escape runs the cancel handler once and hides the window.
  QTest::keyClick(window.Control(main_window::kStatusLine), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(window.isVisible());
}

TEST(PropertySheet, ActivatesOnlyPagesItHas) {
  TestApplication();
  PageTabs sheet;
  auto* basic = new TemplateForm(*FindTemplate(kBasicPageTemplate));
  auto* numbers = new TemplateForm(*FindTemplate(kNumbersPageTemplate));
  EXPECT_EQ(sheet.AddPage(basic), 0);
  EXPECT_EQ(sheet.AddPage(numbers), 1);
  EXPECT_EQ(sheet.tabText(0), QStringLiteral("základní konfigurace"));
  EXPECT_EQ(sheet.tabText(1), QStringLiteral("telefonní čísla"));
  sheet.show();
  // The start-up sequence: numbers, the missing third page, then basic.
  sheet.ShowPage(1);
  EXPECT_EQ(sheet.ActivePage(), numbers);
  // There is no third page, so index 2, and -1 after it, leave page 1 showing.
  sheet.ShowPage(2);
  EXPECT_EQ(sheet.ActivePageIndex(), 1);
  sheet.ShowPage(-1);
  EXPECT_EQ(sheet.ActivePageIndex(), 1);
  sheet.ShowPage(0);
  EXPECT_EQ(sheet.ActivePage(), basic);
  EXPECT_EQ(sheet.Page(2), nullptr);
  // Controls of a page that is not showing are still there to be read and written.
  numbers->SetText(numbers_page::kNumberEdit, u"777");
  EXPECT_EQ(numbers->GetText(numbers_page::kNumberEdit), u"777");
}

TEST(BusyIndication, DisablesForItsSpanAndRestoresEachControlAsItWas) {
  TestApplication();
  TemplateForm page(*FindTemplate(kBasicPageTemplate));
  // The firmware button is disabled before the indication starts, so restoring must bring it back
  // disabled rather than enable it.
  page.SetEnabled(basic_page::kFirmwareButton, false);
  {
    // Starting the outer indication sets the wait cursor and disables its three controls.
    const BusyIndication outer(page.Controls(
        {basic_page::kLoadButton, basic_page::kSaveButton, basic_page::kFirmwareButton}));
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(page.IsEnabled(basic_page::kLoadButton));
    {
      // The inner indication also covers the load button, which the outer one has already
      // disabled.
      const BusyIndication inner(page.Controls({basic_page::kLoadButton, basic_page::kImeiButton}));
      EXPECT_FALSE(page.IsEnabled(basic_page::kImeiButton));
    }
    // The inner one ended, the outer one still runs.
    EXPECT_FALSE(page.IsEnabled(basic_page::kLoadButton));
    EXPECT_TRUE(page.IsEnabled(basic_page::kImeiButton));
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  // Qt keeps override cursors on a stack; null here means both indications removed the cursors
  // they set.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(page.IsEnabled(basic_page::kLoadButton));
  EXPECT_TRUE(page.IsEnabled(basic_page::kSaveButton));
  EXPECT_FALSE(page.IsEnabled(basic_page::kFirmwareButton));
}

TEST(BusyIndication, SurvivesAControlDestroyedMeanwhile) {
  TestApplication();
  auto page = std::make_unique<TemplateForm>(*FindTemplate(kBasicPageTemplate));
  {
    const BusyIndication busy(page->Controls({basic_page::kLoadButton}));
    // The page and its button are destroyed while the indication still holds the button, and
    // ending the indication must still restore the cursor.
    page.reset();
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WindowIcon, HasTheSmallAndTheLargeSize) {
  TestApplication();
  const QIcon icon = TelvoraIcon();
  ASSERT_FALSE(icon.isNull());
  // Both sizes must come out at the requested width with some colour, not as a blank or grey
  // image.
  for (int size : {16, 32}) {
    const QPixmap pixmap = icon.pixmap(size, size);
    EXPECT_EQ(pixmap.width(), size);
    EXPECT_FALSE(pixmap.toImage().allGray()) << size;
  }
}

}  // namespace
}  // namespace telvora
