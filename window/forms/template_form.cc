// Controls of a built dialog by id, and the notifications that reach their handlers.
#include "window/forms/template_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtGlobal>

#include <algorithm>

#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/control_access.h"
#include "window/forms/field_edits.h"

namespace telvora {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
  return text.toStdU16String();
}

// Sized from the template: the dialog size is both the minimum and the starting size. Controls are
// built in template order, and each that has an id is registered and wired. Accessibility is set
// up last, once every widget exists.
TemplateForm::TemplateForm(const DialogTemplate& dialog, QWidget* parent,
                           const DialogBuilder& builder)
    : QWidget(parent), dialog_(dialog) {
  setFont(builder.Font());
  setWindowTitle(ToQString(StringU16(dialog.title_id)));
  setMinimumSize(builder.DialogSize(dialog));
  resize(builder.DialogSize(dialog));
  // widgets_[i] belongs to dialog.controls[i]; Wire and MarkButtonKeys rely on that pairing.
  widgets_ = builder.Build(dialog, this);
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    const int id = dialog.controls[i].id;
    if (id == kNoControlId) {
      continue;
    }
    // Where two controls share an id, the later one is the one found by id. Both are still wired,
    // so either can fire that id's handlers.
    by_id_[id] = widgets_[i];
    Wire(id, widgets_[i]);
  }
  MakeAccessible(dialog, widgets_);
}

TemplateForm::~TemplateForm() = default;

// Returns the template's dialog size, which is what PageTabs::AddPage sizes the sheet by.
QSize TemplateForm::sizeHint() const {
  return minimumSize();
}

// Only the first matching kind is wired, and buttons are checked first. The combo's line edit
// reports textEdited, which only the user's typing emits. A plain line edit reports textChanged,
// which SetText also emits.
void TemplateForm::Wire(int id, QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this,
            [this, id] { Notify(id, Notification::kClicked); });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    connect(combo, &QComboBox::activated, this,
            [this, id] { Notify(id, Notification::kSelectionChanged); });
    if (QLineEdit* edit = combo->lineEdit()) {
      connect(edit, &QLineEdit::textEdited, this,
              [this, id] { Notify(id, Notification::kTextChanged); });
    }
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // quiet_ is raised by the Quiet guard in Select and the item calls, so row changes made by the
    // program reach no handler.
    connect(list, &QListWidget::currentRowChanged, this, [this, id] {
      if (quiet_ == 0) {
        Notify(id, Notification::kSelectionChanged);
      }
    });
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    connect(edit, &QLineEdit::textChanged, this,
            [this, id] { Notify(id, Notification::kTextChanged); });
    connect(edit, &QLineEdit::returnPressed, this,
            [this, id] { Notify(id, Notification::kEnterPressed); });
  } else if (auto* view = qobject_cast<QPlainTextEdit*>(widget)) {
    connect(view, &QPlainTextEdit::textChanged, this,
            [this, id] { Notify(id, Notification::kTextChanged); });
  }
}

// Looked up by the (id, notification) pair; a notification with no handler set is dropped.
void TemplateForm::Notify(int id, Notification notification) {
  const auto it = handlers_.find({id, notification});
  if (it == handlers_.end()) {
    return;
  }
  // A copy, since the handler may replace itself.
  const Handler handler = it->second;
  handler();
}

void TemplateForm::SetHandler(int id, Notification notification, Handler handler) {
  // An empty handler removes the entry, which is how a handler is unset.
  if (handler) {
    handlers_[{id, notification}] = std::move(handler);
  } else {
    handlers_.erase({id, notification});
  }
}

QWidget* TemplateForm::Control(int id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::vector<QWidget*> TemplateForm::Controls(std::initializer_list<int> ids) const {
  std::vector<QWidget*> result;
  for (int id : ids) {
    if (QWidget* w = Control(id)) {
      result.push_back(w);
    }
  }
  return result;
}

// Every accessor goes through Find, so an unknown id logs the template and control ids. It then
// reads as empty, zero or -1, or changes nothing.
QWidget* TemplateForm::Find(int id) const {
  QWidget* w = Control(id);
  if (w == nullptr) {
    qWarning("template %d has no control %d", dialog_.id, id);
  }
  return w;
}

std::u16string TemplateForm::GetText(int id) const {
  QWidget* w = Find(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    return ToU16(edit->text());
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    return ToU16(combo->currentText());
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    // The key's mark is dropped: "&Save" reads "Save" and "A&&B" reads "A&B".
    return ToU16(WithoutMnemonic(button->text()));
  }
  if (auto* label = qobject_cast<QLabel*>(w)) {
    return ToU16(label->text());
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) {
    return ToU16(group->title());
  }
  if (auto* view = qobject_cast<QPlainTextEdit*>(w)) {
    return ToU16(view->toPlainText());
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    const QListWidgetItem* item = list->currentItem();
    // A list's current item can be left unselected (after DeleteItem or Select clears it), and
    // that counts as no selection.
    return item != nullptr && item->isSelected() ? ToU16(item->text()) : std::u16string();
  }
  return {};
}

void TemplateForm::SetText(int id, std::u16string_view text) {
  QWidget* w = Find(id);
  const QString s = ToQString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // setText clears the edit's modified flag, so the edit's TypingValidator accepts this text as
    // it stands, even past the field's limit.
    edit->setText(s);
    // The cursor goes to the start, so a text longer than the edit shows its beginning.
    edit->setCursorPosition(0);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setEditText(s);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    // The button keeps answering to the same Alt key; ampersands in `text` are doubled so they
    // show as written.
    button->setText(KeepMnemonic(button->text(), s));
    button->update();
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(s);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(s);
  } else if (auto* view = qobject_cast<QPlainTextEdit*>(w)) {
    view->setPlainText(s);
  }
}

bool TemplateForm::IsChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(Find(id));
  return button != nullptr && button->isCheckable() && button->isChecked();
}

void TemplateForm::SetChecked(int id, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Find(id));
  if (button != nullptr && button->isCheckable()) {
    button->setChecked(checked);
  }
}

int TemplateForm::SelectedIndex(int id) const {
  QWidget* w = Find(id);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    return combo->currentIndex();
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    const QListWidgetItem* item = list->currentItem();
    return item != nullptr && item->isSelected() ? list->row(item) : -1;
  }
  return -1;
}

void TemplateForm::Select(int id, int index) {
  QWidget* w = Find(id);
  // setCurrentIndex never emits QComboBox::activated. The guard is for the list, whose
  // currentRowChanged would otherwise notify. For example, Select(id, 5) on a three-row list
  // clears the selection and current row and notifies nothing.
  const Quiet quiet(quiet_);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    if (index >= 0 && index < list->count()) {
      list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
      list->clearSelection();
      list->setCurrentRow(-1);
    }
  }
}

void TemplateForm::SetInvalid(int id, bool invalid) {
  SetInvalid(id, invalid, {});
}

// The first mark saves the control's own style sheet and tool tip. Marking it again keeps that
// saved pair, so clearing restores the look from before any mark. Clearing an unmarked control
// changes nothing.
void TemplateForm::SetInvalid(int id, bool invalid, std::u16string_view reason) {
  QWidget* w = Find(id);
  if (w == nullptr) {
    return;
  }
  const auto it = marks_.find(id);
  if (invalid) {
    if (it == marks_.end()) {
      marks_[id] = Mark{w->styleSheet(), w->toolTip()};
    }
    // By object name, so that the mark stays on this control and not on its children.
    w->setStyleSheet(QStringLiteral("#%1 { border: 2px solid #d00000; }").arg(w->objectName()));
    // With no reason given, the tool tip the control already shows stays.
    if (!reason.empty()) {
      w->setToolTip(ToQString(reason));
    }
  } else if (it != marks_.end()) {
    w->setStyleSheet(it->second.style_sheet);
    w->setToolTip(it->second.tool_tip);
    marks_.erase(it);
  }
}

bool TemplateForm::IsInvalid(int id) const {
  return marks_.contains(id);
}

int TemplateForm::AddItem(int id, std::u16string_view text) {
  return InsertItem(id, -1, text);
}

// A negative or too large index appends: with three items, index 7 inserts at 3, and 3 is
// returned.
int TemplateForm::InsertItem(int id, int index, std::u16string_view text) {
  QWidget* w = Find(id);
  const Quiet quiet(quiet_);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const int at = index < 0 || index > combo->count() ? combo->count() : index;
    // Qt chooses the first item put into an empty box; a window combo box does not.
    const int chosen = combo->currentIndex();
    const QString typed = combo->currentText();
    // Signals stay blocked while the empty-box case is undone. The typed text is put back because
    // setCurrentIndex(-1) clears the edit.
    const QSignalBlocker block(combo);
    combo->insertItem(at, ToQString(text));
    if (chosen < 0) {
      combo->setCurrentIndex(-1);
      combo->setEditText(typed);
    }
    return at;
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    const int at = index < 0 || index > list->count() ? list->count() : index;
    list->insertItem(at, ToQString(text));
    return at;
  }
  return -1;
}

// Returns false for an index outside the items or a control that holds no items.
bool TemplateForm::DeleteItem(int id, int index) {
  QWidget* w = Find(id);
  const Quiet quiet(quiet_);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (index < 0 || index >= combo->count()) {
      return false;
    }
    const QSignalBlocker block(combo);
    combo->removeItem(index);
    return true;
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    if (index < 0 || index >= list->count()) {
      return false;
    }
    // The row's selection goes with it, as in a window list box.
    const bool was_current = list->currentRow() == index;
    delete list->takeItem(index);
    if (was_current) {
      list->clearSelection();
      list->setCurrentRow(-1);
    }
    return true;
  }
  return false;
}

void TemplateForm::ClearItems(int id) {
  QWidget* w = Find(id);
  const Quiet quiet(quiet_);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const QString typed = combo->currentText();
    const QSignalBlocker block(combo);
    // The items go but any typed text stays, as put back below.
    combo->clear();
    combo->setEditText(typed);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    list->clear();
  }
}

int TemplateForm::ItemCount(int id) const {
  QWidget* w = Find(id);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    return combo->count();
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    return list->count();
  }
  return 0;
}

std::u16string TemplateForm::ItemText(int id, int index) const {
  QWidget* w = Find(id);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    return index >= 0 && index < combo->count() ? ToU16(combo->itemText(index)) : std::u16string();
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    // item() gives null for a row outside the list, so any such index reads as empty.
    const QListWidgetItem* item = list->item(index);
    return item != nullptr ? ToU16(item->text()) : std::u16string();
  }
  return {};
}

void TemplateForm::SetEnabled(int id, bool enabled) {
  if (QWidget* w = Find(id)) {
    w->setEnabled(enabled);
  }
}

bool TemplateForm::IsEnabled(int id) const {
  QWidget* w = Find(id);
  return w != nullptr && w->isEnabled();
}

void TemplateForm::SetToolTip(int id, std::u16string_view text) {
  QWidget* w = Find(id);
  if (w == nullptr) {
    return;
  }
  const auto it = marks_.find(id);
  // While the control is marked, the new tip replaces the saved one. The reason shown now stays
  // until SetInvalid clears the mark.
  if (it != marks_.end()) {
    // Shown once the mark is cleared.
    it->second.tool_tip = ToQString(text);
  } else {
    w->setToolTip(ToQString(text));
  }
}

// Entries with no control id, a control that is not a line edit, or a kind neither text nor
// numeric get no validator and no tool tip. Each validator is the edit's child.
void TemplateForm::LimitFieldEdits(std::span<const BlockField> fields) {
  for (const BlockField& f : fields) {
    if (f.controlId == 0) continue;
    auto* edit = qobject_cast<QLineEdit*>(Find(f.controlId));
    if (edit == nullptr) continue;
    if (f.kind == FieldKind::kText) {
      edit->setValidator(new StoredTextValidator(*edit, TextCapacity(f)));
    } else if (IsNumericEdit(f.kind)) {
      edit->setValidator(new FieldNumberValidator(*edit, f));
    } else {
      continue;
    }
    // Through SetToolTip, so a marked edit keeps showing its reason.
    SetToolTip(f.controlId, Utf8ToUtf16(FieldEditTip(f)));
  }
}

void TemplateForm::LimitTextEdit(int id, std::size_t capacity, std::u16string_view toolTip) {
  auto* edit = qobject_cast<QLineEdit*>(Find(id));
  if (edit == nullptr) return;
  edit->setValidator(new StoredTextValidator(*edit, capacity));
  SetToolTip(id, toolTip);
}

// Buttons named in `first` claim their keys first, in that order. The other push buttons follow in
// template order. Passing the same MnemonicKeys to several forms keeps their keys apart.
void TemplateForm::MarkButtonKeys(MnemonicKeys& keys, std::initializer_list<int> first) {
  std::vector<QPushButton*> order;
  for (const int id : first) {
    // Control, not Find: an id in `first` that is absent or not a push button is skipped without a
    // warning.
    if (auto* button = qobject_cast<QPushButton*>(Control(id))) order.push_back(button);
  }
  for (QWidget* w : widgets_) {
    auto* button = qobject_cast<QPushButton*>(w);
    if (button != nullptr && std::ranges::find(order, button) == order.end()) {
      order.push_back(button);
    }
  }
  for (QPushButton* button : order) button->setText(keys.Mark(button->text()));
}

void TemplateForm::keyPressEvent(QKeyEvent* event) {
  // Only a form shown as its own window closes on Esc; as a page on the tabs it passes the key on.
  if (isWindow() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  // Enter does nothing here: the dialog has no default action and stays open. A focused
  // button takes Enter itself.
  QWidget::keyPressEvent(event);
}

void TemplateForm::closeEvent(QCloseEvent* event) {
  if (cancel_) {
    // A copy, for the same reason as in Notify. Closing by Esc and by the window frame both end
    // here, and the close is always accepted.
    const Handler cancel = cancel_;
    cancel();
  }
  event->accept();
}

}  // namespace telvora
