// The handover report: a self-contained printable Czech HTML page of one configuration.
#pragma once

#include <string>

#include "configuration/settings_file.h"

namespace telvora {

struct ReportFacts {
  std::string date;      // when the report was made
  std::string firmware;  // empty when not known
  std::string imei;      // empty when not known
};

// The date and time a report gives, "12.12.2026 14:36", in local time now.
std::string ReportDateNow();

// Never shows the access password: a settings file does not hold it, and nothing else is asked.
// The basic configuration comes in the sections of its page, every field with its label, value
// and unit; the telephone numbers in use as a table with a mark per event.
std::string HandoverReportHtml(const SettingsImage& image, const ReportFacts& facts);

}  // namespace telvora
