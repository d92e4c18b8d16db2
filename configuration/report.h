// The handover report: a self-contained printable Czech HTML page of one configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/settings_file.h"

namespace telvora {

struct ReportFacts {
  std::string date;      // when the report was made
  std::string firmware;  // empty when not known
  std::string imei;      // empty when not known
  // Who the unit is handed over to, where it is installed and who installed it: UTF-8, empty
  // for a blank to be written in by hand.
  std::string customer;
  std::string address;
  std::string installer;
};

// Lays the report's HTML out as the bytes of a PDF file. The layout needs a toolkit: a program
// built without one has none to give, and writes its reports as HTML only.
using ReportPdfMaker = std::function<std::vector<std::uint8_t>(std::string_view html)>;

// A file name that asks for a PDF: it ends in ".pdf", in any case.
bool IsPdfName(std::string_view file);

// The date and time a report gives, "12.12.2026 14:36", in local time now.
std::string ReportDateNow();

// Never shows the access password: a settings file does not hold it, and nothing else is asked.
// The basic configuration comes in the sections of its page, every field with its label and its
// value in its unit ("11,0 V"); the telephone numbers in use as a table with a mark per event;
// at the end the lines the installer and the customer sign on.
std::string HandoverReportHtml(const SettingsImage& image, const ReportFacts& facts);

}  // namespace telvora
