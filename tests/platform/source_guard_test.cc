// System headers stay behind the platform seams: POSIX headers only in platform/*_posix.cc,
// Windows headers only in platform/*_win.cc, so every other file builds on both systems; and
// the folders include one another in layers, never in a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace telvora {
namespace {

namespace fs = std::filesystem;

// The code that the command line, the window and the relay are built from.
const std::vector<std::string> kGuardedFolders = {"app",   "blocks",   "cli",   "dialogs",  "link",
                                                  "pages", "platform", "relay", "resources"};
// Tools that the Windows build compiles too.
const std::vector<std::string> kGuardedFiles = {"tools/relay_server.cc", "tools/relay_server.h"};

bool IsPosixHeader(const std::string& name) {
  for (const char* prefix : {"sys/", "arpa/", "netinet/", "net/", "linux/"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  for (const char* header :
       {"unistd.h",    "fcntl.h",  "poll.h", "termios.h", "netdb.h",   "signal.h", "pthread.h",
        "dirent.h",    "pwd.h",    "grp.h",  "pty.h",     "dlfcn.h",   "spawn.h",  "sched.h",
        "semaphore.h", "syslog.h", "glob.h", "libgen.h",  "strings.h", "utmp.h"}) {
    if (name == header) return true;
  }
  return false;
}

bool IsWindowsHeader(const std::string& name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* header : {"windows.h", "winsock2.h", "ws2tcpip.h", "setupapi.h", "devguid.h",
                             "winbase.h", "winreg.h", "shlobj.h", "io.h", "process.h"}) {
    if (lower == header) return true;
  }
  return false;
}

// Calls of the C library that only POSIX has, outside a platform file.
bool CallsPosixOnly(const fs::path& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* call : {"localtime_r(", "gmtime_r(", "strerror_r(", "getpid(", "::close("}) {
    if (text.find(call) != std::string::npos) return true;
  }
  return false;
}

// The headers included with <...> in a file.
std::vector<std::string> SystemIncludes(const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#') continue;
    const auto word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const auto open = line.find('<', word);
    const auto close = line.find('>', open == std::string::npos ? word : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    found.push_back(line.substr(open + 1, close - open - 1));
  }
  return found;
}

std::vector<fs::path> GuardedSources() {
  const fs::path root = TELVORA_SOURCE_DIR;
  std::vector<fs::path> files;
  for (const std::string& folder : kGuardedFolders) {
    std::error_code ec;
    if (!fs::is_directory(root / folder, ec)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".cc" || ext == ".h")) files.push_back(entry.path());
    }
  }
  for (const std::string& file : kGuardedFiles) {
    if (fs::exists(root / file)) files.push_back(root / file);
  }
  return files;
}

TEST(SourceGuard, SystemHeadersStayInThePlatformFilesOfTheirSystem) {
  const std::vector<fs::path> files = GuardedSources();
  ASSERT_FALSE(files.empty());
  bool sawPosixSeam = false;
  bool sawWindowsSeam = false;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    const bool inPlatform = file.parent_path().filename() == "platform";
    const bool posixSeam = inPlatform && name.ends_with("_posix.cc");
    const bool windowsSeam = inPlatform && name.ends_with("_win.cc");
    if (!posixSeam) EXPECT_FALSE(CallsPosixOnly(file)) << file << " calls what only POSIX has";
    for (const std::string& header : SystemIncludes(file)) {
      if (IsPosixHeader(header)) {
        sawPosixSeam = sawPosixSeam || posixSeam;
        EXPECT_TRUE(posixSeam) << file << " includes <" << header << ">";
      }
      if (IsWindowsHeader(header)) {
        sawWindowsSeam = sawWindowsSeam || windowsSeam;
        EXPECT_TRUE(windowsSeam) << file << " includes <" << header << ">";
      }
    }
  }
  // The guard looks where the seams are.
  EXPECT_TRUE(sawPosixSeam);
  EXPECT_TRUE(sawWindowsSeam);
}

// The folder a product file stands in, as the include graph knows it: platform/qt/ is a
// layer of its own above the rest of platform/.
std::string FolderOf(const std::string& path) {
  if (path.rfind("platform/qt/", 0) == 0) return "platform/qt";
  return path.substr(0, path.find('/'));
}

// The project headers a file includes, by their path from the source root.
std::vector<std::string> ProjectIncludes(const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#include \"", 0) != 0) continue;
    const auto close = line.find('"', 10);
    if (close != std::string::npos) found.push_back(line.substr(10, close - 10));
  }
  return found;
}

// A folder includes from folders below it only: a folder that reaches itself again through
// the others would tie layers together that are meant to build and test on their own.
TEST(SourceGuard, FoldersIncludeEachOtherWithoutACycle) {
  const fs::path root = TELVORA_SOURCE_DIR;
  std::map<std::string, std::set<std::string>> below;
  for (const fs::path& file : GuardedSources()) {
    const std::string from = FolderOf(fs::relative(file, root).generic_string());
    for (const std::string& header : ProjectIncludes(file)) {
      const std::string to = FolderOf(header);
      if (to != from) below[from].insert(to);
    }
  }
  ASSERT_FALSE(below.empty());
  // Depth-first, keeping the path walked so far: a folder met again on it closes a cycle.
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    state[folder] = 1;
    path.push_back(folder);
    for (const std::string& next : below[folder]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
          cycle += *it + " -> ";
        }
        ADD_FAILURE() << "include cycle: " << cycle << next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[folder] = 2;
  };
  for (const auto& [folder, unused] : below) {
    if (state[folder] == 0) visit(folder);
  }
}

}  // namespace
}  // namespace telvora
