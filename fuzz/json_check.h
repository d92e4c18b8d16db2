// A strict reader of JSON text written apart from the writer it checks, so that the two
// cannot share a mistake: the whole text must be one value (RFC 8259) in well-formed UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace telvora::fuzzcheck {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsUtf8(std::string_view s) {
  // Each lead byte sets how many continuation bytes follow, the bits it contributes and the
  // smallest code point that form may encode.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // For example, 0xC3 0xA9 gives cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least
    // 0x80 and so accepted; 0xC0 0x80 gives 0 and is refused as overlong.
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must lie inside the text.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<std::uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A recursive-descent parser over one cursor i_: each method advances past what it accepts and
// returns true, or returns false with i_ left wherever it stopped. Document never resets i_, so a
// reader checks its text once.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // True when the text is exactly one JSON value with optional white space around it.
  bool Document() {
    Space();
    if (!Value(0)) return false;
    Space();
    // Anything left after the value and its trailing white space makes the text fail.
    return i_ == s_.size();
  }

 private:
  // Value refuses once depth exceeds this, so deeply nested input cannot exhaust the stack.
  static constexpr int kDeepest = 64;

  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  // substr clamps at the end of the text, so a truncated word compares unequal rather than reading
  // past it.
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool Digits() {
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }
  bool Number() {
    if (At('-')) ++i_;
    // A leading zero stands alone: in "[01]" the number ends after "0" and Container then finds
    // '1' where it needs ',' or ']'.
    if (At('0')) {
      ++i_;
    } else if (!Digits()) {
      return false;
    }
    if (At('.')) {
      ++i_;
      if (!Digits()) return false;
    }
    if (At('e') || At('E')) {
      ++i_;
      if (At('+') || At('-')) ++i_;
      if (!Digits()) return false;
    }
    return true;
  }
  bool Hex4(std::uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  bool String() {
    if (!At('"')) return false;
    ++i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<std::uint8_t>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // Raw control characters must arrive escaped.
      if (c < 0x20) return false;
      if (c != '\\') {
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        std::uint32_t v = 0;
        if (!Hex4(v)) return false;
        // A lone surrogate names no character; a reader would have to replace or refuse it.
        if (v >= 0xDC00 && v <= 0xDFFF) return false;
        if (v >= 0xD800 && v <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  bool Value(int depth) {
    if (depth > kDeepest || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return Container('}', depth, true);
      case '[':
        return Container(']', depth, false);
      case '"':
        return String();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        // Every other first character goes to Number, which refuses anything but '-' or a digit.
        return Number();
    }
  }
  // Objects and arrays share this loop, and keyed adds the string key and colon. A trailing comma
  // fails, because Value then meets the closing bracket.
  bool Container(char close, int depth, bool keyed) {
    ++i_;
    Space();
    if (At(close)) {
      ++i_;
      return true;
    }
    for (;;) {
      Space();
      if (keyed) {
        if (!String()) return false;
        Space();
        if (!At(':')) return false;
        ++i_;
        Space();
      }
      if (!Value(depth + 1)) return false;
      Space();
      if (At(close)) {
        ++i_;
        return true;
      }
      if (!At(',')) return false;
      ++i_;
    }
  }

  // Only a view: the text must outlive the reader.
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace telvora::fuzzcheck
