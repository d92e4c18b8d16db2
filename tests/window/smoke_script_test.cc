// The window's scripted run: its steps go through the window's own buttons to a simulated unit
// and to files, a step that does not do what it should ends the run with status 1, and the
// script's lines are taken apart as written.
#include "window/smoke_script.h"
#include "tests/support/own_unit.h"

#include <QImage>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "configuration/settings_file.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SmokeScriptTest : public UnitWindowTest {
 protected:
  // Runs `script` on the window until it reports its status; the log's lines in `log_`.
  std::optional<int> RunScript(const std::string& script) {
    const fs::path file = devices_ / "smoke.txt";
    std::ofstream(file, std::ios::binary) << script;
    std::optional<int> status;
    (new SmokeScript(*dlg_, file, [&status](int s) { status = s; }))->Start();
    RunUntil([&status] { return status.has_value(); });
    log_ = Lines(ReadText(fs::path(file).concat(".log")));
    return status;
  }

  // The three blocks as the unit holds them, in a settings file's order.
  std::vector<std::uint8_t> UnitBlocks() const { return ConfigImageOf(unit_); }

  std::vector<std::string> log_;
};

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

TEST_F(SmokeScriptTest, ReadsSavesLoadsWritesAndReportsThroughTheWindow) {
  ASSERT_NO_FATAL_FAILURE(OpenFound());
  // The bits of the unit's own that no page shows are clear, so that the pages hold the whole
  // of the unit's blocks and a save gives them back byte for byte.
  const std::size_t flagsAt = kBasicBlock.address + FieldNamed(kBasicFields, "analogFlags").offset;
  const std::uint8_t flags = unit_.ReadMemory(static_cast<std::uint32_t>(flagsAt), 1).front();
  const std::uint8_t shown = flags & static_cast<std::uint8_t>(~3u);
  unit_.WriteMemory(static_cast<std::uint32_t>(flagsAt), std::span(&shown, 1));
  // A file that differs from the unit in the relay user's name only.
  std::vector<std::uint8_t> changed = UnitBlocks();
  const std::string user = "smoke";
  const std::size_t userAt = kInternetBlock.fileOffset;
  std::fill_n(changed.begin() + static_cast<std::ptrdiff_t>(userAt), 64, std::uint8_t{0});
  std::copy(user.begin(), user.end(), changed.begin() + static_cast<std::ptrdiff_t>(userAt));
  ASSERT_NE(changed, UnitBlocks());
  ASSERT_TRUE(SaveSettingsFile(devices_ / "changed.cfg", changed).ok());
  const std::vector<std::uint8_t> before = UnitBlocks();

  const std::optional<int> status = RunScript(
      "# the whole round\n"
      "find\n"
      "read\n"
      "save unit.cfg\n"
      "load   changed.cfg  \n"
      "write\n"
      "report report.pdf\n"
      "picture window.png\n");
  ASSERT_EQ(status, 0) << ::testing::PrintToString(log_);

  EXPECT_EQ(ReadBytes(devices_ / "unit.cfg"), before);
  EXPECT_EQ(UnitBlocks(), changed);
  EXPECT_TRUE(ReadText(devices_ / "report.pdf").starts_with("%PDF"));
  const QImage picture(QString::fromStdString((devices_ / "window.png").string()));
  EXPECT_FALSE(picture.isNull());
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "find: ok", "read: ok", "save unit.cfg: ok", "load   changed.cfg: ok",
                      "write: ok", "report report.pdf: ok", "picture window.png: ok", "done"}));
}

TEST_F(SmokeScriptTest, AStepThatFailsEndsTheRunThere) {
  ASSERT_NO_FATAL_FAILURE(OpenFound());
  const std::optional<int> status = RunScript("find\nload missing.cfg\nsave after.cfg\n");
  ASSERT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(devices_ / "after.cfg"));
  ASSERT_GE(log_.size(), 3u);
  EXPECT_EQ(log_.front(), "find: ok");
  EXPECT_TRUE(log_[log_.size() - 2].starts_with("load missing.cfg: failed"))
      << ::testing::PrintToString(log_);
  EXPECT_EQ(log_.back(), "failed");
}

TEST_F(SmokeScriptTest, AScriptThatCannotBeReadRunsNoStep) {
  ASSERT_NO_FATAL_FAILURE(OpenFound());
  const std::optional<int> status = RunScript("find\nsave\nread\n");
  ASSERT_EQ(status, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"save: ?", "failed"}));
}

TEST(SmokeScriptParse, StepsFilesAndRefusedLines) {
  const fs::path folder = fs::temp_directory_path() / "smoke";
  const fs::path elsewhere = fs::temp_directory_path() / "elsewhere" / "x.cfg";
  struct Case {
    std::string text;
    std::optional<std::vector<SmokeStep::Kind>> kinds;  // nullopt: refused
    std::string bad;                                    // the line refused
    std::vector<fs::path> files;                        // of the steps that take one
  };
  using K = SmokeStep::Kind;
  const Case cases[] = {
      {"", std::vector<K>{}, "", {}},
      {"# only a comment\n\n   \n", std::vector<K>{}, "", {}},
      {"find\r\nread\r\nwrite\r\n", std::vector<K>{K::kFind, K::kRead, K::kWrite}, "", {}},
      {"save a.cfg # the unit\nload\tb.cfg\nreport r.pdf\npicture p.png\n",
       std::vector<K>{K::kSave, K::kLoad, K::kReport, K::kPicture},
       "",
       {folder / "a.cfg", folder / "b.cfg", folder / "r.pdf", folder / "p.png"}},
      {"save " + elsewhere.string() + "\n", std::vector<K>{K::kSave}, "", {elsewhere}},
      {"find\nfly away\n", std::nullopt, "fly away", {}},
      {"save\n", std::nullopt, "save", {}},
      {"read now.cfg\n", std::nullopt, "read now.cfg", {}},
      {"FIND\n", std::nullopt, "FIND", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bad;
    const std::optional<std::vector<SmokeStep>> steps = ParseSmokeScript(c.text, folder, bad);
    ASSERT_EQ(steps.has_value(), c.kinds.has_value());
    if (!steps) {
      EXPECT_EQ(bad, c.bad);
      continue;
    }
    std::vector<K> kinds;
    std::vector<fs::path> files;
    for (const SmokeStep& step : *steps) {
      kinds.push_back(step.kind);
      if (!step.file.empty()) files.push_back(step.file);
    }
    EXPECT_EQ(kinds, *c.kinds);
    EXPECT_EQ(files, c.files);
  }
}

}  // namespace
}  // namespace telvora
