// The handover report.
#include "configuration/report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <span>
#include <string_view>

#include "platform/local_time.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {

namespace {

// The basic configuration in the frames of its page, each field by its name in the block.
struct Section {
  int titleId;
  std::span<const std::string_view> fields;
};

constexpr std::string_view kGeneral[] = {"userName", "userNameInSms", "exitDelay"};
constexpr std::string_view kDigitalInputs[] = {
    "in1Name", "in1ReturnText", "in1MinPulse", "in1EntryDelay", "in1Mode",
    "in2Name", "in2ReturnText", "in2MinPulse", "in2EntryDelay", "in2Mode"};
constexpr std::string_view kAnalogInput[] = {"analogName", "analogMin", "analogMax",
                                             "analogHysteresis", "analogFlags"};
constexpr std::string_view kTemperatures[] = {"t1Name", "t1Min", "t1Max", "t1Hysteresis",
                                              "t2Name", "t2Min", "t2Max", "t2Hysteresis"};
constexpr std::string_view kAlarms[] = {"alarmMask", "zone24hMask", "silentAlarmMask",
                                        "returnSmsMask"};
constexpr std::string_view kSystemOptions[] = {"systemOptions", "switchedOn"};
constexpr std::string_view kOutputs[] = {"out1Name", "out1OnTime", "out1Control",
                                         "out2Name", "out2OnTime", "out2Control"};

constexpr std::array kSections = std::to_array<Section>({
    {kStrSectionGeneral, kGeneral},
    {kStrCaptionDigitalInputs, kDigitalInputs},
    {kStrCaptionAnalogInput, kAnalogInput},
    {kStrCaptionTemperatures, kTemperatures},
    {kStrSectionAlarms, kAlarms},
    {kStrCaptionSystemOptions, kSystemOptions},
    {kStrCaptionOutputs, kOutputs},
});

// Every field of the block but the reserved bytes stands in exactly one section.
constexpr bool SectionsCoverTheBlock() {
  for (const BlockField& f : kBasicFields) {
    int found = 0;
    for (const Section& s : kSections) {
      for (const std::string_view name : s.fields) {
        found += name == f.name ? 1 : 0;
      }
    }
    if (found != (f.kind == FieldKind::kReserved ? 0 : 1)) return false;
  }
  return true;
}
static_assert(SectionsCoverTheBlock());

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

// A caption on one line, without the blank some captions end in.
std::string Caption(int id) {
  std::string text(String(id));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The label column's share of a table of labels and values. Given on every label cell, since
// the PDF writer's HTML reader takes widths from cells only, not from the style sheet.
constexpr std::string_view kLabelCell = "<th width=\"40%\">";

std::string Row(std::string_view label, std::string_view value) {
  return "<tr>" + std::string(kLabelCell) + Escape(label) + "</th><td>" + Escape(value) +
         "</td></tr>\n";
}

// A value not given: a cell two lines high, to be written in by hand.
std::string FilledOrBlankRow(std::string_view label, std::string_view value) {
  if (!value.empty()) return Row(label, value);
  return "<tr>" + std::string(kLabelCell) + Escape(label) +
         "</th><td class=\"blank\">&nbsp;<br>&nbsp;</td></tr>\n";
}

std::string Heading(int level, std::string_view title) {
  const std::string tag = "h" + std::to_string(level);
  return "<" + tag + ">" + Escape(title) + "</" + tag + ">\n";
}

// A number in its unit, under the field's name without the unit.
std::string FieldRow(std::span<const std::uint8_t> block, const BlockField& f) {
  return Row(FieldTitleForValueInUnit(f), FieldValueInUnit(block, f));
}

// Room to sign above a line, the installer's on the left and the customer's on the right; one
// row, so that no page break comes between the two.
std::string Signatures() {
  const auto place = [](int labelId) {
    return "<td class=\"signature\" width=\"45%\">&nbsp;<br>" + Escape(String(labelId)) +
           "<br>&nbsp;<br>&nbsp;<br>&nbsp;</td>";
  };
  return "<table class=\"signatures\" width=\"100%\">\n<tr>" + place(kStrReportInstallerSignature) +
         "<td width=\"10%\"></td>" + place(kStrReportCustomerSignature) + "</tr>\n</table>\n";
}

// The numbers in use, one row each: a field a column, and of the masks one column per event
// under the mask's heading, marked where the event is on.
std::string NumberTable(std::span<const std::uint8_t> numbers) {
  std::string top = "<tr>";
  std::string below = "<tr>";
  top += "<th rowspan=\"2\">#</th>";
  for (const BlockField& f : kNumberEntryFields) {
    if (f.kind != FieldKind::kBits) {
      top += "<th rowspan=\"2\">" + Escape(FieldTitle(f)) + "</th>";
      continue;
    }
    top += "<th colspan=\"" + std::to_string(f.bitNames.size()) + "\">" + Escape(FieldTitle(f)) +
           "</th>";
    for (const BitName& bit : f.bitNames) below += "<th>" + Escape(Caption(bit.labelId)) + "</th>";
  }
  // In a head of their own, so that a page the table goes on to repeats them.
  std::string html = "<table class=\"numbers\" width=\"100%\">\n<thead>\n" + top + "</tr>\n" +
                     below + "</tr>\n</thead>\n";
  const std::string empty = Utf16ToUtf8(kEmptyNumber);
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    const std::string number = FieldValueText(numbers, kNumberEntryFields[0], i);
    if (number.empty() || number == empty) continue;
    html += "<tr><td>" + std::to_string(i + 1) + "</td>";
    for (const BlockField& f : kNumberEntryFields) {
      if (f.kind != FieldKind::kBits) {
        html += "<td>" + Escape(FieldValueInUnit(numbers, f, i)) + "</td>";
        continue;
      }
      const std::int64_t mask = ReadNumber(numbers, f, i);
      for (const BitName& bit : f.bitNames) {
        html += ((mask >> bit.bit) & 1) != 0
                    ? "<td class=\"mark\">" + Escape(String(kStrMarkSet)) + "</td>"
                    : std::string("<td></td>");
      }
    }
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace

bool IsPdfName(std::string_view file) {
  constexpr std::string_view kPdf = ".pdf";
  if (file.size() < kPdf.size()) return false;
  const std::string_view end = file.substr(file.size() - kPdf.size());
  return std::ranges::equal(
      end, kPdf, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string ReportDateNow() {
  const std::tm local = LocalTimeNow();
  std::array<char, 32> date{};
  std::strftime(date.data(), date.size(), "%d.%m.%Y %H:%M", &local);
  return date.data();
}

std::string HandoverReportHtml(const SettingsImage& image, const ReportFacts& facts) {
  const std::span<const std::uint8_t> basic = SettingsPart(image, kBasicBlock);
  const std::string title = Escape(String(kStrReportTitle));
  // Browsers printing the page keep rows and headings with what follows; the PDF writer reads
  // no such rule and keeps them so itself.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"cs\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
      "</title>\n<style>body{font-family:sans-serif;font-size:9pt}"
      "h1{font-size:14pt}h2{font-size:12pt;margin-top:12pt}h3{font-size:10pt;margin-top:8pt}"
      "h1,h2,h3{page-break-after:avoid;break-after:avoid}"
      "table{border-collapse:collapse;margin-bottom:4pt}"
      "tr{page-break-inside:avoid;break-inside:avoid}"
      "th,td{border:1px solid #888;padding:2px 6px;text-align:left;vertical-align:top}"
      "th{font-weight:normal;background:#eee}"
      "table.numbers td,table.numbers th{text-align:center;font-size:7pt;padding:1px 3px}"
      "table.numbers td{white-space:nowrap}"
      "p.handover{margin-top:16pt}table.signatures td{border-style:none}"
      "table.signatures td.signature{border-bottom:1px solid #000}</style>\n"
      "</head>\n<body>\n<h1>" +
      title + "</h1>\n<table class=\"facts\" width=\"100%\">\n";
  html += Row(String(kStrReportDate), facts.date);
  if (!facts.firmware.empty()) html += Row(String(kStrReportFirmware), facts.firmware);
  if (!facts.imei.empty()) html += Row(String(kStrReportImei), facts.imei);
  const BlockField& userName = *FindField(kBasicFields, "userName");
  html += FieldRow(basic, userName);
  html += FilledOrBlankRow(String(kStrReportCustomer), facts.customer);
  html += FilledOrBlankRow(String(kStrReportAddress), facts.address);
  html += FilledOrBlankRow(String(kStrReportInstaller), facts.installer);
  html += "</table>\n";
  html += Heading(2, String(kBasicBlock.labelId));
  for (const Section& s : kSections) {
    html += Heading(3, Caption(s.titleId)) + "<table class=\"fields\" width=\"100%\">\n";
    for (const std::string_view name : s.fields) {
      html += FieldRow(basic, *FindField(kBasicFields, name));
    }
    html += "</table>\n";
  }
  html += Heading(2, String(kInternetBlock.labelId)) + "<table class=\"fields\" width=\"100%\">\n";
  for (const BlockField& f : kInternetFields) {
    html += FieldRow(SettingsPart(image, kInternetBlock), f);
  }
  html += "</table>\n";
  html += Heading(2, String(kNumberBlock.labelId));
  html += NumberTable(SettingsPart(image, kNumberBlock));
  html += "<p class=\"handover\">" + Escape(String(kStrReportHandedOver)) + "</p>\n";
  html += Signatures();
  return html + "</body>\n</html>\n";
}

}  // namespace telvora
