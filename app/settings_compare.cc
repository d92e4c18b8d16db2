// Comparing configurations.
#include "app/settings_compare.h"

#include <nlohmann/json.hpp>

#include <span>

#include "platform/codepage.h"
#include "resources/strings.h"

namespace telvora {

namespace {

struct BlockView {
  int nameId;
  std::size_t offset;
  std::size_t size;
  std::span<const BlockField> fields;
  std::size_t entries;
};

// "teplota 1 min. [0,1 °C]" is the label "teplota 1 min." counted in "0,1 °C".
void SplitLabel(std::string_view text, std::string& label, std::string& unit) {
  const auto open = text.rfind(" [");
  if (open != std::string_view::npos && text.ends_with(']')) {
    label = std::string(text.substr(0, open));
    unit = std::string(text.substr(open + 2, text.size() - open - 3));
  } else {
    label = std::string(text);
    unit.clear();
  }
}

std::string ValueText(std::span<const std::uint8_t> block, const BlockField& f, std::size_t entry) {
  if (f.kind == FieldKind::kText) return Utf16ToUtf8(ReadText(block, f, entry));
  const std::int64_t value = ReadNumber(block, f, entry);
  if (f.kind == FieldKind::kBits) {
    std::string bits;
    for (std::size_t bit = f.width * 8; bit-- > 0;) bits += ((value >> bit) & 1) != 0 ? '1' : '0';
    return bits;
  }
  return std::to_string(value);
}

}  // namespace

std::vector<FieldDifference> CompareSettings(const SettingsImage& a, const SettingsImage& b) {
  const BlockView blocks[] = {
      {kStrBlockBasic, kSettingsBasicOffset, kBasicBlockSize, kBasicFields, 1},
      {kStrBlockNumbers, kSettingsNumbersOffset, kNumberBlockSize, kNumberEntryFields,
       kNumberEntries},
      {kStrBlockInternet, kSettingsInternetOffset, kInternetBlockSize, kInternetFields, 1},
  };
  std::vector<FieldDifference> found;
  for (const BlockView& view : blocks) {
    const std::span<const std::uint8_t> ours(a.data() + view.offset, view.size);
    const std::span<const std::uint8_t> theirs(b.data() + view.offset, view.size);
    for (std::size_t entry = 0; entry < view.entries; ++entry) {
      for (const BlockField& f : view.fields) {
        if (f.kind == FieldKind::kReserved) continue;
        const std::string before = ValueText(ours, f, entry);
        const std::string after = ValueText(theirs, f, entry);
        if (before == after) continue;
        FieldDifference d;
        d.block = String(view.nameId);
        SplitLabel(f.label, d.label, d.unit);
        if (view.entries > 1) {
          d.label = StringWith(kStrNumberEntryLabel, {std::to_string(entry + 1), d.label});
        }
        d.before = before;
        d.after = after;
        found.push_back(std::move(d));
      }
    }
  }
  return found;
}

std::string DifferencesText(const std::vector<FieldDifference>& differences) {
  std::string text;
  for (const FieldDifference& d : differences) {
    text += d.block + ": " + d.label + ": \"" + d.before + "\" -> \"" + d.after + "\"";
    if (!d.unit.empty()) text += " [" + d.unit + "]";
    text += "\n";
  }
  return text;
}

std::string DifferencesJson(const std::vector<FieldDifference>& differences) {
  nlohmann::json list = nlohmann::json::array();
  for (const FieldDifference& d : differences) {
    list.push_back({{"block", d.block},
                    {"field", d.label},
                    {"old", d.before},
                    {"new", d.after},
                    {"unit", d.unit}});
  }
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace telvora
