// Settings files from the main window's buttons: what the pages hand over goes into the file
// and comes back into the pages, and a bad file or a failed save changes nothing.
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "blocks/config_blocks.h"
#include "cli/cli.h"
#include "configuration/settings_file.h"
#include "link/commands.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

using main_window::kLoadSettings;
using main_window::kSaveSettings;
// Controls are found by their field or edit names, so the tests below do not depend on the numbers
// the pages give them.
const int kUserName = BasicControl("userName");
constexpr int kUserId = kUserIdEdit;
constexpr int kList = numbers_page::kNumberList;
constexpr int kRingLength = kRingLengthEdit;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a shorter byte list fully replaces whatever the file held before.
void WriteRaw(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

// Takes n bytes starting at `at` without checking bounds, so callers keep at + n within the file's
// 2098 bytes.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(at),
          v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// Sorted, so the comparisons below do not depend on directory order; the folder must exist, or the
// iterator throws.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own temporary folder, and the file dialog is answered by the test instead of
// the user.
class SettingsWindowTest : public UnitWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder,
    // which is why the pattern is a writable string.
    std::string pattern = (fs::temp_directory_path() / "telvora-window-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    files_ = root_ / "files";
  }
  // Every file dialog is recorded. The hook also notes whether the folder the dialog starts in
  // already existed, and answers with answer_, where nullopt acts as a cancel.
  void InstallHooks(MainWindow& window) override {
    MainWindowTest::InstallHooks(window);
    SetFileDialogHook(window, [this](const FileDialogRequest& r) -> std::optional<fs::path> {
      requests_.push_back(r);
      folderExisted_.push_back(fs::is_directory(r.folder));
      return answer_;
    });
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    std::error_code ec;
    // The error_code form does not throw, so a folder that is already gone cannot fail the
    // teardown.
    fs::remove_all(root_, ec);
  }

  // The window on a simulated unit at com1, its program folder in the test's own folder.
  void OpenOnUnit() {
    UnitWindowTest::OpenOnUnit();
    // Stops when the unit could not be opened, so nothing runs against a window that is not there.
    if (HasFatalFailure()) return;
    fs::create_directories(root_ / "program");
    fs::create_directories(files_);
    // With the program folder here, the dialogs start in root_/program/config, which the tests
    // below expect.
    dlg_->SetProgramFolder(root_ / "program");
    // The basic page's values as a user starts from them.
    SetBasicDefaults(basic());
    // Records each tab switch, so the tests can check the order in which save and load visit the
    // pages.
    QObject::connect(&dlg_->sheet(), &QTabWidget::currentChanged,
                     [this](int index) { activations_.push_back(index); });
  }

  BasicPage& basic() { return dlg_->basicPage(); }
  NumbersPage& numbers() { return dlg_->numbersPage(); }
  InternetPage& internet() { return dlg_->internetPage(); }
  void ClickWindow(int id) { ClickAndWait(*dlg_, id); }
  void Click(TemplateForm& page, int id) { ClickAndWait(page, id); }
  void SelectRow(int row) {
    qobject_cast<QListWidget*>(numbers().Control(kList))
        ->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  }
  // Selects the row first, so the added number goes into that entry of the list.
  void TypeNumber(int row, std::u16string_view number) {
    SelectRow(row);
    numbers().SetText(numbers_page::kNumberEdit, number);
    Click(numbers(), numbers_page::kAddButton);
  }

  // Values typed into all three pages.
  void TypeConfiguration() {
    basic().SetText(kUserName, u"Chata Bělá");
    TypeNumber(0, u"+420777000111");
    numbers().SetText(kRingLength, u"44");
    numbers().SetChecked(EntryBitControl("ringMask", kEventIn1), true);
    numbers().SetChecked(EntryBitControl("smsMask", kEventSystemSms), true);
    internet().SetText(kUserId, u"chata-7");
  }

  // The next dialog answers with this path, and the click then runs the window's own save.
  void Save(const fs::path& path) {
    answer_ = path;
    ClickWindow(kSaveSettings);
  }
  void Load(const fs::path& path) {
    answer_ = path;
    ClickWindow(kLoadSettings);
  }

  // What every page holds and shows, to see that nothing changed.
  struct Pages {
    BasicBlock basic;
    NumberBlock numbers;
    InternetBlock internet;
    std::vector<std::u16string> rows;
    std::u16string userName;
    std::u16string ringLength;
    std::u16string userId;
    int activePage;
    friend bool operator==(const Pages&, const Pages&) = default;
  };
  Pages Take() {
    // Aggregate order follows the fields; rows stays empty here and is filled from the list just
    // below.
    Pages p{basic().CurrentBlock(),      numbers().CurrentBlock(),
            internet().CurrentBlock(),   {},
            basic().GetText(kUserName),  numbers().GetText(kRingLength),
            internet().GetText(kUserId), dlg_->sheet().ActivePageIndex()};
    for (int i = 0; i < numbers().ItemCount(kList); ++i) {
      p.rows.push_back(numbers().ItemText(kList, i));
    }
    return p;
  }

  bool StatusShown(std::u16string_view text) const {
    return std::find(status_.begin(), status_.end(), text) != status_.end();
  }

  fs::path root_;
  fs::path files_;  // where the user keeps settings files
  std::optional<fs::path> answer_;
  std::vector<FileDialogRequest> requests_;
  std::vector<bool> folderExisted_;
  std::vector<int> activations_;
};

TEST_F(SettingsWindowTest, SaveWritesTheThreeBlocksThePagesWouldSend) {
  OpenOnUnit();
  TypeConfiguration();
  const fs::path config = root_ / "program" / "config";
  // The config folder must not exist yet, so that the check on folderExisted_ shows the save
  // created it.
  ASSERT_FALSE(fs::exists(config));
  const fs::path path = config / "chata.cfg";
  status_.clear();
  Save(path);

  ASSERT_EQ(requests_.size(), 1U);
  const FileDialogRequest& r = requests_[0];
  EXPECT_EQ(r.mode, FileDialogRequest::Mode::kSave);
  EXPECT_EQ(r.title, QStringLiteral("uložení nastavení"));
  EXPECT_EQ(r.folder, config);
  EXPECT_TRUE(folderExisted_[0]) << "the folder is made before the dialog opens";
  EXPECT_EQ(r.filter, "soubory nastavení (*.cfg)|*.cfg|všechny soubory (*)|*|");
  EXPECT_EQ(r.default_suffix, QStringLiteral("cfg"));
  // Saving visits tab 1, then tab 2, then returns to tab 0.
  EXPECT_EQ(activations_, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(Status(), u"nastavení uloženo");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(unit_.Requests().empty()) << "saving a file sends nothing";
  EXPECT_EQ(Entries(config), std::vector<std::string>{"chata.cfg"});

  const std::vector<std::uint8_t> file = ReadRaw(path);
  // 2098 = 690 for the basic block + 1280 for the numbers block + 128 for the internet block,
  // stored in that order with nothing between them.
  ASSERT_EQ(file.size(), 2098U);

  // The basic page hands over the same block again.
  std::array<std::uint8_t, kBasicBlockSize> basicBlock{};
  ASSERT_TRUE(basic().PackBlock(basicBlock));
  EXPECT_EQ(Slice(file, 0, 690), Bytes(basicBlock));

  // The other two exactly as the unit receives them from the pages' own save buttons.
  unit_.ClearRequests();
  Click(numbers(), numbers_page::kSaveButton);
  ASSERT_EQ(Status(), u"data uložena");
  Click(internet(), internet_page::kSaveButton);
  ASSERT_EQ(Status(), u"data uložena");
  // The numbers block starts at 690 and the internet block at 690 + 1280 = 1970.
  EXPECT_EQ(Slice(file, 690, 1280), unit_.ReadMemory(kNumberBlock.address, kNumberBlock.size));
  EXPECT_EQ(Slice(file, 1970, 128), unit_.ReadMemory(kInternetBlock.address, kInternetBlock.size));

  // Entry 0's number sits at the start of the numbers block: 13 characters and a terminating zero.
  EXPECT_EQ(std::string(file.begin() + 690, file.begin() + 704),
            std::string("+420777000111\0", 14));
  // Ring lengths start at offset 1024 of the numbers block, one byte per entry, so entry 0's 44 is
  // at 690 + 1024.
  EXPECT_EQ(file[690 + 1024], 44);
}

TEST_F(SettingsWindowTest, SaveStoresTheEntryShownOnTheNumbersPage) {
  OpenOnUnit();
  SelectRow(3);
  numbers().SetChecked(EntryBitControl("ringMask", kEventAnalog), true);
  numbers().SetChecked(EntryBitControl("smsMask", kEventIn2), true);
  numbers().SetText(kRingLength, u"200");
  const fs::path path = files_ / "entry.cfg";
  Save(path);
  ASSERT_EQ(Status(), u"nastavení uloženo");
  const std::vector<std::uint8_t> file = ReadRaw(path);
  ASSERT_EQ(file.size(), 2098U);
  // For entry 3, the ring mask byte is at 1216 + 3 and the SMS mask byte at 1152 + 3, with the
  // ring length at 1024 + 3. This shows that the values still shown for the selected row are saved
  // without an explicit add.
  EXPECT_EQ(file[690 + 1216 + 3], 0x04);
  EXPECT_EQ(file[690 + 1152 + 3], 0x02);
  EXPECT_EQ(file[690 + 1024 + 3], 200);
  EXPECT_EQ(numbers().SelectedIndex(kList), 3);
}

TEST_F(SettingsWindowTest, AValueAPageRefusesMeansNothingIsSaved) {
  OpenOnUnit();
  const fs::path path = files_ / "dum.cfg";
  // A file filled with a known byte, so any partial overwrite would show in the comparison at the
  // end.
  const std::vector<std::uint8_t> earlier(2098, 0x5A);
  WriteRaw(path, earlier);
  SelectRow(2);
  // The page refuses 300 as a ring length, which stops the whole save before anything is written.
  numbers().SetText(kRingLength, u"300");
  status_.clear();
  Save(path);

  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_TRUE(boxes_[0].contains(QStringLiteral("délka zvonění"))) << boxes_[0].toStdString();
  EXPECT_TRUE(numbers().IsInvalid(kRingLength));
  EXPECT_FALSE(StatusShown(u"nastavení uloženo"));
  EXPECT_EQ(Status(), u"nastavení neuloženo");
  // The page with the refused value stays in view.
  EXPECT_EQ(dlg_->sheet().ActivePageIndex(), 1);
  EXPECT_EQ(ReadRaw(path), earlier);
  // No temporary or second file is left next to the one that was kept.
  EXPECT_EQ(Entries(files_), std::vector<std::string>{"dum.cfg"});
}

TEST_F(SettingsWindowTest, LoadHandsThePagesExactlyTheSavedBlocks) {
  OpenOnUnit();
  TypeConfiguration();
  const fs::path path = files_ / "chata.cfg";
  Save(path);
  ASSERT_EQ(Status(), u"nastavení uloženo");
  const std::vector<std::uint8_t> file = ReadRaw(path);
  ASSERT_EQ(file.size(), 2098U);

  // Everything changes on every page before the file comes back.
  basic().SetText(kUserName, u"Jiný");
  TypeNumber(0, u"111");
  TypeNumber(9, u"222");
  numbers().SetText(kRingLength, u"99");
  internet().SetText(kUserId, u"jiny");
  std::array<std::uint8_t, kNumberBlockSize> scratch{};
  // Packing must succeed on the changed values, and the page's block must then differ from the
  // file, so that the load has something to undo.
  ASSERT_TRUE(numbers().PackBlock(scratch));
  ASSERT_NE(Bytes(numbers().CurrentBlock().bytes), Slice(file, 690, 1280));
  activations_.clear();
  status_.clear();
  requests_.clear();
  Load(path);

  ASSERT_EQ(requests_.size(), 1U);
  const FileDialogRequest& r = requests_[0];
  EXPECT_EQ(r.mode, FileDialogRequest::Mode::kOpen);
  EXPECT_TRUE(r.title.isEmpty());
  EXPECT_EQ(r.folder, root_ / "program" / "config");
  EXPECT_EQ(r.filter, "soubory nastavení (*.cfg)|*.cfg|všechny soubory (*)|*|");
  EXPECT_EQ(r.default_suffix, QStringLiteral("cfg"));
  // The status line is cleared first and set once the pages hold the file.
  EXPECT_EQ(status_, (std::vector<std::u16string>{u"", u"nastavení načteno"}));
  EXPECT_EQ(activations_, (std::vector<int>{1, 2, 0}));
  EXPECT_TRUE(boxes_.empty());

  EXPECT_EQ(Bytes(basic().CurrentBlock().bytes), Slice(file, 0, 690));
  EXPECT_EQ(Bytes(numbers().CurrentBlock().bytes), Slice(file, 690, 1280));
  EXPECT_EQ(Bytes(internet().CurrentBlock().bytes), Slice(file, 1970, 128));
  EXPECT_EQ(basic().GetText(kUserName), u"Chata Bělá");
  EXPECT_EQ(numbers().ItemText(kList, 0), u"+420777000111");
  // Row 9, filled with 222 just before, goes back to the text the loaded file gives it.
  EXPECT_EQ(numbers().ItemText(kList, 9), u"x");
  EXPECT_EQ(numbers().SelectedIndex(kList), 0);
  EXPECT_EQ(numbers().GetText(kRingLength), u"44");
  EXPECT_TRUE(numbers().IsChecked(EntryBitControl("ringMask", kEventIn1)));
  EXPECT_TRUE(numbers().IsChecked(EntryBitControl("smsMask", kEventSystemSms)));
  EXPECT_EQ(internet().GetText(kUserId), u"chata-7");
  EXPECT_EQ(internet().Settings().user, u"chata-7");
  EXPECT_TRUE(unit_.Requests().empty()) << "loading a file sends nothing";
}

TEST_F(SettingsWindowTest, AFileThatIsNotWholeChangesNoPage) {
  OpenOnUnit();
  TypeConfiguration();
  struct Case {
    const char* name;
    // Because an engaged optional holding 0 tests true, empty.cfg is written as a zero-byte file
    // and not left missing.
    std::optional<std::size_t> size;  // none: no file; SIZE_MAX: a folder
    const char* reason;               // part of the message box
  };
  const Case cases[] = {
      {"missing.cfg", std::nullopt, "nelze otevřít"},
      {"empty.cfg", 0, "má 0 bajtů"},
      {"short.cfg", 2097, "má 2097 bajtů"},
      {"basic-only.cfg", 690, "má 690 bajtů"},
      {"long.cfg", 2099, "má 2099 bajtů"},
      {"folder.cfg", SIZE_MAX, "je to složka"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = files_ / c.name;
    if (c.size == SIZE_MAX) {
      fs::create_directory(path);
    } else if (c.size) {
      WriteRaw(path, std::vector<std::uint8_t>(*c.size, 0x41));
    }
    const Pages before = Take();
    status_.clear();
    boxes_.clear();
    activations_.clear();
    Load(path);
    EXPECT_EQ(status_, (std::vector<std::u16string>{u"", u"chyba načtení nastavení"}));
    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_TRUE(boxes_[0].contains(QString::fromStdString(path.string())))
        << boxes_[0].toStdString();
    EXPECT_TRUE(boxes_[0].contains(QString::fromUtf8(c.reason))) << boxes_[0].toStdString();
    // A refused file is checked before any page is touched, so no tab is visited.
    EXPECT_TRUE(activations_.empty());
    EXPECT_TRUE(Take() == before);
  }
}

TEST_F(SettingsWindowTest, AFailedSaveSaysWhyAndKeepsTheEarlierFile) {
  OpenOnUnit();
  TypeConfiguration();
  const std::vector<std::uint8_t> earlier(2098, 0x5A);

  struct Case {
    const char* name;
    fs::path path;
    std::function<void()> before;
    std::function<void()> after;
    const char* reason;
  };
  const fs::path kept = files_ / "dum.cfg";
  rlimit saved{};
  // The current file-size limit is saved so that the storage-full case can restore it afterwards.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const Case cases[] = {
      // A place where no file can be made, whoever asks.
      {"read-only place", "/proc/telvora-settings.cfg", [] {}, [] {}, "nelze vytvořit"},
      {"a folder in the way", files_ / "folder.cfg",
       [&] { fs::create_directory(files_ / "folder.cfg"); }, [] {}, "nelze nahradit"},
      // The storage takes no more than 1000 bytes of a file.
      {"storage full", kept,
       [&] {
         WriteRaw(kept, earlier);
         // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
         // test process.
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = saved;
         // 1000 bytes is less than the 2098 a settings file needs, so the save fails partway
         // through writing.
         small.rlim_cur = 1000;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &saved);
         std::signal(SIGXFSZ, SIG_DFL);
       },
       "chyba zápisu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> entries = Entries(files_);
    c.before();
    status_.clear();
    // A success message left standing from before must be replaced by the failure message.
    dlg_->SetText(main_window::kStatusLine, u"nastavení uloženo");
    boxes_.clear();
    Save(c.path);
    // Restores the limit before any assertion can stop the loop, so later cases and tests write
    // normally.
    c.after();
    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_TRUE(boxes_[0].contains(QString::fromStdString(c.path.string())))
        << boxes_[0].toStdString();
    EXPECT_TRUE(boxes_[0].contains(QString::fromUtf8(c.reason))) << boxes_[0].toStdString();
    // An earlier success is not left standing either.
    EXPECT_NE(Status(), u"nastavení uloženo");
    EXPECT_EQ(Status(), u"nastavení neuloženo");
    if (c.path == kept) {
      // The file that failed to be replaced still holds its earlier bytes.
      EXPECT_EQ(ReadRaw(kept), earlier);
    }
  }
  EXPECT_TRUE(fs::is_directory(files_ / "folder.cfg"));
  // The failed saves leave no partial or temporary files behind.
  EXPECT_EQ(Entries(files_), (std::vector<std::string>{"dum.cfg", "folder.cfg"}));
}

TEST_F(SettingsWindowTest, ANameWithoutExtensionBecomesACfgFile) {
  OpenOnUnit();
  TypeConfiguration();
  Save(files_ / "chata");
  ASSERT_EQ(Status(), u"nastavení uloženo");
  // The dialog's default suffix turns the name chata into chata.cfg.
  EXPECT_EQ(requests_.at(0).default_suffix, QStringLiteral("cfg"));
  EXPECT_EQ(Entries(files_), std::vector<std::string>{"chata.cfg"});
  EXPECT_EQ(ReadRaw(files_ / "chata.cfg").size(), 2098U);

  internet().SetText(kUserId, u"jiny");
  // Loading by the name without an extension also reaches chata.cfg.
  Load(files_ / "chata");
  EXPECT_EQ(Status(), u"nastavení načteno");
  EXPECT_EQ(internet().GetText(kUserId), u"chata-7");
}

TEST_F(SettingsWindowTest, CancelledDialogsChangeNothing) {
  OpenOnUnit();
  TypeConfiguration();
  const Pages before = Take();
  dlg_->SetText(main_window::kStatusLine, u"data uložena");
  answer_.reset();
  ClickWindow(kSaveSettings);
  // A cancelled save leaves the status line as it was.
  EXPECT_EQ(Status(), u"data uložena");
  ClickWindow(kLoadSettings);
  // A cancelled load still clears the status line, because the line is cleared before the dialog
  // opens.
  EXPECT_EQ(Status(), u"");
  EXPECT_TRUE(Take() == before);
  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(requests_.size(), 2U);
  // The save's dialog still made the config folder, since Entries would throw on a missing one,
  // but nothing was written into it.
  EXPECT_TRUE(Entries(root_ / "program" / "config").empty());
}

TEST_F(SettingsWindowTest, TheCommandLineShowsWhatWasTypedIntoThePages) {
  OpenOnUnit();
  TypeConfiguration();
  const fs::path path = files_ / "chata.cfg";
  Save(path);
  ASSERT_EQ(Status(), u"nastavení uloženo");

  std::ostringstream out;
  std::ostringstream err;
  // The command line reads the same file the window wrote and prints it as JSON.
  ASSERT_EQ(RunCli({"show", path.string()}, out, err), kExitDone) << err.str();
  const std::string json = out.str();
  EXPECT_NE(json.find("\"userName\": \"Chata Bělá\""), std::string::npos) << json;
  // In the JSON, entry 0's masks read back as 64 for the system SMS event and 1 for input 1, with
  // the typed ring length of 44.
  EXPECT_NE(json.find("{\"number\": \"+420777000111\", \"ringLength\": 44, \"ringCount\": 0, "
                      "\"smsMask\": 64, \"ringMask\": 1}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"userId\": \"chata-7\""), std::string::npos) << json;
}

}  // namespace
}  // namespace telvora
