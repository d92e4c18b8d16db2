// The list of the unit's backups behind the service tab's "zálohy": every backup of the folder
// as a row, newest first, with its date, IMEI, user name and size; "otevřít" loads the chosen
// one as a settings file is loaded, "obnovit do jednotky" writes it to the unit, with the
// unit's own backup made first and every block verified when asked.
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "configuration/backups.h"
#include "configuration/settings_file.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/backups_list.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"
#include "window/pages/service_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// A whole configuration whose every block differs with `seed`, with `user` as the user name.
SettingsImage Configuration(std::uint8_t seed, const std::string& user) {
  SettingsImage image{};
  for (const BlockDescriptor* block : kConfigBlocks) {
    const std::vector<std::uint8_t> bytes = Filled(block->size, seed++);
    std::ranges::copy(bytes, SettingsPart(image, *block).begin());
  }
  const std::size_t width = FieldNamed(kBasicFields, "userName").width;
  std::fill_n(image.begin(), width, 0);
  // As the unit stores it: Windows-1250 bytes.
  std::ranges::copy(EncodeCp1250(Utf8ToUtf16(user)), image.begin());
  return image;
}

QString Text(int id) {
  return ToQString(StringU16(id));
}

class BackupsListTest : public UnitWindowTest {
 protected:
  // The unit holds `held`; the window has found it.
  void OpenOnUnitHolding(const SettingsImage& held) {
    ASSERT_TRUE(unit_.Start());
    SetUnitImage(held);
    OpenFound();
    if (HasFatalFailure()) return;
    folder_ = dlg_->BackupsFolder();
  }

  void SetUnitImage(const SettingsImage& image) {
    for (const BlockDescriptor* block : kConfigBlocks) {
      const std::span<const std::uint8_t> part = SettingsPart(image, *block);
      unit_.WriteMemory(block->address, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
  }
  SettingsImage UnitImage() const {
    SettingsImage image{};
    for (const BlockDescriptor* block : kConfigBlocks) {
      std::ranges::copy(unit_.ReadMemory(block->address, block->size),
                        SettingsPart(image, *block).begin());
    }
    return image;
  }

  // A backup in the window's backups' folder, as the window would have saved it at `when`.
  fs::path Backup(const SettingsImage& image, std::chrono::system_clock::time_point when,
                  const std::string& imei) {
    const BackupSaved saved = SaveBackup(folder_, image, when, imei);
    EXPECT_TRUE(saved.ok()) << saved.status.message;
    return saved.path;
  }

  // Clicks "zálohy" on the service tab and returns the list it opened.
  BackupsList* OpenList() {
    qobject_cast<QPushButton*>(dlg_->servicePage().Control(service_page::kBackups))->click();
    const std::vector<BackupsList*> lists = Lists();
    EXPECT_EQ(lists.size(), 1U);
    BackupsList* list = lists.empty() ? nullptr : lists.front();
    if (list != nullptr) {
      EXPECT_TRUE(RunUntil([list] { return list->isVisible(); }));
    }
    return list;
  }
  // The backups lists among the window's children. The list has no meta-object of its own, so
  // Qt's lookup by type would take any dialog for one.
  std::vector<BackupsList*> Lists() const {
    std::vector<BackupsList*> lists;
    for (QDialog* d : dlg_->findChildren<QDialog*>()) {
      if (auto* list = dynamic_cast<BackupsList*>(d)) lists.push_back(list);
    }
    return lists;
  }
  // Chooses `row` and clicks `button` of the list; the list closes.
  void Choose(BackupsList& list, int row, QPushButton& button) {
    QPointer<BackupsList> shown(&list);
    list.table().selectRow(row);
    ASSERT_TRUE(button.isEnabled());
    button.click();
    EXPECT_TRUE(RunUntil([&shown] { return shown.isNull(); }));
  }

  // The blocks the unit was sent write requests for, in order, each once however many chunks
  // it took.
  std::vector<const BlockDescriptor*> BlocksWritten() const {
    std::vector<const BlockDescriptor*> blocks;
    for (const ReceivedRequest& r : unit_.Requests()) {
      if (r.header.type != 'w') continue;
      for (const BlockDescriptor* block : kConfigBlocks) {
        const bool within =
            r.header.address >= block->address && r.header.address < block->address + block->size;
        if (within && (blocks.empty() || blocks.back() != block)) blocks.push_back(block);
      }
    }
    return blocks;
  }

  QString UserNameShown() const {
    return qobject_cast<QLineEdit*>(dlg_->basicPage().Control(BasicControl("userName")))->text();
  }

  fs::path folder_;
};

TEST_F(BackupsListTest, ListsTheBackupsNewestFirstWithDateImeiUserNameAndSize) {
  OpenOnUnitHolding(Configuration(1, "Chata"));
  const auto t0 = std::chrono::system_clock::now();
  Backup(Configuration(2, "Chata Lipno"), t0, "356938035643809");
  Backup(Configuration(3, "Sklep"), t0 + seconds(3600), "");
  Backup(Configuration(4, "Garáž u lesa"), t0 + seconds(60), "351756051523999");
  // What is not a backup is not listed.
  std::ofstream(folder_ / "poznamka.txt") << "moje";
  std::vector<FileDialogRequest> asked;
  SetFileDialogHook(*dlg_, [&](const FileDialogRequest& r) -> std::optional<fs::path> {
    asked.push_back(r);
    return std::nullopt;
  });

  BackupsList* list = OpenList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(list->windowTitle(), Text(kStrBackupsTitle));
  EXPECT_EQ(list->folder(), dlg_->BackupsFolder());
  EXPECT_EQ(list->folder().filename(), kBackupFolderName);
  const QTableWidget& table = list->table();
  ASSERT_EQ(table.columnCount(), BackupsList::kColumnCount);
  const std::vector<int> headers{kStrBackupsColumnDate, kStrBackupsColumnImei,
                                 kStrBackupsColumnUser, kStrBackupsColumnSize};
  for (int column = 0; column < table.columnCount(); ++column) {
    EXPECT_EQ(table.horizontalHeaderItem(column)->text(),
              Text(headers.at(static_cast<std::size_t>(column))));
  }

  const std::vector<BackupEntry> entries = ListBackups(folder_);
  ASSERT_EQ(entries.size(), 3U);
  struct Row {
    QString user;
    QString imei;
  };
  const std::vector<Row> expected{
      {QStringLiteral("Sklep"), Text(kStrNothingSet)},
      {QStringLiteral("Garáž u lesa"), QStringLiteral("351756051523999")},
      {QStringLiteral("Chata Lipno"), QStringLiteral("356938035643809")}};
  ASSERT_EQ(table.rowCount(), static_cast<int>(expected.size()));
  for (int row = 0; row < table.rowCount(); ++row) {
    SCOPED_TRACE(row);
    const Row& want = expected.at(static_cast<std::size_t>(row));
    EXPECT_EQ(table.item(row, BackupsList::kUserColumn)->text(), want.user);
    EXPECT_EQ(table.item(row, BackupsList::kImeiColumn)->text(), want.imei);
    EXPECT_EQ(table.item(row, BackupsList::kDateColumn)->text(),
              QString::fromStdString(entries.at(static_cast<std::size_t>(row)).date));
    EXPECT_EQ(table.item(row, BackupsList::kSizeColumn)->text(), QStringLiteral("2098 B"));
  }
  // Newest first, by the date shown.
  for (int row = 1; row < table.rowCount(); ++row) {
    EXPECT_GT(table.item(row - 1, BackupsList::kDateColumn)->text(),
              table.item(row, BackupsList::kDateColumn)->text());
  }
  // The newest is chosen; both actions are offered.
  EXPECT_EQ(list->Chosen(), entries.front().path);
  EXPECT_EQ(list->openButton().text(), Text(kStrBackupsOpen));
  EXPECT_EQ(list->restoreButton().text(), Text(kStrBackupsRestore));
  EXPECT_TRUE(list->openButton().isEnabled());
  EXPECT_TRUE(list->restoreButton().isEnabled());
  EXPECT_FALSE(list->emptyNote().isVisible());

  // A second click shows the same list, read anew.
  Backup(Configuration(5, "Nová"), t0 + seconds(7200), "1");
  EXPECT_EQ(OpenList(), list);
  EXPECT_EQ(Lists().size(), 1U);
  ASSERT_EQ(list->table().rowCount(), 4);
  EXPECT_EQ(list->table().item(0, BackupsList::kUserColumn)->text(), QStringLiteral("Nová"));
}

// Another dialog of the window open meanwhile is not taken for the list.
TEST_F(BackupsListTest, AnotherDialogOfTheWindowIsNeverTakenForTheList) {
  Open();
  folder_ = dlg_->BackupsFolder();
  auto* other = new QDialog(dlg_.get());
  other->show();
  BackupsList* list = OpenList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(OpenList(), list);
  delete other;
}

TEST_F(BackupsListTest, AnEmptyFolderSaysThereAreNoBackupsYet) {
  Open();
  folder_ = dlg_->BackupsFolder();
  BackupsList* list = OpenList();
  ASSERT_NE(list, nullptr);
  // The folder is made, so that the user finds it where the backups will go.
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(list->emptyNote().isVisible());
  EXPECT_EQ(list->emptyNote().text(), Text(kStrBackupsNone));
  EXPECT_FALSE(list->table().isVisible());
  EXPECT_FALSE(list->Chosen().has_value());
  EXPECT_FALSE(list->openButton().isEnabled());
  EXPECT_FALSE(list->restoreButton().isEnabled());
}

// "otevřít" loads the backup as a settings file: the pages show it, the controls whose values
// differ from the unit as read are marked, and nothing goes to the unit.
TEST_F(BackupsListTest, OpeningABackupFillsThePagesAndMarksWhatDiffersFromTheUnit) {
  const SettingsImage held = Configuration(1, "Chata");
  OpenOnUnitHolding(held);
  ClickAndWait(dlg_->basicPage(), basic_page::kLoadButton);
  ClickAndWait(dlg_->numbersPage(), numbers_page::kLoadButton);
  ClickAndWait(dlg_->internetPage(), internet_page::kLoadButton);
  EXPECT_EQ(UserNameShown(), QStringLiteral("Chata"));
  // The whole read was itself backed up; the older backup differs from the unit in its name.
  SettingsImage older = held;
  std::ranges::copy(std::string("Sklep"), older.begin());
  Backup(older, std::chrono::system_clock::now() - seconds(86400), "356938035643809");
  ASSERT_EQ(ListBackups(folder_).size(), 2U);
  unit_.ClearRequests();

  BackupsList* list = OpenList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->table().item(1, BackupsList::kUserColumn)->text(), QStringLiteral("Sklep"));
  Choose(*list, 1, list->openButton());

  EXPECT_EQ(UserNameShown(), QStringLiteral("Sklep"));
  EXPECT_EQ(Status(), StringU16(kStrSettingsLoaded));
  ASSERT_TRUE(CaughtUp());
  EXPECT_TRUE(
      dlg_->differenceMarks().IsMarked(dlg_->basicPage().Control(BasicControl("userName"))));
  EXPECT_TRUE(unit_.Requests().empty());
  EXPECT_EQ(UnitImage(), held);

  // Every page shows what loading the same file with "načti nastavení" shows.
  const ConfigPages pages(dlg_->sheet(), dlg_->basicPage(), dlg_->numbersPage(),
                          dlg_->internetPage());
  const std::optional<SettingsImage> fromList = pages.Pack();
  ASSERT_TRUE(fromList);
  const fs::path chosen = ListBackups(folder_).at(1).path;
  SetFileDialogHook(
      *dlg_, [&chosen](const FileDialogRequest&) -> std::optional<fs::path> { return chosen; });
  ClickAndWait(*dlg_, main_window::kLoadSettings);
  EXPECT_EQ(pages.Pack(), fromList);
}

// "obnovit do jednotky" writes all three blocks of the backup: the unit holds it byte for
// byte afterwards, what the unit held before was backed up first, and the pages show it.
TEST_F(BackupsListTest, RestoringABackupLeavesTheUnitEqualToIt) {
  const SettingsImage held = Configuration(1, "Chata");
  OpenOnUnitHolding(held);
  const SettingsImage wanted = Configuration(40, "Chata Lipno");
  const fs::path backup =
      Backup(wanted, std::chrono::system_clock::now() - seconds(86400), "356938035643809");
  unit_.ClearRequests();

  BackupsList* list = OpenList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Chosen(), backup);
  Choose(*list, 0, list->restoreButton());
  EXPECT_TRUE(Idle());

  EXPECT_EQ(UnitImage(), wanted);
  EXPECT_EQ(UserNameShown(), QStringLiteral("Chata Lipno"));
  EXPECT_EQ(Status().rfind(StringU16(kStrDataWritten), 0), 0U) << Situation();
  EXPECT_TRUE(std::ranges::find(status_, StringU16(kStrSettingsLoaded)) != status_.end());
  // Written block after block as they lie in the file, once the unit's backup was made.
  EXPECT_EQ(BlocksWritten(),
            (std::vector<const BlockDescriptor*>{&kBasicBlock, &kNumberBlock, &kInternetBlock}));
  const std::vector<BackupEntry> backups = ListBackups(folder_);
  ASSERT_EQ(backups.size(), 2U);
  EXPECT_EQ(*LoadSettingsFile(backups.front().path).image, held);
  // What was written is what the unit holds now: no marks stay.
  EXPECT_FALSE(
      dlg_->differenceMarks().IsMarked(dlg_->basicPage().Control(BasicControl("userName"))));
}

// With verified writes, a block the unit does not store as written ends the restore: it is
// reported, and the blocks after it are not written.
TEST_F(BackupsListTest, ARestoreEndsAtTheFirstBlockThatDoesNotVerify) {
  const SettingsImage held = Configuration(1, "Chata");
  OpenOnUnitHolding(held);
  const SettingsImage wanted = Configuration(40, "Chata Lipno");
  Backup(wanted, std::chrono::system_clock::now() - seconds(86400), "");
  qobject_cast<QCheckBox*>(dlg_->servicePage().Control(service_page::kVerifyWrites))->click();
  // Byte 3 of the user name fails in the unit's memory.
  unit_.Configure([](UnitSimulatorOptions& o) { o.corruptStoredAt = kBasicBlock.address + 3; });
  unit_.ClearRequests();

  BackupsList* list = OpenList();
  ASSERT_NE(list, nullptr);
  Choose(*list, 0, list->restoreButton());
  EXPECT_TRUE(Idle());

  EXPECT_NE(Status().find(u"Ověření zápisu"), std::u16string::npos) << Situation();
  ASSERT_FALSE(boxes_.empty());
  const SettingsImage now = UnitImage();
  EXPECT_NE(SettingsPart<kBasicBlock>(now)[3], SettingsPart<kBasicBlock>(wanted)[3]);
  EXPECT_TRUE(
      std::ranges::equal(SettingsPart<kNumberBlock>(now), SettingsPart<kNumberBlock>(held)));
  EXPECT_TRUE(
      std::ranges::equal(SettingsPart<kInternetBlock>(now), SettingsPart<kInternetBlock>(held)));
  EXPECT_EQ(BlocksWritten(), std::vector<const BlockDescriptor*>{&kBasicBlock});
}

}  // namespace
}  // namespace telvora
