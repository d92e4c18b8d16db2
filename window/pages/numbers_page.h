// The telephone numbers page (template 131).
#pragma once

#include <QTimer>
#include <QWidget>
#include <span>
#include <string>
#include <vector>

#include "blocks/block_field.h"
#include "blocks/number_block.h"
#include "window/forms/template_form.h"
#include "window/pages/page_host.h"

namespace telvora {

class NumbersPage : public TemplateForm {
 public:
  NumbersPage(PageHost& host, QWidget* parent = nullptr);

  std::vector<QWidget*> CommandControls() const;

  // Stores the entry shown in the controls, gathers the list rows into the block and copies
  // it out; false (the user told, the control marked, nothing changed) when a typed value is
  // refused.
  bool PackBlock(std::span<std::uint8_t, kNumberBlockSize> destination);
  // Copies a whole block in and shows it, row 0 selected; what the entry controls showed
  // before is dropped.
  void UnpackBlock(std::span<const std::uint8_t, kNumberBlockSize> source);
  const NumberBlock& CurrentBlock() const { return block_; }
  // The entry whose values the entry controls show.
  int CurrentEntry() const { return currentEntry_; }

  // Handlers of the page's controls. OnAdd (also Enter in the number edit) puts the edit's
  // text into the selected row and empties the edit, unless the text is no telephone number:
  // then the user is told why and the edit keeps it.
  void OnAdd();
  void OnDelete();
  void OnSelChange();
  void OnLoadNumbers();
  void OnSaveNumbers();

 private:
  // The entry controls into entry `entry` of `block`; refused input comes back as problems
  // and leaves the block as it was.
  std::vector<FieldProblem> StoreEntry(int entry, NumberBlock& block) const;
  void ShowEntry(int entry);
  // Names the entry controls after entry `entry` and its number, for a screen reader: the
  // boxes carry no caption of their own.
  void NameEntryControls(int entry);
  // Stores the shown entry into the page's block, or marks the refused controls and returns
  // the problems.
  std::vector<FieldProblem> StoreShownEntry(NumberBlock& block);
  void TellProblems(const std::vector<FieldProblem>& problems);
  // PackBlock without telling the user: the refused values come back, the controls marked.
  std::vector<FieldProblem> PackUntold(std::span<std::uint8_t, kNumberBlockSize> destination);
  std::vector<std::u16string> Rows() const;
  void GatherNumbers(NumberBlock& block) const;
  void SpreadNumbers();
  void ReplaceRow(int row, std::u16string_view text);
  // Puts the selection back on the entry whose typed value was refused, then says why.
  void UndoRefusedMove();

  PageHost& host_;
  NumberBlock block_{};
  int currentEntry_ = 0;
  // Runs UndoRefusedMove once the list has finished the click that moved the selection;
  // while it is due, further changes are ignored.
  QTimer revert_;
  std::vector<FieldProblem> refused_;
  // A refusal waits to be told.
  bool tellDue_ = false;
};

}  // namespace telvora
