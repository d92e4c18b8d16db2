// Validators of the field edits.
#include "window/forms/field_edits.h"

#include <QLineEdit>

#include <algorithm>

namespace telvora {

namespace {

QValidator::State ToState(TypedState state) {
  switch (state) {
    case TypedState::kAcceptable:
      return QValidator::Acceptable;
    case TypedState::kIntermediate:
      return QValidator::Intermediate;
    case TypedState::kInvalid:
      break;
  }
  return QValidator::Invalid;
}

}  // namespace

TypingValidator::TypingValidator(QLineEdit& edit)
    : QValidator(&edit), edit_(edit), before_(edit.text().toStdU16String()) {
  connect(&edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { before_ = text.toStdU16String(); });
}

QValidator::State TypingValidator::validate(QString& input, int& /*pos*/) const {
  // Setting the text resets the edit's modified state, and an undo back to that text returns
  // to it: either way the text is the program's, which is never refused.
  if (!edit_.isModified()) return Acceptable;
  return Judge(input.toStdU16String(), before_);
}

StoredTextValidator::StoredTextValidator(QLineEdit& edit, std::size_t capacity)
    : TypingValidator(edit), capacity_(capacity) {}

QValidator::State StoredTextValidator::Judge(std::u16string_view typed,
                                             std::u16string_view before) const {
  const bool fits = StoredLength(typed) <= std::max(capacity_, StoredLength(before));
  const bool storable = UnstorableCount(typed) <= UnstorableCount(before);
  return fits && storable ? Acceptable : Invalid;
}

FieldNumberValidator::FieldNumberValidator(QLineEdit& edit, const BlockField& field)
    : TypingValidator(edit), field_(field) {}

QValidator::State FieldNumberValidator::Judge(std::u16string_view typed,
                                              std::u16string_view before) const {
  const TypedState state = TypedNumberState(field_, typed);
  if (state != TypedState::kInvalid) return ToState(state);
  // What the program put in may be worked down to a number a character at a time.
  if (TypedNumberState(field_, before) == TypedState::kInvalid && typed.size() < before.size()) {
    return Intermediate;
  }
  return Invalid;
}

}  // namespace telvora
