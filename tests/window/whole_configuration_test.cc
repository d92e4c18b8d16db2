// The whole configuration at once from the window's own buttons: all three blocks to the unit
// as one job with one progress run, the mixed-settings question after a write that stopped
// part way, its restore of the backup, and the keys and bar that go with them.
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <fstream>
#include <iterator>

#include "blocks/config_blocks.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "tests/support/own_unit.h"
#include "window/forms/choice_prompt.h"
#include "window/forms/mnemonics.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

const int kUserName = BasicControl("userName");

std::vector<std::uint8_t> ReadRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One step of the progress bar as the user saw it.
struct Seen {
  QString step;
  int value = 0;
  int maximum = 0;
};

class WholeConfigurationTest : public UnitWindowTest {
 protected:
  void InstallHooks(MainWindow& window) override {
    MainWindowTest::InstallHooks(window);
    SetFileDialogHook(window, [this](const FileDialogRequest&) { return fileAnswer_; });
    SetChoiceHook(window, [this](const QString& text, const QStringList& buttons) {
      questions_.push_back(text);
      choiceButtons_ = buttons;
      return choose_(buttons);
    });
  }

  // The unit's three blocks, in the order and form of a settings file.
  std::vector<std::uint8_t> UnitImage() const { return ConfigImageOf(unit_); }

  // Records every value the progress bar takes while a job runs.
  void WatchProgress() {
    QProgressBar* bar = &dlg_->statusBar().progressBar();
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, bar](int value) {
      if (value < 0 || !dlg_->JobRunning()) return;
      seen_.push_back({bar->format(), value, bar->maximum()});
      // A copy: the call may replace itself.
      if (const std::function<void(int)> call = onProgress_) call(value);
    });
  }

  void Click(QPushButton& button) {
    button.click();
    EXPECT_TRUE(Idle());
  }

  // Values typed into all three pages, none of them the pages' defaults.
  void TypeConfiguration() {
    dlg_->basicPage().SetText(kUserName, u"Chata Bělá");
    auto* list = qobject_cast<QListWidget*>(dlg_->numbersPage().Control(numbers_page::kNumberList));
    list->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
    dlg_->numbersPage().SetText(numbers_page::kNumberEdit, u"+420777000111");
    ClickAndWait(dlg_->numbersPage(), numbers_page::kAddButton);
    dlg_->internetPage().SetText(kUserIdEdit, u"chata-7");
  }

  // Clicks `write`, whose third chunk the unit leaves unanswered, and cancels once two chunks
  // went in. The mixed-settings question that follows is answered with restoring the backup;
  // what the unit held when it came is returned.
  std::vector<std::uint8_t> CancelAfterSecondChunk(QPushButton& write) {
    unit_.InjectAt(unit_.RequestCount() + 3, SimFault::Silent());
    WatchProgress();
    QPushButton* cancel = qobject_cast<QPushButton*>(dlg_->Control(main_window::kStopJob));
    // Once: the restore that follows runs to its end.
    onProgress_ = [this, cancel](int value) {
      if (value != 2) return;
      onProgress_ = {};
      cancel->click();
    };
    std::vector<std::uint8_t> mixed;
    choose_ = [this, &mixed](const QStringList& buttons) {
      mixed = UnitImage();
      return static_cast<int>(buttons.indexOf(QStringLiteral("obnovit zálohu")));
    };
    write.click();
    EXPECT_TRUE(RunUntil([this] { return !questions_.empty(); })) << Situation();
    EXPECT_TRUE(Idle());
    return mixed;
  }

  std::optional<fs::path> fileAnswer_;
  std::function<int(const QStringList&)> choose_ = [](const QStringList&) { return -1; };
  std::vector<QString> questions_;
  QStringList choiceButtons_;
  std::vector<Seen> seen_;
  std::function<void(int)> onProgress_;
};

// A file saved from typed pages, the pages changed, the file opened again and all of it
// written: the unit then holds the file, and one bar ran from the backup to the last chunk.
TEST_F(WholeConfigurationTest, WritingAllAfterOpeningAFileLeavesTheUnitEqualToTheFile) {
  OpenFound();
  TypeConfiguration();
  const fs::path file = devices_ / "chata.cfg";
  fileAnswer_ = file;
  Click(dlg_->saveFileButton());
  const std::vector<std::uint8_t> saved = ReadRaw(file);
  ASSERT_EQ(saved.size(), kSettingsFileSize) << Situation();
  ASSERT_NE(UnitImage(), saved);

  dlg_->basicPage().SetText(kUserName, u"Jiný");
  dlg_->internetPage().SetText(kUserIdEdit, u"jiny");
  Click(dlg_->openFileButton());
  ASSERT_EQ(Status(), u"nastavení načteno");

  WatchProgress();
  status_.clear();
  Click(dlg_->writeAllButton());
  EXPECT_EQ(UnitImage(), saved);
  ASSERT_FALSE(status_.empty());
  EXPECT_EQ(status_.front(), u"přenos ");
  EXPECT_TRUE(Status().starts_with(u"data uložena")) << Situation();
  EXPECT_TRUE(boxes_.empty()) << Situation();
  EXPECT_TRUE(questions_.empty());

  // The backup read all three blocks first, then the write sent every chunk: one run.
  int backupChunks = 0;
  int writeChunks = 0;
  for (const BlockDescriptor* block : kConfigBlocks) {
    backupChunks += ReadChunks(block->Spec());
    writeChunks += WriteChunks(block->Spec());
  }
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.front().step, QStringLiteral("záloha"));
  int last = 0;
  bool chunkStepShown = false;
  for (const Seen& s : seen_) {
    EXPECT_EQ(s.maximum, backupChunks + writeChunks) << s.step.toStdString();
    EXPECT_GE(s.value, last) << s.step.toStdString();
    last = s.value;
    if (s.step == QStringLiteral("základní konfigurace, úsek 2 z 6")) {
      chunkStepShown = true;
      EXPECT_EQ(s.value, backupChunks + 2);
    }
  }
  EXPECT_TRUE(chunkStepShown);
  EXPECT_EQ(last, backupChunks + writeChunks);
  // Once done, the bar goes and the cancel button rests.
  EXPECT_FALSE(dlg_->statusBar().progressBar().isVisible());
  EXPECT_FALSE(dlg_->IsEnabled(main_window::kStopJob));
}

// Reading all of it brings the unit's three blocks into the pages.
TEST_F(WholeConfigurationTest, ReadingAllFillsEveryPageFromTheUnit) {
  ASSERT_TRUE(unit_.Start());
  std::vector<std::uint8_t> numbers(kNumberBlock.size, 0);
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::uint8_t>(i % 7);
  unit_.WriteMemory(kNumberBlock.address, numbers);
  ports_.Set(1, unit_.DevicePath());
  Open();
  ASSERT_TRUE(Settled());
  WatchProgress();
  Click(dlg_->readAllButton());
  // The backup those reads made is added to the text once the job's note is in.
  EXPECT_TRUE(Shown(u"data načtena ")) << Situation();
  const std::vector<std::uint8_t> unit = UnitImage();
  const auto part = [&unit](const BlockDescriptor& b) {
    return std::vector<std::uint8_t>(unit.begin() + static_cast<std::ptrdiff_t>(b.fileOffset),
                                     unit.begin() + static_cast<std::ptrdiff_t>(b.FileEnd()));
  };
  const auto bytes = [](const auto& block) {
    return std::vector<std::uint8_t>(block.bytes.begin(), block.bytes.end());
  };
  EXPECT_EQ(bytes(dlg_->basicPage().CurrentBlock()), part(kBasicBlock));
  EXPECT_EQ(bytes(dlg_->numbersPage().CurrentBlock()), part(kNumberBlock));
  EXPECT_EQ(bytes(dlg_->internetPage().CurrentBlock()), part(kInternetBlock));
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back().value, seen_.back().maximum);
  EXPECT_EQ(seen_.back().maximum, 3 + 5 + 1);
}

// The write stops after its second chunk: the unit holds some of the new settings, the
// installer is told so with the backup named, and restoring the backup writes it back.
TEST_F(WholeConfigurationTest, AWriteCancelledPartWayWarnsOfMixedSettingsAndRestoresTheBackup) {
  OpenOnUnit();
  const std::vector<std::uint8_t> before = UnitImage();
  TypeConfiguration();
  status_.clear();
  const std::vector<std::uint8_t> mixed = CancelAfterSecondChunk(dlg_->writeAllButton());
  ASSERT_FALSE(questions_.empty()) << Situation();

  // The unit took two chunks of the new basic block, and nothing more.
  ASSERT_EQ(mixed.size(), before.size());
  EXPECT_NE(mixed, before);
  const std::size_t kTwoChunks = 2 * std::size_t{kBasicBlock.writeChunk};
  EXPECT_TRUE(std::equal(mixed.begin() + kTwoChunks, mixed.end(), before.begin() + kTwoChunks));
  ASSERT_EQ(questions_.size(), 1U);
  EXPECT_EQ(choiceButtons_,
            (QStringList{QStringLiteral("zapsat znovu"), QStringLiteral("obnovit zálohu"),
                         QStringLiteral("ponechat")}));
  const QString& question = questions_.front();
  EXPECT_TRUE(question.contains(QStringLiteral("směs starého a nového nastavení")))
      << question.toStdString();
  EXPECT_TRUE(question.contains(QStringLiteral("přerušeno"))) << question.toStdString();
  EXPECT_TRUE(question.contains(QStringLiteral("zapsáno 2 z 17"))) << question.toStdString();
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(dlg_->BackupsFolder())) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1U);
  EXPECT_TRUE(question.contains(QString::fromStdString(backups.front().string())))
      << question.toStdString();
  EXPECT_EQ(ReadRaw(backups.front()), before);

  // The restore has run: the unit holds the backup again, and the pages keep what was typed.
  EXPECT_EQ(UnitImage(), before);
  EXPECT_EQ(Status(), u"záloha zapsána do jednotky");
  EXPECT_EQ(dlg_->basicPage().GetText(kUserName), u"Chata Bělá");
  const std::vector<std::u16string> said =
      StatusFrom(u"přerušeno; zápis nedokončen, jednotka drží směs nastavení");
  EXPECT_FALSE(said.empty()) << Situation();
}

// A page's own write that stops part way leaves the same mix in its block: the same warning,
// and the same way back.
TEST_F(WholeConfigurationTest, APageWriteCancelledPartWayWarnsOfMixedSettingsToo) {
  OpenOnUnit();
  const std::vector<std::uint8_t> before = UnitImage();
  TypeConfiguration();
  const std::vector<std::uint8_t> mixed = CancelAfterSecondChunk(
      *qobject_cast<QPushButton*>(dlg_->basicPage().Control(basic_page::kSaveButton)));
  ASSERT_FALSE(questions_.empty()) << Situation();

  EXPECT_NE(mixed, before);
  ASSERT_EQ(questions_.size(), 1U);
  EXPECT_EQ(choiceButtons_,
            (QStringList{QStringLiteral("zapsat znovu"), QStringLiteral("obnovit zálohu"),
                         QStringLiteral("ponechat")}));
  const QString expected = QStringLiteral("zapsáno 2 z %1").arg(WriteChunks(kBasicBlock.Spec()));
  EXPECT_TRUE(questions_.front().contains(expected)) << questions_.front().toStdString();
  EXPECT_EQ(UnitImage(), before);
  EXPECT_EQ(Status(), u"záloha zapsána do jednotky");
}

// Leaving the mix as it is, or writing again, are the other answers.
TEST_F(WholeConfigurationTest, AfterAMixedWriteWritingAgainFinishesTheWriteAndLeavingDoesNothing) {
  OpenOnUnit();
  TypeConfiguration();
  struct Case {
    const char* answer;
    bool unitHoldsThePages;
  };
  for (const Case& c : {Case{"ponechat", false}, Case{"zapsat znovu", true}}) {
    SCOPED_TRACE(c.answer);
    questions_.clear();
    // The unit stops answering at the third chunk; the write runs into its time-out.
    unit_.InjectAt(unit_.RequestCount() + 3, SimFault::Silent());
    choose_ = [answer = QString::fromUtf8(c.answer)](const QStringList& buttons) {
      return static_cast<int>(buttons.indexOf(answer));
    };
    const std::vector<std::uint8_t> before = UnitImage();
    dlg_->writeAllButton().click();
    ASSERT_TRUE(RunUntil([this] { return !questions_.empty(); })) << Situation();
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(questions_.front().contains(QStringLiteral("chyba uložení dat")))
        << questions_.front().toStdString();
    if (c.unitHoldsThePages) {
      EXPECT_TRUE(Status().starts_with(u"data uložena")) << Situation();
      std::array<std::uint8_t, kBasicBlock.size> basic{};
      ASSERT_TRUE(dlg_->basicPage().PackBlock(basic));
      EXPECT_EQ(unit_.ReadMemory(kBasicBlock.address, kBasicBlock.size),
                std::vector<std::uint8_t>(basic.begin(), basic.end()));
    } else {
      EXPECT_NE(UnitImage(), before);
      EXPECT_EQ(Status(), u"chyba uložení dat; zápis nedokončen, jednotka drží směs nastavení");
    }
  }
}

// Esc stops a running job and nothing else: with nothing running the window stays open, and
// only the close box closes it.
TEST_F(WholeConfigurationTest, EscWithNothingRunningLeavesTheWindowOpen) {
  OpenFound();
  ASSERT_FALSE(dlg_->JobRunning());
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  dlg_->Control(main_window::kPassword)->setFocus();
  QTest::keyClick(dlg_->Control(main_window::kPassword), Qt::Key_Escape);
  QTest::keyClick(dlg_->basicPage().Control(kUserName), Qt::Key_Escape);
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_TRUE(dlg_->close());
  EXPECT_FALSE(dlg_->isVisible());
}

// The commands beside the pages show their whole texts from the table, stand clear of the
// sheet, and are held back while a job runs.
TEST_F(WholeConfigurationTest, TheWholeConfigurationCommandsAreWholeAndClearOfThePages) {
  Open();
  const std::pair<QPushButton*, int> buttons[] = {
      {&dlg_->readAllButton(), kStrButtonReadAll},
      {&dlg_->writeAllButton(), kStrButtonWriteAll},
      {&dlg_->openFileButton(), kStrButtonOpenFile},
      {&dlg_->saveFileButton(), kStrButtonSaveFile},
  };
  const QRect sheet(dlg_->sheet().mapTo(dlg_->scrollArea().widget(), QPoint(0, 0)),
                    dlg_->sheet().size());
  for (const auto& [button, text] : buttons) {
    EXPECT_EQ(WithoutMnemonic(button->text()), ToQString(StringU16(text)));
    EXPECT_TRUE(button->isVisibleTo(dlg_.get())) << button->text().toStdString();
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
        << button->text().toStdString();
    const QRect at(button->mapTo(dlg_->scrollArea().widget(), QPoint(0, 0)), button->size());
    EXPECT_FALSE(at.intersects(sheet)) << button->text().toStdString();
  }
  // The file commands keep their own places and texts.
  EXPECT_EQ(dlg_->GetText(main_window::kLoadSettings), u"načti nastavení");
  EXPECT_EQ(dlg_->GetText(main_window::kSaveSettings), u"ulož nastavení");
}

// The status text stands whole where it fits, and cut with its whole text in the tool tip
// where it does not; it is no stop for the keyboard.
TEST_F(WholeConfigurationTest, TheStatusTextIsReadOnlyAndElidedWithItsWholeTextInTheTip) {
  Open();
  ElidedLabel& shown = dlg_->statusBar().status();
  EXPECT_EQ(shown.focusPolicy(), Qt::NoFocus);
  dlg_->ShowStatusText(u"data načtena ");
  EXPECT_EQ(shown.fullText(), QStringLiteral("data načtena "));
  EXPECT_FALSE(shown.elided());
  EXPECT_TRUE(shown.toolTip().isEmpty());
  std::u16string longText;
  for (int i = 0; i < 40; ++i) longText += u"záloha uložena: 2026-12-12_14-36-28.cfg ";
  dlg_->ShowStatusText(longText);
  EXPECT_EQ(Status(), longText);
  EXPECT_TRUE(shown.elided());
  EXPECT_EQ(shown.toolTip(), ToQString(longText));
  EXPECT_FALSE(dlg_->Control(main_window::kStatusLine)->isVisibleTo(dlg_.get()));
}

}  // namespace
}  // namespace telvora
