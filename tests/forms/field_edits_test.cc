// The edits of block fields on a real built dialog: typing is held to what the field stores,
// while text the program puts in is shown as it is.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "tests/forms/forms_test_app.h"
#include "window/forms/field_edits.h"
#include "window/forms/template_form.h"

namespace telvora {
namespace {

using Notification = TemplateForm::Notification;

const BlockField& UserName() {
  return FieldNamed(kBasicFields, "userName");
}
const BlockField& T1Min() {
  return FieldNamed(kBasicFields, "t1Min");
}

class TemplateFormFieldEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    basic_ = std::make_unique<TemplateForm>(*FindTemplate(kBasicPageTemplate));
    basic_->LimitFieldEdits(kBasicFields);
    basic_->show();
  }
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(basic_->Control(id)); }
  // Types one character at a time, as keys; letters without a key on the test's keyboard too.
  // A character beyond the 16-bit plane comes as an input method hands it over.
  void Keys(int id, std::u16string_view text) {
    QLineEdit* edit = Edit(id);
    edit->setFocus();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (QChar::isHighSurrogate(text[i]) && i + 1 < text.size()) {
        edit->insert(QString::fromStdU16String(std::u16string(text.substr(i, 2))));
        ++i;
        continue;
      }
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(QChar(text[i])),
                          Qt::NoModifier);
    }
  }
  void Clear(int id) {
    QLineEdit* edit = Edit(id);
    edit->selectAll();
    edit->del();
  }
  std::u16string Text(int id) { return basic_->GetText(id); }

  std::unique_ptr<TemplateForm> basic_;
};

TEST_F(TemplateFormFieldEdits, ATextEditTakesNoMoreCharactersThanItsFieldStores) {
  const int id = UserName().controlId;
  ASSERT_EQ(TextCapacity(UserName()), 63U);
  struct Case {
    const char* what;
    std::u16string typed;
    std::u16string kept;
  };
  const std::u16string a70(70, u'a');
  const std::u16string r70(70, u'ř');
  const std::vector<Case> cases = {
      {"plain letters stop at 63", a70, a70.substr(0, 63)},
      {"a Czech letter is one byte, as in the field", r70, r70.substr(0, 63)},
      {"a character the code page lacks is not taken", u"Chata 中 Lipno", u"Chata  Lipno"},
      {"a character beyond the 16-bit plane neither", u"a\U0001F600b", u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(id);
    Keys(id, c.typed);
    EXPECT_EQ(Text(id), c.kept);
  }
  // A whole text pasted at once that would not fit is not taken in part either.
  Clear(id);
  Edit(id)->insert(QString::fromStdU16String(a70));
  EXPECT_EQ(Text(id), u"");
}

TEST_F(TemplateFormFieldEdits, TextThatCameFromElsewhereIsShownWholeAndOnlyShortened) {
  const int id = UserName().controlId;
  // Sixty-four bytes without a zero, as a unit's block may hold them.
  const std::u16string whole(64, u'b');
  basic_->SetText(id, whole);
  EXPECT_EQ(Text(id), whole);
  Edit(id)->end(false);
  Keys(id, u"c");
  EXPECT_EQ(Text(id), whole);
  // Shortened, it never grows back beyond the field.
  QTest::keyClick(Edit(id), Qt::Key_Backspace);
  EXPECT_EQ(Text(id), whole.substr(0, 63));
  Keys(id, u"c");
  EXPECT_EQ(Text(id), whole.substr(0, 63));
  // Undone, the text is the program's again, whole.
  Edit(id)->undo();
  EXPECT_EQ(Text(id), whole);

  // A character the code page lacks that the program put in can be deleted but not typed.
  basic_->SetText(id, u"中a");
  Edit(id)->end(false);
  Keys(id, u"中");
  EXPECT_EQ(Text(id), u"中a");
  Edit(id)->home(false);
  QTest::keyClick(Edit(id), Qt::Key_Delete);
  EXPECT_EQ(Text(id), u"a");
}

TEST_F(TemplateFormFieldEdits, ANumericEditTakesOnlyNumbersItsFieldHolds) {
  struct Case {
    const char* field;
    std::u16string typed;
    std::u16string kept;
  };
  const std::vector<Case> cases = {
      {"in1MinPulse", u"65536", u"6553"}, {"in1MinPulse", u"65535", u"65535"},
      {"out1OnTime", u"-1", u"1"},        {"t1Min", u"-32769", u"-3276"},
      {"t1Min", u"-32768", u"-32768"},    {"t1Max", u"32768", u"3276"},
      {"analogMax", u"12a3", u"123"},     {"t2Min", u"-", u"-"},
      {"exitDelay", u"1 000", u"1000"},   {"analogHysteresis", u"+7", u"+7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::string(c.typed.begin(), c.typed.end()));
    const int id = FieldNamed(kBasicFields, c.field).controlId;
    Clear(id);
    Keys(id, c.typed);
    EXPECT_EQ(Text(id), c.kept);
  }
}

TEST_F(TemplateFormFieldEdits, ANumberTheProgramPutInIsShownAndMayBeWorkedDownToOne) {
  const int id = T1Min().controlId;
  basic_->SetText(id, u"12x45");
  EXPECT_EQ(Text(id), u"12x45");
  Edit(id)->end(false);
  // Nothing is added to what is no number...
  Keys(id, u"6");
  EXPECT_EQ(Text(id), u"12x45");
  // ...but a character at a time goes, in any place.
  Edit(id)->setCursorPosition(3);
  QTest::keyClick(Edit(id), Qt::Key_Backspace);
  EXPECT_EQ(Text(id), u"1245");
  // Once a number, the range holds again.
  Edit(id)->end(false);
  Keys(id, u"99");
  EXPECT_EQ(Text(id), u"12459");
}

TEST_F(TemplateFormFieldEdits, TipsSayWhatEachEditTakes) {
  EXPECT_EQ(Edit(UserName().controlId)->toolTip().toStdString(),
            "název uživatele: nejvýše 63 znaků");
  EXPECT_EQ(Edit(T1Min().controlId)->toolTip().toStdString(),
            "teplota 1 min.: celé číslo od -32768 do 32767 (0,1 °C)");
  EXPECT_EQ(Edit(FieldNamed(kBasicFields, "in1MinPulse").controlId)->toolTip().toStdString(),
            "min. délka impulzu in1: celé číslo od 0 do 65535 (0,1 s)");
  // A refusal's reason stands in the tip only while the mark does.
  const int id = T1Min().controlId;
  basic_->SetInvalid(id, true, u"proč");
  EXPECT_EQ(Edit(id)->toolTip(), QStringLiteral("proč"));
  basic_->SetInvalid(id, false);
  EXPECT_EQ(Edit(id)->toolTip().toStdString(),
            "teplota 1 min.: celé číslo od -32768 do 32767 (0,1 °C)");
}

TEST_F(TemplateFormFieldEdits, EnterInAnEditNotifiesItsHandler) {
  const int id = UserName().controlId;
  int entered = 0;
  basic_->SetHandler(id, Notification::kEnterPressed, [&] { ++entered; });
  Edit(id)->setFocus();
  QTest::keyClick(Edit(id), Qt::Key_Return);
  QTest::keyClick(Edit(id), Qt::Key_Enter);
  EXPECT_EQ(entered, 2);
  // Enter in another edit is that edit's.
  QTest::keyClick(Edit(T1Min().controlId), Qt::Key_Return);
  EXPECT_EQ(entered, 2);
}

TEST_F(TemplateFormFieldEdits, AnEditOfNoFieldTakesItsOwnLimitAndTip) {
  TemplateForm numbers(*FindTemplate(kNumbersPageTemplate));
  numbers.LimitTextEdit(numbers_page::kNumberEdit, 15, u"telefonní číslo");
  numbers.show();
  auto* edit = qobject_cast<QLineEdit*>(numbers.Control(numbers_page::kNumberEdit));
  edit->setFocus();
  QTest::keyClicks(edit, "12345678901234567");
  EXPECT_EQ(numbers.GetText(numbers_page::kNumberEdit), u"123456789012345");
  EXPECT_EQ(edit->toolTip(), QStringLiteral("telefonní číslo"));
  const auto* validator = dynamic_cast<const StoredTextValidator*>(edit->validator());
  ASSERT_NE(validator, nullptr);
  EXPECT_EQ(validator->Capacity(), 15U);
}

}  // namespace
}  // namespace telvora
