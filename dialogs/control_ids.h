// The controls that code addresses and that no block field owns, one namespace a dialog: the
// template places them and the window code finds them by these names. The control of a
// block field takes its id from the field's descriptor in blocks/ instead.
#pragma once

namespace telvora {

namespace main_window {
inline constexpr int kStatusLine = 1000;
inline constexpr int kSearchRestart = 1001;
inline constexpr int kPortIndicator = 1002;
inline constexpr int kPortSelector = 1003;
inline constexpr int kPassword = 1004;
inline constexpr int kLoadSettings = 1007;
inline constexpr int kSaveSettings = 1008;
inline constexpr int kNewPassword = 1009;
inline constexpr int kConfirmation = 1010;
inline constexpr int kChangePassword = 1011;
// The port selector's caption, which the connection choice stands beside.
inline constexpr int kPortCaption = 1016;
// What a running transfer has done so far, and the way to stop it.
inline constexpr int kProgress = 1020;
inline constexpr int kStopJob = 1021;
}  // namespace main_window

namespace basic_page {
inline constexpr int kFirmwareButton = 1017;
inline constexpr int kFirmwareEdit = 1018;
inline constexpr int kImeiButton = 1101;
inline constexpr int kImeiEdit = 1102;
inline constexpr int kSignalButton = 1103;
inline constexpr int kSignalEdit = 1104;
inline constexpr int kClockEdit = 1105;
inline constexpr int kReadClockButton = 1107;
inline constexpr int kWriteClockButton = 1108;
inline constexpr int kCreditCode = 1109;
inline constexpr int kOperatorCombo = 1110;
inline constexpr int kCreditButton = 1111;
inline constexpr int kVoltageButton = 1053;
inline constexpr int kVoltageEdit = 1054;
inline constexpr int kTemperatureButton = 1039;
inline constexpr int kTemperature1Edit = 1040;
inline constexpr int kTemperature2Edit = 1041;
inline constexpr int kLoadButton = 1061;
inline constexpr int kSaveButton = 1060;
}  // namespace basic_page

namespace numbers_page {
inline constexpr int kNumberList = 1083;
inline constexpr int kAddButton = 1084;
inline constexpr int kNumberEdit = 1085;
inline constexpr int kDeleteButton = 1039;
inline constexpr int kLoadButton = 1053;
inline constexpr int kSaveButton = 1091;
}  // namespace numbers_page

namespace internet_page {
inline constexpr int kImeiButton = 1185;
inline constexpr int kLogView = 1188;
inline constexpr int kClearLogButton = 1189;
inline constexpr int kLoadButton = 1039;
inline constexpr int kSaveButton = 1053;
}  // namespace internet_page

namespace service_page {
inline constexpr int kLogView = 1302;
inline constexpr int kSaveLog = 1303;
inline constexpr int kClearLog = 1304;
inline constexpr int kVerifyWrites = 1305;
inline constexpr int kBackups = 1306;
inline constexpr int kReport = 1307;
inline constexpr int kFleet = 1308;
}  // namespace service_page

}  // namespace telvora
