// The unit's basic configuration block: its layout, described once as a field table,
// and its gathering from and spreading into the basic page's controls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/block_field.h"
#include "blocks/controls.h"
#include "link/commands.h"
#include "resources/strings.h"

namespace telvora {

class JsonWriter;

// Sensor bits of alarmMask, zone24hMask, silentAlarmMask and returnSmsMask.
inline constexpr int kSensorIn1 = 0;
inline constexpr int kSensorIn2 = 1;
inline constexpr int kSensorAnalog = 2;
inline constexpr int kSensorT1 = 3;
inline constexpr int kSensorT2 = 4;
// In returnSmsMask one bit stands for both temperature sensors.
inline constexpr int kReturnSmsTemperatures = 3;

// analogFlags: watching for a failure of the mains voltage. Bits 0 and 1 belong to the unit
// and are not shown; gathering writes them as 0.
inline constexpr int kAnalogMainsWatch = 7;

// Bits of the output control words out1Control and out2Control.
inline constexpr int kOutAlarm = 0;
inline constexpr int kOutBeep = 1;
inline constexpr int kOutInterference = 2;
inline constexpr int kOutZv = 3;
inline constexpr int kOutByIn1 = 4;
inline constexpr int kOutByIn2 = 5;
inline constexpr int kOutByAnalogMin = 6;
inline constexpr int kOutByAnalogMax = 7;
inline constexpr int kOutByT1Min = 8;
inline constexpr int kOutByT1Max = 9;
inline constexpr int kOutByT2Min = 10;
inline constexpr int kOutByT2Max = 11;
inline constexpr int kOutOn = 12;
inline constexpr int kOutInverted = 13;
inline constexpr int kOutPulse = 14;

// Bits of systemOptions.
inline constexpr int kOptAlwaysOn = 0;
inline constexpr int kOptSmsOnSwitch = 1;
inline constexpr int kOptSmsOnRestart = 2;
inline constexpr int kOptSimpleRing = 3;
inline constexpr int kOptNoNumberAuth = 4;

// Check boxes of the basic page that the spreading rule for "zapnuto" ties together.
inline constexpr int kAlwaysOnBox = 1098;
inline constexpr int kSwitchedOnBox = 1118;

// The units the page's numbers count in.
inline constexpr FieldUnit kSeconds{kStrUnitSeconds, kStrUnitSeconds, 0};
inline constexpr FieldUnit kTenthsOfSecond{kStrUnitTenthsSecond, kStrUnitSeconds, 1};
inline constexpr FieldUnit kTenthsOfVolt{kStrUnitTenthsVolt, kStrUnitVolt, 1};
inline constexpr FieldUnit kTenthsOfDegree{kStrUnitTenthsDegree, kStrUnitDegrees, 1};

// The items of both switching-mode combo boxes, in order of the value they store.
inline constexpr ComboItem kInputModeItems[] = {
    {kStrModeClosing}, {kStrModeOpening}, {kStrModeChange},
    {kStrModeOn},      {kStrModeOff},     {kStrModeOnOff},
};

inline constexpr BitBox kAlarmBoxes[] = {
    {kSensorIn1, 1062}, {kSensorIn2, 1063}, {kSensorAnalog, 1064},
    {kSensorT1, 1065},  {kSensorT2, 1066},
};
inline constexpr BitBox kZone24hBoxes[] = {
    {kSensorIn1, 1123}, {kSensorIn2, 1124}, {kSensorAnalog, 1125},
    {kSensorT1, 1126},  {kSensorT2, 1127},
};
inline constexpr BitBox kSilentAlarmBoxes[] = {
    {kSensorIn1, 1128}, {kSensorIn2, 1132}, {kSensorAnalog, 1129},
    {kSensorT1, 1130},  {kSensorT2, 1131},
};
inline constexpr BitBox kReturnSmsBoxes[] = {
    {kSensorIn1, 1056},
    {kSensorIn2, 1057},
    {kSensorAnalog, 1200},
    {kReturnSmsTemperatures, 1201},
};
inline constexpr BitBox kAnalogFlagBoxes[] = {{kAnalogMainsWatch, 1055}};
inline constexpr BitBox kOut1ControlBoxes[] = {
    {kOutAlarm, 1047},   {kOutBeep, 1094},     {kOutInterference, 1049}, {kOutZv, 1051},
    {kOutByIn1, 1067},   {kOutByIn2, 1069},    {kOutByAnalogMin, 1071},  {kOutByAnalogMax, 1073},
    {kOutByT1Min, 1075}, {kOutByT1Max, 1077},  {kOutByT2Min, 1079},      {kOutByT2Max, 1081},
    {kOutOn, 1096},      {kOutInverted, 1133}, {kOutPulse, 1196},
};
inline constexpr BitBox kOut2ControlBoxes[] = {
    {kOutAlarm, 1048},   {kOutBeep, 1095},     {kOutInterference, 1050}, {kOutZv, 1052},
    {kOutByIn1, 1068},   {kOutByIn2, 1070},    {kOutByAnalogMin, 1072},  {kOutByAnalogMax, 1074},
    {kOutByT1Min, 1076}, {kOutByT1Max, 1078},  {kOutByT2Min, 1080},      {kOutByT2Max, 1082},
    {kOutOn, 1097},      {kOutInverted, 1134}, {kOutPulse, 1197},
};
inline constexpr BitBox kSystemOptionBoxes[] = {
    {kOptAlwaysOn, kAlwaysOnBox}, {kOptSmsOnSwitch, 1099},  {kOptSmsOnRestart, 1100},
    {kOptSimpleRing, 1193},       {kOptNoNumberAuth, 1199},
};

// What the bits stand for, as the page's captions name them.
inline constexpr BitName kSensorBitNames[] = {
    {kSensorIn1, kStrSensorIn1}, {kSensorIn2, kStrSensorIn2}, {kSensorAnalog, kStrSensorAnalog},
    {kSensorT1, kStrSensorT1},   {kSensorT2, kStrSensorT2},
};
inline constexpr BitName kReturnSmsBitNames[] = {
    {kSensorIn1, kStrSensorIn1},
    {kSensorIn2, kStrSensorIn2},
    {kSensorAnalog, kStrSensorAnalog},
    {kReturnSmsTemperatures, kStrCaptionTemperatures},
};
inline constexpr BitName kAnalogFlagBitNames[] = {{kAnalogMainsWatch, kStrLabelSwitchedOn}};
inline constexpr BitName kOutControlBitNames[] = {
    {kOutAlarm, kStrLabelAlarm},
    {kOutBeep, kStrCaptionBeep},
    {kOutInterference, kStrCaptionInterference},
    {kOutZv, kStrCaptionZv},
    {kOutByIn1, kStrSensorIn1},
    {kOutByIn2, kStrSensorIn2},
    {kOutByAnalogMin, kStrLabelAnalogMin},
    {kOutByAnalogMax, kStrLabelAnalogMax},
    {kOutByT1Min, kStrLabelT1Min},
    {kOutByT1Max, kStrLabelT1Max},
    {kOutByT2Min, kStrLabelT2Min},
    {kOutByT2Max, kStrLabelT2Max},
    {kOutOn, kStrLabelSwitchedOn},
    {kOutInverted, kStrCaptionInverted},
    {kOutPulse, kStrCaptionPulse},
};
inline constexpr BitName kSystemOptionBitNames[] = {
    {kOptAlwaysOn, kStrCaptionAlwaysOn},         {kOptSmsOnSwitch, kStrCaptionSmsOnSwitch},
    {kOptSmsOnRestart, kStrCaptionSmsOnRestart}, {kOptSimpleRing, kStrCaptionSimpleRing},
    {kOptNoNumberAuth, kStrCaptionNoNumberAuth},
};

// The whole block, in order of offset. Defaults are what the page shows before the first read.
inline constexpr auto kBasicFields = std::to_array<BlockField>({
    // The name the unit puts into its messages tells one installation from another.
    UnitOwn(TextField("userName", 0, 64, 1058, kStrLabelUserName, kStrDefaultUserName)),
    TextField("in1Name", 64, 64, 1020, kStrLabelIn1Name, kStrDefaultIn1Name),
    TextField("in2Name", 128, 64, 1021, kStrLabelIn2Name, kStrDefaultIn2Name),
    TextField("in1ReturnText", 192, 64, 1031, kStrLabelIn1Return, kStrDefaultIn1Return),
    TextField("in2ReturnText", 256, 64, 1032, kStrLabelIn2Return, kStrDefaultIn2Return),
    TextField("analogName", 320, 64, 1026, kStrLabelAnalogName, kStrDefaultAnalogName),
    TextField("t1Name", 384, 64, 1033, kStrLabelT1Name, kStrTemperature1),
    TextField("t2Name", 448, 64, 1034, kStrLabelT2Name, kStrTemperature2),
    TextField("out1Name", 512, 64, 1042, kStrLabelOut1Name, kStrDefaultOut1Name),
    TextField("out2Name", 576, 64, 1043, kStrLabelOut2Name, kStrDefaultOut2Name),
    BitsField("alarmMask", 640, 1, kAlarmBoxes, kStrLabelAlarm, kSensorBitNames),
    BitsField("zone24hMask", 641, 1, kZone24hBoxes, kStrLabelZone24h, kSensorBitNames),
    BitsField("silentAlarmMask", 642, 1, kSilentAlarmBoxes, kStrLabelSilentAlarm, kSensorBitNames),
    BitsField("returnSmsMask", 643, 1, kReturnSmsBoxes, kStrLabelReturnSms, kReturnSmsBitNames),
    NumberField(FieldKind::kU16, "in1MinPulse", 644, 1022, kStrLabelIn1MinPulse, kTenthsOfSecond,
                5),
    NumberField(FieldKind::kU16, "in2MinPulse", 646, 1023, kStrLabelIn2MinPulse, kTenthsOfSecond,
                5),
    ComboField("in1Mode", 648, 1024, kInputModeItems, kStrLabelIn1Mode),
    ComboField("in2Mode", 649, 1025, kInputModeItems, kStrLabelIn2Mode),
    FlagField("userNameInSms", 650, 1059, kStrLabelUserNameInSms),
    ReservedField("reserved651", 651),
    NumberField(FieldKind::kU16, "analogMin", 652, 1027, kStrLabelAnalogMin, kTenthsOfVolt),
    NumberField(FieldKind::kU16, "analogMax", 654, 1029, kStrLabelAnalogMax, kTenthsOfVolt, 300),
    BitsField("analogFlags", 656, 1, kAnalogFlagBoxes, kStrLabelMainsWatch, kAnalogFlagBitNames),
    ReservedField("reserved657", 657),
    NumberField(FieldKind::kS16, "t1Min", 658, 1035, kStrLabelT1Min, kTenthsOfDegree, -1000),
    NumberField(FieldKind::kS16, "t2Min", 660, 1036, kStrLabelT2Min, kTenthsOfDegree, -1000),
    NumberField(FieldKind::kS16, "t1Max", 662, 1037, kStrLabelT1Max, kTenthsOfDegree, 990),
    NumberField(FieldKind::kS16, "t2Max", 664, 1038, kStrLabelT2Max, kTenthsOfDegree, 990),
    NumberField(FieldKind::kU16, "out1OnTime", 666, 1045, kStrLabelOut1OnTime, kSeconds, 5),
    NumberField(FieldKind::kU16, "out2OnTime", 668, 1046, kStrLabelOut2OnTime, kSeconds, 20),
    BitsField("out1Control", 670, 2, kOut1ControlBoxes, kStrLabelOut1Control, kOutControlBitNames),
    BitsField("out2Control", 672, 2, kOut2ControlBoxes, kStrLabelOut2Control, kOutControlBitNames),
    BitsField("systemOptions", 674, 2, kSystemOptionBoxes, kStrLabelSystemOptions,
              kSystemOptionBitNames),
    FlagField("switchedOn", 676, kSwitchedOnBox, kStrLabelSwitchedOn),
    ReservedField("reserved677", 677),
    NumberField(FieldKind::kU16, "analogHysteresis", 678, 1175, kStrLabelAnalogHysteresis,
                kTenthsOfVolt),
    NumberField(FieldKind::kU16, "t1Hysteresis", 680, 1176, kStrLabelT1Hysteresis, kTenthsOfDegree),
    NumberField(FieldKind::kU16, "t2Hysteresis", 682, 1177, kStrLabelT2Hysteresis, kTenthsOfDegree),
    NumberField(FieldKind::kU16, "in1EntryDelay", 684, 1190, kStrLabelIn1EntryDelay, kSeconds),
    NumberField(FieldKind::kU16, "in2EntryDelay", 686, 1191, kStrLabelIn2EntryDelay, kSeconds),
    NumberField(FieldKind::kU16, "exitDelay", 688, 1194, kStrLabelExitDelay, kSeconds),
});

// Read and written by the basic page as one piece; the first block of a settings file.
inline constexpr BlockDescriptor kBasicBlock{
    .name = "basic",
    .labelId = kStrBlockBasic,
    .address = 0x0400,
    .size = 690,
    .readChunk = kReadChunk,
    .writeChunk = kWriteChunk,
    .replyTimeoutSeconds = 3,
    .fileOffset = 0,
    .fields = kBasicFields,
};
inline constexpr std::size_t kBasicBlockSize = kBasicBlock.size;

static_assert(FieldsTile(kBasicFields, kBasicBlockSize));
static_assert(FieldsInside(kBasicBlock));
static_assert(ControlsWellFormed(kBasicFields));
static_assert(BitsNamed(kBasicFields));

// The 690 bytes exactly as they travel to the unit and into a settings file.
struct BasicBlock {
  std::array<std::uint8_t, kBasicBlockSize> bytes{};

  friend bool operator==(const BasicBlock&, const BasicBlock&) = default;
};

// Gathers every field from the page's controls into `block`. A refused number leaves the block
// untouched and comes back as a problem (the caller marks its control).
std::vector<FieldProblem> GatherBasicBlock(const DialogControls& controls, BasicBlock& block);
// Shows `block` in the controls. "zapnuto" (1118) also appears checked whenever "vždy
// zapnuto" is set, so that saving the page afterwards writes the unit as switched on.
void SpreadBasicBlock(const BasicBlock& block, DialogControls& controls);
// The texts, numbers and choices the page shows before anything is read.
void SetBasicDefaults(DialogControls& controls);

void WriteBasicBlockJson(JsonWriter& json, const BasicBlock& block);
std::string BasicBlockToJson(const BasicBlock& block);

}  // namespace telvora
