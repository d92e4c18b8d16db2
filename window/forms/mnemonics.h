// Alt+letter keys for a window's buttons and tabs: each caption gets a letter of its own, so
// that no two controls a user can see at once answer to the same key.
#pragma once

#include <QChar>
#include <QSet>
#include <QString>

namespace telvora {

class MnemonicKeys {
 public:
  // `caption` with its key marked ("&n"), or as it stands (ampersands doubled) when none of
  // its letters is free. Only the letters a to z and digits are used: every keyboard layout
  // reaches them, which is not true of the accented ones.
  QString Mark(const QString& caption);
  // Counts the key `marked` already uses as taken, e.g. for a control marked elsewhere.
  void Take(const QString& marked);

 private:
  friend QString KeepMnemonic(const QString& marked, const QString& caption);
  QSet<QChar> taken_;
};

// The key a marked caption answers to, lower case; a null character when it has none.
QChar MnemonicOf(const QString& marked);
// `caption` marked with the key `marked` has, where it has that letter: a button whose caption
// the program changes keeps answering to the same key.
QString KeepMnemonic(const QString& marked, const QString& caption);
// The caption without its key's mark: what the user reads.
QString WithoutMnemonic(const QString& marked);

}  // namespace telvora
