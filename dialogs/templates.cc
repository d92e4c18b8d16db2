// Control tables of the main window (102), the basic page (130), the numbers page (131), the
// internet page (134) and the service page (135). A block field's control is named by its
// field: its id and initial value come from the block's descriptor.
#include "dialogs/templates.h"

#include <array>
#include <cstdlib>

#include "blocks/config_blocks.h"
#include "dialogs/control_ids.h"
#include "link/commands.h"
#include "link/device_queries.h"
#include "resources/strings.h"

namespace telvora {
namespace {

using K = ControlKind;

// Reached only when a template gives a field a control of a kind the field cannot use; it is
// no constant expression, so that template does not build.
[[noreturn]] void WrongKindForField() {
  // Every table below is constexpr, so a wrong kind stops the build. This call only runs if a
  // field helper is evaluated outside a constant expression.
  std::abort();
}

// Every helper below builds its control through this function. The helpers pass either a string id
// with empty text or kNoString with literal text. Any member not set here, such as `number`, keeps
// ControlTemplate's own default.
constexpr ControlTemplate Make(int id, K kind, DluRect r, int string_id, std::u16string_view text,
                               unsigned style = kStylePlain) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.rect = r;
  c.style = style;
  c.string_id = string_id;
  c.text = text;
  return c;
}

// A caption taken from the string table. Caption ids such as 1012 are literal numbers, because no
// code looks them up by name.
constexpr ControlTemplate Label(int id, DluRect r, int string_id) {
  return Make(id, K::kStatic, r, string_id, {});
}
// An unnamed caption with literal text, such as "in1" or "T2". Its id is kNoControlId, so
// FindControl never returns it.
constexpr ControlTemplate LabelText(DluRect r, std::u16string_view text) {
  return Make(kNoControlId, K::kStatic, r, kNoString, text);
}
// This overload takes a bare id and checks no field kind. It serves the edits no block field owns,
// such as the firmware and IMEI readings. A BlockField argument picks the overload further below
// instead.
constexpr ControlTemplate Edit(int id, DluRect r, std::u16string_view initial = {}) {
  return Make(id, K::kEdit, r, kNoString, initial);
}
// An edit whose starting text comes from the string table; for example, the status line starts out
// showing kStrSearchingPort.
constexpr ControlTemplate EditString(int id, DluRect r, int string_id) {
  return Make(id, K::kEdit, r, string_id, {});
}
// A masked edit with literal starting text. The main window's three password boxes all start at
// kDefaultPassword.
constexpr ControlTemplate Password(int id, DluRect r, std::u16string_view initial) {
  return Make(id, K::kPasswordEdit, r, kNoString, initial);
}
// A push button captioned from the string table.
constexpr ControlTemplate Button(int id, DluRect r, int string_id) {
  return Make(id, K::kPushButton, r, string_id, {});
}
// A push button with a literal caption, such as "?" or "--->", that is not translated.
constexpr ControlTemplate ButtonText(int id, DluRect r, std::u16string_view text) {
  return Make(id, K::kPushButton, r, kNoString, text);
}
// The style parameter lets a check box be placed disabled, as the switchedOn flag is on the basic
// page.
constexpr ControlTemplate Check(int id, DluRect r, int string_id, unsigned style = kStylePlain) {
  return Make(id, K::kCheckBox, r, string_id, {}, style);
}
// A check box with a literal caption, which may be empty: the port indicator uses it with no text.
constexpr ControlTemplate CheckText(int id, DluRect r, std::u16string_view text) {
  return Make(id, K::kCheckBox, r, kNoString, text);
}
// A check box whose caption takes more than one line. These are given rectangles 18 or 30 units
// high, where single-line boxes get 8 to 12.
constexpr ControlTemplate MultiCheck(int id, DluRect r, int string_id) {
  return Make(id, K::kMultiLineCheckBox, r, string_id, {});
}
// A group frame. With kNoControlId and kNoString it is an uncaptioned frame, like the inner one
// around the pulse column.
constexpr ControlTemplate Frame(int id, DluRect r, int string_id) {
  return Make(id, K::kGroupFrame, r, string_id, {});
}
// A drop-down box by id, with no text. Its items are filled in at run time, not here.
constexpr ControlTemplate Combo(int id, DluRect r) {
  return Make(id, K::kDropDownCombo, r, kNoString, {});
}

// The edit of a text or numeric field, showing the field's default: its string, or its
// number in decimal.
constexpr ControlTemplate Edit(const BlockField& f, DluRect r, unsigned style = kStylePlain) {
  // Only text fields and the kinds IsNumericEdit accepts may have an edit. Passing a flag or combo
  // field here makes the table fail to compile.
  if (f.kind != FieldKind::kText && !IsNumericEdit(f.kind)) WrongKindForField();
  // The id comes from the field's controlId and the starting string from its defaultTextId, so a
  // field's descriptor decides both.
  ControlTemplate c = Make(f.controlId, K::kEdit, r, f.defaultTextId, {}, style);
  // Only numeric fields get a default number. A text field leaves `number` at the ControlTemplate
  // default.
  if (IsNumericEdit(f.kind)) c.number = f.defaultNumber;
  return c;
}
// This goes through Edit, so it makes the same kind check and differs only in the centred style.
constexpr ControlTemplate Centred(const BlockField& f, DluRect r) {
  return Edit(f, r, kStyleCentred);
}
// A combo field's box; the page puts the field's items in.
constexpr ControlTemplate Combo(const BlockField& f, DluRect r) {
  // A combo field's control must be a drop-down box; any other field kind fails the build here.
  if (f.kind != FieldKind::kCombo) WrongKindForField();
  return Combo(f.controlId, r);
}
// The check box of a flag field.
constexpr int FlagBox(const BlockField& f) {
  // Only the id is returned, so the caller chooses between Check and MultiCheck and supplies the
  // caption and style. For example, userNameInSms uses MultiCheck, while switchedOn uses Check
  // with kStyleDisabled.
  if (f.kind != FieldKind::kFlag) WrongKindForField();
  return f.controlId;
}

// Looks a basic-block field up by name. Since every table is constexpr, the lookup runs while
// compiling.
constexpr const BlockField& Basic(std::string_view name) {
  return FieldNamed(kBasicFields, name);
}
// The id of the check box for one bit of a bit-mask field. A single mask such as alarmMask gets
// one box for each sensor.
constexpr int BasicBit(std::string_view name, int bit) {
  return BitControlId(Basic(name), bit);
}
// The numbers page names its controls after the fields of one number entry in kNumberEntryFields,
// not after fields of the whole block.
constexpr const BlockField& Entry(std::string_view name) {
  return FieldNamed(kNumberEntryFields, name);
}
// One box for each event bit of an entry's ringMask or smsMask; the page lays these out as a grid
// of event rows.
constexpr int EntryBit(std::string_view name, int bit) {
  return BitControlId(Entry(name), bit);
}
// Looks up the fields of the internet block, which the internet page's edits are named after.
constexpr const BlockField& Internet(std::string_view name) {
  return FieldNamed(kInternetFields, name);
}

// The output rows' boxes have no caption of their own and share one size.
constexpr int kRowBox = 10;
// The two output rows' top edge. Each row's name edit, on-time edit and check boxes all use it, so
// moving a row moves every control in it; out2 sits 18 units below out1.
constexpr int kOut1Y = 282;
constexpr int kOut2Y = 300;
// A box with a caption is 24 units wide, and one without is kRowBox wide. For example, Box(id,
// 462, kOut1Y, u"min") gives {462, 282, 24, 10}, and the "max" box at 486 starts exactly where it
// ends.
constexpr ControlTemplate Box(int id, int x, int y, std::u16string_view caption = {}) {
  return CheckText(id, {x, y, caption.empty() ? kRowBox : 24, kRowBox}, caption);
}
// A centred edit that no field owns, such as the voltage and temperature readings. A BlockField
// argument picks the field overload instead.
constexpr ControlTemplate Centred(int id, DluRect r) {
  return Make(id, K::kEdit, r, kNoString, {}, kStyleCentred);
}

// ---- 102: main window ----

namespace mw = main_window;

// The main window's bottom band: captions at y 366 and controls at 378. The progress text and the
// stop button share the band's left part, under the status caption's row.
constexpr auto kMainControls = std::to_array<ControlTemplate>({
    Label(1012, {6, 366, 78, 8}, kStrCaptionStatus),
    EditString(mw::kStatusLine, {6, 378, 204, 14}, kStrSearchingPort),
    ButtonText(mw::kSearchRestart, {216, 378, 18, 14}, u"?"),
    CheckText(mw::kPortIndicator, {240, 378, 8, 10}, {}),
    Label(mw::kPortCaption, {252, 366, 36, 8}, kStrCaptionPort),
    Combo(mw::kPortSelector, {252, 378, 48, 30}),
    Label(1013, {312, 366, 42, 8}, kStrCaptionPassword),
    Password(mw::kPassword, {312, 378, 40, 14}, kDefaultPassword),
    Label(1014, {360, 366, 36, 8}, kStrCaptionNewPassword),
    Password(mw::kNewPassword, {360, 378, 40, 14}, kDefaultPassword),
    Label(1015, {408, 366, 42, 8}, kStrCaptionConfirmation),
    Password(mw::kConfirmation, {408, 378, 40, 14}, kDefaultPassword),
    Button(mw::kChangePassword, {456, 378, 54, 14}, kStrButtonSavePassword),
    Button(mw::kLoadSettings, {516, 378, 78, 14}, kStrButtonLoadSettings),
    Button(mw::kSaveSettings, {600, 378, 74, 14}, kStrButtonSaveSettings),
    Make(mw::kProgress, K::kStatic, {90, 366, 78, 8}, kNoString, {}),
    Button(mw::kStopJob, {170, 363, 40, 13}, kStrCancelButton),
});

// ---- 130: basic configuration ----

namespace bp = basic_page;

// The basic page. Bit-mask fields repeat across sensors through BasicBit, and each output bit gets
// one Box per row, built from kOut1Y and kOut2Y.
constexpr auto kBasicControls = std::to_array<ControlTemplate>({
    // Device queries, left column.
    Label(1019, {66, 6, 78, 8}, kStrCaptionFirmware),
    Button(bp::kFirmwareButton, {6, 18, 50, 14}, kStrButtonFirmware),
    Edit(bp::kFirmwareEdit, {66, 18, 120, 14}),
    Label(1135, {66, 36, 60, 8}, kStrCaptionImei),
    Button(bp::kImeiButton, {6, 48, 50, 14}, kStrButtonImei),
    Edit(bp::kImeiEdit, {66, 48, 78, 14}),
    Label(1136, {66, 66, 84, 8}, kStrCaptionSignal),
    Button(bp::kSignalButton, {6, 78, 50, 14}, kStrButtonSignal),
    Edit(bp::kSignalEdit, {66, 78, 78, 14}),
    Frame(1137, {6, 96, 168, 48}, kStrFrameClock),
    Edit(bp::kClockEdit, {18, 108, 132, 14}),
    Button(bp::kReadClockButton, {18, 126, 60, 14}, kStrButtonReadClock),
    Button(bp::kWriteClockButton, {90, 126, 62, 14}, kStrButtonWriteClock),
    Frame(1138, {12, 144, 162, 48}, kStrFrameCredit),
    Edit(bp::kCreditCode, {18, 156, 66, 14}, kOperators[kDefaultOperator].code),
    Combo(bp::kOperatorCombo, {90, 156, 66, 30}),
    Button(bp::kCreditButton, {18, 174, 66, 14}, kStrButtonCredit),

    // Top row: user name and exit delay.
    Label(1140, {246, 6, 114, 8}, kStrCaptionUserName),
    Edit(Basic("userName"), {222, 18, 228, 14}),
    MultiCheck(FlagBox(Basic("userNameInSms")), {456, 6, 66, 30}, kStrCaptionUserNameInSms),
    Label(1195, {528, 6, 120, 8}, kStrCaptionExitDelay),
    Edit(Basic("exitDelay"), {528, 18, 42, 14}),

    // Digital inputs.
    Frame(1141, {180, 36, 468, 96}, kStrCaptionDigitalInputs),
    Label(1142, {222, 48, 80, 8}, kStrCaptionName),
    Label(1144, {414, 42, 54, 18}, kStrCaptionMinPulse),
    Label(1192, {468, 42, 42, 18}, kStrCaptionEntryDelay),
    Label(1145, {510, 42, 47, 8}, kStrCaptionMode),
    Label(1147, {564, 42, 31, 8}, kStrCaptionEnable),
    LabelText({192, 60, 10, 8}, u"in1"),
    Edit(Basic("in1Name"), {222, 60, 192, 14}),
    Centred(Basic("in1MinPulse"), {420, 60, 40, 14}),
    Edit(Basic("in1EntryDelay"), {468, 60, 40, 14}),
    Combo(Basic("in1Mode"), {510, 60, 48, 30}),
    Check(BasicBit("alarmMask", kSensorIn1), {564, 60, 36, 10}, kStrLabelAlarm),
    CheckText(BasicBit("zone24hMask", kSensorIn1), {564, 72, 28, 10}, u"24h"),
    MultiCheck(BasicBit("silentAlarmMask", kSensorIn1), {605, 55, 36, 18}, kStrCaptionSilentAlarm),
    Label(1143, {192, 78, 24, 8}, kStrCaptionReturn),
    Edit(Basic("in1ReturnText"), {222, 78, 192, 14}),
    Check(BasicBit("returnSmsMask", kSensorIn1), {420, 84, 60, 10}, kStrLabelReturnSms),
    LabelText({192, 96, 10, 8}, u"in2"),
    Edit(Basic("in2Name"), {222, 96, 192, 14}),
    Centred(Basic("in2MinPulse"), {420, 96, 40, 14}),
    Edit(Basic("in2EntryDelay"), {468, 96, 40, 14}),
    Combo(Basic("in2Mode"), {510, 96, 48, 30}),
    Check(BasicBit("alarmMask", kSensorIn2), {564, 96, 36, 10}, kStrLabelAlarm),
    CheckText(BasicBit("zone24hMask", kSensorIn2), {564, 108, 28, 10}, u"24h"),
    Check(BasicBit("silentAlarmMask", kSensorIn2), {606, 96, 36, 8}, kStrCaptionSilentAlarm),
    Label(1146, {192, 114, 24, 8}, kStrCaptionReturn),
    Edit(Basic("in2ReturnText"), {222, 114, 192, 14}),
    Check(BasicBit("returnSmsMask", kSensorIn2), {420, 120, 60, 8}, kStrLabelReturnSms),

    // Analog input.
    Frame(1148, {180, 132, 468, 54}, kStrCaptionAnalogInput),
    Label(1149, {252, 138, 83, 8}, kStrCaptionName),
    Label(1178, {360, 138, 54, 8}, kStrCaptionAnalogHysteresis),
    Label(1182, {420, 138, 43, 8}, kStrCaptionAnalogMin),
    Label(1181, {468, 138, 46, 8}, kStrCaptionAnalogMax),
    LabelText({192, 150, 13, 8}, u"an1"),
    Edit(Basic("analogName"), {222, 150, 150, 14}),
    Centred(Basic("analogHysteresis"), {378, 150, 36, 14}),
    Centred(Basic("analogMin"), {420, 150, 40, 14}),
    Centred(Basic("analogMax"), {468, 150, 40, 14}),
    Centred(bp::kVoltageEdit, {516, 150, 40, 14}),
    Check(BasicBit("alarmMask", kSensorAnalog), {564, 150, 36, 10}, kStrLabelAlarm),
    CheckText(BasicBit("zone24hMask", kSensorAnalog), {564, 162, 28, 10}, u"24h"),
    MultiCheck(BasicBit("silentAlarmMask", kSensorAnalog), {605, 145, 36, 18},
               kStrCaptionSilentAlarm),
    MultiCheck(BasicBit("analogFlags", kAnalogMainsWatch), {300, 168, 72, 18},
               kStrCaptionMainsWatch),
    Check(BasicBit("returnSmsMask", kSensorAnalog), {420, 168, 72, 10}, kStrLabelReturnSms),
    Button(bp::kVoltageButton, {510, 168, 50, 14}, kStrButtonVoltage),

    // Temperatures.
    Frame(1150, {180, 186, 468, 72}, kStrCaptionTemperatures),
    Label(1151, {246, 192, 74, 8}, kStrCaptionName),
    Label(1179, {360, 192, 60, 8}, kStrCaptionTemperatureHysteresis),
    Label(1152, {420, 192, 42, 8}, kStrCaptionTemperatureMin),
    Label(1153, {468, 192, 45, 8}, kStrCaptionTemperatureMax),
    LabelText({192, 204, 9, 8}, u"T1"),
    Edit(Basic("t1Name"), {222, 204, 150, 14}),
    Centred(Basic("t1Hysteresis"), {378, 204, 36, 14}),
    Centred(Basic("t1Min"), {420, 204, 40, 14}),
    Centred(Basic("t1Max"), {468, 204, 40, 14}),
    Centred(bp::kTemperature1Edit, {516, 204, 40, 14}),
    Check(BasicBit("alarmMask", kSensorT1), {564, 198, 36, 10}, kStrLabelAlarm),
    CheckText(BasicBit("zone24hMask", kSensorT1), {564, 210, 28, 10}, u"24h"),
    MultiCheck(BasicBit("silentAlarmMask", kSensorT1), {605, 195, 36, 18}, kStrCaptionSilentAlarm),
    LabelText({192, 222, 9, 8}, u"T2"),
    Edit(Basic("t2Name"), {222, 222, 150, 14}),
    Centred(Basic("t2Hysteresis"), {378, 222, 36, 14}),
    Centred(Basic("t2Min"), {420, 222, 40, 14}),
    Centred(Basic("t2Max"), {468, 222, 40, 14}),
    Centred(bp::kTemperature2Edit, {516, 222, 40, 14}),
    Check(BasicBit("alarmMask", kSensorT2), {564, 222, 36, 10}, kStrLabelAlarm),
    CheckText(BasicBit("zone24hMask", kSensorT2), {564, 234, 28, 10}, u"24h"),
    MultiCheck(BasicBit("silentAlarmMask", kSensorT2), {605, 218, 36, 18}, kStrCaptionSilentAlarm),
    Check(BasicBit("returnSmsMask", kReturnSmsTemperatures), {420, 240, 66, 10},
          kStrLabelReturnSms),
    Button(bp::kTemperatureButton, {510, 240, 50, 14}, kStrButtonTemperatures),

    // System options.
    Frame(1139, {12, 192, 162, 66}, kStrCaptionSystemOptions),
    Check(BasicBit("systemOptions", kOptAlwaysOn), {18, 204, 68, 10}, kStrCaptionAlwaysOn),
    Check(FlagBox(Basic("switchedOn")), {90, 204, 51, 10}, kStrLabelSwitchedOn, kStyleDisabled),
    Check(BasicBit("systemOptions", kOptSmsOnSwitch), {18, 216, 66, 10}, kStrCaptionSmsOnSwitch),
    Check(BasicBit("systemOptions", kOptNoNumberAuth), {90, 216, 78, 12}, kStrCaptionNoNumberAuth),
    Check(BasicBit("systemOptions", kOptSmsOnRestart), {18, 228, 75, 10}, kStrCaptionSmsOnRestart),
    Check(BasicBit("systemOptions", kOptSimpleRing), {18, 240, 92, 12}, kStrCaptionSimpleRing),

    // Outputs.
    Frame(1154, {12, 258, 366, 60}, kStrCaptionOutputs),
    Label(1155, {84, 270, 81, 8}, kStrCaptionName),
    Label(1156, {210, 270, 60, 8}, kStrCaptionOnTime),
    Label(1157, {276, 270, 17, 8}, kStrCaptionAlarmShort),
    Label(1161, {294, 264, 13, 8}, kStrCaptionBeep),
    Label(1158, {312, 270, 24, 8}, kStrCaptionInterference),
    Label(1159, {336, 264, 18, 8}, kStrCaptionZv),
    Label(1160, {348, 270, 24, 8}, kStrCaptionInverted),
    LabelText({18, kOut1Y, 16, 8}, u"out1"),
    LabelText({18, kOut2Y, 16, 8}, u"out2"),
    Edit(Basic("out1Name"), {36, kOut1Y, 198, 14}),
    Edit(Basic("out2Name"), {36, kOut2Y, 198, 14}),
    Centred(Basic("out1OnTime"), {240, kOut1Y, 30, 14}),
    Centred(Basic("out2OnTime"), {240, kOut2Y, 30, 14}),
    Box(BasicBit("out1Control", kOutAlarm), 282, kOut1Y),
    Box(BasicBit("out2Control", kOutAlarm), 282, kOut2Y),
    Box(BasicBit("out1Control", kOutBeep), 300, kOut1Y),
    Box(BasicBit("out2Control", kOutBeep), 300, kOut2Y),
    Box(BasicBit("out1Control", kOutInterference), 318, kOut1Y),
    Box(BasicBit("out2Control", kOutInterference), 318, kOut2Y),
    Box(BasicBit("out1Control", kOutZv), 336, kOut1Y),
    Box(BasicBit("out2Control", kOutZv), 336, kOut2Y),
    Box(BasicBit("out1Control", kOutInverted), 354, kOut1Y),
    Box(BasicBit("out2Control", kOutInverted), 354, kOut2Y),

    // Direct control of the outputs.
    Frame(1180, {377, 258, 270, 60}, kStrFrameDirectControl),
    Frame(kNoControlId, {381, 265, 68, 51}, kNoString),
    Label(1198, {384, 270, 22, 8}, kStrCaptionPulse),
    LabelText({408, 270, 16, 8}, u"in1"),
    LabelText({432, 270, 16, 8}, u"in2"),
    Label(1162, {462, 270, 30, 8}, kStrCaptionAnalogIn),
    Label(1163, {516, 270, 48, 8}, kStrCaptionT1),
    Label(1164, {570, 270, 48, 8}, kStrCaptionT2),
    Label(1165, {618, 270, 27, 8}, kStrCaptionOn),
    Box(BasicBit("out1Control", kOutPulse), 384, kOut1Y),
    Box(BasicBit("out2Control", kOutPulse), 384, kOut2Y),
    Box(BasicBit("out1Control", kOutByIn1), 408, kOut1Y),
    Box(BasicBit("out2Control", kOutByIn1), 408, kOut2Y),
    Box(BasicBit("out1Control", kOutByIn2), 432, kOut1Y),
    Box(BasicBit("out2Control", kOutByIn2), 432, kOut2Y),
    Box(BasicBit("out1Control", kOutByAnalogMin), 462, kOut1Y, u"min"),
    Box(BasicBit("out2Control", kOutByAnalogMin), 462, kOut2Y, u"min"),
    Box(BasicBit("out1Control", kOutByAnalogMax), 486, kOut1Y, u"max"),
    Box(BasicBit("out2Control", kOutByAnalogMax), 486, kOut2Y, u"max"),
    Box(BasicBit("out1Control", kOutByT1Min), 516, kOut1Y, u"min"),
    Box(BasicBit("out2Control", kOutByT1Min), 516, kOut2Y, u"min"),
    Box(BasicBit("out1Control", kOutByT1Max), 540, kOut1Y, u"max"),
    Box(BasicBit("out2Control", kOutByT1Max), 540, kOut2Y, u"max"),
    Box(BasicBit("out1Control", kOutByT2Min), 570, kOut1Y, u"min"),
    Box(BasicBit("out2Control", kOutByT2Min), 570, kOut2Y, u"min"),
    Box(BasicBit("out1Control", kOutByT2Max), 594, kOut1Y, u"max"),
    Box(BasicBit("out2Control", kOutByT2Max), 594, kOut2Y, u"max"),
    Box(BasicBit("out1Control", kOutOn), 624, kOut1Y),
    Box(BasicBit("out2Control", kOutOn), 624, kOut2Y),

    // Block buttons.
    Button(bp::kLoadButton, {516, 324, 62, 14}, kStrButtonLoadData),
    Button(bp::kSaveButton, {588, 324, 62, 14}, kStrButtonSaveData),
});

// ---- 131: telephone numbers ----

namespace np = numbers_page;

// The numbers page. The ring column of boxes is at x 36 and the SMS column at x 96. The return-SMS
// and system-SMS rows have an SMS box only, since ringMask gets no box for those events.
constexpr auto kNumbersControls = std::to_array<ControlTemplate>({
    Label(1166, {120, 6, 42, 8}, kStrCaptionEnterNumber),
    Edit(np::kNumberEdit, {120, 18, 64, 14}),
    ButtonText(np::kAddButton, {198, 18, 32, 14}, u"--->"),
    Button(np::kDeleteButton, {198, 36, 32, 14}, kStrButtonDelete),
    Label(1167, {252, 6, 120, 8}, kStrCaptionNumberList),
    Make(np::kNumberList, K::kListBox, {252, 18, 96, 312}, kNoString, {}, kStyleVScroll),
    Label(1168, {186, 66, 53, 8}, kStrLabelRingLength),
    Edit(Entry("ringLength"), {186, 78, 46, 14}),
    Label(1169, {186, 108, 65, 8}, kStrLabelRingCount),
    Combo(Entry("ringCount"), {186, 120, 48, 30}),
    Label(1170, {36, 54, 40, 8}, kStrLabelRingEvents),
    LabelText({96, 54, 13, 8}, u"sms"),
    LabelText({60, 66, 10, 8}, u"in1"),
    LabelText({60, 84, 10, 8}, u"in2"),
    LabelText({54, 114, 36, 8}, u"analog"),
    Label(1171, {51, 143, 39, 8}, kStrTemperature1),
    Label(1172, {51, 162, 39, 8}, kStrTemperature2),
    Label(1173, {42, 192, 52, 8}, kStrCaptionReturnSms),
    Label(1174, {42, 210, 54, 8}, kStrCaptionSystemSms),
    Box(EntryBit("ringMask", kEventIn1), 36, 66),
    Box(EntryBit("smsMask", kEventIn1), 96, 66),
    Box(EntryBit("ringMask", kEventIn2), 36, 84),
    Box(EntryBit("smsMask", kEventIn2), 96, 84),
    Box(EntryBit("ringMask", kEventAnalog), 36, 114),
    Box(EntryBit("smsMask", kEventAnalog), 96, 114),
    Box(EntryBit("ringMask", kEventT1), 36, 144),
    Box(EntryBit("smsMask", kEventT1), 96, 144),
    Box(EntryBit("ringMask", kEventT2), 36, 162),
    Box(EntryBit("smsMask", kEventT2), 96, 162),
    Box(EntryBit("smsMask", kEventReturnSms), 96, 192),
    Box(EntryBit("smsMask", kEventSystemSms), 96, 210),
    Button(np::kLoadButton, {360, 282, 66, 14}, kStrButtonLoadNumbers),
    Button(np::kSaveButton, {360, 312, 66, 14}, kStrButtonSaveNumbers),
});

// ---- 134: internet ----

namespace ip = internet_page;

// Shared by the internet log and the service log: read-only, several lines, with both scroll bars
// shown even when the text fits.
constexpr unsigned kLogViewStyle =
    kStyleMultiLine | kStyleReadOnly | kStyleVScroll | kStyleHScroll | kStyleScrollBarsAlways;

// The internet page. The "IMEI -->" button stands left of the user id edit it points at, and the
// log caption has no id because nothing addresses it.
constexpr auto kInternetControls = std::to_array<ControlTemplate>({
    Label(1186, {90, 18, 240, 8}, kStrLabelRelayServer),
    Edit(Internet("serverName"), {90, 30, 240, 14}),
    Label(1187, {90, 54, 240, 8}, kStrRelayUserField),
    Edit(Internet("userId"), {90, 66, 240, 14}),
    ButtonText(ip::kImeiButton, {24, 66, 50, 14}, u"IMEI -->"),
    Button(ip::kLoadButton, {534, 318, 50, 14}, kStrButtonLoadData),
    Button(ip::kSaveButton, {600, 318, 50, 14}, kStrButtonSaveData),
    Label(kNoControlId, {342, 0, 60, 8}, kStrRelayLogCaption),
    Make(ip::kLogView, K::kRichEdit, {342, 12, 306, 300}, kNoString, {}, kLogViewStyle),
    Button(ip::kClearLogButton, {342, 318, 78, 14}, kStrButtonClearRelayLog),
});

// ---- 135: service ----

namespace sp = service_page;

// The service page: the communication log, its buttons, and the check box that turns on read-back
// after writes.
constexpr auto kServiceControls = std::to_array<ControlTemplate>({
    Label(1301, {12, 0, 300, 8}, kStrCaptionCommLog),
    Make(sp::kLogView, K::kRichEdit, {12, 12, 640, 296}, kNoString, {}, kLogViewStyle),
    Button(sp::kSaveLog, {12, 318, 70, 14}, kStrButtonSaveLog),
    Button(sp::kClearLog, {88, 318, 50, 14}, kStrButtonClearLog),
    Check(sp::kVerifyWrites, {156, 320, 170, 10}, kStrCaptionVerifyWrites),
    Button(sp::kFleet, {446, 318, 70, 14}, kStrButtonFleet),
    Button(sp::kBackups, {522, 318, 60, 14}, kStrButtonBackups),
    Button(sp::kReport, {588, 318, 64, 14}, kStrButtonReport),
});

// Every rectangle above is in dialog units, which are measured against this font. Changing its
// name or size therefore rescales every page.
constexpr std::string_view kDialogFont = "MS Shell Dlg";
constexpr int kDialogFontPoints = 8;

// The control table is held as a span over one of the arrays above. Those arrays live as long as
// the program, so the span stays valid.
constexpr DialogTemplate MakeDialog(int id, int title_id, int w, int h,
                                    std::span<const ControlTemplate> controls) {
  DialogTemplate d;
  d.id = id;
  d.title_id = title_id;
  d.width = w;
  d.height = h;
  d.font_name = kDialogFont;
  d.font_points = kDialogFontPoints;
  d.controls = controls;
  return d;
}

// The main window is taller than the pages: its controls end at y 392 (378 + 14), inside a height
// of 396.
constexpr DialogTemplate kMain =
    MakeDialog(kMainWindowTemplate, kStrAppTitle, 682, 396, kMainControls);
// All four pages share the size 664 × 341.
constexpr DialogTemplate kBasic =
    MakeDialog(kBasicPageTemplate, kStrBlockBasic, 664, 341, kBasicControls);
// The same page size as the basic page.
constexpr DialogTemplate kNumbers =
    MakeDialog(kNumbersPageTemplate, kStrBlockNumbers, 664, 341, kNumbersControls);
// The same page size as the other pages.
constexpr DialogTemplate kInternet =
    MakeDialog(kInternetPageTemplate, kStrBlockInternet, 664, 341, kInternetControls);

// The service page also uses the common page size.
constexpr DialogTemplate kService =
    MakeDialog(kServicePageTemplate, kStrServiceTab, 664, 341, kServiceControls);

// The order in which FindTemplate searches and AllTemplates lists the dialogs.
constexpr auto kAll =
    std::to_array<const DialogTemplate*>({&kMain, &kBasic, &kNumbers, &kInternet, &kService});

}  // namespace

// A linear search over five entries; an id that no template has gives null.
const DialogTemplate* FindTemplate(int id) {
  for (const DialogTemplate* d : kAll) {
    if (d->id == id) {
      return d;
    }
  }
  return nullptr;
}

// A view of the static list; it stays valid for the program's lifetime.
std::span<const DialogTemplate* const> AllTemplates() {
  return kAll;
}

// Ids only need to be unique within one dialog. For example, 1039 is the basic page's temperature
// button, the numbers page's delete button and the internet page's load button, and each lookup
// stays inside the one dialog it is given.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  // Every unnamed caption and frame shares kNoControlId, so a search for it would return whichever
  // comes first; null is returned instead.
  if (id == kNoControlId) {
    return nullptr;
  }
  // The first control with a matching id wins.
  for (const ControlTemplate& c : dialog.controls) {
    if (c.id == id) {
      return &c;
    }
  }
  return nullptr;
}

}  // namespace telvora
