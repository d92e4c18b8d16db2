// Alt+letter keys for a window's buttons and tabs.
#include "window/forms/mnemonics.h"

#include <optional>

namespace telvora {

namespace {

bool Usable(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// The position of the key to mark: the first free word start, else the first free letter.
std::optional<qsizetype> Pick(const QString& caption, const QSet<QChar>& taken) {
  for (const bool wordStartsOnly : {true, false}) {
    for (qsizetype i = 0; i < caption.size(); ++i) {
      const QChar c = caption[i].toLower();
      if (!Usable(c) || taken.contains(c)) continue;
      if (wordStartsOnly && i > 0 && caption[i - 1].isLetterOrNumber()) continue;
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

QString MnemonicKeys::Mark(const QString& caption) {
  QString escaped = caption;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  const std::optional<qsizetype> at = Pick(escaped, taken_);
  if (!at) return escaped;
  taken_.insert(escaped[*at].toLower());
  return escaped.left(*at) + QLatin1Char('&') + escaped.mid(*at);
}

void MnemonicKeys::Take(const QString& marked) {
  if (const QChar key = MnemonicOf(marked); !key.isNull()) taken_.insert(key);
}

QString KeepMnemonic(const QString& marked, const QString& caption) {
  const QChar key = MnemonicOf(marked);
  if (key.isNull()) return QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
  // Every other key counts as taken, so that only the same one can be chosen.
  MnemonicKeys keys;
  for (char16_t c = u'0'; c <= u'z'; ++c) {
    if (Usable(QChar(c)) && QChar(c) != key) keys.taken_.insert(QChar(c));
  }
  return keys.Mark(caption);
}

QChar MnemonicOf(const QString& marked) {
  for (qsizetype i = 0; i + 1 < marked.size(); ++i) {
    if (marked[i] != QLatin1Char('&')) continue;
    if (marked[i + 1] != QLatin1Char('&')) return marked[i + 1].toLower();
    ++i;
  }
  return {};
}

QString WithoutMnemonic(const QString& marked) {
  QString plain;
  plain.reserve(marked.size());
  for (qsizetype i = 0; i < marked.size(); ++i) {
    if (marked[i] == QLatin1Char('&') && i + 1 < marked.size()) ++i;
    plain += marked[i];
  }
  return plain;
}

}  // namespace telvora
