// The Czech string table of the configurator: every user-visible text, looked up by number.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace telvora {

// Numbers of the strings that code refers to by name; the table holds more.
inline constexpr int kStrTransferRunning = 3;  // "přenos "
inline constexpr int kStrDataRead = 5;         // "data načtena "
inline constexpr int kStrReadError = 6;        // "chyba čtení dat"
inline constexpr int kStrDataWritten = 7;      // "data uložena"
inline constexpr int kStrWriteError = 8;       // "chyba uložení dat"
inline constexpr int kStrWrongPassword = 9;    // "nesprávné heslo"
inline constexpr int kStrSearchingPort = 10;   // "vyhledávání portu"
// "aktivní": the window's box for a new password typed differently twice or not four
// characters long, as the unit's own tool always showed it.
inline constexpr int kStrPasswordMistyped = 12;
inline constexpr int kStrPortFound = 16;     // "port nalezen !"
inline constexpr int kStrPortNotFound = 17;  // "port nenalezen ! "
inline constexpr int kStrSettingsLoadError = 29;
inline constexpr int kStrSettingsSaveTitle = 30;
inline constexpr int kStrSettingsSaved = 31;
inline constexpr int kStrSettingsLoaded = 32;
// "chybně napsané nové heslo ": the command line says what is wrong in plain words.
inline constexpr int kStrNewPasswordMistyped = 34;
inline constexpr int kStrImeiUnread = 36;       // "nenačteno"
inline constexpr int kStrSocketClosed = 199;    // "socket ukončen"
inline constexpr int kStrRelayUserField = 201;  // "ID uživatele"
inline constexpr int kStrDefaultRelayHost = 202;
inline constexpr int kStrDefaultRelayUser = 203;
// The relay's progress lines.
inline constexpr int kStrRelayConnecting = 205;     // "připojuji na internet"
inline constexpr int kStrRelaySocketLibrary = 206;  // "Inicializace WinSock"
inline constexpr int kStrRelaySocketCreated = 207;  // "Socket vytvořen"
inline constexpr int kStrRelayHostFound = 208;      // "Hostname nalezen"
inline constexpr int kStrRelayHostNotFound = 209;   // "Hostname nenalezen"
inline constexpr int kStrRelayConnectFailed = 212;  // "chyba spojení se serverem"
inline constexpr int kStrRelayConnected = 213;      // "Připojeno k serveru"
inline constexpr int kStrRelayDataSent = 214;       // "odeslana data"
inline constexpr int kStrTransferEnd = 215;         // "konec přenosu"
// Texts the tool has added since; numbered from 300 so they never meet the old ones.
inline constexpr int kStrPortLost = 300;
inline constexpr int kStrCancelled = 301;         // "přerušeno"
inline constexpr int kStrCancelButton = 302;      // "zrušit"
inline constexpr int kStrChunkProgress = 303;     // "úsek {1} z {2}": chunks done of the whole
inline constexpr int kStrBasicRefused = 304;      // the basic block's refused values follow
inline constexpr int kStrNumberRefused = 305;     // "Číslo {1} v seznamu nelze uložit:\n"
inline constexpr int kStrSettingsNotSaved = 306;  // "Nastavení nebylo uloženo do souboru {1}.\n"
// What the status line says once a save was refused or failed, so that no earlier success
// is left standing.
inline constexpr int kStrDataNotSaved = 700;  // "data neuložena: opravte označené hodnoty"
inline constexpr int kStrSettingsNotSavedShort = 701;  // "nastavení neuloženo"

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
inline constexpr int kStrFrameTextBadSync = 450;
// A settings file named a pipe, a device or a socket: refused before anything waits on it.
inline constexpr int kStrSettingsNotRegular = 400;

// What the system refused, in the installer's words (see resources/error_texts.h).
inline constexpr int kStrErrMissing = 600;
inline constexpr int kStrErrNoPermission = 601;
inline constexpr int kStrErrBusy = 602;
inline constexpr int kStrErrNoSpace = 603;
inline constexpr int kStrErrReadOnly = 604;
inline constexpr int kStrErrNotRegular = 605;
inline constexpr int kStrErrDeviceGone = 606;
inline constexpr int kStrErrIsFolder = 607;
inline constexpr int kStrErrNotFolder = 608;
inline constexpr int kStrErrNameTooLong = 609;
inline constexpr int kStrErrIo = 610;
inline constexpr int kStrErrExists = 611;
inline constexpr int kStrErrOther = 612;  // "systémová chyba č. {1}"

// Settings files: {1} is the file or folder, {2} the system's reason.
inline constexpr int kStrFileWrongSize = 615;  // {2} bytes found, {3} wanted
inline constexpr int kStrFileCannotOpen = 616;
inline constexpr int kStrFileReadError = 617;
inline constexpr int kStrFileChangedWhileRead = 619;
inline constexpr int kStrSettingsWrongLength = 620;  // {1} bytes given, {2} wanted
inline constexpr int kStrFileCannotCreateIn = 621;
inline constexpr int kStrFileWriteError = 622;
inline constexpr int kStrFileCannotReplace = 623;
inline constexpr int kStrFolderCannotCreate = 624;
inline constexpr int kStrNotAFolder = 625;

// The window's own arguments.
inline constexpr int kStrAppUsage = 626;
inline constexpr int kStrUnknownArgument = 627;  // {1}: the argument
inline constexpr int kStrBadComArgument = 628;   // {1}: what was given
inline constexpr int kStrNoDevice = 629;         // a COM number with no device behind it

// The command line: its help, and what it says about arguments it cannot use.
inline constexpr int kStrCliUsage = 630;
inline constexpr int kStrCliOptionsHeading = 631;
inline constexpr int kStrCliCommandsHeading = 632;
inline constexpr int kStrCliRelayNote = 633;
inline constexpr int kStrCliArgPort = 634;
inline constexpr int kStrCliHelpPort = 635;
inline constexpr int kStrCliArgCom = 636;
inline constexpr int kStrCliHelpCom = 637;
inline constexpr int kStrCliArgPassword = 638;
inline constexpr int kStrCliHelpPassword = 639;
inline constexpr int kStrCliHelpDemo = 640;
inline constexpr int kStrCliArgRelayServer = 641;
inline constexpr int kStrCliHelpRelayServer = 642;
inline constexpr int kStrCliArgRelayUser = 643;
inline constexpr int kStrCliHelpRelayUser = 644;
inline constexpr int kStrCliArgRelayPort = 645;
inline constexpr int kStrCliHelpRelayPort = 646;
inline constexpr int kStrCliHelpHelp = 647;
inline constexpr int kStrCliArgDevDir = 648;
inline constexpr int kStrCliHelpDevDir = 649;
inline constexpr int kStrCliArgFile = 650;
inline constexpr int kStrCliArgCode = 651;
inline constexpr int kStrCliArgNewPassword = 652;
inline constexpr int kStrCliHelpPorts = 653;
inline constexpr int kStrCliHelpFind = 654;
inline constexpr int kStrCliHelpRead = 655;
inline constexpr int kStrCliHelpWrite = 656;
inline constexpr int kStrCliHelpShow = 657;
inline constexpr int kStrCliHelpFirmware = 658;
inline constexpr int kStrCliHelpImei = 659;
inline constexpr int kStrCliHelpSignal = 660;
inline constexpr int kStrCliHelpClock = 661;
inline constexpr int kStrCliHelpSetClock = 662;
inline constexpr int kStrCliHelpVoltage = 663;
inline constexpr int kStrCliHelpTemperatures = 664;
inline constexpr int kStrCliHelpCredit = 665;
inline constexpr int kStrCliHelpSetPassword = 666;
inline constexpr int kStrCliOptionNeedsValue = 667;  // {1} option, {2} what it takes
inline constexpr int kStrCliUnknownOption = 668;
inline constexpr int kStrCliNoCommand = 669;
inline constexpr int kStrCliUnknownCommand = 670;
inline constexpr int kStrCliWrongArguments = 671;  // {1} command, {2} its arguments
inline constexpr int kStrCliBadRelayPort = 672;
inline constexpr int kStrCliNoneNeedsRelay = 673;
inline constexpr int kStrCliFindNeedsPort = 674;
inline constexpr int kStrSimCannotStart = 675;  // {1}: why
// The demonstration unit needs a pseudo-terminal, which Windows does not have.
inline constexpr int kStrDemoNotAvailable = 900;

// Ports: what stands behind each, whether it opens, and what to do when none works.
inline constexpr int kStrPortCannotOpen = 676;  // {1} device, {2} why
inline constexpr int kStrPortOpensNow = 677;
inline constexpr int kStrPortNotOpenNow = 678;  // {1}: why
inline constexpr int kStrAdapterSerial = 679;   // {1}: the adapter's serial number
inline constexpr int kStrOpenMissing = 680;
inline constexpr int kStrOpenOther = 681;
inline constexpr int kStrCheckHeading = 682;
inline constexpr int kStrCheckNoAdapter = 683;
inline constexpr int kStrCheckPermission = 684;  // {1} devices, {2} their group
inline constexpr int kStrCheckBusy = 685;        // {1} devices
inline constexpr int kStrCheckModemManager = 686;
inline constexpr int kStrCheckNoAnswer = 687;           // {1} devices
inline constexpr int kStrCheckMissing = 688;            // {1} devices
inline constexpr int kStrCheckOther = 689;              // {1} devices
inline constexpr int kStrCheckPermissionNoGroup = 690;  // {1} devices
// Fields of the configuration blocks as the user knows them, their units, and the messages
// that refuse a typed value: "{1}" the field, "{2}" what was typed, the last the range.
inline constexpr int kStrRefusedEmpty = 500;
inline constexpr int kStrRefusedNotNumber = 501;
inline constexpr int kStrRefusedOutOfRange = 502;
inline constexpr int kStrRange = 503;
inline constexpr int kStrRangeWithUnit = 504;
inline constexpr int kStrUnitSeconds = 505;
inline constexpr int kStrUnitTenthsSecond = 506;
inline constexpr int kStrUnitTenthsVolt = 507;
inline constexpr int kStrUnitTenthsDegree = 508;
inline constexpr int kStrLabelUserName = 510;
inline constexpr int kStrLabelIn1Name = 511;
inline constexpr int kStrLabelIn2Name = 512;
inline constexpr int kStrLabelIn1Return = 513;
inline constexpr int kStrLabelIn2Return = 514;
inline constexpr int kStrLabelAnalogName = 515;
inline constexpr int kStrLabelT1Name = 516;
inline constexpr int kStrLabelT2Name = 517;
inline constexpr int kStrLabelOut1Name = 518;
inline constexpr int kStrLabelOut2Name = 519;
inline constexpr int kStrLabelZone24h = 521;
inline constexpr int kStrLabelSilentAlarm = 522;
inline constexpr int kStrLabelIn1MinPulse = 524;
inline constexpr int kStrLabelIn2MinPulse = 525;
inline constexpr int kStrLabelIn1Mode = 526;
inline constexpr int kStrLabelIn2Mode = 527;
inline constexpr int kStrLabelUserNameInSms = 528;
inline constexpr int kStrLabelAnalogMin = 529;
inline constexpr int kStrLabelAnalogMax = 530;
inline constexpr int kStrLabelMainsWatch = 531;
inline constexpr int kStrLabelT1Min = 532;
inline constexpr int kStrLabelT2Min = 533;
inline constexpr int kStrLabelT1Max = 534;
inline constexpr int kStrLabelT2Max = 535;
inline constexpr int kStrLabelOut1OnTime = 536;
inline constexpr int kStrLabelOut2OnTime = 537;
inline constexpr int kStrLabelOut1Control = 538;
inline constexpr int kStrLabelOut2Control = 539;
inline constexpr int kStrLabelSystemOptions = 540;
inline constexpr int kStrLabelAnalogHysteresis = 542;
inline constexpr int kStrLabelT1Hysteresis = 543;
inline constexpr int kStrLabelT2Hysteresis = 544;
inline constexpr int kStrLabelIn1EntryDelay = 545;
inline constexpr int kStrLabelIn2EntryDelay = 546;
inline constexpr int kStrLabelExitDelay = 547;
inline constexpr int kStrLabelNumber = 550;
inline constexpr int kStrLabelSmsEvents = 553;
// Texts of the original table that also name block fields.
inline constexpr int kStrLabelAlarm = 86;         // "poplach"
inline constexpr int kStrLabelReturnSms = 84;     // "sms po návratu"
inline constexpr int kStrLabelSwitchedOn = 77;    // "zapnuto"
inline constexpr int kStrLabelRingLength = 107;   // "délka zvonění"
inline constexpr int kStrLabelRingCount = 108;    // "počet prozvonění"
inline constexpr int kStrLabelRingEvents = 109;   // "prozvonit"
inline constexpr int kStrLabelRelayServer = 200;  // "internetová adresa obslužného serveru"
// Captions of the pages' frames and check boxes that also name sections and bits.
inline constexpr int kStrCaptionNoNumberAuth = 48;   // "neautorizuj čísla "
inline constexpr int kStrCaptionReturnSms = 65;      // "návratová sms"
inline constexpr int kStrCaptionSystemSms = 72;      // "systémová sms"
inline constexpr int kStrCaptionSystemOptions = 73;  // "systémové volby "
inline constexpr int kStrCaptionAlwaysOn = 74;       // "vždy zapnuto"
inline constexpr int kStrCaptionSmsOnSwitch = 75;    // "sms po zap/vyp"
inline constexpr int kStrCaptionSmsOnRestart = 76;   // "sms po restartu"
inline constexpr int kStrCaptionDigitalInputs = 80;  // "digitální vstupy"
inline constexpr int kStrCaptionAnalogInput = 89;    // "analogový vstup"
inline constexpr int kStrCaptionTemperatures = 90;   // "teploty"
inline constexpr int kStrCaptionBeep = 100;          // "pip"
inline constexpr int kStrCaptionSimpleRing = 115;    // "jednoduché prozvonění"
inline constexpr int kStrCaptionOutputs = 120;       // "výstupy"
inline constexpr int kStrCaptionInterference = 123;  // "rušení"
inline constexpr int kStrCaptionZv = 124;            // "zv."
inline constexpr int kStrCaptionInverted = 125;      // "inverze"
inline constexpr int kStrCaptionPulse = 127;         // "impuls"

// Captions of the dialogs' labels, frames, buttons and check boxes, the texts a block field
// starts with, and the items of the switching-mode boxes.
inline constexpr int kStrCaptionStatus = 35;        // "hlášení"
inline constexpr int kStrCaptionPort = 37;          // "port"
inline constexpr int kStrCaptionPassword = 38;      // "heslo "
inline constexpr int kStrCaptionNewPassword = 39;   // "nové heslo"
inline constexpr int kStrCaptionConfirmation = 40;  // "potvrzení "
inline constexpr int kStrButtonSavePassword = 41;   // "ulož heslo"
inline constexpr int kStrButtonLoadSettings = 42;   // "načti nastavení"
inline constexpr int kStrButtonSaveSettings = 43;   // "ulož nastavení"
inline constexpr int kStrDefaultUserName = 49;      // "Nazev uzivatele "
inline constexpr int kStrCaptionFirmware = 50;      // "verze firmware "
inline constexpr int kStrCaptionImei = 51;          // "IMEI číslo gsm modulu"
inline constexpr int kStrCaptionSignal = 52;        // "síla signálu [0 - 33]"
inline constexpr int kStrButtonFirmware = 53;       // "? firmware ?"
inline constexpr int kStrButtonImei = 54;           // "? IMEI ?"
inline constexpr int kStrButtonSignal = 55;         // "? signál ?"
inline constexpr int kStrFrameClock = 56;           // "nastavení času"
inline constexpr int kStrButtonReadClock = 57;      // "načti čas"
inline constexpr int kStrButtonWriteClock = 58;     // "ulož čas"
inline constexpr int kStrFrameCredit = 59;          // "zjištění výše kreditu"
inline constexpr int kStrButtonCredit = 60;         // "načti kredit"
inline constexpr int kStrDefaultIn1Name = 61;       // "vstup1 "
inline constexpr int kStrDefaultIn2Name = 62;       // "vstup2"
inline constexpr int kStrDefaultIn1Return = 63;     // "vstup1 navrat"
inline constexpr int kStrDefaultIn2Return = 64;     // "vstup2 navrat"
inline constexpr int kStrDefaultAnalogName = 66;    // "napeti"
// "teplota1", "teplota2": the temperatures' names until the user gives others, and their
// rows on the numbers page.
inline constexpr int kStrTemperature1 = 67;
inline constexpr int kStrTemperature2 = 68;
inline constexpr int kStrDefaultOut1Name = 69;           // "vystup1"
inline constexpr int kStrDefaultOut2Name = 70;           // "vystup2"
inline constexpr int kStrCaptionUserName = 78;           // "název uživatele (max. 63 znaků)"
inline constexpr int kStrCaptionUserNameInSms = 79;      // "povolit název\n živatele v sms..."
inline constexpr int kStrCaptionReturn = 81;             // "návrat"
inline constexpr int kStrCaptionName = 82;               // "název (max.  63 znaků"
inline constexpr int kStrCaptionMinPulse = 83;           // "min.délka imp.[0,1sec]"
inline constexpr int kStrCaptionEnable = 85;             // "povolit "
inline constexpr int kStrCaptionSilentAlarm = 87;        // "tichý\npoplach"
inline constexpr int kStrCaptionMode = 88;               // "mód spínání"
inline constexpr int kStrCaptionMainsWatch = 91;         // "hlídání výpadku\nstř. napětí"
inline constexpr int kStrCaptionTemperatureMin = 92;     // "min.[0.1°C]"
inline constexpr int kStrCaptionTemperatureMax = 93;     // "max.[0.1°C]"
inline constexpr int kStrButtonVoltage = 94;             // "? napětí ?"
inline constexpr int kStrButtonTemperatures = 95;        // "? teploty ?"
inline constexpr int kStrCaptionEnterNumber = 102;       // "zadej číslo"
inline constexpr int kStrButtonDelete = 103;             // "vymaž"
inline constexpr int kStrCaptionNumberList = 104;        // "seznam telefonních čísel [max.64]"
inline constexpr int kStrButtonLoadNumbers = 110;        // "načti čísla"
inline constexpr int kStrButtonSaveNumbers = 111;        // "ulož čísla"
inline constexpr int kStrFrameDirectControl = 112;       // "přímé řízení výstupů"
inline constexpr int kStrCaptionAnalogHysteresis = 113;  // "hystereze [0.1V]"
inline constexpr int kStrCaptionEntryDelay = 114;        // "zp.přích. [sec]"
inline constexpr int kStrCaptionExitDelay = 116;         // "zpoždění při odchodu [sec]"
inline constexpr int kStrCaptionAnalogMin = 117;         // "min.[0.1V] "
inline constexpr int kStrCaptionAnalogMax = 118;         // "max.[0.1V] "
inline constexpr int kStrCaptionTemperatureHysteresis = 119;  // "hystereze [0.1°C] "
inline constexpr int kStrCaptionOnTime = 121;                 // "doba sepnutí[sec]"
inline constexpr int kStrCaptionAlarmShort = 122;             // "popl."
inline constexpr int kStrCaptionAnalogIn = 126;               // "analog in "
inline constexpr int kStrButtonLoadData = 128;                // "načti data"
inline constexpr int kStrButtonSaveData = 129;                // "ulož data"
inline constexpr int kStrCaptionT1 = 130;                     // "teplota 1 "
inline constexpr int kStrCaptionT2 = 131;                     // "teplota 2 "
inline constexpr int kStrCaptionOn = 132;                     // "zapnuto"
inline constexpr int kStrModeClosing = 134;                   // "spínací"
inline constexpr int kStrModeOpening = 135;                   // "rozpínací "
inline constexpr int kStrModeChange = 136;                    // "změna"
inline constexpr int kStrModeOn = 137;                        // "zapnutí"
inline constexpr int kStrModeOff = 138;                       // "vypnutí"
inline constexpr int kStrModeOnOff = 139;                     // "zap/vyp"
inline constexpr int kStrButtonClearRelayLog = 204;           // "nuluj_log"
inline constexpr int kStrCaptionCommLog = 1011;  // "komunikace s jednotkou (posledních 2000 ..."
inline constexpr int kStrButtonSaveLog = 1012;   // "uložit záznam"
inline constexpr int kStrButtonClearLog = 1013;  // "vymazat"
inline constexpr int kStrCaptionVerifyWrites = 1014;  // "ověřovat zápis (přečíst zpět a porovnat)"
inline constexpr int kStrButtonBackups = 1015;        // "zálohy"
inline constexpr int kStrButtonReport = 1016;         // "protokol"
inline constexpr int kStrServiceTab = 1010;           // "servis"

// Texts the window, the relay and the tools of the package used to keep in their code.
inline constexpr int kStrAppTitle = 1100;  // "Telvora v14-01-21-CZ": the main window's caption
inline constexpr int kStrNotOpen = 1101;   // "not open": the port selector's last entry
// The settings file's filters: description and pattern pairs between vertical bars; the
// open dialog's has always had a blank before its second bar.
inline constexpr int kStrSettingsSaveFilter = 1102;
inline constexpr int kStrSettingsLoadFilter = 1103;
// The operators of the credit query's box, in the order of their balance codes.
inline constexpr int kStrOperatorVodafone = 1104;
inline constexpr int kStrOperatorTmobile = 1105;
inline constexpr int kStrOperatorO2 = 1106;
inline constexpr int kStrOperatorBlesk = 1107;
inline constexpr int kStrRelayResponse = 1108;  // "odezva: ", the relay log's number line
inline constexpr int kStrLogData = 1109;        // "data": the payload's bytes follow

// A listening socket that could not be set up; {1} the address (and port), {2} the system's
// reason.
inline constexpr int kStrNetNotAnAddress = 1110;
inline constexpr int kStrNetNoSocket = 1111;
inline constexpr int kStrNetCannotBind = 1112;
inline constexpr int kStrNetCannotListen = 1113;
inline constexpr int kStrNetNoBoundPort = 1114;
inline constexpr int kStrNetNoLibrary = 1115;

// telvora-relay: its log, its first line and its arguments.
inline constexpr int kStrRelayServerMalformed = 1120;       // {1}: the status answered
inline constexpr int kStrRelayServerFrameRefused = 1121;    // {1}: what is wrong with it
inline constexpr int kStrRelayServerUnitCannotOpen = 1122;  // {1}: the unit's device
inline constexpr int kStrRelayServerUnitGone = 1123;        // {1}: the unit's device
inline constexpr int kStrRelayServerListening = 1124;       // {1} address, {2} port
inline constexpr int kStrRelayUsage = 1125;
inline constexpr int kStrRelayBadPort = 1126;         // {1}: what was given
inline constexpr int kStrRelayBadUnitTimeout = 1127;  // {1}: what was given
inline constexpr int kStrRelayUnitOrDemo = 1128;
inline constexpr int kStrOptionNeedsValue = 1129;  // {1}: the option

// telvora-sim: its arguments and what --verbose prints.
inline constexpr int kStrSimUsage = 1130;
inline constexpr int kStrSimBadNumber = 1131;     // {1} option, {2} what was given
inline constexpr int kStrSimBadCorruptAt = 1132;  // {1}: what was given
// One request: number, command, type, address, length, payload bytes, what was answered.
inline constexpr int kStrSimRequestLine = 1133;
inline constexpr int kStrSimNoReply = 1134;
inline constexpr int kStrSimReplyBytes = 1135;  // {1}: how many
inline constexpr int kStrSimNoTerminal = 1136;  // {1}: why
inline constexpr int kStrSimSummary = 1137;     // requests, bytes received, bytes sent
// Ends a text or a list cut short.
inline constexpr int kStrEllipsis = 1138;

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

// Backups, comparisons, verified writes, the service tab and the handover report.
inline constexpr int kStrBackupSaved = 1000;     // "záloha uložena: {1}"
inline constexpr int kStrBackupNotRead = 1001;   // the write did not start: {1} says why
inline constexpr int kStrBackupNotSaved = 1002;  // the write did not start: {1} says why
inline constexpr int kStrBlockBasic = 1003;      // "základní konfigurace"
inline constexpr int kStrBlockNumbers = 1004;    // "telefonní čísla"
inline constexpr int kStrBlockInternet = 1005;   // "internet"
inline constexpr int kStrBlockAtAddress = 1006;  // "blok na adrese {1}"
inline constexpr int kStrBlockPlace = 1007;      // "{1}, bajt {2}"
inline constexpr int kStrVerifyNotRead = 1008;   // "{1}": why the read-back failed
inline constexpr int kStrVerifyDiffers = 1009;   // place, written byte, byte read back
inline constexpr int kStrLogSaveTitle = 1017;    // "uložení záznamu komunikace"
inline constexpr int kStrLogNotSaved = 1018;     // "Záznam nelze uložit do {1}."
inline constexpr int kStrLogSaved = 1019;        // "záznam uložen"
inline constexpr int kStrBackupsTitle = 1020;    // "zálohy nastavení jednotky"
inline constexpr int kStrUnitHolds = 1021;       // "v jednotce: {1}"
inline constexpr int kStrBoxChecked = 1022;      // "zaškrtnuto"
inline constexpr int kStrBoxUnchecked = 1023;    // "nezaškrtnuto"
inline constexpr int kStrCliHelpNoBackup = 1030;
inline constexpr int kStrCliHelpVerify = 1031;
inline constexpr int kStrCliHelpJson = 1032;
inline constexpr int kStrCliHelpOutput = 1033;
inline constexpr int kStrCliHelpSettingsDir = 1034;
inline constexpr int kStrCliHelpVerbose = 1035;
inline constexpr int kStrCliArgFolder = 1036;
inline constexpr int kStrCliHelpBackups = 1037;
inline constexpr int kStrCliHelpDiff = 1038;
inline constexpr int kStrCliArgDiff = 1039;
inline constexpr int kStrCliHelpReport = 1040;
inline constexpr int kStrReportTitle = 1042;       // "předávací protokol nastavení jednotky"
inline constexpr int kStrReportDate = 1043;        // "datum"
inline constexpr int kStrReportFirmware = 1044;    // "firmware"
inline constexpr int kStrNumberEntryLabel = 1041;  // "číslo {1}: {2}"
// Sections of the basic configuration in the report, names of the bits of masks and words,
// and how a value is shown to the user.
inline constexpr int kStrSectionGeneral = 1045;  // "obecné"
inline constexpr int kStrSectionAlarms = 1046;   // "poplachy a sms po návratu"
inline constexpr int kStrSensorIn1 = 1047;       // "in1"
inline constexpr int kStrSensorIn2 = 1048;       // "in2"
inline constexpr int kStrSensorAnalog = 1049;    // "analog"
inline constexpr int kStrSensorT1 = 1050;        // "teplota 1"
inline constexpr int kStrSensorT2 = 1051;        // "teplota 2"
inline constexpr int kStrUnnamedBit = 1052;      // "bit {1}": a bit the page does not show
inline constexpr int kStrYes = 1053;             // "ano"
inline constexpr int kStrNo = 1054;              // "ne"
inline constexpr int kStrNothingSet = 1055;      // "–"
inline constexpr int kStrMarkSet = 1056;         // "✓"
inline constexpr int kStrFieldPlace = 1057;      // "{1}, {2}": block, field
// A verified write that came back otherwise: field, value written, value read back.
inline constexpr int kStrVerifyFieldDiffers = 1058;
// The report's save dialog offers HTML and PDF, in the Windows filter form.
inline constexpr int kStrReportFilter = 1059;
inline constexpr int kStrReportSaveTitle = 1060;      // "uložení předávacího protokolu"
inline constexpr int kStrReportSaved = 1061;          // "protokol uložen"
inline constexpr int kStrReportNotSaved = 1062;       // {1} the file, {2} why
inline constexpr int kStrLogFilter = 1063;            // the log's save dialog
inline constexpr int kStrReportImei = 1064;           // "IMEI"
inline constexpr int kStrReportNotSavedShort = 1065;  // "protokol neuložen"

// UTF-8 text of string `id`, empty for a number the table does not hold.
std::string_view String(int id);

// The same text as UTF-16, for the controls, which hold UTF-16 text.
std::u16string_view StringU16(int id);

// The table's text with every "{1}", "{2}", ... replaced by `values` in order.
std::string StringWith(int id, std::initializer_list<std::string_view> values);

// Every number the table holds, ascending.
struct StringEntry {
  int id;
  std::string_view text;
};
std::span<const StringEntry> StringTable();

}  // namespace telvora
