// Text from outside (a relay server's answer, a request line someone sent) made safe to show
// on a terminal or in a log: a control character written out raw would move the cursor,
// recolour the screen or forge a line of its own, so it is shown as \xNN instead.
#pragma once

#include <string>
#include <string_view>

namespace telvora {

// Bytes for a log line: printable ASCII (0x20 to 0x7E) as it is, every other byte, and the
// backslash that introduces the escapes, as \xNN (two lowercase hex digits). The result is
// one line of plain ASCII whatever came in.
std::string VisibleBytes(std::string_view bytes);

// Text for a log that keeps its lines: line feeds and tabs stay, every other C0 control
// character, DEL and the C1 controls (U+0080 to U+009F) are shown as \xNN; everything else,
// Czech letters included, stays as it is.
std::u16string VisibleText(std::u16string_view text);

// The text without the blanks at its end: many of the window's texts carry one for the layout
// they were made for, which must not stand before more that is added to them.
inline std::u16string_view WithoutTrailingBlanks(std::u16string_view text) {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace telvora
