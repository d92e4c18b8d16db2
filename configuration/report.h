// The handover report: a self-contained printable Czech HTML page of one configuration.
#pragma once

#include <string>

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

// The date and time a report gives, "12.12.2026 14:36", in local time now.
std::string ReportDateNow();

// Never shows the access password: a settings file does not hold it, and nothing else is asked.
// The basic configuration comes in the sections of its page, every field with its label and its
// value in its unit ("11,0 V"); the telephone numbers in use as a table with a mark per event;
// at the end the lines the installer and the customer sign on.
std::string HandoverReportHtml(const SettingsImage& image, const ReportFacts& facts);

}  // namespace telvora
