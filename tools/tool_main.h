// What the package's tools share in their main functions: messages that begin with the
// program's name, the usage from the string table, and options that take a value.
#pragma once

#include <signal.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace telvora {

// "PROGRAM: message" on standard error.
void ToolMessage(std::string_view program, std::string_view message);

struct ToolArguments;

// The usage, as the string table holds it.
void PrintToolUsage(const ToolArguments& tool, std::FILE* to);

// A whole number from `min` to `max` in decimal, with nothing around it.
std::optional<long> WholeNumber(std::string_view text, long min, long max);

enum class OptionTaken {
  kTaken,
  kUnknown,
  kRefused,  // the tool has said why
};

// An argument that stands alone, and where the tool learns that it was given.
struct ToolFlag {
  std::string_view name;
  bool* given = nullptr;
};

struct ToolArguments {
  std::string_view program;
  int usageId = 0;  // string-table id of the usage, printed as it stands
  std::vector<ToolFlag> flags;
  // An option and the argument after it.
  std::function<OptionTaken(std::string_view option, std::string_view value)> option;
};

// Walks the arguments: --help and -h print the usage and end the program with 0; every other
// argument is a flag or an option followed by its value. What cannot be used is told, with
// the usage after it, and ends the program with 2. The exit code when the program is to end
// now.
std::optional<int> ReadToolArguments(int argc, const char* const* argv, const ToolArguments& tool);

// SIGINT and SIGTERM, held back from this thread and every thread started after this is made,
// until Wait takes one: the programs serve until either comes.
class StopSignals {
 public:
  StopSignals();
  // Returns once SIGINT or SIGTERM has come.
  void Wait() const;

 private:
  sigset_t set_{};
};

}  // namespace telvora
