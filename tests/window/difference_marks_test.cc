// After a settings file is loaded, the controls whose values differ from what was last read
// from the unit on this port are marked, with the unit's value in their tool tips.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

#include "configuration/settings_file.h"
#include "link/commands.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// Each test must call OpenOnUnit first, because it starts the simulated unit, seeds its memory and
// sets file_, which LoadOtherFile and the helpers rely on.
class DifferenceMarksTest : public UnitWindowTest {
 protected:
  void OpenOnUnit() {
    ASSERT_TRUE(unit_.Start());
    // The basic block is zeroed apart from the two names and the pulse, so every value that
    // LoadOtherFile does not touch matches the unit. The number and internet blocks are all zeros,
    // which is why the expected unit value for kUserIdEdit is an empty string.
    std::vector<std::uint8_t> basic(kBasicBlock.size, 0);
    std::ranges::copy(std::string("Chata"), basic.begin());
    std::ranges::copy(std::string("Dvere"), basic.begin() + 64);
    basic[644] = 5;  // in1MinPulse
    unit_.WriteMemory(kBasicBlock.address, basic);
    unit_.WriteMemory(kNumberBlock.address, std::vector<std::uint8_t>(kNumberBlock.size, 0));
    unit_.WriteMemory(kInternetBlock.address, std::vector<std::uint8_t>(kInternetBlock.size, 0));
    OpenFound();
    file_ = devices_ / "jina.cfg";
  }

  // Builds a settings image by laying the unit's blocks end to end in kConfigBlocks order, with
  // `at` advancing by each block's length. The image must be at least as long as the lengths added
  // together.
  SettingsImage UnitImage() const {
    SettingsImage image{};
    std::size_t at = 0;
    for (const BlockDescriptor* block : kConfigBlocks) {
      const BlockSpec spec = block->Spec();
      std::ranges::copy(unit_.ReadMemory(spec.address, spec.length),
                        image.begin() + static_cast<std::ptrdiff_t>(at));
      at += spec.length;
    }
    return image;
  }

  // Marks are kept only against values read from the unit, so all three pages are loaded before a
  // file is.
  void ReadAll() {
    ClickAndWait(dlg_->basicPage(), basic_page::kLoadButton);
    ClickAndWait(dlg_->numbersPage(), numbers_page::kLoadButton);
    ClickAndWait(dlg_->internetPage(), internet_page::kLoadButton);
  }

  // The unit's configuration with a few values changed.
  void LoadOtherFile() {
    // Starts from the unit's own bytes, so only the edits below can differ from what was read.
    SettingsImage image = UnitImage();
    const std::string name = "Sklep";
    std::ranges::copy(name, image.begin());
    // The terminator ends the name at five characters, so no bytes left from the unit's name can
    // run on after it.
    image[name.size()] = 0;
    // The OR sets only the in1 bit, so the in2 alarm bit still matches and stays unmarked.
    image[640] |= 0x01;  // alarm on in1
    image[644] = 9;      // in1MinPulse
    image[648] = 2;      // in1Mode "změna"
    // Writes a number into the entry at 690 + 2 * 16. The test expects list row 2 to be marked and
    // row 1 not.
    std::ranges::copy(std::string("+420600100200"), image.begin() + 690 + 2 * 16);
    // Offset 1970 holds the relay user id in the file, so kUserIdEdit differs from the unit's
    // empty value.
    std::ranges::copy(std::string("sklep-3"), image.begin() + 1970);
    ASSERT_TRUE(SaveSettingsFile(file_, image).ok());
    // Answers the open-file dialog with file_, so the load runs without user input.
    SetFileDialogHook(
        *dlg_, [this](const FileDialogRequest&) -> std::optional<fs::path> { return file_; });
    ClickAndWait(*dlg_, main_window::kLoadSettings);
  }

  bool Marked(TemplateForm& page, int id) const {
    return dlg_->differenceMarks().IsMarked(page.Control(id));
  }
  bool RowMarked(int row) const {
    return dlg_->differenceMarks().IsRowMarked(
        qobject_cast<QListWidget*>(dlg_->numbersPage().Control(numbers_page::kNumberList)), row);
  }

  fs::path file_;
};

TEST_F(DifferenceMarksTest, ControlsThatDifferFromTheUnitAreMarkedWithItsValue) {
  OpenOnUnit();
  ReadAll();
  LoadOtherFile();
  BasicPage& basic = dlg_->basicPage();
  struct Case {
    TemplateForm* page;
    int id;
    bool marked;
    const char* unitValue;
  };
  // Each tooltip shows the unit's value as a caption. The in1Mode byte 0 shows as "spínací", and
  // the cleared alarm bit shows as "nezaškrtnuto".
  const std::vector<Case> cases{
      {&basic, BasicControl("userName"), true, "Chata"},
      {&basic, BasicBitControl("alarmMask", kSensorIn1), true, "nezaškrtnuto"},
      {&basic, BasicControl("in1MinPulse"), true, "5"},
      {&basic, BasicControl("in1Mode"), true, "spínací"},
      {&basic, BasicControl("in1Name"), false, nullptr},
      {&basic, BasicBitControl("alarmMask", kSensorIn2), false, nullptr},
      {&dlg_->internetPage(), kUserIdEdit, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Marked(*c.page, c.id), c.marked) << c.id;
    if (c.marked) {
      EXPECT_EQ(c.page->Control(c.id)->toolTip(),
                QString::fromUtf8(StringWith(kStrUnitHolds, {c.unitValue})))
          << c.id;
    }
  }
  EXPECT_TRUE(RowMarked(2));
  EXPECT_FALSE(RowMarked(1));

  // Changed back to the unit's value, a control loses its mark; the others keep theirs.
  qobject_cast<QLineEdit*>(basic.Control(BasicControl("userName")))->setText("Chata");
  EXPECT_FALSE(Marked(basic, BasicControl("userName")));
  EXPECT_TRUE(Marked(basic, BasicControl("in1MinPulse")));
  basic.SetChecked(BasicBitControl("alarmMask", kSensorIn1), false);
  EXPECT_FALSE(Marked(basic, BasicBitControl("alarmMask", kSensorIn1)));

  // A read from the unit ends the comparison.
  ClickAndWait(basic, basic_page::kLoadButton);
  EXPECT_TRUE(dlg_->differenceMarks().Empty());
}

TEST_F(DifferenceMarksTest, AWriteClearsTheMarks) {
  OpenOnUnit();
  ReadAll();
  LoadOtherFile();
  ASSERT_FALSE(dlg_->differenceMarks().Empty());
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  EXPECT_TRUE(dlg_->differenceMarks().Empty());
  EXPECT_FALSE(Marked(dlg_->basicPage(), BasicControl("userName")));
}

// Loading a file without any earlier read marks nothing. Reopening the port also drops what was
// read earlier.
TEST_F(DifferenceMarksTest, NothingIsMarkedWhenNothingWasRead) {
  OpenOnUnit();
  LoadOtherFile();
  EXPECT_TRUE(dlg_->differenceMarks().Empty());
  // Nor after the port was opened again, even though it was read before.
  ReadAll();
  auto* combo = qobject_cast<QComboBox*>(dlg_->Control(main_window::kPortSelector));
  combo->setCurrentIndex(0);
  // setCurrentIndex does not emit activated, so the signal is sent by hand, as a user's pick would
  // send it.
  emit combo->activated(0);
  ASSERT_TRUE(Idle());
  LoadOtherFile();
  EXPECT_TRUE(dlg_->differenceMarks().Empty());
}

}  // namespace
}  // namespace telvora
