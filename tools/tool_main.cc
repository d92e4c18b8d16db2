// The tools' messages and arguments.
#include "tools/tool_main.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "resources/strings.h"

namespace telvora {

void PrintToolUsage(const ToolArguments& tool, std::FILE* to) {
  std::fprintf(to, "%s\n", std::string(String(tool.usageId)).c_str());
}

void ToolMessage(std::string_view program, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data());
}

std::optional<long> WholeNumber(std::string_view text, long min, long max) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars allows a leading minus but no plus or spaces, and ptr != end rejects trailing text,
  // so "80x" and "" give nullopt, as does "70000" against max 65535.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

// Arguments are read in order from argv[1], and the first bad one ends the program, so "--port x
// --help" exits with 2 before --help is reached.
std::optional<int> ReadToolArguments(int argc, const char* const* argv, const ToolArguments& tool) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintToolUsage(tool, stdout);
      return 0;
    }
    // Flags are matched first, so a flag never takes the next argument as its value.
    const auto flag = std::find_if(tool.flags.begin(), tool.flags.end(),
                                   [arg](const ToolFlag& f) { return f.name == arg; });
    if (flag != tool.flags.end()) {
      *flag->given = true;
      continue;
    }
    // An option in last place has no value, so "--port" alone exits with 2.
    if (i + 1 >= argc) {
      ToolMessage(tool.program, StringWith(kStrOptionNeedsValue, {arg}));
      PrintToolUsage(tool, stderr);
      return 2;
    }
    // ++i consumes the value, so the loop resumes after it.
    switch (tool.option(arg, argv[++i])) {
      case OptionTaken::kTaken:
        break;
      case OptionTaken::kUnknown:
        ToolMessage(tool.program, StringWith(kStrCliUnknownOption, {arg}));
        PrintToolUsage(tool, stderr);
        return 2;
      // No usage is printed here because the handler has already given its reason.
      case OptionTaken::kRefused:
        return 2;
    }
  }
  return std::nullopt;
}

StopSignals::StopSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  // Blocking the signals makes later threads inherit the mask, which keeps the signals pending for
  // sigwait.
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  // A shell starts background programs with SIGINT ignored, and an ignored signal never
  // reaches sigwait; while blocked, the default action cannot end the program early.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

void StopSignals::Wait() const {
  int received = 0;
  sigwait(&set_, &received);
}

}  // namespace telvora
