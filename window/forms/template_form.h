// A form built from a dialog template (a window or one of its tab pages), its controls
// addressed by numeric id, each (control, notification) pair bound to one handler.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/block_field.h"
#include "blocks/controls.h"
#include "dialogs/templates.h"
#include "window/forms/dialog_builder.h"
#include "window/forms/mnemonics.h"

namespace telvora {

// UTF-16 between the block code and Qt.
QString ToQString(std::u16string_view text);
std::u16string ToU16(const QString& text);

class TemplateForm : public QWidget, public DialogControls {
  Q_OBJECT

 public:
  // What a control reports to its handler. Like the window controls the program was
  // written for, only the user's own actions notify, with one exception: an edit reports
  // every change of its text, also one made by SetText.
  enum class Notification {
    kClicked,           // push button or check box pressed by the user
    kSelectionChanged,  // the user chose an item of a combo box or list box
    kTextChanged,       // an edit's text changed; a combo box's only when the user types
    kEnterPressed,      // Enter pressed in an edit whose text its validator accepts
  };
  using Handler = std::function<void()>;

  explicit TemplateForm(const DialogTemplate& dialog, QWidget* parent = nullptr,
                        const DialogBuilder& builder = SharedDialogBuilder());
  ~TemplateForm() override;

  const DialogTemplate& Template() const { return dialog_; }
  // The control with `id`, null when the template has none.
  QWidget* Control(int id) const;
  std::vector<QWidget*> Controls(std::initializer_list<int> ids) const;
  // Every control in template order, also those without an id.
  const std::vector<QWidget*>& AllControls() const { return widgets_; }

  // DialogControls. An id the template does not have reads as empty and takes nothing.
  std::u16string GetText(int id) const override;
  void SetText(int id, std::u16string_view text) override;
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  int SelectedIndex(int id) const override;
  void Select(int id, int index) override;
  void SetInvalid(int id, bool invalid) override;
  // Marks the control and tells why in its tool tip; clearing the mark restores the tip.
  void SetInvalid(int id, bool invalid, std::u16string_view reason);
  bool IsInvalid(int id) const;

  // Items of a list box or a combo box. Adding never chooses an item.
  int AddItem(int id, std::u16string_view text);  // index of the new item, -1 for no list
  int InsertItem(int id, int index, std::u16string_view text);  // index -1 appends
  bool DeleteItem(int id, int index);
  void ClearItems(int id);
  int ItemCount(int id) const;
  std::u16string ItemText(int id, int index) const;

  void SetEnabled(int id, bool enabled);
  bool IsEnabled(int id) const;
  void SetToolTip(int id, std::u16string_view text);

  // Lets the edits of `fields` take only what their fields hold: a text edit no more characters
  // than the field stores before its zero byte, a numeric edit only numbers within the field's
  // range. Each edit's tool tip says what it takes. What the program puts into an edit is shown
  // as it is; only typing is held back.
  void LimitFieldEdits(std::span<const BlockField> fields);
  // An edit of no block field that takes at most `capacity` characters, as a text field does.
  void LimitTextEdit(int id, std::size_t capacity, std::u16string_view toolTip);

  // Gives each push button an Alt+letter key that `keys` has free: those of `first` before the
  // rest, each group in template order. The captions read through GetText stay as the
  // template gives them.
  void MarkButtonKeys(MnemonicKeys& keys, std::initializer_list<int> first = {});

  // One handler per control and notification; an empty one removes it.
  void SetHandler(int id, Notification notification, Handler handler);
  // Esc and the close box of a dialog that is a window of its own; the window closes after.
  void SetCancelHandler(Handler handler) { cancel_ = std::move(handler); }

  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Holds back selection notifications while the program itself moves a selection.
  class Quiet {
   public:
    explicit Quiet(int& depth) : depth_(depth) { ++depth_; }
    ~Quiet() { --depth_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    int& depth_;
  };

  void Wire(int id, QWidget* widget);
  void Notify(int id, Notification notification);
  QWidget* Find(int id) const;

  struct Mark {
    QString style_sheet;
    QString tool_tip;
  };

  const DialogTemplate& dialog_;
  std::vector<QWidget*> widgets_;
  std::map<int, QWidget*> by_id_;
  std::map<std::pair<int, Notification>, Handler> handlers_;
  std::map<int, Mark> marks_;
  Handler cancel_;
  int quiet_ = 0;
};

}  // namespace telvora
