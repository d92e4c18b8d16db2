// What the user may type into the edits of block fields: a text no longer than its field
// stores, a number only within its field's range. Typing is held to that; text the program
// puts into an edit (a block read from the unit or a settings file) is shown as it is.
#pragma once

#include <QValidator>

#include <cstddef>
#include <string>
#include <string_view>

#include "blocks/block_field.h"

class QLineEdit;

namespace telvora {

// Judges each change the user makes to one edit against the text that stood there before it.
// Text the program put in passes as it is, and so does a step back to it (undo); the user's own
// changes go to Judge.
class TypingValidator : public QValidator {
 public:
  // A child of `edit`; the edit takes it with setValidator.
  explicit TypingValidator(QLineEdit& edit);

  State validate(QString& input, int& pos) const final;

 protected:
  virtual State Judge(std::u16string_view typed, std::u16string_view before) const = 0;

 private:
  const QLineEdit& edit_;
  // The edit's text before the change under way.
  std::u16string before_;
};

// Takes at most `capacity` characters of Windows-1250, one byte each in the field, and no
// character the code page lacks. A longer text that the program put in may be shortened but
// never lengthened.
class StoredTextValidator final : public TypingValidator {
 public:
  StoredTextValidator(QLineEdit& edit, std::size_t capacity);
  std::size_t Capacity() const { return capacity_; }

 protected:
  State Judge(std::u16string_view typed, std::u16string_view before) const override;

 private:
  std::size_t capacity_;
};

// Takes a signed decimal number within the field's range, and the starts of one (an empty
// edit, a lone sign). Text the program put in that is no such number may only be shortened,
// towards one.
class FieldNumberValidator final : public TypingValidator {
 public:
  FieldNumberValidator(QLineEdit& edit, const BlockField& field);
  const BlockField& Field() const { return field_; }

 protected:
  State Judge(std::u16string_view typed, std::u16string_view before) const override;

 private:
  const BlockField& field_;
};

}  // namespace telvora
