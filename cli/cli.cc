// telvora-cli: finds the unit, reads and writes its configuration, runs its queries.
#include "cli/cli.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/password_change.h"
#include "app/settings_file.h"
#include "link/commands.h"
#include "link/port_map.h"
#include "link/port_search.h"
#include "link/serial_transport.h"
#include "link/session.h"
#include "pages/device_queries.h"
#include "platform/codepage.h"
#include "relay/relay_query.h"
#include "relay/relay_transport.h"
#include "resources/strings.h"
#include "tools/unit_simulator.h"

namespace telvora {

namespace {

constexpr const char* kUsage =
    "usage: telvora-cli [--port DEVICE|none] [--com N=DEVICE]... [--password TEXT] [--demo]\n"
    "                   [--relay-server HOST [--relay-user ID] [--relay-port N]] COMMAND [ARG]\n"
    "commands: ports | find | read FILE | write FILE | show FILE | firmware | imei | signal\n"
    "          | clock | set-clock | voltage | temperatures | credit CODE | set-password NEW\n"
    "firmware goes through the relay server when one is given and no port can be used (no\n"
    "unit found, or --port cannot be opened); --port none skips the search and sends every\n"
    "command but find through the relay. The relay log goes to standard error. The user ID\n"
    "is empty unless given; the relay port is 80 unless given.\n";

struct Options {
  std::optional<std::string> port;
  std::u16string password = u"5807";
  bool demo = false;
  std::optional<std::string> relayServer;
  std::string relayUser;
  std::uint16_t relayPort = RelaySettings{}.port;
  std::string command;
  std::vector<std::string> args;
  // What `write` sends, loaded before any port is opened or searched for.
  std::optional<SettingsImage> image;
};

int Usage(std::ostream& err, const std::string& problem) {
  if (!problem.empty()) err << "telvora-cli: " << problem << "\n";
  err << kUsage;
  return kExitUsage;
}

// One line on standard error: the text the window shows for the same outcome.
int Fail(std::ostream& err, int stringId, int code) {
  err << String(stringId) << "\n";
  return code;
}

// The failure line of an outcome; refusals and missing answers keep their own exit codes.
int FailOutcome(std::ostream& err, Outcome outcome, bool write) {
  switch (outcome) {
    case Outcome::kDone:
      return kExitDone;
    case Outcome::kRefused:
      return Fail(err, kStrWrongPassword, kExitRefused);
    case Outcome::kPortLost:
      return Fail(err, kStrPortLost, kExitNoReply);
    default:
      return Fail(err, write ? kStrWriteError : kStrReadError, kExitNoReply);
  }
}

std::size_t ExpectedArgs(const std::string& command) {
  if (command == "read" || command == "write" || command == "show" || command == "credit" ||
      command == "set-password") {
    return 1;
  }
  return 0;
}

bool KnownCommand(const std::string& c) {
  for (const char* known :
       {"ports", "find", "read", "write", "show", "firmware", "imei", "signal", "clock",
        "set-clock", "voltage", "temperatures", "credit", "set-password"}) {
    if (c == known) return true;
  }
  return false;
}

int ReadConfiguration(LinkSession& link, const PasswordBytes& password, const std::string& file,
                      std::ostream& err) {
  SettingsImage image{};
  std::size_t offset = 0;
  for (const BlockSpec& b : kConfigBlocks) {
    const BlockResult read = link.ReadBlock(b, password);
    // Nothing is written unless every block arrived whole.
    if (!read.ok()) return FailOutcome(err, read.outcome, false);
    std::copy(read.bytes.begin(), read.bytes.end(), image.begin() + static_cast<long>(offset));
    offset += b.length;
  }
  const SettingsFileStatus saved = SaveSettingsFile(file, image);
  if (!saved.ok()) {
    err << saved.message << "\n";
    return kExitUsage;
  }
  return kExitDone;
}

int WriteConfiguration(LinkSession& link, const PasswordBytes& password, const SettingsImage& image,
                       std::ostream& err) {
  std::size_t offset = 0;
  for (const BlockSpec& b : kConfigBlocks) {
    const BlockResult r = link.WriteBlock(
        b, std::span<const std::uint8_t>(image.data() + offset, b.length), password);
    if (!r.ok()) return FailOutcome(err, r.outcome, true);
    offset += b.length;
  }
  return kExitDone;
}

int RunQuery(LinkSession& link, const PasswordBytes& password, const Options& o, std::ostream& out,
             std::ostream& err) {
  const std::string& c = o.command;
  QueryAnswer a;
  if (c == "firmware") {
    a = QueryText(link, password, cmd::kFirmware);
  } else if (c == "imei") {
    a = QueryText(link, password, cmd::kImei);
  } else if (c == "signal") {
    a = QueryText(link, password, cmd::kSignal);
  } else if (c == "clock") {
    a = QueryClock(link, password);
  } else if (c == "voltage") {
    a = QueryVoltage(link, password);
  } else if (c == "temperatures") {
    a = QueryTemperatures(link, password);
  } else if (c == "credit") {
    a = QueryCredit(link, password, Utf8ToUtf16(o.args[0]));
  } else if (c == "set-clock") {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    a = SetClock(link, password, local);
    if (a.ok()) {
      out << String(kStrDataWritten) << "\n";
      return kExitDone;
    }
  }
  if (!a.ok()) return FailOutcome(err, a.outcome, false);
  out << Utf16ToUtf8(a.text) << "\n";
  if (c == "temperatures") out << Utf16ToUtf8(a.text2) << "\n";
  return kExitDone;
}

// The relay's log goes to standard error as it grows; its status lines too.
class RelayLogToStream final : public RelayObserver {
 public:
  explicit RelayLogToStream(std::ostream& err) : err_(err) {}
  void Log(std::u16string_view text) override { err_ << Utf16ToUtf8(text); }
  void Status(int stringId) override { err_ << String(stringId) << "\n"; }

 private:
  std::ostream& err_;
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
  RelayLogToStream log(err);
  const QueryAnswer a =
      QueryFirmwareThroughRelay(RelayOf(o), log, PasswordFromText(o.password), {});
  if (!a.ok()) return FailOutcome(err, a.outcome, false);
  out << Utf16ToUtf8(a.text) << "\n";
  return kExitDone;
}

int SetUnitPassword(LinkSession& link, const PasswordBytes& password,
                    const std::string& newPassword, std::ostream& out, std::ostream& err) {
  const std::u16string text = Utf8ToUtf16(newPassword);
  switch (ChangeUnitPassword(link, password, text, text)) {
    case PasswordChange::kMistyped:
      return Fail(err, kStrNewPasswordMistyped, kExitUsage);
    case PasswordChange::kChanged:
      out << String(kStrDataWritten) << "\n";
      return kExitDone;
    case PasswordChange::kRefused:
      return Fail(err, kStrWrongPassword, kExitRefused);
    case PasswordChange::kPortLost:
      return Fail(err, kStrPortLost, kExitNoReply);
    default:
      break;
  }
  return Fail(err, kStrWriteError, kExitNoReply);
}

// The work of every command that talks to the unit, over whichever transport was opened.
int RunOnUnit(LinkSession& link, const Options& o, std::ostream& out, std::ostream& err) {
  const PasswordBytes password = PasswordFromText(o.password);
  if (o.command == "read") return ReadConfiguration(link, password, o.args[0], err);
  if (o.command == "write") {
    const int code = WriteConfiguration(link, password, *o.image, err);
    if (code == kExitDone) out << String(kStrDataWritten) << "\n";
    return code;
  }
  if (o.command == "set-password") return SetUnitPassword(link, password, o.args[0], out, err);
  return RunQuery(link, password, o, out, err);
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  PortMap map;
  map.Rescan();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--port") {
      if (!value(v)) return Usage(err, "--port needs a device");
      o.port = v;
    } else if (a == "--com") {
      if (!value(v) || !map.SetFromArgument(v)) return Usage(err, "--com needs N=DEVICE");
    } else if (a == "--password") {
      if (!value(v)) return Usage(err, "--password needs a text");
      o.password = Utf8ToUtf16(v);
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--relay-server") {
      if (!value(v)) return Usage(err, "--relay-server needs a host");
      o.relayServer = v;
    } else if (a == "--relay-user") {
      if (!value(v)) return Usage(err, "--relay-user needs an ID");
      o.relayUser = v;
    } else if (a == "--relay-port") {
      unsigned long port = 0;
      std::size_t used = 0;
      if (!value(v)) return Usage(err, "--relay-port needs a number");
      try {
        port = std::stoul(v, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != v.size() || port == 0 || port > 65535) {
        return Usage(err, "--relay-port wants 1 to 65535, not " + v);
      }
      o.relayPort = static_cast<std::uint16_t>(port);
    } else if (a == "-h" || a == "--help") {
      out << kUsage;
      return kExitDone;
    } else if (!a.empty() && a[0] == '-') {
      return Usage(err, "unknown option " + a);
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.command.empty()) return Usage(err, "no command");
  if (!KnownCommand(o.command)) return Usage(err, "unknown command " + o.command);
  if (o.args.size() != ExpectedArgs(o.command)) return Usage(err, o.command + ": wrong arguments");
  const bool noPort = o.port && *o.port == "none";
  // Without --port none, only the firmware query falls back to the relay, as in the window.
  const bool relayAllowed = o.relayServer.has_value() && (noPort || o.command == "firmware");
  if (noPort && !o.relayServer) return Usage(err, "--port none needs --relay-server");
  if (noPort && o.command == "find") return Usage(err, "find needs a port");

  if (o.command == "show" || o.command == "write") {
    // A file that cannot be used is reported before the unit is disturbed.
    SettingsLoad load = LoadSettingsFile(o.args[0]);
    if (!load.image) {
      err << String(kStrSettingsLoadError) << ": " << load.status.message << "\n";
      return kExitUsage;
    }
    if (o.command == "show") {
      out << SettingsFileToJson(*load.image) << "\n";
      return kExitDone;
    }
    o.image = load.image;
  }

  std::unique_ptr<UnitSimulator> demo;
  if (o.demo) {
    demo = std::make_unique<UnitSimulator>();
    std::string problem;
    if (!demo->Start(&problem)) {
      err << "telvora-cli: the simulated unit cannot start: " << problem << "\n";
      return kExitNoReply;
    }
    map.Set(map.FirstFreeNumber(), demo->DevicePath());
  }

  if (o.command == "ports") {
    for (const auto& [number, device] : map.Entries())
      out << "com" << number << " " << device << "\n";
    return kExitDone;
  }

  if (noPort) {
    if (o.command == "firmware") return RelayFirmware(o, out, err);
    RelayLogToStream log(err);
    LinkSession link(std::make_unique<RelayTransport>(RelayOf(o), log));
    return RunOnUnit(link, o, out, err);
  }

  std::unique_ptr<SerialTransport> port;
  int portIndex = -1;
  if (o.port) {
    portIndex = map.IndexOf(*o.port);
    if (portIndex < 0) {
      map.Set(map.FirstFreeNumber(), *o.port);
      portIndex = map.IndexOf(*o.port);
    }
    port = SerialTransport::Open(*o.port).transport;
    if (!port) {
      err << "telvora-cli: " << *o.port << " cannot be opened\n";
      if (relayAllowed) return RelayFirmware(o, out, err);
      return kExitNoReply;
    }
  } else {
    SearchResult found = SearchPorts(map, PasswordFromText(o.password), {}, {});
    if (!found.transport) {
      if (relayAllowed) {
        err << String(kStrPortNotFound) << "\n";
        return RelayFirmware(o, out, err);
      }
      return Fail(err, kStrPortNotFound, kExitNoReply);
    }
    portIndex = found.portIndex;
    port = std::move(found.transport);
  }

  if (o.command == "find") {
    out << "com" << portIndex + 1 << " " << map.DeviceFor(portIndex) << "\n";
    return kExitDone;
  }
  LinkSession link(std::move(port));
  return RunOnUnit(link, o, out, err);
}

}  // namespace telvora
