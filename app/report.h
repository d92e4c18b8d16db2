// The handover report: a self-contained printable Czech HTML page of one configuration.
#pragma once

#include <string>

#include "app/settings_file.h"

namespace telvora {

struct ReportFacts {
  std::string date;      // when the report was made
  std::string firmware;  // empty when not known
  std::string imei;      // empty when not known
};

// Never shows the access password: a settings file does not hold it, and nothing else is asked.
std::string HandoverReportHtml(const SettingsImage& image, const ReportFacts& facts);

}  // namespace telvora
