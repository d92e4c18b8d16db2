// System headers stay behind the platform seams: POSIX headers only in platform/*_posix.cc,
// Windows headers only in platform/*_win.cc, so every other file builds on both systems; the
// folders include one another down a fixed order of layers; and what the user reads comes
// from the string table, not from a literal in the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace telvora {
namespace {

namespace fs = std::filesystem;

// The code that the command line, the window and the relay are built from.
const std::vector<std::string> kGuardedFolders = {
    "text",    "resources", "platform",      "link",   "blocks",
    "dialogs", "relay",     "configuration", "window", "cli"};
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
    if (!posixSeam) {
      EXPECT_FALSE(CallsPosixOnly(file)) << file << " calls what only POSIX has";
    }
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

// The layers of the product from the bottom up. A file includes from its own layer and the
// layers below it only, so each layer builds and tests without those above it: the text
// conversions and the string table need nothing, the platform seams need no product code,
// the link no blocks, the toolkit-free configuration work no window, and the window and the
// command line stand side by side on top of what they share.
const std::vector<std::string> kLayers = {
    "text",          "resources",    "platform",     "link",   "blocks", "dialogs", "relay",
    "configuration", "window/forms", "window/pages", "window", "cli",    "tools"};

// The layer a file or an included header belongs to: the longest layer its path begins with;
// empty for what stands outside the layers.
std::string LayerOf(const std::string& path) {
  std::string best;
  for (const std::string& layer : kLayers) {
    if (path.rfind(layer + "/", 0) == 0 && layer.size() > best.size()) best = layer;
  }
  return best;
}

int Rank(const std::string& layer) {
  return static_cast<int>(std::find(kLayers.begin(), kLayers.end(), layer) - kLayers.begin());
}

// A program's main function puts the layers together: it alone hands the simulated unit of
// the tools to the window or the command line, through the demo seam.
bool IsCompositionRoot(const std::string& path, const std::string& header) {
  return path.ends_with("/main.cc") && header == "tools/demo_unit.h";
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

// Every source file of the layers, the tools' as well.
std::vector<fs::path> LayeredSources() {
  const fs::path root = TELVORA_SOURCE_DIR;
  std::vector<fs::path> files;
  for (const std::string& layer : kLayers) {
    std::error_code ec;
    if (layer.find('/') != std::string::npos || !fs::is_directory(root / layer, ec)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".cc" || ext == ".h")) files.push_back(entry.path());
    }
  }
  return files;
}

TEST(SourceGuard, EveryIncludePointsDownTheLayers) {
  const fs::path root = TELVORA_SOURCE_DIR;
  const std::vector<fs::path> files = LayeredSources();
  ASSERT_FALSE(files.empty());
  int checked = 0;
  for (const fs::path& file : files) {
    const std::string path = fs::relative(file, root).generic_string();
    const std::string from = LayerOf(path);
    ASSERT_FALSE(from.empty()) << path;
    for (const std::string& header : ProjectIncludes(file)) {
      const std::string to = LayerOf(header);
      if (to.empty() || IsCompositionRoot(path, header)) continue;
      ++checked;
      EXPECT_LE(Rank(to), Rank(from)) << path << " (" << from << ") includes " << header << " ("
                                      << to << "), a layer above its own";
    }
  }
  EXPECT_GT(checked, 0);
}

// The order itself: a layer that includes one above it is named with its layer.
TEST(SourceGuard, LayersAreToldByTheLongestFolderAPathBeginsWith) {
  EXPECT_EQ(LayerOf("window/pages/basic_page.h"), "window/pages");
  EXPECT_EQ(LayerOf("window/main_window.h"), "window");
  EXPECT_EQ(LayerOf("platform/serial_line.h"), "platform");
  EXPECT_EQ(LayerOf("tests/link/session_fixture.h"), "");
  EXPECT_LT(Rank("platform"), Rank("link"));
  EXPECT_LT(Rank("window/forms"), Rank("window/pages"));
  EXPECT_TRUE(IsCompositionRoot("cli/main.cc", "tools/demo_unit.h"));
  EXPECT_FALSE(IsCompositionRoot("cli/cli.cc", "tools/demo_unit.h"));
}

// The toolkit-free layers stay free of Qt: the command line is built from them on machines
// without it.
TEST(SourceGuard, OnlyTheWindowIncludesQt) {
  const fs::path root = TELVORA_SOURCE_DIR;
  for (const fs::path& file : LayeredSources()) {
    const std::string path = fs::relative(file, root).generic_string();
    if (path.rfind("window/", 0) == 0) continue;
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("#include <Q"), std::string::npos) << path << " includes Qt";
  }
}

// ---- texts in code ----

// A string literal of a source file, as written between its quotes.
struct Literal {
  int line = 0;
  std::string text;
};

// The string literals of C++ source text, raw ones included; comments, character literals
// and the names of included headers are passed over.
std::vector<Literal> StringLiterals(const std::string& src) {
  std::vector<Literal> found;
  int line = 1;
  bool lineIsDirective = false;  // an #include's name is no text
  bool lineStart = true;
  std::size_t i = 0;
  const auto skipTo = [&](std::size_t end) {
    for (; i < end && i < src.size(); ++i) line += src[i] == '\n' ? 1 : 0;
  };
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineIsDirective = false;
      lineStart = true;
      continue;
    }
    if (lineStart && c == '#') lineIsDirective = true;
    if (c != ' ' && c != '\t') lineStart = false;
    if (src.compare(i, 2, "//") == 0) {
      const std::size_t end = src.find('\n', i);
      i = end == std::string::npos ? src.size() : end;
      continue;
    }
    if (src.compare(i, 2, "/*") == 0) {
      skipTo(src.find("*/", i + 2) + 2);
      continue;
    }
    if (c == '\'') {
      ++i;
      while (i < src.size() && src[i] != '\'') i += src[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (c != '"') {
      ++i;
      continue;
    }
    const int at = line;
    if (i > 0 && src[i - 1] == 'R') {
      const std::size_t open = src.find('(', i);
      const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
      const std::size_t end = src.find(close, open);
      found.push_back({at, src.substr(open + 1, end - open - 1)});
      skipTo(end + close.size());
      continue;
    }
    std::size_t end = i + 1;
    while (end < src.size() && src[end] != '"') end += src[end] == '\\' ? 2 : 1;
    if (!lineIsDirective) found.push_back({at, src.substr(i + 1, end - i - 1)});
    i = end + 1;
  }
  return found;
}

// Anything beyond ASCII: a Czech letter, and just as well the typography only a reader needs
// (an ellipsis, quotation marks, a degree sign). Protocol and file texts are plain ASCII.
bool HasNonAscii(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Words that read as a sentence or a caption: two words of letters side by side ("not open",
// "cannot bind"), or a word that ends the text with a colon ("odezva: "). Escapes, printf
// directives, the table's {1} marks, markup tags and style rules with their selectors are
// taken out first; they stand for no word, so they part the words around them.
bool ReadsAsText(const std::string& literal) {
  static const std::regex escapes(R"(\\(x[0-9A-Fa-f]+|.))");
  static const std::regex directives(R"(%[-+ #0-9.*]*(ll|l|z|h)?[a-zA-Z])");
  static const std::regex marks(R"(\{\d+\})");
  // A tag or a style rule may go on in the next literal.
  static const std::regex tags(R"(<[^<>]*(>|$))");
  static const std::regex styles(R"([-A-Za-z0-9_.#:, ]*\{[^{}]*(\}|$))");
  static const std::regex twoWords(R"(\b[A-Za-z]{2,} [A-Za-z]{2,}\b)");
  static const std::regex caption(R"(\b[A-Za-z]{2,}: ?$)");
  std::string t = std::regex_replace(literal, escapes, "|");
  t = std::regex_replace(t, directives, "|");
  t = std::regex_replace(t, marks, "|");
  t = std::regex_replace(t, tags, "|");
  t = std::regex_replace(t, styles, "|");
  return std::regex_search(t, twoWords) || std::regex_search(t, caption);
}

// Literals that look like text and are not the user's to read. Kept short: each one says why.
struct Allowed {
  const char* file;     // from the source root; empty for any file
  const char* literal;  // exactly as written; empty for the whole file
};
const Allowed kAllowedTexts[] = {
    // A program's name before its message, as command-line tools begin their lines.
    {"", "telvora: "},
    {"", "telvora-cli: "},
    // The unit's notice line begins so; it is the unit's protocol, not a text of ours.
    {"", "WRL: "},
    // The font the dialog templates were drawn for.
    {"dialogs/templates.cc", "MS Shell Dlg"},
    // A template that lacks a control the code asks for: a programming error, for the
    // developer's console.
    {"window/forms/template_form.cc", "template %d has no control %d"},
    // The template viewer is a developer's tool; the package does not ship it.
    {"window/forms/template_viewer_main.cc", ""},
    // What the simulated unit holds in its memory: the unit's own data, in its 8-bit code page.
    {"tools/sim_memory_image.cc", ""},
};

bool IsAllowed(const std::string& file, const std::string& literal) {
  for (const Allowed& a : kAllowedTexts) {
    const bool fileMatches = *a.file == '\0' || file == a.file;
    if (fileMatches && (*a.literal == '\0' || literal == a.literal)) return true;
  }
  return false;
}

// The one file where the user's texts are written: one line per string, name, number and text.
constexpr std::string_view kStringTableFile = "resources/string_table.def";

// Every source file of the product: all folders but the tests, the benchmarks, the fuzz
// targets and build trees, and not the string table itself. Lists a file includes (.def)
// count as source: a text there would be compiled in like any other.
std::vector<fs::path> ProductSources() {
  const fs::path root = TELVORA_SOURCE_DIR;
  std::vector<fs::path> files;
  for (const auto& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name.starts_with(".") || name == "tests" || name == "bench" ||
        name == "fuzz" || fs::exists(top.path() / "CMakeCache.txt")) {
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cc" && ext != ".h" && ext != ".def")) continue;
      const std::string rel = fs::relative(entry.path(), root).generic_string();
      if (rel != kStringTableFile) files.push_back(entry.path());
    }
  }
  return files;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A text for the user written into the code would show in English, or escape the table's
// one place for the wording; the window, the command line and the tools all read the table.
TEST(SourceGuard, UserTextsLiveInTheStringTable) {
  const fs::path root = TELVORA_SOURCE_DIR;
  // The table is left out of the scan by name: a table renamed or moved must be named here.
  ASSERT_TRUE(fs::is_regular_file(root / kStringTableFile));
  const std::vector<fs::path> files = ProductSources();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, root).generic_string();
    for (const Literal& l : StringLiterals(ReadAll(file))) {
      if ((HasNonAscii(l.text) || ReadsAsText(l.text)) && !IsAllowed(rel, l.text)) {
        ADD_FAILURE() << rel << ":" << l.line << ": \"" << l.text
                      << "\" belongs in the string table (" << kStringTableFile << ")";
      }
    }
  }
}

// The scan itself: what it must find and what it must leave.
TEST(SourceGuard, TextScanTellsTextsFromProtocolWords) {
  const std::string src =
      "#include \"a/b c.h\"\n"
      "// \"not open\" in a comment\n"
      "/* \"nor here\" */ const char* a = \"not open\";\n"
      "char q = '\"'; auto b = u\"odezva: \"; auto c = R\"(raw text here)\";\n"
      "auto d = \"&crc=1234\"; auto e = \"%s: %d\\n\"; auto f = \"sid=\";\n"
      "auto g = \"chyba\\xE8\"; auto h = \"p\xC5\x99"
      "enos\";\n";
  std::vector<std::string> texts;
  for (const Literal& l : StringLiterals(src)) texts.push_back(l.text);
  const std::vector<std::string> want = {"not open",
                                         "odezva: ",
                                         "raw text here",
                                         "&crc=1234",
                                         "%s: %d\\n",
                                         "sid=",
                                         "chyba\\xE8",
                                         "p\xC5\x99"
                                         "enos"};
  EXPECT_EQ(texts, want);
  struct Case {
    const char* literal;
    bool text;
  };
  const Case cases[] = {
      {"not open", true},
      {"odezva: ", true},
      {"the unit's device ", true},
      {"p\xC5\x99"
       "enos",
       true},
      {"GET ", false},
      {"&crc=1234", false},
      {"/rd?sid=", false},
      {"%s: %d\\n", false},
      {"{1}: {2}", false},
      {"HARDWARE\\\\DEVICEMAP\\\\SERIALCOMM", false},
      {"table{border:1px solid #888}th{margin:0}", false},
      {"</h2>\\n<table>\\n", false},
      {"<th colspan=\\\"", false},
      {"table.numbers td,table.numbers th{text-align:center}", false},
      {"userName", false},
      {"0,1 \xC2\xB0"
       "C",
       true},
      {", \xE2\x80\xA6", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasNonAscii(c.literal) || ReadsAsText(c.literal), c.text) << c.literal;
  }
}

}  // namespace
}  // namespace telvora
