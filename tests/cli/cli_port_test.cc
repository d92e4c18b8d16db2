// The command line against a unit on a real port of this system, named by TELVORA_TEST_PORT
// ("COM5" on Windows); skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "cli/cli.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "tools/demo_unit.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

TEST(CliPort, ReadWritesAWholeSettingsFileThatShowAndWriteTakeBack) {
  const char* port = std::getenv("TELVORA_TEST_PORT");
  // Without the variable set to a non-empty value the test is skipped, so it runs only where a
  // unit is attached.
  if (port == nullptr || *port == '\0') GTEST_SKIP() << "TELVORA_TEST_PORT names no port";
  const fs::path file = fs::temp_directory_path() / "telvora-cli-port-test.cfg";
  // The file is removed first, so the size check sees a file that read itself wrote.
  fs::remove(file);

  std::ostringstream out;
  std::ostringstream err;
  // read has to write exactly one whole image to the file.
  ASSERT_EQ(RunCli({"--port", port, "read", file.string()}, out, err), kExitDone) << err.str();
  EXPECT_EQ(fs::file_size(file), kSettingsFileSize);

  std::ostringstream shown;
  ASSERT_EQ(RunCli({"show", file.string()}, shown, err), kExitDone) << err.str();
  EXPECT_EQ(shown.str().rfind('{', 0), 0U) << shown.str();
  EXPECT_NE(shown.str().find("\"basic\": {"), std::string::npos) << shown.str();
  EXPECT_NE(shown.str().find("\"numbers\": ["), std::string::npos) << shown.str();

  std::ostringstream written;
  // write sends the file back to the unit and has to print something when it succeeds.
  ASSERT_EQ(RunCli({"--port", port, "write", file.string()}, written, err), kExitDone) << err.str();
  EXPECT_FALSE(written.str().empty());
  fs::remove(file);
}

TEST(CliPort, TheDemoUnitIsRefusedWhereThereIsNoPseudoTerminal) {
#ifdef _WIN32
  std::ostringstream out;
  std::ostringstream err;
  // On Windows the demo unit is refused with kExitNoReply, and the error output carries the
  // not-available text.
  EXPECT_EQ(RunCli({"--demo", "firmware"}, out, err, StartSimulatedUnit), kExitNoReply);
  EXPECT_NE(err.str().find(String(kStrDemoNotAvailable)), std::string::npos);
#else
  GTEST_SKIP() << "the demo unit runs here";
#endif
}

}  // namespace
}  // namespace telvora
