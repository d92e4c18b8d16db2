// The telephone numbers page.
#include "window/pages/numbers_page.h"

#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/prompts.h"
#include "window/pages/block_recipe.h"
#include "window/pages/field_items.h"

namespace telvora {

namespace {
using namespace numbers_page;  // the controls of this page
constexpr int kRows = static_cast<int>(kNumberEntries);

bool IsRow(int row) {
  return row >= 0 && row < kRows;
}
}  // namespace

NumbersPage::NumbersPage(PageHost& host, QWidget* parent)
    : TemplateForm(*FindTemplate(kNumbersPageTemplate), parent), host_(host) {
  SetHandler(kAddButton, Notification::kClicked, [this] { OnAdd(); });
  SetHandler(kNumberEdit, Notification::kEnterPressed, [this] { OnAdd(); });
  SetHandler(kDeleteButton, Notification::kClicked, [this] { OnDelete(); });
  SetHandler(kNumberList, Notification::kSelectionChanged, [this] { OnSelChange(); });
  SetHandler(kLoadButton, Notification::kClicked, [this] { OnLoadNumbers(); });
  SetHandler(kSaveButton, Notification::kClicked, [this] { OnSaveNumbers(); });
  revert_.setSingleShot(true);
  revert_.setInterval(0);
  connect(&revert_, &QTimer::timeout, this, &NumbersPage::UndoRefusedMove);

  FillFieldItems(kNumberEntryFields, *this);
  LimitFieldEdits(kNumberEntryFields);
  LimitTextEdit(kNumberEdit, kNumberMaxLength, Utf8ToUtf16(TelephoneNumberTip()));
  Select(kRingCountCombo, 0);
  ClearItems(kNumberList);
  for (const std::u16string& row : DefaultNumberRows()) AddItem(kNumberList, row);
  SetNumberDefaults(block_);
  currentEntry_ = 0;
  Select(kNumberList, 0);
  ShowEntry(0);
}

std::vector<QWidget*> NumbersPage::CommandControls() const {
  return Controls({kLoadButton, kSaveButton});
}

std::vector<FieldProblem> NumbersPage::StoreEntry(int entry, NumberBlock& block) const {
  if (!IsRow(entry)) return {};
  return ::telvora::StoreEntry(*this, static_cast<std::size_t>(entry), block);
}

void NumbersPage::ShowEntry(int entry) {
  if (!IsRow(entry)) return;
  ::telvora::ShowEntry(block_, static_cast<std::size_t>(entry), *this);
  // The value shown now is one the block holds, so nothing is refused any more.
  MarkProblems(kNumberEntryFields, {}, *this);
  NameEntryControls(entry);
}

void NumbersPage::NameEntryControls(int entry) {
  if (!IsRow(entry)) return;
  const std::string position = std::to_string(entry + 1);
  const std::string number = Utf16ToUtf8(ItemText(kNumberList, entry));
  const auto name = [&](int id, const std::string& what) {
    if (QWidget* w = Control(id)) {
      w->setAccessibleName(
          QString::fromStdString(StringWith(kStrEntryControlName, {what, position, number})));
    }
  };
  for (const BlockField& f : kNumberEntryFields) {
    const std::string label(String(f.labelId));
    if (f.kind == FieldKind::kBits) {
      for (const BitBox& b : f.bits) name(b.controlId, label + " " + BitNameText(f, b.bit));
    } else if (f.controlId != 0) {
      name(f.controlId, label);
    }
  }
}

std::vector<FieldProblem> NumbersPage::StoreShownEntry(NumberBlock& block) {
  std::vector<FieldProblem> problems = StoreEntry(currentEntry_, block);
  MarkProblems(kNumberEntryFields, problems, *this);
  for (const FieldProblem& p : problems) {
    SetInvalid(p.controlId, true, Utf8ToUtf16(p.message));
  }
  return problems;
}

void NumbersPage::TellProblems(const std::vector<FieldProblem>& problems) {
  const std::string text =
      StringWith(kStrNumberRefused, {std::to_string(currentEntry_ + 1)}) + ProblemsText(problems);
  ShowMessageBox(this, Utf8ToUtf16(text));
}

std::vector<std::u16string> NumbersPage::Rows() const {
  std::vector<std::u16string> rows;
  const int count = std::min(ItemCount(kNumberList), kRows);
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) rows.push_back(ItemText(kNumberList, i));
  return rows;
}

void NumbersPage::GatherNumbers(NumberBlock& block) const {
  const std::vector<std::u16string> rows = Rows();
  ::telvora::GatherNumbers(rows, block);
}

void NumbersPage::ReplaceRow(int row, std::u16string_view text) {
  DeleteItem(kNumberList, row);
  InsertItem(kNumberList, row, text);
}

void NumbersPage::SpreadNumbers() {
  const std::vector<std::u16string> rows = ::telvora::SpreadNumbers(block_);
  for (int i = 0; i < kRows; ++i) ReplaceRow(i, rows[static_cast<std::size_t>(i)]);
  Select(kNumberList, 0);
  currentEntry_ = 0;
  ShowEntry(0);
}

bool NumbersPage::PackBlock(std::span<std::uint8_t, kNumberBlockSize> destination) {
  const std::vector<FieldProblem> problems = PackUntold(destination);
  if (problems.empty()) return true;
  TellProblems(problems);
  return false;
}

std::vector<FieldProblem> NumbersPage::PackUntold(
    std::span<std::uint8_t, kNumberBlockSize> destination) {
  // What the user sees in the entry controls is what goes out, also into a settings file.
  NumberBlock packed = block_;
  std::vector<FieldProblem> problems = StoreShownEntry(packed);
  if (!problems.empty()) return problems;
  GatherNumbers(packed);
  block_ = packed;
  std::copy(block_.bytes.begin(), block_.bytes.end(), destination.begin());
  return {};
}

void NumbersPage::UnpackBlock(std::span<const std::uint8_t, kNumberBlockSize> source) {
  std::copy(source.begin(), source.end(), block_.bytes.begin());
  SpreadNumbers();
}

void NumbersPage::OnAdd() {
  const int row = SelectedIndex(kNumberList);
  if (!IsRow(row)) return;
  const std::u16string number = GetText(kNumberEdit);
  if (const std::optional<FieldProblem> problem = TelephoneNumberProblem(number)) {
    // The typing stays for the user to correct; the box that says why waits until a running
    // transfer has ended.
    host_.WhenIdle(
        [this, message = Utf8ToUtf16(problem->message)] { ShowMessageBox(this, message); });
    return;
  }
  ReplaceRow(row, number);
  Select(kNumberList, row);
  // Ready for the next number.
  SetText(kNumberEdit, u"");
  NameEntryControls(currentEntry_);
}

void NumbersPage::OnDelete() {
  const int row = SelectedIndex(kNumberList);
  if (!IsRow(row)) return;
  ReplaceRow(row, kEmptyNumber);
  Select(kNumberList, row);
  NameEntryControls(currentEntry_);
}

void NumbersPage::OnSelChange() {
  if (revert_.isActive()) return;
  // A mouse press makes the row current before it selects it, and the list reports the
  // change in between: the current row is the one the user chose.
  const auto* list = qobject_cast<QListWidget*>(Control(kNumberList));
  const int row = list != nullptr ? list->currentRow() : SelectedIndex(kNumberList);
  if (row == currentEntry_) return;
  const std::vector<FieldProblem> problems = StoreShownEntry(block_);
  if (!problems.empty()) {
    // The typed value belongs to the entry it was typed for: the selection goes back there,
    // the text stays for the user to correct. Both wait until the list has finished
    // handling the click that moved the selection.
    refused_ = problems;
    revert_.start();
    return;
  }
  if (!IsRow(row)) return;
  ShowEntry(row);
  currentEntry_ = row;
}

void NumbersPage::UndoRefusedMove() {
  Select(kNumberList, currentEntry_);
  // The marked value and the selection back on its entry tell at once; the box that says
  // why waits until a running transfer has ended, and one box tells the latest refusal.
  if (tellDue_) return;
  tellDue_ = true;
  host_.WhenIdle([this] {
    tellDue_ = false;
    TellProblems(std::exchange(refused_, {}));
  });
}

void NumbersPage::OnLoadNumbers() {
  ReadPageBlock<kNumberBlock>(
      host_, [this](std::span<const std::uint8_t, kNumberBlockSize> read) { UnpackBlock(read); });
}

void NumbersPage::OnSaveNumbers() {
  WritePageBlock<kNumberBlock>(
      host_,
      [this](std::span<std::uint8_t, kNumberBlockSize> destination) {
        return PackUntold(destination);
      },
      [this](const std::vector<FieldProblem>& problems) { TellProblems(problems); });
}

}  // namespace telvora
