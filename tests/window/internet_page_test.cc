// The internet page on real widgets: relay settings, the block at 0x4000, the log.
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "blocks/config_blocks.h"
#include "link/commands.h"
#include "window/pages/internet_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

class InternetPageTest : public UnitWindowTest {
 protected:
  // Short forms for this page. Click waits until the action started by the button has finished.
  InternetPage& page() { return dlg_->internetPage(); }
  void Click(int id) { ClickAndWait(page(), id); }
};

TEST_F(InternetPageTest, DefaultsBecomeTheRelaySettings) {
  Open();
  EXPECT_FALSE(page().GetText(kServerNameEdit).empty());
  // Before any read, the user id edit shows "Telvora". Settings() follows the two edits, including
  // later changes.
  EXPECT_EQ(page().GetText(kUserIdEdit), u"Telvora");
  EXPECT_EQ(page().Settings().server, page().GetText(kServerNameEdit));
  EXPECT_EQ(page().Settings().user, u"Telvora");
  page().SetText(kServerNameEdit, u"relay.example.net");
  EXPECT_EQ(page().Settings().server, u"relay.example.net");
}

TEST_F(InternetPageTest, ImeiButtonBeforeAnyQueryGivesNotRead) {
  Open();
  // With no IMEI queried yet, the button puts "nenačteno" into the edit, and that text also
  // becomes the relay user.
  Click(internet_page::kImeiButton);
  EXPECT_EQ(page().GetText(kUserIdEdit), u"nenačteno");
  EXPECT_EQ(page().Settings().user, u"nenačteno");
}

TEST_F(InternetPageTest, ReadShowsTheUnitsSettingsAndWriteSendsThem) {
  OpenOnUnit();
  // In this 128-byte block the user id starts at offset 0 and the server name at offset 64.
  std::vector<std::uint8_t> block(128, 0);
  const std::string user = "unit-42";
  const std::string server = "10.1.2.3";
  std::copy(user.begin(), user.end(), block.begin());
  std::copy(server.begin(), server.end(), block.begin() + 64);
  unit_.WriteMemory(kInternetBlock.address, block);
  Click(internet_page::kLoadButton);
  // rfind with position 0 only matches at the start, so this checks that the status begins with
  // "data načtena".
  EXPECT_EQ(Status().rfind(u"data načtena", 0), 0U);
  EXPECT_EQ(page().GetText(kUserIdEdit), u"unit-42");
  EXPECT_EQ(page().GetText(kServerNameEdit), u"10.1.2.3");
  EXPECT_EQ(page().Settings().server, u"10.1.2.3");
  // The whole block comes back in one request of 128 bytes.
  ASSERT_EQ(unit_.Requests().size(), 1U);
  EXPECT_EQ(unit_.Requests()[0].header.length, 128U);

  unit_.ClearRequests();
  page().SetText(kUserIdEdit, u"unit-7");
  Click(internet_page::kSaveButton);
  EXPECT_EQ(Status(), u"data uložena");
  const auto got = unit_.Requests();
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].header.address, kInternetBlock.address);
  const auto stored = unit_.ReadMemory(kInternetBlock.address, 128);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 6), "unit-7");
  // Index 6 held the last character of "unit-42". A zero there shows that the shorter id was
  // written with its terminator and did not just overlay the old one.
  EXPECT_EQ(stored[6], 0);
  EXPECT_EQ(stored[7], 0);
}

TEST_F(InternetPageTest, RefusedOrLostReadChangesNothing) {
  OpenOnUnit();
  page().SetText(kUserIdEdit, u"mine");
  const InternetBlock before = page().CurrentBlock();
  // Each fault applies to one request only. A refusal reports the password error, and a 20-byte
  // answer reports a read error.
  unit_.InjectNext(SimFault::Refuse(), 1);
  Click(internet_page::kLoadButton);
  EXPECT_EQ(Status(), u"nesprávné heslo");
  unit_.InjectNext(SimFault::ShortAnswer(20), 1);
  Click(internet_page::kLoadButton);
  EXPECT_EQ(Status(), u"chyba čtení dat");
  EXPECT_EQ(page().GetText(kUserIdEdit), u"mine");
  // Neither failed read touches the edits or the block.
  EXPECT_EQ(page().CurrentBlock(), before);
}

TEST_F(InternetPageTest, ClearingTheLogEmptiesViewAndLog) {
  Open();
  page().AppendLog(u"Socket vytvořen\n");
  EXPECT_EQ(page().GetText(internet_page::kLogView), u"Socket vytvořen\n");
  Click(internet_page::kClearLogButton);
  EXPECT_TRUE(page().LogText().empty());
  EXPECT_TRUE(page().GetText(internet_page::kLogView).empty());
}

TEST_F(InternetPageTest, SettingsFileCarriesTheRelaySettings) {
  Open();
  // The process id keeps parallel runs from sharing the file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("telvora-relay-" + std::to_string(::getpid()) + ".cfg");
  // The same path answers both the save and the load dialog.
  SetFileDialogHook(*dlg_, [&](const FileDialogRequest&) { return std::optional(file); });
  page().SetText(kServerNameEdit, u"relay.example.net");
  page().SetText(kUserIdEdit, u"unit-9");
  qobject_cast<QPushButton*>(dlg_->Control(main_window::kSaveSettings))->click();
  ASSERT_EQ(Status(), u"nastavení uloženo");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // 2098 − 1970 = 128, so the internet block is the last 128 bytes of the file. The user id sits
  // at 1970 and the server name at 2034 = 1970 + 64, as in the block, each followed by its
  // terminator.
  ASSERT_EQ(bytes.size(), 2098U);
  EXPECT_EQ(bytes.substr(1970, 7), std::string("unit-9\0", 7));
  EXPECT_EQ(bytes.substr(2034, 18), std::string("relay.example.net\0", 18));

  // The edits are changed first, so the values checked afterwards can only have come from the
  // load.
  page().SetText(kServerNameEdit, u"other");
  page().SetText(kUserIdEdit, u"other");
  qobject_cast<QPushButton*>(dlg_->Control(main_window::kLoadSettings))->click();
  EXPECT_EQ(Status(), u"nastavení načteno");
  EXPECT_EQ(page().GetText(kServerNameEdit), u"relay.example.net");
  EXPECT_EQ(page().GetText(kUserIdEdit), u"unit-9");
  EXPECT_EQ(page().Settings().server, u"relay.example.net");
  EXPECT_EQ(page().Settings().user, u"unit-9");

  std::filesystem::remove(file);
}

}  // namespace
}  // namespace telvora
