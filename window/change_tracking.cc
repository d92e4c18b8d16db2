// Edits on the pages that the unit does not hold yet.
#include "window/change_tracking.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <span>
#include <string>

#include "blocks/basic_block.h"
#include "blocks/block_field.h"
#include "blocks/internet_block.h"
#include "blocks/number_block.h"
#include "dialogs/control_ids.h"
#include "resources/strings.h"
#include "window/forms/template_form.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"

namespace telvora {

namespace {

// Width in pixels of the bar, which sits just left of its control: a control at x = 120 gets a bar
// over x = 117 to 119.
constexpr int kBarWidth = 3;

QString ChangedText() {
  return ToQString(StringU16(kStrChangedMark));
}

// Each field on its own, so that a refused value leaves the others gathered.
void GatherEach(std::span<const BlockField> fields, const DialogControls& controls,
                std::span<std::uint8_t> bytes, std::size_t entry, std::set<int>& refused) {
  // Reserved fields are never gathered. Every control id that a field refuses joins `refused`, a
  // set, so a control refused twice counts once.
  for (const BlockField& f : fields) {
    if (f.kind == FieldKind::kReserved) continue;
    for (const FieldProblem& p :
         GatherFields(std::span<const BlockField>(&f, 1), controls, bytes, entry)) {
      refused.insert(p.controlId);
    }
  }
}

// Reserved fields never differ. Text fields compare as strings and every other kind as the whole
// number at `entry`, so a bits field differs when any one of its bits does.
bool FieldDiffers(const BlockField& f, std::span<const std::uint8_t> now,
                  std::span<const std::uint8_t> then, std::size_t entry) {
  if (f.kind == FieldKind::kReserved) return false;
  if (f.kind == FieldKind::kText) return ReadText(now, f, entry) != ReadText(then, f, entry);
  return ReadNumber(now, f, entry) != ReadNumber(then, f, entry);
}

// The controls of `fields` (entry `entry` of a table) whose values differ.
void MarkFields(std::span<const BlockField> fields, const TemplateForm& form,
                std::span<const std::uint8_t> now, std::span<const std::uint8_t> then,
                std::size_t entry, std::set<QWidget*>& marked) {
  for (const BlockField& f : fields) {
    // A bits field spreads over several check boxes, so each box is marked only when its own bit
    // differs: ours 0b0101 against theirs 0b0100 marks just the box of bit 0.
    if (f.kind == FieldKind::kBits) {
      const std::int64_t ours = ReadNumber(now, f, entry);
      const std::int64_t theirs = ReadNumber(then, f, entry);
      for (const BitBox& b : f.bits) {
        if (((ours >> b.bit) & 1) != ((theirs >> b.bit) & 1)) {
          marked.insert(form.Control(b.controlId));
        }
      }
    } else if (f.controlId != 0 && FieldDiffers(f, now, then, entry)) {
      // Fields without a control (id 0) are never marked; a null that Control hands back is
      // dropped in Update.
      marked.insert(form.Control(f.controlId));
    }
  }
}

}  // namespace

// A bar in the palette's highlight colour along the left edge of a changed control: it marks
// also a check box without a caption, and leaves the control's own style sheet, which the
// other marks use, alone. It follows the control and names the change for screen readers.
class ChangeTracking::Bar final : public QWidget {
 public:
  // Parented to the control's parent, so the control's geometry is in the bar's own coordinates
  // and the bar can sit beside it; the control's own description is kept to be put back.
  explicit Bar(QWidget& control)
      : QWidget(control.parentWidget()),
        control_(&control),
        description_(control.accessibleDescription()) {
    // Clicks pass through to whatever lies under the bar, and the bar never takes focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Highlight);
    control.setAccessibleDescription(ChangedText());
    // The filter tells the bar of each move, resize, show and hide of the control.
    control.installEventFilter(this);
    Follow();
  }
  ~Bar() override {
    // control_ turns null if the control went first, and then there is nothing to unhook or give
    // back.
    if (control_) {
      control_->removeEventFilter(this);
      control_->setAccessibleDescription(description_);
    }
  }
  Bar(const Bar&) = delete;
  Bar& operator=(const Bar&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        Follow();
        break;
      default:
        break;
    }
    // The base filter lets every event go on to the control; the bar only watches.
    return QWidget::eventFilter(watched, event);
  }

 private:
  void Follow() {
    if (!control_) return;
    const QRect r = control_->geometry();
    setGeometry(r.left() - kBarWidth, r.top(), kBarWidth, r.height());
    // isHidden, not isVisible: the bar follows the control's own hidden state even while the whole
    // page is out of view.
    setVisible(!control_->isHidden());
    // Raised so that sibling widgets do not cover it.
    raise();
  }

  QPointer<QWidget> control_;
  QString description_;
};

ChangeTracking::ChangeTracking(const ConfigPages& pages) : pages_(pages) {}

ChangeTracking::~ChangeTracking() {
  for (PageMarks& page : marks_) {
    // A bar that went with its page leaves a null QPointer, and deleting null does nothing.
    for (auto& [control, bar] : page.controls) delete bar.data();
  }
}

void ChangeTracking::WatchControls() {
  const std::array<TemplateForm*, 3> forms = pages_.Forms();
  for (std::size_t page = 0; page < forms.size(); ++page) {
    const auto changed = [this, page] { Changed(page); };
    for (QWidget* w : forms.at(page)->AllControls()) {
      // Only these four kinds of control are watched; any other control on a page raises no
      // change.
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textChanged, this, changed);
      } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
        connect(box, &QCheckBox::toggled, this, changed);
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
      } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // After the page's own handler: the entry controls show the chosen entry by then.
        connect(list, &QListWidget::currentRowChanged, this, changed);
        // Rows added to or taken from the number list change its contents without moving the
        // current row.
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, changed);
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, changed);
      }
    }
  }
  // Connected first, then settled, so what the pages show now becomes each page's unchanged state.
  for (std::size_t page = 0; page < settled_.size(); ++page) Settle(page);
}

void ChangeTracking::Changed(std::size_t page) {
  if (marking_) return;
  // The count grows even for a change that brings a value back, so a save is current only while
  // the count stays.
  ++changeCount_;
  Update(page);
}

void ChangeTracking::TakeNote(const JobNote& note) {
  for (std::size_t i = 0; i < note.unitBlocks.size(); ++i) {
    const auto& [page, bytes] = note.unitBlocks[i];
    // i is the block's place in the note, which writtenBlocks lists for the blocks that were
    // written; a page past the three is ignored.
    if (page >= settled_.size()) continue;
    if (std::ranges::find(note.writtenBlocks, i) != note.writtenBlocks.end()) {
      // What went out, though the user may have typed on while it travelled.
      settled_.at(page) = bytes;
      // Keeps SettleShownEntry from rebasing the current entry in the Update that follows.
      if (page == kNumbers) shownEntry_ = pages_.numbers().CurrentEntry();
      Update(page);
    } else {
      // The page shows the block it read, as far as it can show it.
      Settle(page);
    }
  }
}

void ChangeTracking::Loaded() {
  for (std::size_t page = 0; page < settled_.size(); ++page) Settle(page);
}

ChangeTracking::Gathered ChangeTracking::Gather(std::size_t page) const {
  Gathered g;
  // Basic and internet gather every control into a copy of the page's block, as entry 0.
  if (page == kBasic) {
    const BasicPage& basic = pages_.basic();
    g.bytes.assign(basic.CurrentBlock().bytes.begin(), basic.CurrentBlock().bytes.end());
    GatherEach(kBasicFields, basic, g.bytes, 0, g.refused);
  } else if (page == kNumbers) {
    const NumbersPage& numbers = pages_.numbers();
    NumberBlock block = numbers.CurrentBlock();
    const int entry = numbers.CurrentEntry();
    // Entry controls are gathered only for an entry in range; with none shown (-1) the block keeps
    // its stored values for them.
    if (entry >= 0 && entry < static_cast<int>(kNumberEntries)) {
      GatherEach(kNumberEntryFields, numbers, block.bytes, static_cast<std::size_t>(entry),
                 g.refused);
    }
    std::vector<std::u16string> rows;
    // The list may hold more rows than the block has entries; only the first kNumberEntries count,
    // and a negative count reserves nothing.
    const int count =
        std::min(numbers.ItemCount(numbers_page::kNumberList), static_cast<int>(kNumberEntries));
    rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) rows.push_back(numbers.ItemText(numbers_page::kNumberList, i));
    GatherNumbers(rows, block);
    g.bytes.assign(block.bytes.begin(), block.bytes.end());
  } else {
    // Any page other than the first two is treated as the internet page.
    const InternetPage& internet = pages_.internet();
    g.bytes.assign(internet.CurrentBlock().bytes.begin(), internet.CurrentBlock().bytes.end());
    GatherEach(kInternetFields, internet, g.bytes, 0, g.refused);
  }
  return g;
}

void ChangeTracking::Settle(std::size_t page) {
  // A refused field keeps the block's stored value in the gathered bytes, so it settles at that
  // value, and Update marks it only as refused.
  settled_.at(page) = Gather(page).bytes;
  if (page == kNumbers) shownEntry_ = pages_.numbers().CurrentEntry();
  Update(page);
}

// Acts only when the shown entry has changed since the last update. If that entry's non-text
// fields in the page's block still equal the settled ones and no control refuses, the values as
// the controls now hold them become the settled ones; an entry edited since the settle keeps its
// settled values and stays marked.
void ChangeTracking::SettleShownEntry(const Gathered& now) {
  const int shown = pages_.numbers().CurrentEntry();
  if (shown == shownEntry_) return;
  shownEntry_ = shown;
  // The new entry is remembered even when out of range, such as -1 with no row chosen, and then
  // nothing else changes.
  if (shown < 0 || shown >= static_cast<int>(kNumberEntries)) return;
  const auto entry = static_cast<std::size_t>(shown);
  const std::span<const std::uint8_t> stored(pages_.numbers().CurrentBlock().bytes);
  std::vector<std::uint8_t>& settled = settled_.at(kNumbers);
  const bool untouched = std::ranges::none_of(kNumberEntryFields, [&](const BlockField& f) {
    return f.kind != FieldKind::kText && FieldDiffers(f, stored, settled, entry);
  });
  if (!untouched || !now.refused.empty()) return;
  for (const BlockField& f : kNumberEntryFields) {
    if (f.kind != FieldKind::kText) {
      WriteNumber(settled, f, ReadNumber(now.bytes, f, entry), entry);
    }
  }
}

void ChangeTracking::Update(std::size_t page) {
  if (marking_) return;
  // Gathering and marking touch the page's controls, whose signals would come back through
  // Changed; with the flag set those calls return at once.
  marking_ = true;
  const Gathered now = Gather(page);
  // The rebase comes before `then` is taken, so the comparison below already uses it.
  if (page == kNumbers) SettleShownEntry(now);
  const std::vector<std::uint8_t>& then = settled_.at(page);
  std::set<QWidget*> controls;
  std::set<int> rows;
  const TemplateForm* form = pages_.Forms().at(page);
  if (page == kBasic) {
    MarkFields(kBasicFields, *form, now.bytes, then, 0, controls);
  } else if (page == kInternet) {
    MarkFields(kInternetFields, *form, now.bytes, then, 0, controls);
  } else {
    // On the number page only the shown entry's controls are compared, but every entry is compared
    // for row marks, so an edited entry stays bold after the user moves to another.
    const int shown = pages_.numbers().CurrentEntry();
    if (shown >= 0 && shown < static_cast<int>(kNumberEntries)) {
      MarkFields(kNumberEntryFields, *form, now.bytes, then, static_cast<std::size_t>(shown),
                 controls);
      // A refused value in the shown entry marks its row too, though its bytes still equal the
      // settled ones.
      if (!now.refused.empty()) rows.insert(shown);
    }
    for (std::size_t i = 0; i < kNumberEntries; ++i) {
      if (std::ranges::any_of(kNumberEntryFields, [&](const BlockField& f) {
            return FieldDiffers(f, now.bytes, then, i);
          })) {
        rows.insert(static_cast<int>(i));
      }
    }
  }
  // Refused controls are marked whatever their bytes say, since a refused value never reaches the
  // bytes.
  for (int id : now.refused) controls.insert(form->Control(id));
  controls.erase(nullptr);
  SetMarks(page, controls, rows);
  // The flag drops before the handler runs, so changes the handler makes are tracked as usual.
  marking_ = false;

  const bool modified = Modified();
  // The handler hears only turns: marking a further control while already modified calls nothing.
  if (modified != modified_) {
    modified_ = modified;
    if (onModified_) onModified_(modified);
  }
}

void ChangeTracking::SetMarks(std::size_t page, const std::set<QWidget*>& controls,
                              const std::set<int>& rows) {
  PageMarks& marks = marks_.at(page);
  // Bars of controls that no longer differ are removed; the loop moves on by erase's return value,
  // so the iterator stays valid.
  for (auto it = marks.controls.begin(); it != marks.controls.end();) {
    if (controls.contains(it->first)) {
      ++it;
    } else {
      delete it->second.data();
      it = marks.controls.erase(it);
    }
  }
  for (QWidget* control : controls) {
    // Newly differing controls get a bar, and already marked ones keep theirs.
    if (!marks.controls.contains(control)) marks.controls[control] = new Bar(*control);
  }

  if (page != kNumbers) return;
  // Only the number page has row marks; without its list nothing more happens.
  auto* list = qobject_cast<QListWidget*>(pages_.numbers().Control(numbers_page::kNumberList));
  if (list == nullptr) return;
  for (int row : marks.rows) {
    if (rows.contains(row)) continue;
    if (QListWidgetItem* item = list->item(row)) {
      // Empty QVariants clear the roles, so the item falls back to the list's font and has no
      // description.
      item->setData(Qt::FontRole, QVariant());
      item->setData(Qt::AccessibleDescriptionRole, QVariant());
    }
  }
  // The page replaces rows whole: a marked row may be a new item without the mark.
  QFont bold = list->font();
  bold.setBold(true);
  for (int row : rows) {
    if (QListWidgetItem* item = list->item(row)) {
      // Only a row that is not yet bold gets the font set again.
      if (!item->font().bold()) item->setFont(bold);
      item->setData(Qt::AccessibleDescriptionRole, ChangedText());
    }
  }
  marks.rows = rows;
}

bool ChangeTracking::PageModified(std::size_t page) const {
  const PageMarks& marks = marks_.at(page);
  // A page counts as modified while it carries any bar or bold row, refused values included.
  return !marks.controls.empty() || !marks.rows.empty();
}

bool ChangeTracking::Modified() const {
  for (std::size_t page = 0; page < marks_.size(); ++page) {
    if (PageModified(page)) return true;
  }
  return false;
}

bool ChangeTracking::IsMarked(const QWidget* control) const {
  return std::ranges::any_of(
      marks_, [control](const PageMarks& m) { return m.controls.contains(control); });
}

bool ChangeTracking::IsRowMarked(const QListWidget* list, int row) const {
  const QWidget* ours = pages_.numbers().Control(numbers_page::kNumberList);
  // Only the number page's own list carries row marks; any other list, or null, gives false.
  return list != nullptr && list == ours && marks_.at(kNumbers).rows.contains(row);
}

}  // namespace telvora
