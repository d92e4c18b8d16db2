// telvora-cli: finds the unit, reads and writes its configuration, runs its queries.
#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

#include "configuration/backups.h"
#include "configuration/comm_log.h"
#include "configuration/password_change.h"
#include "configuration/provision_station.h"
#include "configuration/provisioning.h"
#include "configuration/report.h"
#include "configuration/settings_compare.h"
#include "configuration/settings_file.h"
#include "configuration/verify.h"
#include "link/commands.h"
#include "link/device_queries.h"
#include "link/outcome_text.h"
#include "link/port_diagnosis.h"
#include "link/port_map.h"
#include "link/port_search.h"
#include "link/serial_transport.h"
#include "link/session.h"
#include "platform/local_time.h"
#include "relay/relay_query.h"
#include "relay/relay_transport.h"
#include "resources/error_texts.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {

namespace {

struct Options {
  std::optional<std::string> port;
  std::vector<std::string> comEntries;  // "N=DEVICE", checked as they are given
  std::string deviceFolder = "/dev";
  std::u16string password{kDefaultPassword};
  bool demo = false;
  bool help = false;
  std::optional<std::string> relayServer;
  std::string relayUser;
  std::uint16_t relayPort = RelaySettings{}.port;
  std::string command;
  std::vector<std::string> args;
  // What `write` sends, loaded before any port is opened or searched for.
  std::optional<SettingsImage> image;
  // The settings files `diff` compares, one for each argument that is not "unit", loaded
  // before the unit is read.
  std::array<std::optional<SettingsImage>, 2> compared;
  bool noBackup = false;
  bool verify = false;
  bool verbose = false;
  bool json = false;
  std::optional<std::string> output;
  // What the report says of the handover; blanks to be written in by hand when not given.
  std::string customer;
  std::string address;
  std::string installer;
  // Where settings files and the backups' folder are; beside the program when not given.
  std::optional<std::string> settingsFolder;
  // provision: the ports named ("com1,com3" or devices), or every port; by default the ports
  // where a unit answers.
  std::optional<std::string> ports;
  bool allPorts = false;
  bool overwriteUnitFields = false;
  // provision: a station that serves each unit as it is plugged in, until stopped.
  bool watch = false;
  std::optional<std::string> unitsFile;
  // Loaded with the settings file, before any port is opened.
  std::optional<UnitTable> units;
};

// One option: its value's name in the help (0 for a flag), its help text, and what it sets.
// `apply` returns the usage error for a value it cannot use, else an empty text.
struct OptionSpec {
  std::string_view name;
  int valueId;
  int helpId;
  std::string (*apply)(Options& o, const std::string& value);
};

std::string ParseRelayPort(Options& o, const std::string& v) {
  unsigned long port = 0;
  std::size_t used = 0;
  try {
    port = std::stoul(v, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != v.size() || port == 0 || port > 65535) {
    return StringWith(kStrCliBadRelayPort, {v});
  }
  o.relayPort = static_cast<std::uint16_t>(port);
  return {};
}

constexpr std::array kOptions = std::to_array<OptionSpec>({
    {"--port", kStrCliArgPort, kStrCliHelpPort,
     [](Options& o, const std::string& v) {
       o.port = v;
       return std::string();
     }},
    {"--com", kStrCliArgCom, kStrCliHelpCom,
     [](Options& o, const std::string& v) {
       if (PortMap scratch; !scratch.SetFromArgument(v)) {
         return StringWith(kStrBadComArgument, {v});
       }
       o.comEntries.push_back(v);
       return std::string();
     }},
    {"--password", kStrCliArgPassword, kStrCliHelpPassword,
     [](Options& o, const std::string& v) {
       o.password = Utf8ToUtf16(v);
       return std::string();
     }},
    {"--demo", 0, kStrCliHelpDemo,
     [](Options& o, const std::string&) {
       o.demo = true;
       return std::string();
     }},
    {"--relay-server", kStrCliArgRelayServer, kStrCliHelpRelayServer,
     [](Options& o, const std::string& v) {
       o.relayServer = v;
       return std::string();
     }},
    {"--relay-user", kStrCliArgRelayUser, kStrCliHelpRelayUser,
     [](Options& o, const std::string& v) {
       o.relayUser = v;
       return std::string();
     }},
    {"--relay-port", kStrCliArgRelayPort, kStrCliHelpRelayPort, ParseRelayPort},
    {"--dev-dir", kStrCliArgDevDir, kStrCliHelpDevDir,
     [](Options& o, const std::string& v) {
       o.deviceFolder = v;
       return std::string();
     }},
    {"--no-backup", 0, kStrCliHelpNoBackup,
     [](Options& o, const std::string&) {
       o.noBackup = true;
       return std::string();
     }},
    {"--verify", 0, kStrCliHelpVerify,
     [](Options& o, const std::string&) {
       o.verify = true;
       return std::string();
     }},
    {"--json", 0, kStrCliHelpJson,
     [](Options& o, const std::string&) {
       o.json = true;
       return std::string();
     }},
    {"--output", kStrCliArgFile, kStrCliHelpOutput,
     [](Options& o, const std::string& v) {
       o.output = v;
       return std::string();
     }},
    {"--customer", kStrCliArgName, kStrCliHelpCustomer,
     [](Options& o, const std::string& v) {
       o.customer = v;
       return std::string();
     }},
    {"--address", kStrCliArgAddress, kStrCliHelpAddress,
     [](Options& o, const std::string& v) {
       o.address = v;
       return std::string();
     }},
    {"--installer", kStrCliArgName, kStrCliHelpInstaller,
     [](Options& o, const std::string& v) {
       o.installer = v;
       return std::string();
     }},
    {"--settings-dir", kStrCliArgFolder, kStrCliHelpSettingsDir,
     [](Options& o, const std::string& v) {
       o.settingsFolder = v;
       return std::string();
     }},
    {"--ports", kStrCliArgPortList, kStrCliHelpProvisionPorts,
     [](Options& o, const std::string& v) {
       o.ports = v;
       return std::string();
     }},
    {"--all-ports", 0, kStrCliHelpAllPorts,
     [](Options& o, const std::string&) {
       o.allPorts = true;
       return std::string();
     }},
    {"--overwrite-unit-fields", 0, kStrCliHelpOverwriteUnitFields,
     [](Options& o, const std::string&) {
       o.overwriteUnitFields = true;
       return std::string();
     }},
    {"--watch", 0, kStrCliHelpWatch,
     [](Options& o, const std::string&) {
       o.watch = true;
       return std::string();
     }},
    {"--units", kStrCliArgCsv, kStrCliHelpUnits,
     [](Options& o, const std::string& v) {
       o.unitsFile = v;
       return std::string();
     }},
    {"-v", 0, kStrCliHelpVerbose,
     [](Options& o, const std::string&) {
       o.verbose = true;
       return std::string();
     }},
    {"--help", 0, kStrCliHelpHelp,
     [](Options& o, const std::string&) {
       o.help = true;
       return std::string();
     }},
});

// Where a command runs: on the port map alone, on a settings file alone, or on the unit.
// kUnitIfNamed: on the unit only when an argument is the word "unit".
enum class Needs { kPortMap, kFile, kUnit, kUnitIfNamed };

struct CommandContext;
// One command: its name, its argument's name in the help (0: none), its help text, what it
// needs, and its handler.
struct CommandSpec {
  std::string_view name;
  int argId;
  int helpId;
  Needs needs;
  int (*run)(CommandContext& c);
  // How many arguments a command with an argument takes.
  std::size_t arity = 1;
};

// What a handler works with; `link` only for commands on the unit.
struct CommandContext {
  const Options& o;
  PortMap& map;
  LinkSession* link = nullptr;
  int portIndex = -1;
  std::ostream& out;
  std::ostream& err;
  const ReportPdfMaker* makePdf = nullptr;  // none: reports are HTML only
  // Asked from outside (a signal) to stop; the link watches its token.
  const CliStop* cliStop = nullptr;
  // The communication log's folder, the window's; none: no log file.
  const std::filesystem::path* logFolder = nullptr;
  PasswordBytes password() const { return PasswordFromText(o.password); }
  std::stop_token stop() const { return cliStop != nullptr ? cliStop->token() : std::stop_token{}; }
  // The exit status of a command the stop cut short.
  int StoppedStatus() const { return cliStop != nullptr ? cliStop->status() : kExitNoReply; }
};

// Columns in the help: the display width of UTF-8 text, one per character.
std::size_t Width(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

void HelpLine(std::ostream& out, std::string_view name, int valueId, int helpId) {
  constexpr std::size_t kColumn = 28;
  std::string left = "  " + std::string(name);
  if (valueId != 0) left += " " + std::string(String(valueId));
  const std::size_t width = Width(left);
  out << left << std::string(width < kColumn ? kColumn - width : 1, ' ') << String(helpId) << "\n";
}

// One line on standard error: the text the window shows for the same outcome.
int Fail(std::ostream& err, int stringId, int code) {
  err << String(stringId) << "\n";
  return code;
}

// The failure line of an outcome; refusals and missing answers keep their own exit codes.
int FailOutcome(std::ostream& err, Outcome outcome, Direction direction) {
  if (outcome == Outcome::kDone) return kExitDone;
  return Fail(err, OutcomeStringId(outcome, direction),
              outcome == Outcome::kRefused ? kExitRefused : kExitNoReply);
}

// What a request that changes the unit leaves behind when it is stopped.
enum class Changes { kNothing, kTheUnit };

// As above; a command stopped from outside says whether the unit may have been changed and
// exits with the stop's status.
int FailOutcome(CommandContext& c, Outcome outcome, Direction direction,
                Changes changes = Changes::kNothing) {
  if (outcome == Outcome::kCancelled) {
    return Fail(
        c.err,
        changes == Changes::kTheUnit ? kStrCliStoppedMaybeDone : kStrCliStoppedNothingWritten,
        c.StoppedStatus());
  }
  return FailOutcome(c.err, outcome, direction);
}

// The folder of settings files: --settings-dir, else beside the program as the window has it.
std::filesystem::path SettingsFolder(const Options& o) {
  if (o.settingsFolder) return *o.settingsFolder;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return DefaultSettingsFolder(ec ? std::filesystem::path(".") : program.parent_path());
}

// The unit's three blocks as a settings file holds them; nothing, and `code` set, unless every
// block arrived whole.
std::optional<SettingsImage> ReadUnitImage(CommandContext& c, int& code) {
  return ComposeSettings([&c, &code](const BlockDescriptor& block, std::span<std::uint8_t> part) {
    const BlockResult read = c.link->ReadBlock(block.Spec(), c.password(), {}, c.stop());
    if (!read.ok()) {
      code = FailOutcome(c, read.outcome, Direction::kRead);
      return false;
    }
    std::ranges::copy(read.bytes, part.begin());
    return true;
  });
}

int ReadConfiguration(CommandContext& c) {
  int code = kExitDone;
  // Nothing is written unless every block arrived whole.
  const std::optional<SettingsImage> image = ReadUnitImage(c, code);
  if (!image) return code;
  const SettingsFileStatus saved = SaveSettingsFile(c.o.args[0], *image);
  if (!saved.ok()) {
    c.err << saved.message << "\n";
    return kExitUsage;
  }
  if (!c.o.noBackup) {
    // A whole read is a backup too, named with the unit's IMEI; one that cannot be saved costs
    // the read nothing.
    UnitBackup unit(BackupFolder(SettingsFolder(c.o)));
    for (const BlockDescriptor* b : kConfigBlocks)
      unit.NoteRead(b->Spec(), SettingsPart(*image, *b));
    const std::optional<BackupSaved> backup =
        unit.AfterRead(*c.link, c.password(), c.stop(), std::chrono::system_clock::now());
    if (c.stop().stop_requested()) {
      // The file is whole; only the backup's IMEI query was cut short.
      return Fail(c.err, kStrCliStoppedNothingWritten, c.StoppedStatus());
    }
    if (backup && backup->ok()) {
      c.err << StringWith(kStrBackupSaved, {backup->path.string()}) << "\n";
    } else if (backup) {
      c.err << backup->status.message << "\n";
    }
  }
  return kExitDone;
}

// How far a write came with each block, for the line that says what stands in the unit.
struct BlockWritten {
  enum class Check { kNone, kVerified, kDiffers, kNotReadBack };
  const BlockDescriptor* block = nullptr;
  std::uint32_t bytesSent = 0;  // sent in chunks, answered or not
  bool whole = false;           // every chunk accepted
  Check check = Check::kNone;   // with --verify, once read back
};

// "zapsáno a ověřeno: …; celé zapsáno: …; zčásti zapsáno: …; nezapsáno: …", the parts that
// apply, blocks in the order they are written.
std::string WrittenSoFar(const std::vector<BlockWritten>& blocks) {
  using Check = BlockWritten::Check;
  const auto names = [&blocks](auto&& take) {
    std::string list;
    for (const BlockWritten& b : blocks) {
      if (!take(b)) continue;
      if (!list.empty()) list += ", ";
      list += String(b.block->labelId);
    }
    return list;
  };
  std::vector<std::string> parts;
  const auto add = [&parts](int id, const std::string& list) {
    if (!list.empty()) parts.push_back(StringWith(id, {list}));
  };
  add(kStrCliBlocksVerified,
      names([](const BlockWritten& b) { return b.check == Check::kVerified; }));
  add(kStrCliBlocksWhole,
      names([](const BlockWritten& b) { return b.whole && b.check == Check::kNone; }));
  add(kStrCliBlockNotVerified,
      names([](const BlockWritten& b) { return b.check == Check::kDiffers; }));
  add(kStrCliBlockNotReadBack,
      names([](const BlockWritten& b) { return b.check == Check::kNotReadBack; }));
  for (const BlockWritten& b : blocks) {
    if (!b.whole && b.bytesSent > 0) {
      parts.push_back(StringWith(
          kStrCliBlockPart,
          {String(b.block->labelId), std::to_string(b.bytesSent), std::to_string(b.block->size)}));
    }
  }
  const std::string none =
      names([](const BlockWritten& b) { return !b.whole && b.bytesSent == 0; });
  if (parts.empty()) return std::string(String(kStrCliNothingWritten));
  add(kStrCliBlocksNotWritten, none);
  std::string line;
  for (const std::string& p : parts) line += (line.empty() ? "" : "; ") + p;
  return line;
}

// A file name as a shell takes it back: quoted when it holds anything but plain characters.
std::string ShellWord(const std::string& text) {
  const bool plain = std::ranges::all_of(text, [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           std::string_view("/._-+:,=@").find(ch) != std::string_view::npos;
  });
  if (plain && !text.empty()) return text;
  std::string quoted = "'";
  for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

int WriteConfiguration(CommandContext& c) {
  std::optional<std::filesystem::path> backupPath;
  if (!c.o.noBackup) {
    UnitBackup backup(BackupFolder(SettingsFolder(c.o)));
    const UnitBackup::Result made =
        backup.BeforeWrite(*c.link, c.password(), c.stop(), std::chrono::system_clock::now());
    if (!made.ok) {
      if (made.readOutcome == Outcome::kCancelled) {
        return FailOutcome(c, made.readOutcome, Direction::kRead);
      }
      c.err << made.message << "\n";
      if (made.readOutcome == Outcome::kRefused) return kExitRefused;
      return made.readOutcome == Outcome::kDone ? kExitUsage : kExitNoReply;
    }
    if (made.saved) c.err << StringWith(kStrBackupSaved, {made.saved->string()}) << "\n";
    backupPath = made.saved;
  }
  std::vector<BlockWritten> written;
  written.reserve(kConfigBlocks.size());
  for (const BlockDescriptor* block : kConfigBlocks) written.push_back({.block = block});
  // Once the unit is changed, every way out says what stands in it.
  const auto stopped = [&c, &written, &backupPath] {
    const std::string what = WrittenSoFar(written);
    c.err << (backupPath ? StringWith(kStrCliWriteStopped, {what, ShellWord(backupPath->string())})
                         : StringWith(kStrCliWriteStoppedNoBackup, {what}))
          << "\n";
    return c.StoppedStatus();
  };
  for (BlockWritten& w : written) {
    const BlockSpec b = w.block->Spec();
    const std::span<const std::uint8_t> bytes = SettingsPart(*c.o.image, *w.block);
    const BlockResult r = c.link->WriteBlock(b, bytes, c.password(), {}, c.stop());
    w.bytesSent = std::min<std::uint32_t>(static_cast<std::uint32_t>(r.chunks) * b.writeChunk,
                                          static_cast<std::uint32_t>(bytes.size()));
    w.whole = r.ok();
    if (r.outcome == Outcome::kCancelled) return stopped();
    if (!r.ok()) return FailOutcome(c.err, r.outcome, Direction::kWrite);
    if (c.o.verify) {
      const VerifyResult check = VerifyWrite(*c.link, b, bytes, c.password(), c.stop());
      if (check.outcome == Outcome::kCancelled) return stopped();
      w.check = check.ok()                          ? BlockWritten::Check::kVerified
                : check.firstDifference.has_value() ? BlockWritten::Check::kDiffers
                                                    : BlockWritten::Check::kNotReadBack;
      if (!check.ok()) {
        c.err << check.message << "\n";
        c.err << StringWith(kStrCliVerifyFailed, {WrittenSoFar(written)}) << "\n";
        if (check.firstDifference) return kExitNotVerified;
        return check.outcome == Outcome::kRefused ? kExitRefused : kExitNoReply;
      }
    }
  }
  c.out << String(kStrDataWritten) << "\n";
  return kExitDone;
}

// A configuration to compare: a settings file loaded already, or the unit's blocks read now.
std::optional<SettingsImage> CompareSide(CommandContext& c, std::size_t side, int& code) {
  if (c.o.args[side] == "unit") return ReadUnitImage(c, code);
  return c.o.compared.at(side);
}

// The files `diff` compares, each checked before the unit is read: a name mistyped, or a
// file that is no settings file, must not cost a whole read of the unit first.
std::optional<int> LoadComparedFiles(Options& o, std::ostream& err) {
  for (std::size_t side = 0; side < o.compared.size() && side < o.args.size(); ++side) {
    if (o.args[side] == "unit") continue;
    SettingsLoad load = LoadSettingsFile(o.args[side]);
    if (!load.image) {
      err << String(kStrSettingsLoadError) << ": " << load.status.message << "\n";
      return kExitUsage;
    }
    o.compared[side] = load.image;
  }
  return std::nullopt;
}

// 0 when the two are equal, 1 when they differ, one line (or JSON member) a difference.
int DiffSettings(CommandContext& c) {
  int code = kExitDone;
  const std::optional<SettingsImage> a = CompareSide(c, 0, code);
  if (!a) return code;
  const std::optional<SettingsImage> b = CompareSide(c, 1, code);
  if (!b) return code;
  const std::vector<FieldDifference> differences = CompareSettings(*a, *b);
  c.out << (c.o.json ? DifferencesJson(differences) + "\n" : DifferencesText(differences));
  return differences.empty() ? kExitDone : kExitDifferent;
}

// The handover report of a settings file, to --output (as PDF for a name ending in .pdf) or
// standard output. A backup's name tells the unit's IMEI; nothing else here knows it, nor the
// firmware.
int WriteReport(CommandContext& c) {
  ReportFacts facts;
  facts.date = ReportDateNow();
  facts.imei = BackupImei(c.o.args[0]);
  facts.customer = c.o.customer;
  facts.address = c.o.address;
  facts.installer = c.o.installer;
  const std::string html = HandoverReportHtml(*c.o.image, facts);
  if (!c.o.output) {
    c.out << html;
    return kExitDone;
  }
  std::vector<std::uint8_t> bytes(html.begin(), html.end());
  if (IsPdfName(*c.o.output)) {
    if (c.makePdf == nullptr || !*c.makePdf) {
      c.err << StringWith(kStrCliReportNoPdf, {*c.o.output}) << "\n";
      return kExitUsage;
    }
    bytes = (*c.makePdf)(html);
  }
  const SettingsFileStatus saved = SaveFileInPlace(*c.o.output, bytes);
  if (!saved.ok()) {
    c.err << StringWith(kStrReportNotSaved, {*c.o.output, saved.message}) << "\n";
    return kExitUsage;
  }
  return kExitDone;
}

// The backups, newest first: date, IMEI, user name and file.
int ListBackupFiles(CommandContext& c) {
  for (const BackupEntry& e : ListBackups(BackupFolder(SettingsFolder(c.o)))) {
    c.out << e.date << "  " << (e.imei.empty() ? "-" : e.imei) << "  " << e.userName << "  "
          << e.path.string() << "\n";
  }
  return kExitDone;
}

int ShowFile(CommandContext& c) {
  c.out << SettingsFileToJson(*c.o.image) << "\n";
  return kExitDone;
}

// Each mapped device, what stands behind it and whether it opens now.
int ListPorts(CommandContext& c) {
  for (const auto& [number, device] : c.map.Entries()) {
    c.out << "com" << number << " " << device;
    const PortInfo info = DescribePort(device, c.map.DeviceFolder());
    const std::string adapter = AdapterText(info);
    if (!adapter.empty()) c.out << "  " << adapter;
    if (const std::string latency = LatencyText(info); !latency.empty()) c.out << "  " << latency;
    const OpenProblem problem = TryOpen(device);
    c.out << "  "
          << (problem == OpenProblem::kNone
                  ? std::string(String(kStrPortOpensNow))
                  : StringWith(kStrPortNotOpenNow, {OpenProblemText(problem)}))
          << "\n";
    if (const std::string advice = LatencyAdvice(device, info); !advice.empty()) {
      c.out << advice << "\n";
    }
  }
  return kExitDone;
}

int FindPort(CommandContext& c) {
  c.out << "com" << c.portIndex + 1 << " " << c.map.DeviceFor(c.portIndex) << "\n";
  return kExitDone;
}

// A query whose answer is one or two lines of text.
int PrintAnswer(CommandContext& c, const QueryAnswer& a) {
  if (!a.ok()) return FailOutcome(c, a.outcome, Direction::kRead);
  c.out << Utf16ToUtf8(a.text) << "\n";
  if (!a.text2.empty()) c.out << Utf16ToUtf8(a.text2) << "\n";
  return kExitDone;
}

int SetUnitClock(CommandContext& c) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  const QueryAnswer a = SetClock(*c.link, c.password(), local, c.stop());
  if (!a.ok()) return FailOutcome(c, a.outcome, Direction::kRead, Changes::kTheUnit);
  c.out << String(kStrDataWritten) << "\n";
  return kExitDone;
}

int SetUnitPassword(CommandContext& c) {
  const std::u16string text = Utf8ToUtf16(c.o.args[0]);
  const std::optional<Outcome> outcome =
      ChangeUnitPassword(*c.link, c.password(), text, text, c.stop());
  if (!outcome) return Fail(c.err, kStrNewPasswordMistyped, kExitUsage);
  if (*outcome != Outcome::kDone) {
    return FailOutcome(c, *outcome, Direction::kWrite, Changes::kTheUnit);
  }
  c.out << String(kStrDataWritten) << "\n";
  return kExitDone;
}

// One port of a provisioning run and what became of it.
struct ProvisionTarget {
  int portIndex = -1;
  std::string device;
};

// The 0-based COM indices of a list of ports ("com1,com3" or devices, as --ports takes them),
// each once; a device not in the map yet gets the first free number. A COM name needs a
// device now when `present` says so. Empty, with `problem` set, for a name it cannot use.
std::vector<int> PortListIndices(const std::string& list, PortMap& map, bool present,
                                 std::string& problem) {
  std::vector<int> indices;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    std::string lower = item;
    std::ranges::transform(lower, lower.begin(),
                           [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; });
    int index = -1;
    if (lower.size() > 3 && lower.starts_with("com") &&
        std::ranges::all_of(lower.substr(3), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
        lower.size() <= 6) {
      const int number = std::stoi(lower.substr(3));
      if (number >= 1 && number <= kPortCount && (!present || !map.DeviceFor(number - 1).empty())) {
        index = number - 1;
      } else {
        problem = StringWith(kStrProvisionUnknownPort, {item});
        return {};
      }
    } else {
      index = map.IndexOf(item);
      if (index < 0) {
        map.Set(map.FirstFreeNumber(), item);
        index = map.IndexOf(item);
      }
    }
    if (std::ranges::find(indices, index) == indices.end()) indices.push_back(index);
  }
  return indices;
}

// The ports a provisioning run tries: those of `list` (--ports), else every mapped one. Empty,
// with `problem` set, when a named port has no device.
std::vector<ProvisionTarget> ProvisionTargets(CommandContext& c,
                                              const std::optional<std::string>& list,
                                              std::string& problem) {
  std::vector<ProvisionTarget> targets;
  if (!list) {
    for (const int index : c.map.PresentIndices()) {
      targets.push_back({index, c.map.DeviceFor(index)});
    }
    return targets;
  }
  for (const int index : PortListIndices(*list, c.map, true, problem)) {
    targets.push_back({index, c.map.DeviceFor(index)});
  }
  return targets;
}

// The station: each unit provisioned as it is plugged in, its line on standard output as soon
// as it ends, until a signal stops it; then the totals. 0 when every unit was done (or none
// came), 1 when some failed, and the signal's status when it cut a unit short: that unit's
// line says whether anything had been written.
int ProvisionAsPlugged(CommandContext& c, const std::optional<std::string>& list,
                       const ProvisionPlan& plan, FrameObserver* frames) {
  std::string problem;
  const std::vector<int> watched =
      list ? PortListIndices(*list, c.map, false, problem) : std::vector<int>();
  if (!problem.empty()) {
    c.err << "telvora-cli: " << problem << "\n";
    return kExitUsage;
  }
  ProvisionStation station(c.map, plan, frames);
  if (list) {
    station.SetPortFilter([watched](int index, const std::string&) {
      return std::ranges::find(watched, index) != watched.end();
    });
  }
  // As in a single run: without ports named, a port with no unit is no unit to speak of.
  const bool named = list || c.o.allPorts;
  const auto counts = [named](const ProvisionResult& r) {
    return named || r.status != ProvisionStatus::kNoUnit;
  };
  c.err << String(kStrProvisionWatching) << std::endl;
  std::vector<ProvisionResult> results =
      station.Run(c.stop(), [&c, &counts](const ProvisionResult& r) {
        if (!counts(r)) return;
        c.out << (c.o.json ? ProvisionResultJson(r) : ProvisionResultLine(r)) << std::endl;
      });
  std::erase_if(results, [&counts](const ProvisionResult& r) { return !counts(r); });
  c.out << (c.o.json ? ProvisionTotalsJson(results) : ProvisionTotalsText(results)) << std::endl;
  const bool cut = std::ranges::any_of(
      results, [](const ProvisionResult& r) { return r.status == ProvisionStatus::kStopped; });
  if (cut) return c.StoppedStatus();
  const bool allDone =
      std::ranges::all_of(results, [](const ProvisionResult& r) { return r.ok(); });
  return allDone ? kExitDone : kExitSomeUnitsFailed;
}

// Every target at once, one session and one thread a port, then the summary. Without ports
// `named`, a port with no unit is no unit to speak of.
int ProvisionAtOnce(CommandContext& c, const std::vector<ProvisionTarget>& targets, bool named,
                    const ProvisionPlan& plan, FrameObserver* frames) {
  std::vector<ProvisionResult> results(targets.size());
  std::mutex backupLock;
  {
    std::vector<std::jthread> threads;
    threads.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      threads.emplace_back([&, i] {
        results[i] = ProvisionPort(targets[i].portIndex, targets[i].device, plan, frames,
                                   backupLock, c.stop());
      });
    }
  }
  std::erase_if(results, [named](const ProvisionResult& r) {
    return !named && r.status == ProvisionStatus::kNoUnit;
  });
  const bool found = std::ranges::any_of(
      results, [](const ProvisionResult& r) { return r.status != ProvisionStatus::kNoUnit; });
  if (!results.empty()) {
    c.out << (c.o.json ? ProvisionSummaryJson(results) + "\n" : ProvisionSummaryText(results));
  } else if (c.o.json) {
    c.out << "[]\n";
  }
  if (c.stop().stop_requested()) return c.StoppedStatus();
  if (!found) return Fail(c.err, kStrProvisionNoneFound, kExitNoReply);
  const bool allDone =
      std::ranges::all_of(results, [](const ProvisionResult& r) { return r.ok(); });
  return allDone ? kExitDone : kExitSomeUnitsFailed;
}

// The settings file onto every unit at once, one session and one thread a port; a failure on
// one never stops the others. The summary on standard output; 0 when every unit succeeded, 1
// when some failed, 3 when none was found.
int ProvisionUnits(CommandContext& c) {
  const auto refuse = [&c](std::string_view problem) {
    c.err << "telvora-cli: " << problem << "\n";
    return kExitUsage;
  };
  // A port named with --port is the one port to provision, as --ports with one port.
  std::optional<std::string> list = c.o.ports;
  if (c.o.port) {
    if (*c.o.port == "none") return refuse(String(kStrProvisionPortNone));
    if (c.o.ports || c.o.allPorts) return refuse(String(kStrProvisionPortTogether));
    list = c.o.port;
  }
  if (c.o.ports && c.o.allPorts) return refuse(String(kStrProvisionPortsTogether));
  std::string problem;
  // The station finds its ports as they come.
  const std::vector<ProvisionTarget> targets =
      c.o.watch ? std::vector<ProvisionTarget>() : ProvisionTargets(c, list, problem);
  if (!problem.empty()) return refuse(problem);
  ProvisionPlan plan;
  plan.image = *c.o.image;
  plan.password = c.password();
  plan.overwriteUnitFields = c.o.overwriteUnitFields;
  plan.units = c.o.units ? &*c.o.units : nullptr;
  if (!c.o.noBackup) plan.backupFolder = BackupFolder(SettingsFolder(c.o));

  // The same log as the window's; each record says its port.
  CommLogStream log(c.err);
  std::optional<CommLogFile> file;
  if (c.logFolder != nullptr) file.emplace(*c.logFolder);
  FrameFanOut frames;
  if (c.o.verbose) frames.Add(&log);
  if (file && file->Usable()) frames.Add(&*file);
  if (c.o.watch) return ProvisionAsPlugged(c, list, plan, &frames);

  return ProvisionAtOnce(c, targets, list || c.o.allPorts, plan, &frames);
}

constexpr std::array
    kCommands =
        std::
            to_array<CommandSpec>(
                {
                    {"ports", 0, kStrCliHelpPorts, Needs::kPortMap, ListPorts},
                    {"find", 0, kStrCliHelpFind, Needs::kUnit, FindPort},
                    {"read", kStrCliArgFile, kStrCliHelpRead, Needs::kUnit, ReadConfiguration},
                    {"write", kStrCliArgFile, kStrCliHelpWrite, Needs::kUnit, WriteConfiguration},
                    {"show", kStrCliArgFile, kStrCliHelpShow, Needs::kFile, ShowFile},
                    {"backups", 0, kStrCliHelpBackups, Needs::kPortMap, ListBackupFiles},
                    {"report", kStrCliArgFile, kStrCliHelpReport, Needs::kFile, WriteReport},
                    {"diff", kStrCliArgDiff, kStrCliHelpDiff, Needs::kUnitIfNamed, DiffSettings, 2},
                    {"firmware", 0, kStrCliHelpFirmware, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(
                           c, QueryText(*c.link, c.password(), cmd::kFirmware, c.stop()));
                     }},
                    {"imei", 0, kStrCliHelpImei, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(c,
                                          QueryText(*c.link, c.password(), cmd::kImei, c.stop()));
                     }},
                    {"signal", 0, kStrCliHelpSignal, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(c,
                                          QueryText(*c.link, c.password(), cmd::kSignal, c.stop()));
                     }},
                    {"clock", 0, kStrCliHelpClock, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(c, QueryClock(*c.link, c.password(), c.stop()));
                     }},
                    {"set-clock", 0, kStrCliHelpSetClock, Needs::kUnit, SetUnitClock},
                    {"voltage", 0, kStrCliHelpVoltage, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(c, QueryVoltage(*c.link, c.password(), c.stop()));
                     }},
                    {"temperatures", 0, kStrCliHelpTemperatures, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(c, QueryTemperatures(*c.link, c.password(), c.stop()));
                     }},
                    {"credit", kStrCliArgCode, kStrCliHelpCredit, Needs::kUnit,
                     [](CommandContext& c) {
                       return PrintAnswer(c, QueryCredit(*c.link, c.password(),
                                                         Utf8ToUtf16(c.o.args[0]), c.stop()));
                     }},
                    {"set-password", kStrCliArgNewPassword, kStrCliHelpSetPassword, Needs::kUnit,
                     SetUnitPassword},
                    {"provision", kStrCliArgFile, kStrCliHelpProvision, Needs::kPortMap,
                     ProvisionUnits},
                });

const CommandSpec* FindCommand(std::string_view name) {
  const auto* it = std::ranges::find(kCommands, name, &CommandSpec::name);
  return it != kCommands.end() ? it : nullptr;
}

void PrintHelp(std::ostream& out) {
  out << String(kStrCliUsage) << "\n" << String(kStrCliOptionsHeading) << "\n";
  for (const OptionSpec& option : kOptions) {
    HelpLine(out, option.name, option.valueId, option.helpId);
  }
  out << String(kStrCliCommandsHeading) << "\n";
  for (const CommandSpec& command : kCommands) {
    HelpLine(out, command.name, command.argId, command.helpId);
  }
  out << String(kStrCliRelayNote) << "\n" << String(kStrCliExitCodesMore) << "\n";
}

int Usage(std::ostream& err, const std::string& problem) {
  err << "telvora-cli: " << problem << "\n";
  PrintHelp(err);
  return kExitUsage;
}

// The relay's log goes to standard error as it grows; its status lines too. The request lines
// (their password characters masked by the transport) only with -v.
class RelayLogToStream final : public RelayObserver {
 public:
  RelayLogToStream(std::ostream& err, bool verbose) : err_(err), verbose_(verbose) {}
  void Log(std::u16string_view text) override { err_ << Utf16ToUtf8(text); }
  void Request(std::u16string_view masked) override {
    if (verbose_) Log(masked);
  }
  void Status(int stringId) override { err_ << String(stringId) << "\n"; }

 private:
  std::ostream& err_;
  bool verbose_;
};

RelaySettings RelayOf(const Options& o) {
  RelaySettings settings;
  settings.server = Utf8ToUtf16(*o.relayServer);
  settings.user = Utf8ToUtf16(o.relayUser);
  settings.port = o.relayPort;
  return settings;
}

// The firmware query through the relay server: the log on standard error, the firmware text
// on standard output.
int RelayFirmware(const Options& o, std::ostream& out, std::ostream& err) {
  RelayLogToStream log(err, o.verbose);
  const QueryAnswer a =
      QueryFirmwareThroughRelay(RelayOf(o), log, PasswordFromText(o.password), {});
  if (!a.ok()) return FailOutcome(err, a.outcome, Direction::kRead);
  out << Utf16ToUtf8(a.text) << "\n";
  return kExitDone;
}

// Step 1: the options and the command with its arguments; an exit code when they cannot be
// used (or the help was asked for).
std::optional<int> ParseOptions(const std::vector<std::string>& args, Options& o,
                                const CommandSpec*& command, std::ostream& out, std::ostream& err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string_view name = a == "-h" ? std::string_view("--help") : std::string_view(a);
    if (const auto* option = std::ranges::find(kOptions, name, &OptionSpec::name);
        option != kOptions.end()) {
      std::string value;
      if (option->valueId != 0) {
        if (i + 1 >= args.size()) {
          return Usage(
              err, StringWith(kStrCliOptionNeedsValue, {option->name, String(option->valueId)}));
        }
        value = args[++i];
      }
      if (const std::string problem = option->apply(o, value); !problem.empty()) {
        return Usage(err, problem);
      }
      if (o.help) {
        PrintHelp(out);
        return kExitDone;
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage(err, StringWith(kStrCliUnknownOption, {a}));
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.command.empty()) return Usage(err, std::string(String(kStrCliNoCommand)));
  command = FindCommand(o.command);
  if (command == nullptr) return Usage(err, StringWith(kStrCliUnknownCommand, {o.command}));
  if (o.args.size() != (command->argId != 0 ? command->arity : 0U)) {
    return Usage(err, StringWith(kStrCliWrongArguments, {o.command, String(command->argId)}));
  }
  const bool noPort = o.port && *o.port == "none";
  if (noPort && !o.relayServer) return Usage(err, std::string(String(kStrCliNoneNeedsRelay)));
  if (noPort && o.command == "find") {
    return Usage(err, std::string(String(kStrCliFindNeedsPort)));
  }
  if (o.watch && o.command != "provision") {
    return Usage(err, std::string(String(kStrCliWatchNeedsProvision)));
  }
  return std::nullopt;
}

// Step 2: a settings file the command needs, read before the unit is disturbed.
std::optional<int> LoadCommandFile(Options& o, std::ostream& err) {
  if (o.command == "diff") return LoadComparedFiles(o, err);
  if (o.command != "show" && o.command != "write" && o.command != "report" &&
      o.command != "provision") {
    return std::nullopt;
  }
  SettingsLoad load = LoadSettingsFile(o.args[0]);
  if (!load.image) {
    err << String(kStrSettingsLoadError) << ": " << load.status.message << "\n";
    return kExitUsage;
  }
  o.image = load.image;
  if (o.command == "provision" && o.unitsFile) {
    UnitTableLoad units = LoadUnitTable(*o.unitsFile);
    if (!units.table) {
      err << "telvora-cli: " << units.error << "\n";
      return kExitUsage;
    }
    o.units = std::move(units.table);
  }
  return std::nullopt;
}

// Step 3: the COM map: the devices in the device folder, the --com entries, the demo unit.
std::optional<int> BuildPortMap(const Options& o, PortMap& map, const DemoUnitStarter& startDemo,
                                std::unique_ptr<DemoUnit>& demo, std::ostream& err) {
  map.SetDeviceFolder(o.deviceFolder);
  // Adapters keep the numbers the window gave them, and the other way round.
  map.SetMemoryFile(PortMap::DefaultMemoryFile());
  map.Rescan();
  for (const std::string& entry : o.comEntries) map.SetFromArgument(entry);
  if (!o.demo) return std::nullopt;
  // The starter says why when it cannot start one.
  std::string reason = ErrorText(ENODEV);
  if (startDemo) demo = startDemo(reason);
  if (!demo) {
    err << "telvora-cli: " << StringWith(kStrSimCannotStart, {reason}) << "\n";
    return kExitNoReply;
  }
  map.Set(map.FirstFreeNumber(), demo->DevicePath());
  return std::nullopt;
}

// The search, stopped once it has passed the last mapped device: the ports after it have
// nothing to try.
SearchResult SearchMappedPorts(const PortMap& map, const PasswordBytes& password,
                               const std::stop_token& outside) {
  int last = -1;
  for (const auto& [number, device] : map.Entries()) last = std::max(last, number - 1);
  std::stop_source stop;
  const std::stop_callback passOn(outside, [&stop] { stop.request_stop(); });
  return SearchPorts(
      map, password,
      [&stop, last](int portIndex) {
        if (portIndex > last) stop.request_stop();
      },
      stop.get_token());
}

// What opening the transport came to: a session on the unit, or an exit code already.
struct Opened {
  // Before the session, so it outlives the relay transport that reports to it.
  std::unique_ptr<RelayLogToStream> relayLog;
  std::unique_ptr<LinkSession> link;
  int portIndex = -1;
  std::optional<int> exit;
};

// Step 4: the transport: the relay for --port none, the port named by --port, or the port
// the search finds. When none can be used, the checklist says why.
Opened OpenTransport(const Options& o, PortMap& map, std::ostream& out, std::ostream& err,
                     const std::stop_token& stop) {
  Opened opened;
  const bool noPort = o.port && *o.port == "none";
  // Without --port none, only the firmware query falls back to the relay, as in the window.
  const bool relayAllowed = o.relayServer.has_value() && (noPort || o.command == "firmware");
  if (noPort) {
    if (o.command == "firmware") {
      opened.exit = RelayFirmware(o, out, err);
      return opened;
    }
    opened.relayLog = std::make_unique<RelayLogToStream>(err, o.verbose);
    opened.link = std::make_unique<LinkSession>(
        std::make_unique<RelayTransport>(RelayOf(o), *opened.relayLog));
    return opened;
  }
  std::unique_ptr<SerialTransport> port;
  if (o.port) {
    opened.portIndex = map.IndexOf(*o.port);
    if (opened.portIndex < 0) {
      map.Set(map.FirstFreeNumber(), *o.port);
      opened.portIndex = map.IndexOf(*o.port);
    }
    SerialTransport::Opened tried = SerialTransport::Open(*o.port);
    if (!tried.transport) {
      const OpenProblem problem =
          tried.problem == OpenProblem::kNone ? OpenProblem::kOther : tried.problem;
      err << StringWith(kStrPortCannotOpen, {*o.port, OpenProblemText(problem)}) << "\n";
      if (relayAllowed) {
        opened.exit = RelayFirmware(o, out, err);
        return opened;
      }
      const PortAttempt attempt{*o.port, problem};
      err << PortChecklist(std::span(&attempt, 1), map.DeviceFolder()) << "\n";
      opened.exit = kExitNoReply;
      return opened;
    }
    port = std::move(tried.transport);
  } else {
    SearchResult found = SearchMappedPorts(map, PasswordFromText(o.password), stop);
    if (!found.transport && stop.stop_requested()) {
      opened.exit = Fail(err, kStrCliStoppedNothingWritten, kExitNoReply);
      return opened;
    }
    if (!found.transport) {
      err << String(kStrPortNotFound) << "\n";
      if (relayAllowed) {
        opened.exit = RelayFirmware(o, out, err);
        return opened;
      }
      err << PortChecklist(found.attempts, map.DeviceFolder()) << "\n";
      opened.exit = kExitNoReply;
      return opened;
    }
    opened.portIndex = found.portIndex;
    port = std::move(found.transport);
  }
  opened.link = std::make_unique<LinkSession>(std::move(port));
  return opened;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const DemoUnitStarter& startDemo, const ReportPdfMaker& makePdf,
           const std::filesystem::path& logFolder, const CliStop* stop) {
  Options o;
  const CommandSpec* command = nullptr;
  if (const auto code = ParseOptions(args, o, command, out, err)) return *code;
  if (const auto code = LoadCommandFile(o, err)) return *code;
  PortMap map;
  std::unique_ptr<DemoUnit> demo;
  if (const auto code = BuildPortMap(o, map, startDemo, demo, err)) return *code;
  CommandContext context{o, map, nullptr, -1, out, err, &makePdf, stop, &logFolder};
  const bool unitNamed = std::ranges::find(o.args, std::string("unit")) != o.args.end();
  if (command->needs != Needs::kUnit && !(command->needs == Needs::kUnitIfNamed && unitNamed)) {
    return command->run(context);
  }
  // The same log file as the window's, so that one place tells what went over the line. The
  // observers outlive the transport: its reader thread may report a frame until it is gone.
  CommLogStream log(err);
  CommLogFile file(logFolder);
  FrameFanOut frames;
  if (o.verbose) frames.Add(&log);
  Opened opened = OpenTransport(o, map, out, err, context.stop());
  if (opened.exit) {
    // A search the stop cut short ends with the stop's status.
    return context.stop().stop_requested() && *opened.exit == kExitNoReply ? context.StoppedStatus()
                                                                           : *opened.exit;
  }
  context.link = opened.link.get();
  context.portIndex = opened.portIndex;
  if (file.Usable()) frames.Add(&file);
  context.link->transport().SetFrameObserver(&frames);
  return command->run(context);
}

}  // namespace telvora
