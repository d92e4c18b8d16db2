// telvora-relay: a relay server that carries the configurator's relayed frames to a unit on a
// serial device, or to a simulated unit of its own.
//
// The first line of standard output says the address and the port it listens on; one line per
// request goes to standard error. The program serves until it receives SIGINT or SIGTERM.
// It listens on this machine alone unless --listen names another address.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "resources/strings.h"
#include "tools/relay_server.h"
#include "tools/tool_main.h"
#include "tools/unit_simulator.h"

namespace {

using telvora::OptionTaken;
using telvora::String;
using telvora::StringWith;
using telvora::ToolMessage;
constexpr std::string_view kProgram = "telvora-relay";

// Takes one option and its value; says why when the value cannot be used.
OptionTaken TakeOption(telvora::RelayServerOptions& options, std::string_view option,
                       std::string_view value) {
  if (option == "--listen") {
    // ADDRESS or ADDRESS:PORT; an address alone keeps the port given or the default.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) {
      options.listenAddress = value;
    } else {
      const std::optional<long> port = telvora::WholeNumber(value.substr(colon + 1), 0, 65535);
      if (!port || colon == 0) {
        ToolMessage(kProgram, StringWith(telvora::kStrRelayBadListen, {value}));
        return OptionTaken::kRefused;
      }
      options.listenAddress = value.substr(0, colon);
      options.port = static_cast<std::uint16_t>(*port);
    }
  } else if (option == "--allow-user") {
    options.allowedUsers.emplace_back(value);
  } else if (option == "--unit") {
    options.unitDevice = value;
  } else if (option == "--port") {
    const std::optional<long> port = telvora::WholeNumber(value, 0, 65535);
    if (!port) {
      ToolMessage(kProgram, StringWith(telvora::kStrRelayBadPort, {value}));
      return OptionTaken::kRefused;
    }
    options.port = static_cast<std::uint16_t>(*port);
  } else if (option == "--unit-timeout-ms") {
    const std::optional<long> ms = telvora::WholeNumber(value, 1, 600000);
    if (!ms) {
      ToolMessage(kProgram, StringWith(telvora::kStrRelayBadUnitTimeout, {value}));
      return OptionTaken::kRefused;
    }
    options.unitTimeout = std::chrono::milliseconds(*ms);
  } else {
    return OptionTaken::kUnknown;
  }
  return OptionTaken::kTaken;
}

}  // namespace

int main(int argc, char** argv) {
  telvora::RelayServerOptions options;
  bool demo = false;
  const telvora::ToolArguments tool{
      .program = kProgram,
      .usageId = telvora::kStrRelayUsage,
      .flags = {{"--demo", &demo}},
      .option = [&options](std::string_view option,
                           std::string_view value) { return TakeOption(options, option, value); },
  };
  if (const std::optional<int> exitCode = telvora::ReadToolArguments(argc, argv, tool)) {
    return *exitCode;
  }
  if (demo == !options.unitDevice.empty()) {
    ToolMessage(kProgram, String(telvora::kStrRelayUnitOrDemo));
    telvora::PrintToolUsage(tool, stderr);
    return 2;
  }

  // Before the serving threads start, so that they inherit the mask.
  const telvora::StopSignals stopSignals;

  std::unique_ptr<telvora::UnitSimulator> sim;
  if (demo) {
    sim = std::make_unique<telvora::UnitSimulator>();
    std::string error;
    if (!sim->Start(&error)) {
      ToolMessage(kProgram, StringWith(telvora::kStrSimCannotStart, {error}));
      return 1;
    }
    options.unitDevice = sim->DevicePath();
  }

  telvora::RelayServer server(options);
  server.SetLog([](const std::string& line) { ToolMessage(kProgram, line); });
  std::string error;
  if (!server.Start(&error)) {
    ToolMessage(kProgram, error);
    return 1;
  }
  std::printf("%s\n", StringWith(telvora::kStrRelayServerListening,
                                 {options.listenAddress, std::to_string(server.Port())})
                          .c_str());
  std::fflush(stdout);

  stopSignals.Wait();
  server.Stop();
  if (sim) {
    sim->Stop();
  }
  return 0;
}
