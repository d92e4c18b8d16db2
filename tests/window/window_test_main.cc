// Entry point of the window tests: the one QApplication comes before any test, and the
// window's communication log and remembered port numbers go to a folder of the run's own, not
// the user's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/forms/forms_test_app.h"

int main(int argc, char** argv) {
  const auto state =
      std::filesystem::temp_directory_path() / ("telvora-gui-state-" + std::to_string(getpid()));
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // Adapters' remembered numbers too.
  setenv("XDG_CONFIG_HOME", (state / "config").c_str(), 1);
  telvora::TestApplication();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(state, ec);
  return result;
}
