// The Czech string table of the configurator: every user-visible text, looked up by number.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace telvora {

// Caption of the main window.
inline constexpr std::string_view kAppTitle = "Telvora v14-01-21-CZ";

// Numbers of the strings that code refers to by name; the table holds more.
inline constexpr int kStrTransferRunning = 3;    // "přenos "
inline constexpr int kStrDataRead = 5;           // "data načtena "
inline constexpr int kStrReadError = 6;          // "chyba čtení dat"
inline constexpr int kStrDataWritten = 7;        // "data uložena"
inline constexpr int kStrWriteError = 8;         // "chyba uložení dat"
inline constexpr int kStrWrongPassword = 9;      // "nesprávné heslo"
inline constexpr int kStrSearchingPort = 10;     // "vyhledávání portu"
inline constexpr int kStrPasswordMismatch = 12;  // "aktivní"
inline constexpr int kStrPortFound = 16;         // "port nalezen !"
inline constexpr int kStrPortNotFound = 17;      // "port nenalezen ! "
inline constexpr int kStrSettingsLoadError = 29;
inline constexpr int kStrSettingsSaveTitle = 30;
inline constexpr int kStrSettingsSaved = 31;
inline constexpr int kStrSettingsLoaded = 32;
inline constexpr int kStrImeiUnread = 36;     // "nenačteno"
inline constexpr int kStrSocketClosed = 199;  // "socket ukončen"
inline constexpr int kStrDefaultRelayHost = 202;
inline constexpr int kStrDefaultRelayUser = 203;
inline constexpr int kStrTransferEnd = 215;  // "konec přenosu"
// Texts the tool has added since; numbered from 300 so they never meet the old ones.
inline constexpr int kStrPortLost = 300;
inline constexpr int kStrCancelled = 301;         // "přerušeno"
inline constexpr int kStrCancelButton = 302;      // "zrušit"
inline constexpr int kStrChunkProgress = 303;     // "úsek {1} z {2}": chunks done of the whole
inline constexpr int kStrBasicRefused = 304;      // the basic block's refused values follow
inline constexpr int kStrNumberRefused = 305;     // "Číslo {1} v seznamu nelze uložit:\n"
inline constexpr int kStrSettingsNotSaved = 306;  // "Nastavení nebylo uloženo do souboru {1}.\n"

// The relay's refusals and the replies it cannot use; "{1}", "{2}", ... stand for the values
// filled in where the text is used.
inline constexpr int kStrRelayServerField = 330;       // "adresa serveru"
inline constexpr int kStrRelayRefusedCharacter = 331;  // "{1} obsahuje nepovolený znak ..."
inline constexpr int kStrHostNameTooLong = 332;        // "adresa serveru je delší než ..."
inline constexpr int kStrRelayChunkTooLong = 333;      // "část přenosu je delší než ..."
inline constexpr int kStrRelayNoUnitFrame = 334;       // "odpověď nenese platný rámec ..."
inline constexpr int kStrFrameTextBadCharacter = 335;
inline constexpr int kStrFrameTextBadLength = 336;
inline constexpr int kStrFrameTextBadPadding = 337;
inline constexpr int kStrFrameTextHeaderChecksum = 338;
inline constexpr int kStrFrameTextHeaderEnd = 339;
inline constexpr int kStrFrameTextPayloadChecksum = 340;
inline constexpr int kStrFrameTextPayloadEnd = 341;
// A settings file named a pipe, a device or a socket: refused before anything waits on it.
inline constexpr int kStrSettingsNotRegular = 400;
inline constexpr int kStrRelayUserField = 201;  // "ID uživatele"

// Words of the communication log.
inline constexpr int kStrLogBlock = 800;
inline constexpr int kStrLogClock = 801;
inline constexpr int kStrLogSignal = 802;
inline constexpr int kStrLogFirmware = 803;
inline constexpr int kStrLogCredit = 804;
inline constexpr int kStrLogImei = 805;
inline constexpr int kStrLogPassword = 806;
inline constexpr int kStrLogVoltage = 807;
inline constexpr int kStrLogTemperatures = 808;
inline constexpr int kStrLogDone = 810;
inline constexpr int kStrLogRefused = 811;
inline constexpr int kStrLogOtherType = 812;
inline constexpr int kStrLogNotTheReply = 813;
inline constexpr int kStrLogBadChecksum = 814;
inline constexpr int kStrLogNoLineFeed = 815;
inline constexpr int kStrLogTooLong = 816;
inline constexpr int kStrLogNoise = 817;
inline constexpr int kStrLogStale = 818;
inline constexpr int kStrLogNotice = 819;
inline constexpr int kStrLogTimedOut = 820;
inline constexpr int kStrLogCancelled = 821;
inline constexpr int kStrLogPortLost = 822;
inline constexpr int kStrLogRelay = 823;
inline constexpr int kStrLogCommand = 824;
// printf format of a header: address, length, type character. The password is never shown.
inline constexpr int kStrLogHeaderFormat = 825;

// UTF-8 text of string `id`, empty for a number the table does not hold.
std::string_view String(int id);

// The same text as UTF-16, for the controls, which hold UTF-16 text.
std::u16string_view StringU16(int id);

// The table's text with "{1}", "{2}", ... replaced by `values` in order.
std::string StringWith(int id, std::initializer_list<std::string_view> values);

// Every number the table holds, ascending.
struct StringEntry {
  int id;
  std::string_view text;
};
std::span<const StringEntry> StringTable();

}  // namespace telvora
