// The dialog templates as data: every block field has its control on its page, showing the
// field's default, and the controls the window code relies on are where and what they are.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "resources/strings.h"

namespace telvora {
namespace {

// The page that shows each block.
struct BlockPage {
  const BlockDescriptor* block;
  int dialog;
};
// Only these three pages show block fields; the main window and the service page have none, so the
// tests that walk fields skip them.
const BlockPage kBlockPages[] = {
    {&kBasicBlock, kBasicPageTemplate},
    {&kNumberBlock, kNumbersPageTemplate},
    {&kInternetBlock, kInternetPageTemplate},
};

// The ids of a field's controls: its own, and one a bit of a mask or word.
std::vector<int> ControlsOf(const BlockField& f) {
  // A field with controlId 0 has no control of its own and is shown only through its bit boxes, if
  // it has any; a field with neither yields an empty list.
  std::vector<int> ids;
  if (f.controlId != 0) ids.push_back(f.controlId);
  // Each bit box adds one id, in the order the field lists its bits.
  for (const BitBox& b : f.bits) ids.push_back(b.controlId);
  return ids;
}

// Flags and bit masks may use either check box kind; for some fields the kind is pinned down in
// KindsStylesAndTextsTheCodeDependsOn.
bool IsCheck(ControlKind k) {
  return k == ControlKind::kCheckBox || k == ControlKind::kMultiLineCheckBox;
}

TEST(Templates, CaptionsAndTabTextsComeFromTheTable) {
  struct Case {
    int dialog;
    const char* title;
  };
  const Case cases[] = {
      {kMainWindowTemplate, "Telvora v14-01-21-CZ"},
      {kBasicPageTemplate, "základní konfigurace"},
      {kNumbersPageTemplate, "telefonní čísla"},
      {kInternetPageTemplate, "internet"},
      {kServicePageTemplate, "servis"},
  };
  for (const Case& c : cases) {
    // The title goes through the string table by title_id, so a caption is checked as the text the
    // table holds.
    EXPECT_EQ(String(FindTemplate(c.dialog)->title_id), c.title) << c.dialog;
  }
}

TEST(Templates, EveryStringATemplateShowsIsInTheTable) {
  for (const DialogTemplate* d : AllTemplates()) {
    for (const ControlTemplate& c : d->controls) {
      // kNoString marks a control with no table text; any other id must resolve to a non-empty
      // string.
      if (c.string_id != kNoString) {
        EXPECT_FALSE(String(c.string_id).empty())
            << d->id << "/" << c.id << " string " << c.string_id;
      }
    }
  }
}

TEST(Templates, IdsAreUniqueAndControlsLieInsideTheirDialog) {
  for (const DialogTemplate* d : AllTemplates()) {
    std::set<int> ids;
    for (const ControlTemplate& c : d->controls) {
      // Uniqueness holds within one dialog and skips kNoControlId, which many controls may share.
      if (c.id != kNoControlId) {
        EXPECT_TRUE(ids.insert(c.id).second) << d->id << " repeats " << c.id;
      }
      EXPECT_GT(c.rect.w, 0) << d->id << "/" << c.id;
      EXPECT_GT(c.rect.h, 0) << d->id << "/" << c.id;
      EXPECT_GE(c.rect.x, 0) << d->id << "/" << c.id;
      EXPECT_GE(c.rect.y, 0) << d->id << "/" << c.id;
      // A control must fit within the dialog: x and y not negative and the right edge at most the
      // width; the bottom edge is checked below for every kind but the drop-down combo.
      EXPECT_LE(c.rect.x + c.rect.w, d->width) << d->id << "/" << c.id;
      // A combo box's height includes its list, which may drop past the dialog's edge.
      if (c.kind != ControlKind::kDropDownCombo) {
        EXPECT_LE(c.rect.y + c.rect.h, d->height) << d->id << "/" << c.id;
      }
    }
  }
}

// Each field's controls stand on its block's page as a control of a kind that can show the
// field, and an edit starts with the field's default.
TEST(Templates, EveryBlockFieldHasItsControlShowingItsDefault) {
  for (const BlockPage& page : kBlockPages) {
    const DialogTemplate& d = *FindTemplate(page.dialog);
    for (const BlockField& f : page.block->fields) {
      SCOPED_TRACE(std::string(page.block->name) + "." + std::string(f.name));
      // Every id of the field, its own and each of its bit boxes', must be found on the block's
      // page.
      for (const int id : ControlsOf(f)) {
        const ControlTemplate* c = FindControl(d, id);
        // ASSERT ends this field at the first missing control, since the kind checks below would
        // dereference it.
        ASSERT_NE(c, nullptr) << id;
        switch (f.kind) {
          case FieldKind::kText:
            EXPECT_EQ(c->kind, ControlKind::kEdit);
            // A text edit's default is a string id, the same as the field's defaultTextId, and it
            // carries no number.
            EXPECT_EQ(c->string_id, f.defaultTextId);
            EXPECT_FALSE(c->number.has_value());
            break;
          case FieldKind::kU8:
          case FieldKind::kU16:
          case FieldKind::kS16:
            EXPECT_EQ(c->kind, ControlKind::kEdit);
            // Number edits carry their default as a number, compared as the optional value, and no
            // string.
            EXPECT_EQ(c->number, f.defaultNumber);
            EXPECT_EQ(c->string_id, kNoString);
            break;
          case FieldKind::kCombo:
            EXPECT_EQ(c->kind, ControlKind::kDropDownCombo);
            break;
          case FieldKind::kFlag:
          case FieldKind::kBits:
            EXPECT_TRUE(IsCheck(c->kind)) << id;
            break;
          case FieldKind::kReserved:
            // This fails once per control, so a reserved field passes only when ControlsOf finds
            // none for it.
            ADD_FAILURE() << "a reserved field has a control";
            break;
        }
      }
    }
  }
}

// Whatever takes input or gives a command is either a block field's control or one the window
// code addresses by name; a control nobody reads would lose what the user puts into it.
TEST(Templates, EveryActiveControlIsAFieldsOrAddressedByName) {
  struct Case {
    int dialog;
    std::vector<int> named;
  };
  const Case cases[] = {
      {kMainWindowTemplate,
       {main_window::kStatusLine, main_window::kSearchRestart, main_window::kPortIndicator,
        main_window::kPortSelector, main_window::kPassword, main_window::kLoadSettings,
        main_window::kSaveSettings, main_window::kNewPassword, main_window::kConfirmation,
        main_window::kChangePassword, main_window::kProgress, main_window::kStopJob}},
      {kBasicPageTemplate,
       {basic_page::kFirmwareButton, basic_page::kFirmwareEdit, basic_page::kImeiButton,
        basic_page::kImeiEdit, basic_page::kSignalButton, basic_page::kSignalEdit,
        basic_page::kClockEdit, basic_page::kReadClockButton, basic_page::kWriteClockButton,
        basic_page::kCreditCode, basic_page::kOperatorCombo, basic_page::kCreditButton,
        basic_page::kVoltageButton, basic_page::kVoltageEdit, basic_page::kTemperatureButton,
        basic_page::kTemperature1Edit, basic_page::kTemperature2Edit, basic_page::kLoadButton,
        basic_page::kSaveButton}},
      {kNumbersPageTemplate,
       {numbers_page::kNumberList, numbers_page::kAddButton, numbers_page::kNumberEdit,
        numbers_page::kDeleteButton, numbers_page::kLoadButton, numbers_page::kSaveButton}},
      {kInternetPageTemplate,
       {internet_page::kImeiButton, internet_page::kLogView, internet_page::kClearLogButton,
        internet_page::kLoadButton, internet_page::kSaveButton}},
      {kServicePageTemplate,
       {service_page::kLogView, service_page::kSaveLog, service_page::kClearLog,
        service_page::kVerifyWrites, service_page::kBackups, service_page::kReport,
        service_page::kFleet}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const DialogTemplate& d = *FindTemplate(c.dialog);
    // owned starts with the ids the window code names; the block fields' controls are added to it
    // below.
    std::set<int> owned(c.named.begin(), c.named.end());
    for (const BlockPage& page : kBlockPages) {
      if (page.dialog != c.dialog) continue;
      for (const BlockField& f : page.block->fields) {
        // insert must add a new id, so a field control that is also named, or that two fields
        // share, fails here.
        for (const int id : ControlsOf(f)) EXPECT_TRUE(owned.insert(id).second) << id;
      }
    }
    for (const int id : c.named) EXPECT_NE(FindControl(d, id), nullptr) << id;
    for (const ControlTemplate& ctl : d.controls) {
      // Labels and group frames take no input and are exempt; every other control must be in
      // owned, either named or a field's.
      if (ctl.kind == ControlKind::kStatic || ctl.kind == ControlKind::kGroupFrame) continue;
      EXPECT_EQ(owned.count(ctl.id), 1U) << ctl.id;
    }
  }
}

// The output rows of the basic page: one column per control-word bit, the same box in both
// rows.
TEST(Templates, OutputRowBoxesShareTheirColumn) {
  struct Column {
    int bit;
    int x;
  };
  // Each bit of the output control word with the x of its column, where the out1 and out2 boxes
  // for that bit both stand.
  const Column columns[] = {
      {kOutAlarm, 282},       {kOutBeep, 300},        {kOutInterference, 318}, {kOutZv, 336},
      {kOutInverted, 354},    {kOutPulse, 384},       {kOutByIn1, 408},        {kOutByIn2, 432},
      {kOutByAnalogMin, 462}, {kOutByAnalogMax, 486}, {kOutByT1Min, 516},      {kOutByT1Max, 540},
      {kOutByT2Min, 570},     {kOutByT2Max, 594},     {kOutOn, 624},
  };
  const DialogTemplate& basic = *FindTemplate(kBasicPageTemplate);
  const BlockField& out1 = FieldNamed(kBasicFields, "out1Control");
  const BlockField& out2 = FieldNamed(kBasicFields, "out2Control");
  // Equal counts make the table cover every bit box of out1; out2 is only looked up by the same
  // bits.
  ASSERT_EQ(std::size(columns), out1.bits.size());
  for (const Column& col : columns) {
    SCOPED_TRACE(col.bit);
    const ControlTemplate* a = FindControl(basic, BitControlId(out1, col.bit));
    const ControlTemplate* b = FindControl(basic, BitControlId(out2, col.bit));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->kind, ControlKind::kCheckBox);
    EXPECT_EQ(a->rect.x, col.x);
    EXPECT_EQ(b->rect.x, col.x);
    // The out1 row lies at y 282 and the out2 row 18 below it at 300.
    EXPECT_EQ(a->rect.y, 282);
    EXPECT_EQ(b->rect.y, 300);
    EXPECT_EQ(a->text, b->text);
  }
}

TEST(Templates, KindsStylesAndTextsTheCodeDependsOn) {
  const DialogTemplate& main = *FindTemplate(kMainWindowTemplate);
  // The three password edits start with kDefaultPassword as their text.
  for (int id : {main_window::kPassword, main_window::kNewPassword, main_window::kConfirmation}) {
    EXPECT_EQ(FindControl(main, id)->kind, ControlKind::kPasswordEdit);
    EXPECT_EQ(FindControl(main, id)->text, kDefaultPassword);
  }
  EXPECT_EQ(FindControl(main, main_window::kPortSelector)->kind, ControlKind::kDropDownCombo);
  EXPECT_EQ(FindControl(main, main_window::kStatusLine)->string_id, kStrSearchingPort);

  const DialogTemplate& basic = *FindTemplate(kBasicPageTemplate);
  const auto field = [&basic](std::string_view name) {
    return FindControl(basic, FieldNamed(kBasicFields, name).controlId);
  };
  // Styles are bit sets, so each check tests one bit being set and ignores the rest.
  EXPECT_NE(field("switchedOn")->style & kStyleDisabled, 0u);
  for (std::string_view name :
       {"in1MinPulse", "in2MinPulse", "analogHysteresis", "analogMin", "analogMax", "t1Hysteresis",
        "t1Min", "t1Max", "t2Hysteresis", "t2Min", "t2Max", "out1OnTime", "out2OnTime"}) {
    EXPECT_NE(field(name)->style & kStyleCentred, 0u) << name;
  }
  for (int id :
       {basic_page::kVoltageEdit, basic_page::kTemperature1Edit, basic_page::kTemperature2Edit}) {
    EXPECT_NE(FindControl(basic, id)->style & kStyleCentred, 0u) << id;
  }
  EXPECT_EQ(field("userNameInSms")->kind, ControlKind::kMultiLineCheckBox);
  const BlockField& silent = FieldNamed(kBasicFields, "silentAlarmMask");
  for (int sensor : {kSensorIn1, kSensorAnalog, kSensorT1, kSensorT2}) {
    EXPECT_EQ(FindControl(basic, BitControlId(silent, sensor))->kind,
              ControlKind::kMultiLineCheckBox)
        << sensor;
  }
  EXPECT_EQ(
      FindControl(basic, BitControlId(FieldNamed(kBasicFields, "analogFlags"), kAnalogMainsWatch))
          ->kind,
      ControlKind::kMultiLineCheckBox);
  EXPECT_EQ(FindControl(basic, basic_page::kCreditCode)->text, u"*161*#");
  // Numbers are tenths here: the report shows t1Min -1000 as -100,0 °C and analogMax 110 as 11,0
  // V, so these defaults stand for 30,0 V and -100,0 °C.
  EXPECT_EQ(field("analogMax")->number, 300);
  EXPECT_EQ(field("t1Min")->number, -1000);

  const DialogTemplate& numbers = *FindTemplate(kNumbersPageTemplate);
  // The ring count is chosen from a drop-down list, and the ring length edit starts at 10.
  EXPECT_EQ(FindControl(numbers, kRingCountCombo)->kind, ControlKind::kDropDownCombo);
  EXPECT_EQ(FindControl(numbers, kRingLengthEdit)->number, 10);
  EXPECT_EQ(FindControl(numbers, numbers_page::kNumberList)->kind, ControlKind::kListBox);

  const ControlTemplate* log =
      FindControl(*FindTemplate(kInternetPageTemplate), internet_page::kLogView);
  // The log view is a read-only rich edit: the user reads it but cannot type into it.
  EXPECT_EQ(log->kind, ControlKind::kRichEdit);
  EXPECT_NE(log->style & kStyleReadOnly, 0u);
}

TEST(Templates, LookupsMissCleanly) {
  EXPECT_EQ(FindTemplate(0), nullptr);
  EXPECT_EQ(FindTemplate(129), nullptr);
  // Static controls may carry kNoControlId, yet looking it up finds nothing rather than one of
  // them.
  EXPECT_EQ(FindControl(*FindTemplate(kMainWindowTemplate), kNoControlId), nullptr);
  // An id from the numbers page is not found on the main window: a lookup stays within one
  // template.
  EXPECT_EQ(FindControl(*FindTemplate(kMainWindowTemplate), numbers_page::kNumberList), nullptr);
  // Five templates in all: the main window and the four pages captioned in the first test.
  EXPECT_EQ(AllTemplates().size(), 5u);
}

}  // namespace
}  // namespace telvora
