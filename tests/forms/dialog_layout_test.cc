// Templates built into real widgets: every control present, every text readable, nothing
// pushed onto a neighbour, and the pages fitting the main window.
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "resources/strings.h"
#include "tests/forms/forms_test_app.h"
#include "tests/forms/text_room.h"
#include "window/forms/dialog_builder.h"
#include "window/forms/page_tabs.h"
#include "window/forms/template_form.h"

namespace telvora {
namespace {

// Builds the label that prefixes each failure message from the template id, the control id, the
// control's index in the template and its text; for example, template 130, control id 7, index 3
// and text Port give 130/7 #3 "Port".
std::string Name(const DialogTemplate& d, std::size_t i) {
  return std::to_string(d.id) + "/" + std::to_string(d.controls[i].id) + " #" + std::to_string(i) +
         " \"" + TemplateText(d.controls[i]).toStdString() + "\"";
}

// True when the two rectangles share no area. Touching edges count as apart: with a at x 0 and
// width 10, and b at x 10, the first test gives 10 <= 10.
bool Apart(const DluRect& a, const DluRect& b) {
  return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

// Checks that the built widget's class fits the template's kind. The two edit kinds are told apart
// only by echo mode, and a drop-down combo must also be editable, so a read-only combo fails here.
bool KindMatches(ControlKind kind, QWidget* w) {
  switch (kind) {
    case ControlKind::kStatic:
      return qobject_cast<QLabel*>(w) != nullptr;
    case ControlKind::kEdit: {
      auto* e = qobject_cast<QLineEdit*>(w);
      return e != nullptr && e->echoMode() == QLineEdit::Normal;
    }
    case ControlKind::kPasswordEdit: {
      auto* e = qobject_cast<QLineEdit*>(w);
      return e != nullptr && e->echoMode() == QLineEdit::Password;
    }
    case ControlKind::kPushButton:
      return qobject_cast<QPushButton*>(w) != nullptr;
    case ControlKind::kCheckBox:
      return qobject_cast<QCheckBox*>(w) != nullptr;
    case ControlKind::kMultiLineCheckBox:
      return dynamic_cast<MultiLineCheckBox*>(w) != nullptr;
    case ControlKind::kGroupFrame:
      return dynamic_cast<GroupFrame*>(w) != nullptr;
    case ControlKind::kDropDownCombo: {
      auto* c = qobject_cast<QComboBox*>(w);
      return c != nullptr && c->isEditable();
    }
    case ControlKind::kListBox:
      return qobject_cast<QListWidget*>(w) != nullptr;
    case ControlKind::kRichEdit:
      return qobject_cast<QPlainTextEdit*>(w) != nullptr;
  }
  // Reached only for a kind value that none of the cases above lists.
  return false;
}

// Every text of `dialog` that the style would cut off, one line each.
std::vector<std::string> Clipped(const TemplateForm& dialog) {
  std::vector<std::string> clipped;
  const DialogTemplate& d = dialog.Template();
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    // Indexes AllControls in the template's order, which holds only when both lists have the same
    // length, as EveryControlExistsWithItsIdAndKind asserts.
    QWidget* w = dialog.AllControls()[i];
    // Controls that TextRoomOf gives no room for carry no text to measure and are skipped.
    const std::optional<TextRoom> room = TextRoomOf(w);
    if (!room) {
      continue;
    }
    // An empty reason means the text fits; any other reason becomes one line of the result, and
    // wrapping is allowed only where the room says so.
    const QString why = WhyNotFits(w->fontMetrics(), room->area, room->text, room->wraps);
    if (!why.isEmpty()) {
      clipped.push_back(Name(d, i) + ": " + why.toStdString());
    }
    // A check box can fit its text and still lose its mark, so the style's indicator rectangle
    // must also lie inside the widget's own rectangle.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      QStyleOptionButton opt;
      opt.initFrom(box);
      const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
      if (!box->rect().contains(mark)) {
        clipped.push_back(Name(d, i) + ": box cut off");
      }
    }
  }
  return clipped;
}

// Runs each test once per template id, and SetUp builds a fresh form, so no test sees another's
// clicks.
class DialogLayout : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    TestApplication();
    // The parameter must name an existing template, because FindTemplate's result is dereferenced
    // at once.
    dialog_ = std::make_unique<TemplateForm>(*FindTemplate(GetParam()));
  }
  const DialogTemplate& Tmpl() const { return dialog_->Template(); }

  std::unique_ptr<TemplateForm> dialog_;
};

TEST_P(DialogLayout, EveryControlExistsWithItsIdAndKind) {
  // Asserted first, so that the indexing below stays inside AllControls.
  ASSERT_EQ(dialog_->AllControls().size(), Tmpl().controls.size());
  for (std::size_t i = 0; i < Tmpl().controls.size(); ++i) {
    const ControlTemplate& c = Tmpl().controls[i];
    QWidget* w = dialog_->AllControls()[i];
    ASSERT_NE(w, nullptr) << Name(Tmpl(), i);
    EXPECT_EQ(w->parentWidget(), dialog_.get()) << Name(Tmpl(), i);
    EXPECT_TRUE(KindMatches(c.kind, w))
        << Name(Tmpl(), i) << " is a " << w->metaObject()->className();
    EXPECT_FALSE(w->geometry().isEmpty()) << Name(Tmpl(), i);
    // A control is disabled exactly when its style carries kStyleDisabled.
    EXPECT_EQ(w->isEnabled(), (c.style & kStyleDisabled) == 0) << Name(Tmpl(), i);
    // Controls with kNoControlId cannot be found by id, so only the others are checked through
    // Control.
    if (c.id != kNoControlId) {
      EXPECT_EQ(dialog_->Control(c.id), w) << Name(Tmpl(), i);
    }
  }
}

TEST_P(DialogLayout, EveryTextFitsItsControl) {
  const std::vector<std::string> clipped = Clipped(*dialog_);
  EXPECT_TRUE(clipped.empty()) << ::testing::PrintToString(clipped);
}

TEST_P(DialogLayout, ControlsApartInTheTemplateStayApart) {
  const auto& widgets = dialog_->AllControls();
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    for (std::size_t j = i + 1; j < widgets.size(); ++j) {
      // Only pairs that are apart in dialog units are held apart in pixels. Pairs that overlap by
      // design, such as a frame and its contents, are skipped.
      if (!Apart(Tmpl().controls[i].rect, Tmpl().controls[j].rect)) {
        continue;
      }
      EXPECT_FALSE(widgets[i]->geometry().intersects(widgets[j]->geometry()))
          << Name(Tmpl(), i) << " at " << widgets[i]->geometry().x() << ","
          << widgets[i]->geometry().y() << " meets " << Name(Tmpl(), j);
    }
  }
}

TEST_P(DialogLayout, ControlsStayInsideTheDialogAndTheirFrames) {
  // Built at the origin because each child's geometry is given relative to the form.
  const QRect client(QPoint(0, 0), dialog_->size());
  const auto& widgets = dialog_->AllControls();
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    EXPECT_TRUE(client.contains(widgets[i]->geometry())) << Name(Tmpl(), i);
    for (std::size_t f = 0; f < widgets.size(); ++f) {
      const ControlTemplate& frame = Tmpl().controls[f];
      const DluRect& r = Tmpl().controls[i].rect;
      // Only group frames are treated as containers, and a control is never compared with itself.
      if (f == i || frame.kind != ControlKind::kGroupFrame) {
        continue;
      }
      // Containment is decided in dialog units from the template, so a control that only partly
      // overlaps a frame is not required to stay inside it.
      const bool inside = r.x >= frame.rect.x && r.y >= frame.rect.y &&
                          r.x + r.w <= frame.rect.x + frame.rect.w &&
                          r.y + r.h <= frame.rect.y + frame.rect.h;
      if (inside) {
        EXPECT_TRUE(widgets[f]->geometry().contains(widgets[i]->geometry()))
            << Name(Tmpl(), i) << " leaves " << Name(Tmpl(), f);
      }
    }
  }
}

TEST_P(DialogLayout, ClicksInsideAFrameReachTheControl) {
  // Shown so that childAt and the mouse clicks act on a laid-out, visible form.
  dialog_->show();
  for (std::size_t i = 0; i < Tmpl().controls.size(); ++i) {
    auto* box = qobject_cast<QCheckBox*>(dialog_->AllControls()[i]);
    // Disabled boxes ignore clicks and would never toggle, so they are skipped.
    if (box == nullptr || !box->isEnabled()) {
      continue;
    }
    const QPoint centre = box->geometry().center();
    // The box's centre must hit the box itself, not a frame or another widget stacked above it.
    QWidget* hit = dialog_->childAt(centre);
    EXPECT_EQ(hit, box) << Name(Tmpl(), i);
    const bool before = box->isChecked();
    // Clicks in the box's own coordinates; a changed check state proves that the click reached it.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    EXPECT_NE(box->isChecked(), before) << Name(Tmpl(), i);
  }
}

// The name generator gives each instance a readable name such as Template130.
INSTANTIATE_TEST_SUITE_P(AllTemplates, DialogLayout, ::testing::Values(102, 130, 131, 134, 135),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Template" + std::to_string(p.param);
                         });

TEST(DialogUnits, EveryUnitStepMovesAtLeastOnePixel) {
  TestApplication();
  const DialogBuilder& b = SharedDialogBuilder();
  // Every whole-unit step up to 700 must add at least one pixel, so that distinct template
  // coordinates never fall on the same pixel.
  for (int d = 0; d < 700; ++d) {
    ASSERT_LT(b.X(d), b.X(d + 1)) << d;
    ASSERT_LT(b.Y(d), b.Y(d + 1)) << d;
  }
  // Half-unit steps from 0 to 700 need only never move backwards.
  for (int half = 0; half < 1400; ++half) {
    ASSERT_LE(b.X(half / 2.0), b.X((half + 1) / 2.0)) << half;
  }
}

TEST(DialogUnits, BaseUnitsFollowTheFontAsWindowsDerivesThem) {
  TestApplication();
  for (int points : {8, 11, 16}) {
    QFont font = DialogFont();
    font.setPointSize(points);
    const DialogBuilder b(font);
    const double letters = QFontMetricsF(font).horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The horizontal base unit is the average advance of the 52 letters, rounded; for example, 364
    // pixels of letters give 7.
    EXPECT_EQ(b.BaseX(), int(std::lround(letters / 52))) << points;
    EXPECT_EQ(b.BaseY(), QFontMetrics(font).height()) << points;
    // Four horizontal units are one base unit, eight vertical ones a line.
    EXPECT_NEAR(b.X(400), 100 * b.BaseX() * b.ScaleX(), 1.0) << points;
    EXPECT_EQ(b.Y(800), 100 * b.BaseY()) << points;
    // The scale only ever widens the layout.
    EXPECT_GE(b.ScaleX(), 1.0);
  }
}

// Fitting wins room from free space first, so the window keeps the templates' proportions
// and still fits a small laptop screen (1280 by 720, less the title bar) with this font.
TEST(DialogUnits, FittingKeepsTheMainWindowCompact) {
  TestApplication();
  const DialogBuilder& b = SharedDialogBuilder();
  // The size limits below were measured for 7 by 13 base units, so any other font skips this test
  // instead of failing it.
  if (b.BaseX() != 7 || b.BaseY() != 13) {
    GTEST_SKIP() << "measured for an 8-point DejaVu Sans";
  }
  EXPECT_LE(b.ScaleX(), 1.05);
  const QSize size = b.DialogSize(*FindTemplate(kMainWindowTemplate));
  EXPECT_LE(size.width(), 1280);
  // 690 is the 720 of the screen height less the title bar.
  EXPECT_LE(size.height(), 690);
}

// Other desktops bring other fonts: the fit must hold for them too.
TEST(DialogUnits, TextsFitWithOtherFonts) {
  TestApplication();
  for (int points : {7, 10, 12}) {
    QFont font = DialogFont();
    font.setPointSize(points);
    const DialogBuilder b(font);
    for (const DialogTemplate* d : AllTemplates()) {
      // Each template is built with the builder for this font and no parent, then checked like the
      // parameterized pages.
      const TemplateForm dialog(*d, nullptr, b);
      const std::vector<std::string> clipped = Clipped(dialog);
      EXPECT_TRUE(clipped.empty()) << points << " pt: " << ::testing::PrintToString(clipped);
    }
  }
}

// Texts that the window code puts into controls later must fit as well as the template's.
TEST(DialogLayout, TextsTheProgramPutsInLaterFit) {
  TestApplication();
  // One case per control: the template, the control id, and every text the program may later put
  // in.
  struct Later {
    int dialog;
    int id;
    std::vector<std::u16string> texts;
  };
  std::vector<std::u16string> modes;
  for (const ComboItem& item : kInputModeItems) {
    modes.emplace_back(ComboItemText(item));
  }
  std::vector<std::u16string> statuses;
  for (int id :
       {kStrTransferRunning, kStrDataRead,          kStrReadError,          kStrDataWritten,
        kStrWriteError,      kStrWrongPassword,     kStrSearchingPort,      kStrPortFound,
        kStrPortNotFound,    kStrSettingsLoadError, kStrSettingsSaved,      kStrSettingsLoaded,
        kStrSocketClosed,    kStrRelayConnecting,   kStrRelaySocketLibrary, kStrRelaySocketCreated,
        kStrRelayHostFound,  kStrRelayHostNotFound, kStrRelayConnectFailed, kStrRelayConnected,
        kStrRelayDataSent,   kStrTransferEnd}) {
    statuses.emplace_back(StringU16(id));
  }
  const Later cases[] = {
      {kMainWindowTemplate, main_window::kPortSelector, {u"com1", u"com256", u"not open"}},
      {kMainWindowTemplate, main_window::kStatusLine, statuses},
      {kBasicPageTemplate, FieldNamed(kBasicFields, "in1Mode").controlId, modes},
      {kBasicPageTemplate, FieldNamed(kBasicFields, "in2Mode").controlId, modes},
      {kBasicPageTemplate,
       basic_page::kOperatorCombo,
       {u"Vodafone", u"Tmobile", u"O2", u"Blesk mobil"}},
      {kBasicPageTemplate, basic_page::kCreditCode, {u"*22#", u"*101#", u"*104*#", u"*161*#"}},
      {kBasicPageTemplate, basic_page::kClockEdit, {u"31.12. 2099  23:59:59"}},
      {kBasicPageTemplate, basic_page::kVoltageEdit, {u"-1.-5", u"100. 0"}},
      {kBasicPageTemplate, basic_page::kTemperature1Edit, {u"-3276.8", u" 0.5"}},
      {kNumbersPageTemplate, kRingLengthEdit, {u"255"}},
      {kInternetPageTemplate, kUserIdEdit, {std::u16string(StringU16(kStrImeiUnread))}},
  };
  // Each case gets its own form. Texts within a case accumulate, so combo items pile up while each
  // one is checked.
  for (const Later& c : cases) {
    TemplateForm dialog(*FindTemplate(c.dialog));
    for (const std::u16string& text : c.texts) {
      // Combos receive the text as a new item that is then selected, while other controls have
      // their text replaced.
      if (qobject_cast<QComboBox*>(dialog.Control(c.id)) != nullptr) {
        dialog.Select(c.id, dialog.AddItem(c.id, text));
      } else {
        dialog.SetText(c.id, text);
      }
      QWidget* w = dialog.Control(c.id);
      const std::optional<TextRoom> room = TextRoomOf(w);
      ASSERT_TRUE(room.has_value()) << c.id;
      // Passes no wrapping, so a later text must fit on one line even where the template's own
      // text may wrap.
      EXPECT_EQ(WhyNotFits(w->fontMetrics(), room->area, room->text, false).toStdString(), "")
          << c.dialog << "/" << c.id;
    }
  }
}

TEST(DialogLayout, SheetWithThePagesFitsAboveTheMainWindowsBottomRow) {
  TestApplication();
  TemplateForm window(*FindTemplate(kMainWindowTemplate));
  // Given the window as parent, so the sheet's geometry is in the window's coordinates and the
  // window holds it.
  auto* sheet = new PageTabs(&window);
  for (int page : {kBasicPageTemplate, kNumbersPageTemplate, kInternetPageTemplate}) {
    sheet->AddPage(new TemplateForm(*FindTemplate(page)));
  }
  // Where the main window puts its sheet: ten pixels in, at the top.
  sheet->move(10, 0);
  // Takes the size the pages ask for, which is what must fit inside the window.
  sheet->resize(sheet->sizeHint());
  window.show();
  const QRect inside(QPoint(0, 0), window.size());
  EXPECT_TRUE(inside.contains(sheet->geometry()));
  // The captions of the bottom row.
  for (const ControlTemplate& c : window.Template().controls) {
    // Static controls with an id are taken as the captions of the bottom row; unnamed labels are
    // skipped.
    if (c.kind != ControlKind::kStatic || c.id == kNoControlId) continue;
    // The sheet must end at or above the top of every such caption.
    EXPECT_LE(sheet->geometry().bottom(), window.Control(c.id)->geometry().top()) << c.id;
  }
  // Each page is shown in turn and must never have been squeezed below its minimum size.
  for (int i = 0; i < sheet->PageCount(); ++i) {
    sheet->ShowPage(i);
    TemplateForm* page = sheet->Page(i);
    EXPECT_GE(page->width(), page->minimumWidth()) << i;
    EXPECT_GE(page->height(), page->minimumHeight()) << i;
  }
}

}  // namespace
}  // namespace telvora
