// The service page's "více jednotek…" on the real window against simulated units on
// pseudo-terminals: every unit provisioned at once with a row each, its own user name kept and
// its row of the unit table applied, the summary saved as CSV; a unit that stops answering
// fails alone; a table that cannot be used starts nothing.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <fstream>
#include <iterator>
#include <sstream>

#include "configuration/settings_file.h"
#include "link/serial_transport.h"
#include "resources/strings.h"
#include "tests/support/own_unit.h"
#include "text/codepage.h"
#include "window/fleet_dialog.h"
#include "window/pages/basic_page.h"
#include "window/pages/service_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

class FleetDialogTest : public MainWindowTest {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    for (auto& sim : sims_) sim->Stop();
  }

  // Three units, each with its own IMEI, user name and relay user id, at com1 to com3.
  void AddUnits() {
    for (int i = 1; i <= 3; ++i) {
      std::unique_ptr<UnitSimulator> sim =
          StartOwnUnit(Imei(i), Name(i), "id-" + std::to_string(i));
      ASSERT_NE(sim, nullptr);
      ports_.Set(i, sim->DevicePath());
      sims_.push_back(std::move(sim));
    }
  }
  static std::string Imei(int i) { return "35693803564000" + std::to_string(i); }
  static std::string Name(int i) { return "jednotka " + std::to_string(i); }

  // The window found its unit at com1; the dialog opened from the service page, its file
  // dialogs answered with `files` in turn and its boxes recorded.
  FleetDialog* OpenDialog() {
    Open();
    EXPECT_TRUE(Settled());
    qobject_cast<QPushButton*>(dlg_->servicePage().Control(service_page::kFleet))->click();
    FleetDialog* fleet = dlg_->fleetDialog();
    if (fleet == nullptr) return nullptr;
    SetFileDialogHook(*fleet, [this](const FileDialogRequest&) -> std::optional<fs::path> {
      if (files_.empty()) return std::nullopt;
      fs::path next = files_.front();
      files_.erase(files_.begin());
      return next;
    });
    SetMessageBoxHook(*fleet, [this](const QString& text) { fleetBoxes_.push_back(text); });
    return fleet;
  }

  bool Ended(FleetDialog& fleet) {
    return RunUntil([&fleet] { return !fleet.Running(); });
  }
  static QString Cell(FleetDialog& fleet, int row, int column) {
    const QTableWidgetItem* item = fleet.table().item(row, column);
    return item != nullptr ? item->text() : QString();
  }

  SettingsImage Memory(int i) const {
    SettingsImage image{};
    for (const BlockDescriptor* b : kConfigBlocks) {
      const auto bytes = sims_.at(static_cast<std::size_t>(i - 1))->ReadMemory(b->address, b->size);
      std::ranges::copy(bytes, SettingsPart(image, *b).begin());
    }
    return image;
  }
  std::string UserName(int i) const {
    const SettingsImage m = Memory(i);
    return Utf16ToUtf8(
        ReadText(SettingsPart(m, kBasicBlock), FieldNamed(kBasicFields, "userName")));
  }
  std::string UserId(int i) const {
    const SettingsImage m = Memory(i);
    return Utf16ToUtf8(
        ReadText(SettingsPart(m, kInternetBlock), FieldNamed(kInternetFields, "userId")));
  }
  std::int64_t ExitDelay(int i) const {
    const SettingsImage m = Memory(i);
    return ReadNumber(SettingsPart(m, kBasicBlock), FieldNamed(kBasicFields, "exitDelay"));
  }

  std::vector<std::unique_ptr<UnitSimulator>> sims_;
  std::vector<fs::path> files_;
  std::vector<QString> fleetBoxes_;
};

// What the pages show goes to all three units at once: each keeps its user name, the second
// takes its relay id from its row of the table, every row ends done with a full bar, and the
// summary saves with a row for each unit.
TEST_F(FleetDialogTest, ThreeUnitsFromThePagesKeepTheirNamesAndTheSummarySaves) {
  AddUnits();
  const fs::path csv = devices_ / "jednotky.csv";
  std::ofstream(csv) << "imei,userId\n" << Imei(2) << ",chata-dolni\n";
  const fs::path summary = devices_ / "souhrn.csv";
  files_ = {csv, summary};
  FleetDialog* fleet = OpenDialog();
  ASSERT_NE(fleet, nullptr);
  dlg_->basicPage().SetText(BasicControl("exitDelay"), u"77");

  fleet->chooseUnitsButton().click();
  EXPECT_EQ(fleet->unitsFileEdit().text().toStdString(), csv.string());
  EXPECT_TRUE(fleet->fromPagesChoice().isChecked());
  EXPECT_FALSE(fleet->overwriteCheck().isChecked());
  fleet->startButton().click();
  ASSERT_TRUE(Ended(*fleet)) << fleet->statusLabel().text().toStdString();
  // The window's own port was let go for the units.
  EXPECT_EQ(dlg_->openPort(), -1);

  ASSERT_EQ(fleet->table().rowCount(), 3);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const int row = i - 1;
    EXPECT_EQ(Cell(*fleet, row, FleetDialog::kPortColumn), "com" + QString::number(i));
    EXPECT_EQ(Cell(*fleet, row, FleetDialog::kImeiColumn).toStdString(), Imei(i));
    EXPECT_EQ(Cell(*fleet, row, FleetDialog::kUserColumn).toStdString(), Name(i));
    EXPECT_EQ(Cell(*fleet, row, FleetDialog::kResultColumn).toStdString(),
              String(kStrProvisionDone));
    const QProgressBar* bar = fleet->ProgressOf(row);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(UserName(i), Name(i));
    EXPECT_EQ(UserId(i), i == 2 ? "chata-dolni" : "id-" + std::to_string(i));
    EXPECT_EQ(ExitDelay(i), 77);
  }
  EXPECT_EQ(fleet->statusLabel().text().toStdString(),
            StringWith(kStrProvisionTotals, {"3", "3", "0"}));

  ASSERT_TRUE(fleet->saveSummaryButton().isEnabled());
  fleet->saveSummaryButton().click();
  std::ifstream in(summary, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream lines(text);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4U) << text;
  EXPECT_TRUE(rows[0].starts_with(std::string(String(kStrProvisionColumnPort)) + ",")) << rows[0];
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(rows[static_cast<std::size_t>(i)].starts_with("com" + std::to_string(i) + "," +
                                                              Imei(i) + "," + Name(i) + ","))
        << rows[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(fleet->statusLabel().text().toStdString(), String(kStrFleetSummarySaved));
  EXPECT_TRUE(fleetBoxes_.empty());

  // Closed, it goes, and the window searches again only when asked.
  QPointer<FleetDialog> gone(fleet);
  fleet->closeButton().click();
  EXPECT_TRUE(RunUntil([&gone] { return gone.isNull(); }));
}

// A settings file to all three, the third unit falling silent at its fourth write chunk: its
// row fails and says so, the other two are done.
TEST_F(FleetDialogTest, AUnitThatStopsAnsweringHalfwayFailsAloneWhileTheOthersAreDone) {
  AddUnits();
  SettingsImage image{};
  WriteNumber(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "exitDelay"), 55);
  const fs::path file = devices_ / "sklad.cfg";
  ASSERT_TRUE(SaveSettingsFile(file, image).ok());
  files_ = {file};
  FleetDialog* fleet = OpenDialog();
  ASSERT_NE(fleet, nullptr);
  fleet->chooseSettingsButton().click();
  EXPECT_TRUE(fleet->fromFileChoice().isChecked());

  int reads = 0;
  for (const BlockDescriptor* b : kConfigBlocks) reads += ReadChunks(b->Spec());
  UnitSimulator& third = *sims_[2];
  // The probe, the IMEI and the reads are answered, and three writes; the fourth is not.
  third.InjectAt(third.RequestCount() + 1 + 1 + static_cast<std::uint64_t>(reads) + 4,
                 SimFault::Silent());
  fleet->startButton().click();
  ASSERT_TRUE(Ended(*fleet)) << fleet->statusLabel().text().toStdString();

  ASSERT_EQ(fleet->table().rowCount(), 3);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Cell(*fleet, row, FleetDialog::kResultColumn).toStdString(),
              String(kStrProvisionDone));
    EXPECT_EQ(ExitDelay(row + 1), 55);
  }
  EXPECT_EQ(
      Cell(*fleet, 2, FleetDialog::kResultColumn).toStdString(),
      StringWith(kStrProvisionWriteFailed, {String(kBasicBlock.labelId), String(kStrWriteError)}));
  EXPECT_EQ(Cell(*fleet, 2, FleetDialog::kUserColumn).toStdString(), Name(3));
  const QProgressBar* bar = fleet->ProgressOf(2);
  ASSERT_NE(bar, nullptr);
  EXPECT_LT(bar->value(), bar->maximum());
  EXPECT_EQ(fleet->statusLabel().text().toStdString(),
            StringWith(kStrProvisionTotals, {"3", "2", "1"}));
}

// A table that cannot be used is told in Czech, and nothing starts: no row, no request.
TEST_F(FleetDialogTest, ATableThatCannotBeUsedStartsNothing) {
  AddUnits();
  const fs::path csv = devices_ / "spatne.csv";
  std::ofstream(csv) << "imei,barva\n" << Imei(1) << ",modra\n";
  files_ = {csv};
  FleetDialog* fleet = OpenDialog();
  ASSERT_NE(fleet, nullptr);
  fleet->chooseUnitsButton().click();
  const std::vector<std::uint64_t> before = {sims_[0]->RequestCount(), sims_[1]->RequestCount(),
                                             sims_[2]->RequestCount()};
  fleet->startButton().click();
  ASSERT_EQ(fleetBoxes_.size(), 1U);
  EXPECT_EQ(fleetBoxes_[0].toStdString(), LoadUnitTable(csv).error);
  EXPECT_FALSE(fleet->Running());
  EXPECT_EQ(fleet->table().rowCount(), 0);
  EXPECT_TRUE(fleet->startButton().isEnabled());
  for (std::size_t i = 0; i < sims_.size(); ++i) EXPECT_EQ(sims_[i]->RequestCount(), before[i]);
  // The window still holds its port.
  EXPECT_EQ(dlg_->openPort(), 0);
}

// Closed while its units run, the dialog stops them at their next request and goes once they
// have ended, leaving every port free.
TEST_F(FleetDialogTest, ClosingWhileUnitsRunStopsThemAndFreesTheirPorts) {
  AddUnits();
  FleetDialog* fleet = OpenDialog();
  ASSERT_NE(fleet, nullptr);
  // Every unit is slow to answer, so that the close finds them under way.
  for (auto& sim : sims_) {
    sim->Configure([](UnitSimulatorOptions& o) { o.answerDelay = std::chrono::milliseconds(50); });
  }
  dlg_->basicPage().SetText(BasicControl("exitDelay"), u"77");
  fleet->startButton().click();
  ASSERT_TRUE(RunUntil([fleet] {
    const QProgressBar* bar = fleet->table().rowCount() == 3 ? fleet->ProgressOf(2) : nullptr;
    return bar != nullptr && bar->value() > 0;
  }));
  QPointer<FleetDialog> gone(fleet);
  fleet->closeButton().click();
  EXPECT_FALSE(gone.isNull());
  ASSERT_TRUE(RunUntil([&gone] { return gone.isNull(); }));
  for (auto& sim : sims_) {
    SerialTransport::Opened again = SerialTransport::Open(sim->DevicePath());
    EXPECT_EQ(again.problem, OpenProblem::kNone);
    EXPECT_TRUE(again.transport);
  }
  // None of them was written whole.
  EXPECT_TRUE(
      std::ranges::any_of(std::array{1, 2, 3}, [this](int i) { return ExitDelay(i) == 0; }));
}

}  // namespace
}  // namespace telvora
