// Comparing configurations.
#include "configuration/settings_compare.h"

#include <nlohmann/json.hpp>

#include <span>

#include "resources/strings.h"

namespace telvora {

// Walks each block of kConfigBlocks, each entry and each field in the block's order, so
// differences come out in that order. Reserved fields are skipped. `before` comes from `a` and
// `after` from `b`. An empty result means every compared field agrees.
std::vector<FieldDifference> CompareSettings(const SettingsImage& a, const SettingsImage& b) {
  std::vector<FieldDifference> found;
  for (const BlockDescriptor* block : kConfigBlocks) {
    const BlockDescriptor& view = *block;
    const std::span<const std::uint8_t> ours = SettingsPart(a, view);
    const std::span<const std::uint8_t> theirs = SettingsPart(b, view);
    // A block with several entries has each field compared once per entry, and FieldLabelOf names
    // which entry differs.
    for (std::size_t entry = 0; entry < view.entries; ++entry) {
      for (const BlockField& f : view.fields) {
        if (f.kind == FieldKind::kReserved) continue;
        // Bytes behind a text's end carry nothing; every other bit of a field does.
        const bool same = f.kind == FieldKind::kText
                              ? ReadText(ours, f, entry) == ReadText(theirs, f, entry)
                              : ReadNumber(ours, f, entry) == ReadNumber(theirs, f, entry);
        if (same) continue;
        FieldDifference d;
        d.block = String(view.labelId);
        d.label = FieldLabelOf(view, f, entry);
        // A field with unitId 0 leaves `unit` empty, so the text line drops the bracket and the
        // JSON gives "".
        if (f.unitId != 0) d.unit = String(f.unitId);
        d.before = FieldValueText(ours, f, entry);
        d.after = FieldValueText(theirs, f, entry);
        found.push_back(std::move(d));
      }
    }
  }
  return found;
}

std::string DifferencesText(const std::vector<FieldDifference>& differences) {
  std::string text;
  for (const FieldDifference& d : differences) {
    // Block "X", label "Y", before "1", after "2" and unit "V" give: X: Y: "1" -> "2" [V].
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
  // Two-space indent. With ensure_ascii false, Czech text stays UTF-8, and invalid UTF-8 bytes
  // become U+FFFD instead of throwing.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace telvora
