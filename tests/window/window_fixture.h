// The real main window on the offscreen platform, its ports mapped to simulated units.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/config_blocks.h"
#include "dialogs/control_ids.h"
#include "link/commands.h"
#include "tests/forms/forms_test_app.h"
#include "tests/support/fast_unit.h"
#include "tools/unit_simulator.h"
#include "window/forms/prompts.h"
#include "window/main_window.h"
#include "window/pages/block_recipe.h"

namespace telvora {

// The control of a block field, or of one bit of a mask or word, by the field's name.
inline int BasicControl(std::string_view field) {
  return FieldNamed(kBasicFields, field).controlId;
}
inline int BasicBitControl(std::string_view field, int bit) {
  return BitControlId(FieldNamed(kBasicFields, field), bit);
}
inline int EntryBitControl(std::string_view field, int bit) {
  return BitControlId(FieldNamed(kNumberEntryFields, field), bit);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // The machine's own serial devices stay out of the tests: the window looks for them in a
    // folder of the test's own.
    devices_ = std::filesystem::temp_directory_path() /
               ("telvora-gui-dev-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(devices_);
    std::filesystem::create_directories(devices_);
    ports_ = PortMap(devices_.string());
  }
  void TearDown() override {
    if (dlg_) dlg_->close();
    dlg_.reset();
    std::error_code ec;
    std::filesystem::remove_all(devices_, ec);
  }

  // Builds the window on `ports_`; every status text it shows is recorded.
  void Open() {
    dlg_ = std::make_unique<MainWindow>();
    InstallHooks(*dlg_);
    dlg_->portMap() = ports_;
    // Settings files and backups stay in the test's own folder.
    std::filesystem::create_directories(devices_ / "program");
    dlg_->SetProgramFolder(devices_ / "program");
    dlg_->SetHandler(main_window::kStatusLine, TemplateForm::Notification::kTextChanged,
                     [this] { status_.push_back(dlg_->GetText(main_window::kStatusLine)); });
    dlg_->BuildWindow();
    dlg_->show();
  }

  // The window's questions answered without a user: every message box is recorded, and a
  // question before edits are lost agrees to lose them (a read or a load goes ahead, a close
  // drops them), as the tests that do not ask about edits expect.
  virtual void InstallHooks(MainWindow& window) {
    SetMessageBoxHook(window, [this](const QString& text) { boxes_.push_back(text); });
    SetQuestionHook(window, [](const QuestionRequest& request) {
      return request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Discard;
    });
  }

  // Lets the window handle its events until `done` holds. The bound only matters when the
  // test fails: a loaded machine may take its time, and a passing test never waits it out.
  static constexpr int kGenerousMs = 20000;
  bool RunUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, kGenerousMs); }
  // Until the running job's result has been handled.
  ::testing::AssertionResult Idle() {
    if (RunUntil([this] { return !dlg_->JobRunning(); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a job still runs; " << Situation();
  }

  // Until the port search has ended, having found the unit. A search that gave up fails at
  // once, with what the window shows.
  ::testing::AssertionResult Settled() {
    if (!RunUntil([this] { return !dlg_->JobRunning(); })) {
      return ::testing::AssertionFailure() << "the search still runs; " << Situation();
    }
    if (dlg_->searchState() != MainWindow::SearchState::kFound) {
      return ::testing::AssertionFailure() << "the search found nothing; " << Situation();
    }
    return ::testing::AssertionSuccess();
  }

  // Until the status line has shown `text`, however briefly: every text shown is recorded,
  // so one that several queued reports replace in a single pass is not missed.
  bool Shown(std::u16string_view text) {
    return RunUntil([this, text] { return std::ranges::find(status_, text) != status_.end(); });
  }
  // The status texts from the first `text` on; empty when it was not shown.
  std::vector<std::u16string> StatusFrom(std::u16string_view text) const {
    return {std::ranges::find(status_, text), status_.end()};
  }

  // Until the window has handled everything the link thread handed it so far: an empty job
  // runs after the last one, and its result comes back behind every earlier report.
  bool CaughtUp() {
    bool done = false;
    return dlg_->Run([](LinkJob&) { return true; }, [&done](bool) { done = true; }) &&
           RunUntil([&done] { return done; });
  }

  // What the window shows, for a failure's message.
  std::string Situation() const {
    std::string text =
        "search state " + std::to_string(static_cast<int>(dlg_->searchState())) + ", status texts:";
    for (const std::u16string& s : status_) {
      text += " \"" + QString::fromStdU16String(s).toStdString() + "\"";
    }
    for (const QString& box : boxes_) text += "; box \"" + box.toStdString() + "\"";
    return text;
  }

  // The unit's backup of this port opening made now, without touching any page, so that a
  // test's first write sends only its own frames.
  bool BackedUp() {
    bool done = false;
    const bool started = dlg_->Run(
        [](LinkJob& link) {
          for (const BlockDescriptor* block : kConfigBlocks) ReadOnLink(link, block->Spec());
          return true;
        },
        [&done](bool) { done = true; });
    return started && RunUntil([&done] { return done; });
  }

  // Clicks a button and waits for the job it starts to end.
  void ClickAndWait(TemplateForm& dialog, int id) {
    qobject_cast<QPushButton*>(dialog.Control(id))->click();
    EXPECT_TRUE(Idle());
  }
  // Chooses the port selector's entry of port `portIndex` (0 is com1, 256 "žádný port") as
  // the user would, and waits for its job. The entries are not in the numbers' order.
  void ChoosePort(int portIndex) {
    auto* combo = qobject_cast<QComboBox*>(dlg_->Control(main_window::kPortSelector));
    const int row = combo->findData(portIndex, Qt::UserRole);
    ASSERT_GE(row, 0) << "no entry for port " << portIndex;
    combo->setCurrentIndex(row);
    emit combo->activated(row);
    EXPECT_TRUE(Idle());
  }
  // The port the selector's chosen entry stands for (256 for "žádný port"); -1 for none.
  int SelectedPort() const {
    auto* combo = qobject_cast<QComboBox*>(dlg_->Control(main_window::kPortSelector));
    if (combo->currentIndex() < 0) return -1;
    return combo->currentData(Qt::UserRole).toInt();
  }

  std::u16string Status() const { return dlg_->GetText(main_window::kStatusLine); }

  std::filesystem::path devices_;
  PortMap ports_;
  std::unique_ptr<MainWindow> dlg_;
  std::vector<std::u16string> status_;
  std::vector<QString> boxes_;
};

// The window on a simulated unit at com1.
class UnitWindowTest : public MainWindowTest {
 protected:
  // Starts the unit (unless the test has already, to give it contents of its own), opens the
  // window on it and waits until the search has found it.
  void OpenFound() {
    ASSERT_TRUE(unit_.Start());
    ports_.Set(1, unit_.DevicePath());
    Open();
    ASSERT_TRUE(Settled());
  }
  // The same, then the unit's backup of this opening made and its requests forgotten, so that
  // a test sees only the frames of its own work.
  void OpenOnUnit() {
    OpenFound();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BackedUp());
    unit_.ClearRequests();
  }

  UnitSimulator unit_{FastUnit()};
};

}  // namespace telvora
