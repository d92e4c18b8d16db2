// What differs between two configurations, field by field, named as the pages name them.
#pragma once

#include <string>
#include <vector>

#include "configuration/settings_file.h"

namespace telvora {

struct FieldDifference {
  std::string block;   // Czech name of the block
  std::string label;   // Czech name of the field; numbers entries as "číslo N: ..."
  std::string before;  // the value in the first configuration
  std::string after;   // the value in the second
  std::string unit;    // what the value counts in, empty when nothing
};

std::vector<FieldDifference> CompareSettings(const SettingsImage& a, const SettingsImage& b);

// One line a difference: block, label, old value, new value, unit.
std::string DifferencesText(const std::vector<FieldDifference>& differences);
std::string DifferencesJson(const std::vector<FieldDifference>& differences);

}  // namespace telvora
