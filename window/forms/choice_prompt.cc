// The question with several answers, and its hook.
#include "window/forms/choice_prompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include <QPushButton>

#include <algorithm>
#include <memory>
#include <utility>

#include "resources/strings.h"
#include "window/forms/template_form.h"

namespace telvora {
namespace {

// A window's hook lives with the window, as an unnamed child of it, and goes when it goes.
class ChoiceHookHolder : public QObject {
 public:
  using QObject::QObject;
  ChoiceHook hook;
};

ChoiceHookHolder* HolderOf(QWidget* parent) {
  if (parent == nullptr) return nullptr;
  // Found by its C++ type: without a meta-object of its own, Qt's cast would take any child.
  for (QObject* child : parent->window()->children()) {
    if (auto* holder = dynamic_cast<ChoiceHookHolder*>(child)) return holder;
  }
  return nullptr;
}

}  // namespace

void AskChoice(QWidget* parent, std::u16string_view text,
               const std::vector<std::u16string>& buttons, ChoiceAnswer answer) {
  if (const ChoiceHookHolder* holder = HolderOf(parent); holder != nullptr && holder->hook) {
    QStringList names;
    for (const std::u16string& b : buttons) names.push_back(ToQString(b));
    answer(holder->hook(ToQString(text), names));
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, ToQString(StringU16(kStrAppTitle)),
                              ToQString(text), QMessageBox::NoButton, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  auto chosen = std::make_shared<std::vector<QAbstractButton*>>();
  for (const std::u16string& b : buttons) {
    chosen->push_back(box->addButton(ToQString(b), QMessageBox::AcceptRole));
  }
  // Esc and the close box choose nothing.
  box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
  if (!chosen->empty()) box->setDefaultButton(qobject_cast<QPushButton*>(chosen->front()));
  const QPointer<QWidget> alive(parent);
  QObject::connect(box, &QMessageBox::finished, box,
                   [box, chosen, alive, answer = std::move(answer)](int /*result*/) {
                     if (!alive) return;
                     const auto it =
                         std::find(chosen->begin(), chosen->end(), box->clickedButton());
                     answer(it == chosen->end() ? -1 : static_cast<int>(it - chosen->begin()));
                   });
  box->open();
}

ChoiceHook SetChoiceHook(QWidget& window, ChoiceHook hook) {
  ChoiceHookHolder* holder = HolderOf(&window);
  if (holder == nullptr) {
    // The window owns it and deletes it with itself.
    holder = new ChoiceHookHolder(window.window());  // NOLINT(cppcoreguidelines-owning-memory)
  }
  return std::exchange(holder->hook, std::move(hook));
}

}  // namespace telvora
