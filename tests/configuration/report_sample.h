// A known configuration for the handover report, and what the report must show of it: the
// rows of the basic and internet blocks and the rows of the numbers table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/settings_file.h"

namespace telvora {

struct ReportRow {
  std::string label;
  std::string value;
};

// A row of labels and values as the report writes it (label and value escaped already).
inline std::string ReportRowHtml(std::string_view label, std::string_view value) {
  return "<tr><th width=\"40%\">" + std::string(label) + "</th><td>" + std::string(value) +
         "</td></tr>";
}

// One number in use: its place in the table, its values, and the marks of its events in the
// order of the report's columns ('x' marked, '.' not).
struct ReportNumber {
  int position;
  std::string number;
  std::string ringLength;
  std::string ringCount;
  std::string smsMarks;
  std::string ringMarks;
};

namespace report_sample {

inline void Put(SettingsImage& image, const BlockDescriptor& block, std::string_view name,
                std::int64_t value, std::size_t entry = 0) {
  WriteNumber(std::span(image).subspan(block.fileOffset, block.size),
              *FindField(block.fields, name), value, entry);
}

inline void PutText(SettingsImage& image, const BlockDescriptor& block, std::string_view name,
                    std::u16string_view text, std::size_t entry = 0) {
  WriteText(std::span(image).subspan(block.fileOffset, block.size), *FindField(block.fields, name),
            text, entry);
}

}  // namespace report_sample

inline SettingsImage ReportSampleImage() {
  using report_sample::Put;
  using report_sample::PutText;
  SettingsImage image{};
  PutText(image, kBasicBlock, "userName", u"Chata <Lipno>");
  PutText(image, kBasicBlock, "in1Name", u"Dveře");
  PutText(image, kBasicBlock, "in2ReturnText", u"Okno zavřeno");
  Put(image, kBasicBlock, "in1MinPulse", 7);
  Put(image, kBasicBlock, "in1Mode", 2);
  Put(image, kBasicBlock, "in2Mode", 255);
  Put(image, kBasicBlock, "userNameInSms", 1);
  Put(image, kBasicBlock, "t1Min", -1000);
  Put(image, kBasicBlock, "t2Max", 990);
  Put(image, kBasicBlock, "t2Min", -200);
  Put(image, kBasicBlock, "analogMin", 110);
  Put(image, kBasicBlock, "alarmMask", 0b01001);
  Put(image, kBasicBlock, "returnSmsMask", 0b1000);
  // Bit 0 is the unit's own: the page never shows it.
  Put(image, kBasicBlock, "analogFlags", 0x81);
  Put(image, kBasicBlock, "out1Control", (1 << 0) | (1 << 14));
  Put(image, kBasicBlock, "systemOptions", (1 << 0) | (1 << 4));
  Put(image, kBasicBlock, "switchedOn", 1);
  Put(image, kBasicBlock, "exitDelay", 30);
  PutText(image, kInternetBlock, "userId", u"356938035643809");
  PutText(image, kInternetBlock, "serverName", u"relay.example");
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    PutText(image, kNumberBlock, "number", kEmptyNumber, i);
  }
  PutText(image, kNumberBlock, "number", u"", 4);
  PutText(image, kNumberBlock, "number", u"+420777000111", 2);
  Put(image, kNumberBlock, "ringLength", 44, 2);
  Put(image, kNumberBlock, "ringCount", 2, 2);
  Put(image, kNumberBlock, "smsMask", (1 << 0) | (1 << 6), 2);
  Put(image, kNumberBlock, "ringMask", 1 << 1, 2);
  PutText(image, kNumberBlock, "number", u"604111222", 63);
  Put(image, kNumberBlock, "ringLength", 10, 63);
  return image;
}

inline std::vector<ReportRow> ReportSampleRows() {
  return {
      {"název uživatele", "Chata &lt;Lipno&gt;"},
      {"název vstupu in1", "Dveře"},
      {"návrat vstupu in2", "Okno zavřeno"},
      // Numbers in their units, tenths behind a decimal comma.
      {"min. délka impulzu in1", "0,7 s"},
      {"mód spínání in1", "změna"},
      // No item chosen: the number the unit holds.
      {"mód spínání in2", "255"},
      {"název uživatele v sms", "ano"},
      {"teplota 1 min.", "-100,0 °C"},
      {"teplota 2 max.", "99,0 °C"},
      {"teplota 2 min.", "-20,0 °C"},
      {"teplota 1 max.", "0,0 °C"},
      {"analogový vstup min.", "11,0 V"},
      {"analogový vstup max.", "0,0 V"},
      {"poplach", "in1, teplota 1"},
      {"24h", "–"},
      {"sms po návratu", "teploty"},
      {"hlídání výpadku stř. napětí", "bit 0, zapnuto"},
      {"řízení výstupu out1", "poplach, impuls"},
      {"systémové volby", "vždy zapnuto, neautorizuj čísla"},
      {"zapnuto", "ano"},
      {"zpoždění při odchodu", "30 s"},
      {"doba sepnutí out1", "0 s"},
      {"ID uživatele", "356938035643809"},
      {"internetová adresa obslužného serveru", "relay.example"},
  };
}

inline std::vector<ReportNumber> ReportSampleNumbers() {
  return {
      {3, "+420777000111", "44", "3", "x.....x", ".x..."},
      {64, "604111222", "10", "1", ".......", "....."},
  };
}

}  // namespace telvora
