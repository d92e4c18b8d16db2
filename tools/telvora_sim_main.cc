// telvora-sim: a simulated unit on a pseudo-terminal for demos and manual runs of the tool.
//
// The first line of standard output is the device path to open. The program answers until it
// receives SIGINT or SIGTERM (standard input is not watched, so it can run in the background).
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/commands.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "tools/tool_main.h"
#include "tools/unit_simulator.h"

namespace {

using telvora::OptionTaken;
using telvora::String;
using telvora::StringWith;
using telvora::ToolMessage;
constexpr std::string_view kProgram = "telvora-sim";

// An address of the unit's memory, in decimal or as 0x and hexadecimal digits.
std::optional<std::uint32_t> MemoryAddress(std::string_view text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view digits = hex ? text.substr(2) : text;
  unsigned long address = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, address, hex ? 16 : 10);
  if (ec != std::errc() || ptr != end || address > 0xFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

// One request and what was answered, for --verbose.
void PrintRequest(const telvora::ReceivedRequest& r, const std::vector<std::uint8_t>& reply) {
  const auto type = r.header.type;
  std::array<char, 8> address{};
  std::snprintf(address.data(), address.size(), "0x%04X", static_cast<unsigned>(r.header.address));
  const std::string answered =
      reply.empty() ? std::string(String(telvora::kStrSimNoReply))
                    : StringWith(telvora::kStrSimReplyBytes, {std::to_string(reply.size())});
  const std::string line = StringWith(
      telvora::kStrSimRequestLine,
      {std::to_string(r.number), std::to_string(r.header.command),
       std::string(1, type >= 0x20 && type < 0x7F ? static_cast<char>(type) : '?'), address.data(),
       std::to_string(r.header.length), std::to_string(r.payload.size()), answered});
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Takes one option and its value; says why when the value cannot be used.
OptionTaken TakeOption(telvora::UnitSimulatorOptions& options, std::string& password,
                       std::string_view option, std::string_view value) {
  if (option == "--baud" || option == "--delay-ms") {
    const std::optional<long> number = telvora::WholeNumber(value, 0, 10'000'000);
    if (!number) {
      ToolMessage(kProgram, StringWith(telvora::kStrSimBadNumber, {option, value}));
      return OptionTaken::kRefused;
    }
    if (option == "--baud") {
      options.baud = static_cast<unsigned>(*number);
    } else {
      options.answerDelay = std::chrono::milliseconds(*number);
    }
  } else if (option == "--adapter") {
    const std::optional<telvora::UsbAdapter> adapter = telvora::UsbAdapterNamed(value);
    if (!adapter) {
      ToolMessage(kProgram, StringWith(telvora::kStrSimBadAdapter, {value}));
      return OptionTaken::kRefused;
    }
    options.adapter = *adapter;
  } else if (option == "--firmware") {
    options.firmware = value;
  } else if (option == "--password") {
    password = value;
  } else if (option == "--imei") {
    options.imei = value;
  } else if (option == "--signal") {
    options.signal = value;
  } else if (option == "--corrupt-at") {
    const std::optional<std::uint32_t> address = MemoryAddress(value);
    if (!address) {
      ToolMessage(kProgram, StringWith(telvora::kStrSimBadCorruptAt, {value}));
      return OptionTaken::kRefused;
    }
    options.corruptStoredAt = *address;
  } else {
    return OptionTaken::kUnknown;
  }
  return OptionTaken::kTaken;
}

}  // namespace

int main(int argc, char** argv) {
  telvora::UnitSimulatorOptions options;
  std::string password = telvora::Utf16ToUtf8(telvora::kDefaultPassword);
  bool verbose = false;
  const telvora::ToolArguments tool{
      .program = kProgram,
      .usageId = telvora::kStrSimUsage,
      .flags = {{"--verbose", &verbose}},
      .option =
          [&](std::string_view option, std::string_view value) {
            return TakeOption(options, password, option, value);
          },
  };
  if (const std::optional<int> exitCode = telvora::ReadToolArguments(argc, argv, tool)) {
    return *exitCode;
  }

  // Before the simulator's thread starts, so that it inherits the mask.
  const telvora::StopSignals stopSignals;

  telvora::UnitSimulator sim(options);
  sim.SetPassword(telvora::UnitSimulator::PasswordBytes(password));
  if (verbose) {
    sim.SetObserver(PrintRequest);
  }
  std::string error;
  if (!sim.Start(&error)) {
    ToolMessage(kProgram, StringWith(telvora::kStrSimNoTerminal, {error}));
    return 1;
  }
  std::printf("%s\n", sim.DevicePath().c_str());
  std::fflush(stdout);

  stopSignals.Wait();
  sim.Stop();
  const telvora::SimStats stats = sim.Stats();
  if (verbose) {
    ToolMessage(kProgram, StringWith(telvora::kStrSimSummary, {std::to_string(stats.requests),
                                                               std::to_string(stats.bytesReceived),
                                                               std::to_string(stats.bytesSent)}));
  }
  return 0;
}
