// The handover report.
#include "app/report.h"

#include <span>

#include "platform/codepage.h"
#include "resources/strings.h"

namespace telvora {

namespace {

// Each of the four markup characters becomes its entity, and every other byte is copied as it is,
// so multibyte UTF-8 passes through whole. For example, "a<b & c" becomes "a&lt;b &amp; c".
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Escapes both the label and the value, so callers pass raw text. Each call yields one table row
// ending in a newline.
std::string Row(std::string_view label, std::string_view value) {
  return "<tr><th>" + Escape(label) + "</th><td>" + Escape(value) + "</td></tr>\n";
}

// Text fields are converted from UTF-16 to UTF-8. Every other kind is read as a signed number and
// then formatted by kind: bit strings, a checked or unchecked box for any nonzero flag, or plain
// decimal.
std::string FieldValue(std::span<const std::uint8_t> block, const BlockField& f,
                       std::size_t entry) {
  if (f.kind == FieldKind::kText) return Utf16ToUtf8(ReadText(block, f, entry));
  const std::int64_t v = ReadNumber(block, f, entry);
  if (f.kind == FieldKind::kBits) {
    std::string bits;
    // Counts down from width*8-1 to 0, so the most significant bit comes first. For example, width
    // 1 and value 5 give "00000101".
    for (std::size_t bit = f.width * 8; bit-- > 0;) bits += ((v >> bit) & 1) != 0 ? '1' : '0';
    return bits;
  }
  if (f.kind == FieldKind::kFlag)
    return std::string(String(v != 0 ? kStrBoxChecked : kStrBoxUnchecked));
  return std::to_string(v);
}

// Shows only entry 0 of each field, so it suits blocks read as a single record. Reserved fields
// are left out of the table.
std::string Section(std::string_view title, std::span<const std::uint8_t> block,
                    std::span<const BlockField> fields) {
  std::string html = "<h2>" + Escape(title) + "</h2>\n<table>\n";
  for (const BlockField& f : fields) {
    if (f.kind == FieldKind::kReserved) continue;
    html += Row(FieldTitle(f), FieldValue(block, f, 0));
  }
  return html + "</table>\n";
}

}  // namespace

// Cuts the three blocks out of the image at their descriptors' offsets. It then writes a header
// table, the basic and internet sections, and a numbers table with one column per entry field.
std::string HandoverReportHtml(const SettingsImage& image, const ReportFacts& facts) {
  const auto blockOf = [&image](const BlockDescriptor& b) {
    return std::span<const std::uint8_t>(image.data() + b.fileOffset, b.size);
  };
  const std::span<const std::uint8_t> basic = blockOf(kBasicBlock);
  const std::span<const std::uint8_t> numbers = blockOf(kNumberBlock);
  const std::span<const std::uint8_t> internet = blockOf(kInternetBlock);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"cs\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Escape(String(kStrReportTitle)) +
      "</title>\n<style>body{font-family:sans-serif;font-size:10pt}"
      "table{border-collapse:collapse;margin-bottom:1em}th,td{border:1px solid #888;"
      "padding:2px 6px;text-align:left}th{font-weight:normal;background:#eee}</style>\n"
      "</head>\n<body>\n<h1>" +
      Escape(String(kStrReportTitle)) + "</h1>\n<table>\n";
  html += Row(String(kStrReportDate), facts.date);
  // Firmware and IMEI rows appear only when known; the date row is always written.
  if (!facts.firmware.empty()) html += Row(String(kStrReportFirmware), facts.firmware);
  if (!facts.imei.empty()) html += Row("IMEI", facts.imei);
  // Reads the first basic field as text whatever its kind, for the summary table above the full
  // basic section.
  html += Row(FieldTitle(kBasicFields[0]), Utf16ToUtf8(ReadText(basic, kBasicFields[0], 0)));
  html += "</table>\n";
  html += Section(String(kStrBlockBasic), basic, kBasicFields);
  html += Section(String(kStrBlockInternet), internet, kInternetFields);
  html += "<h2>" + Escape(String(kStrBlockNumbers)) + "</h2>\n<table>\n<tr><th>#</th>";
  for (std::size_t f = 0; f < kNumberEntryFields.size(); ++f) {
    html += "<th>" + Escape(FieldTitle(kNumberEntryFields[f])) + "</th>";
  }
  html += "</tr>\n";
  // Entries whose first field is empty or "x" get no row. Rows keep their 1-based position, so
  // skipped entries leave gaps in the numbering.
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    const std::string number = Utf16ToUtf8(ReadText(numbers, kNumberEntryFields[0], i));
    if (number.empty() || number == "x") continue;
    html += "<tr><td>" + std::to_string(i + 1) + "</td>";
    for (const BlockField& f : kNumberEntryFields) {
      // Reserved fields are not skipped here, matching the header loop above, so every cell lines
      // up with its column. The value is escaped here because it does not go through Row.
      html += "<td>" + Escape(FieldValue(numbers, f, i)) + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</table>\n</body>\n</html>\n";
}

}  // namespace telvora
