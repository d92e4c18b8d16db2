// Comparing configurations.
#include "app/settings_compare.h"

#include <nlohmann/json.hpp>

#include <span>

#include "platform/codepage.h"
#include "resources/strings.h"

namespace telvora {

namespace {

// Formats values like the report does, but flags stay plain numbers. Text is compared after
// conversion to UTF-8, so two encodings that convert to the same UTF-8 count as equal.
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

// Walks each configuration block at the same offsets in both images, then each entry, then each
// non-reserved field. Any field whose text differs is recorded, in that order. Identical images
// give an empty list.
std::vector<FieldDifference> CompareSettings(const SettingsImage& a, const SettingsImage& b) {
  // The blocks' names as the user knows them, in the order of a settings file.
  constexpr int kBlockNames[] = {kStrBlockBasic, kStrBlockNumbers, kStrBlockInternet};
  // Ties the name table to the block count, so adding a block without a name fails to compile. The
  // order of the two lists still has to match by hand.
  static_assert(std::size(kBlockNames) == kConfigBlocks.size());
  std::vector<FieldDifference> found;
  for (std::size_t i = 0; i < kConfigBlocks.size(); ++i) {
    const BlockDescriptor& view = *kConfigBlocks[i];
    const std::span<const std::uint8_t> ours(a.data() + view.fileOffset, view.size);
    const std::span<const std::uint8_t> theirs(b.data() + view.fileOffset, view.size);
    for (std::size_t entry = 0; entry < view.entries; ++entry) {
      for (const BlockField& f : view.fields) {
        if (f.kind == FieldKind::kReserved) continue;
        const std::string before = ValueText(ours, f, entry);
        const std::string after = ValueText(theirs, f, entry);
        if (before == after) continue;
        FieldDifference d;
        d.block = String(kBlockNames[i]);
        d.label = String(f.labelId);
        // A unit is set only for a nonzero unitId. Otherwise it is left unset, and the text output
        // then prints no brackets.
        if (f.unitId != 0) d.unit = String(f.unitId);
        // Multi-entry labels carry the 1-based entry number, so entry 0 reads as "1".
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

// Writes one line per difference with both values in double quotes, and the unit in brackets when
// present. An empty list gives an empty string.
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
  // Indents by two spaces and keeps non-ASCII characters as they are. Invalid UTF-8 is replaced
  // rather than raising an exception.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace telvora
