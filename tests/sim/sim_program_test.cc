// The telvora-sim program: its first line names the device, its options shape the unit, and a
// termination signal ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/sim/sim_port.h"

namespace telvora::test {
namespace {

using namespace std::chrono_literals;

class SimProgram {
 public:
  // `ignoreInterrupt` starts it as a shell starts a program in the background: with SIGINT
  // ignored.
  explicit SimProgram(std::vector<std::string> args, bool ignoreInterrupt = false) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      if (ignoreInterrupt) signal(SIGINT, SIG_IGN);
      std::vector<char*> argv;
      std::string program = TELVORA_SIM_PROGRAM;
      argv.push_back(program.data());
      for (auto& a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~SimProgram() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) {
      ::close(stdout_);
    }
    if (stderr_ >= 0) {
      ::close(stderr_);
    }
  }

  // Everything the program wrote to standard error, once it has ended.
  std::string ErrorOutput() {
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(stderr_, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    return text;
  }

  // The first line of standard output, or empty when none comes.
  std::string FirstLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = SteadyClock::now() + timeout;
    while (line.empty() || line.back() != '\n') {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() < 0 || ::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) {
        return {};
      }
      char c = 0;
      if (::read(stdout_, &c, 1) != 1) {
        return {};
      }
      line.push_back(c);
    }
    line.pop_back();
    return line;
  }

  // The exit status after `stop` (SIGTERM unless given), or -1 when it does not end in time.
  int Terminate(int stop = SIGTERM) {
    kill(pid_, stop);
    return ExitStatus();
  }

  // The exit status once the program ends by itself, or -1 when it does not end in time.
  int ExitStatus() {
    // The program's end closes its standard output; that end of file is the wait's wake-up.
    const auto deadline = SteadyClock::now() + 5s;
    bool ended = false;
    while (!ended) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() < 0 || ::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) {
        break;
      }
      char sink[256];
      ended = ::read(stdout_, sink, sizeof sink) <= 0;
    }
    if (!ended) {
      kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  bool reaped_ = false;
};

TEST(SimProgramTest, AnswersWithItsOptionsAndEndsOnSigterm) {
  SimProgram program({"--baud", "0", "--delay-ms", "0", "--firmware", "DEMO 1.0", "--password",
                      "1111", "--adapter", "cdc"});
  const std::string device = program.FirstLine(5s);
  ASSERT_FALSE(device.empty());
  SimPort port(device);
  ASSERT_TRUE(port.IsOpen()) << device;

  const auto refused = port.Ask(Request(4, 0, 0, kTypeRead, u"5807"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->header.type, kTypeRefused);
  const auto reply = port.Ask(Request(4, 0, 0, kTypeRead, u"1111"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
  std::string expected = "DEMO 1.0";
  expected.push_back('\0');
  EXPECT_EQ(std::string(reply->payload.begin(), reply->payload.end()), expected);

  EXPECT_EQ(program.Terminate(), 0);
}

// Ctrl+C ends it as SIGTERM does, also when it was started in the background with SIGINT
// ignored.
TEST(SimProgramTest, EndsCleanlyOnSigintHoweverItWasStarted) {
  for (const bool ignored : {false, true}) {
    SimProgram program({"--baud", "0"}, ignored);
    ASSERT_FALSE(program.FirstLine(5s).empty()) << ignored;
    EXPECT_EQ(program.Terminate(SIGINT), 0) << ignored;
  }
}

// What it cannot use is told in Czech, the usage after an option it does not know, and the
// program ends with 2 before any unit exists.
TEST(SimProgramTest, RejectsWhatItCannotUseWithACzechMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool usage;
  };
  const Case cases[] = {
      {{"--baud", "fast"}, "telvora-sim: --baud chce celé číslo od 0, ne \"fast\"\n", false},
      {{"--delay-ms", "-1"}, "telvora-sim: --delay-ms chce celé číslo od 0, ne \"-1\"\n", false},
      {{"--corrupt-at", "0x10000"},
       "telvora-sim: --corrupt-at chce adresu nejvýše 0xFFFF, ne \"0x10000\"\n",
       false},
      {{"--adapter", "pl2303"},
       "telvora-sim: --adapter chce ftdi, ftdi-low, ch340 nebo cdc, ne \"pl2303\"\n",
       false},
      {{"--verbose", "--baud"}, "telvora-sim: --baud chce hodnotu\n", true},
      {{"--bogus", "x"}, "telvora-sim: neznámá volba --bogus\n", true},
  };
  for (const Case& c : cases) {
    SimProgram program(c.args);
    EXPECT_TRUE(program.FirstLine(5s).empty());
    EXPECT_EQ(program.ExitStatus(), 2);
    const std::string err = program.ErrorOutput();
    EXPECT_TRUE(err.starts_with(c.message)) << err;
    EXPECT_EQ(err.find("použití: telvora-sim") != std::string::npos, c.usage) << err;
  }
}

TEST(SimProgramTest, HelpPrintsTheUsageAndEnds) {
  SimProgram program({"--help"});
  EXPECT_EQ(program.FirstLine(5s).rfind("použití: telvora-sim", 0), 0U);
  EXPECT_EQ(program.ExitStatus(), 0);
}

}  // namespace
}  // namespace telvora::test
