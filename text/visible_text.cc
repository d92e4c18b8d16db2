// Control characters written out.
#include "text/visible_text.h"

#include <cstdint>

namespace telvora {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Out is std::string or std::u16string, and each ASCII digit is widened through its value_type.
// Only the low 8 bits of value are written, so callers pass values below 0x100.
template <typename Out>
void AppendEscape(Out& out, unsigned value) {
  out.push_back('\\');
  out.push_back('x');
  out.push_back(static_cast<typename Out::value_type>(kHexDigits[(value >> 4) & 0xFU]));
  out.push_back(static_cast<typename Out::value_type>(kHexDigits[value & 0xFU]));
}

}  // namespace

std::string VisibleBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x20 && b <= 0x7E && b != '\\') {
      out.push_back(c);
    } else {
      AppendEscape(out, b);
    }
  }
  return out;
}

std::u16string VisibleText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    // C0 controls, DEL and U+0080 to U+009F count as controls; U+0085 becomes \x85, while U+010D
    // and every other character above U+009F is kept.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control && c != u'\n' && c != u'\t') {
      AppendEscape(out, static_cast<unsigned>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace telvora
