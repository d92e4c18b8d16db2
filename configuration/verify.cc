// Verified writes.
#include "configuration/verify.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "configuration/backups.h"
#include "link/outcome_text.h"
#include "resources/strings.h"

namespace telvora {

namespace {

// Finds the descriptor of the block `spec` names through ConfigBlockIndex. A spec that matches
// none of the config blocks gives null, and then callers name the block by its address instead of
// its label.
const BlockDescriptor* DescriptorOf(const BlockSpec& spec) {
  const auto index = ConfigBlockIndex(spec);
  return index ? kConfigBlocks.at(*index) : nullptr;
}

// The field a byte belongs to, when the user knows it by a name.
FieldPlace NamedFieldAt(const BlockDescriptor* block, std::size_t offset) {
  // A block without a descriptor has no named fields, so the empty place is returned and the
  // messages fall back to the byte offset.
  if (block == nullptr) return {};
  const FieldPlace place = FieldAt(*block, offset);
  // Bytes of a reserved field, and bytes that FieldAt places in no field, are treated as unnamed,
  // so the user sees an offset rather than a label they do not know.
  if (place.field == nullptr || place.field->kind == FieldKind::kReserved) return {};
  return place;
}

// Formats one byte as "0x" followed by two upper-case hex digits; for example, 10 becomes "0x0A".
// Eight characters hold those four and the terminator.
std::string ByteText(std::uint8_t b) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", b);
  return text.data();
}

}  // namespace

// The name comes from the block's label, or from kStrBlockAtAddress when there is no descriptor.
// It is then combined with the field's label when a named field covers `offset`, and with the
// plain offset otherwise.
std::string DescribeBlockPlace(const BlockSpec& spec, std::size_t offset) {
  const BlockDescriptor* block = DescriptorOf(spec);
  const std::string name = block != nullptr
                               ? std::string(String(block->labelId))
                               : StringWith(kStrBlockAtAddress, {std::to_string(spec.address)});
  const FieldPlace place = NamedFieldAt(block, offset);
  if (place.field == nullptr) return StringWith(kStrBlockPlace, {name, std::to_string(offset)});
  return StringWith(kStrFieldPlace, {name, FieldLabelOf(*block, *place.field, place.entry)});
}

// Reads the block back and compares it with `written`. A failed read keeps the read's own outcome
// rather than kBadReply, so the caller can tell a block that could not be read apart from one that
// came back different.
VerifyResult VerifyWrite(LinkSession& link, const BlockSpec& spec,
                         std::span<const std::uint8_t> written, const PasswordBytes& password,
                         const std::stop_token& stop) {
  VerifyResult result;
  const BlockResult back = link.ReadBlock(spec, password, {}, stop);
  if (!back.ok()) {
    result.outcome = back.outcome;
    result.message =
        StringWith(kStrVerifyNotRead, {String(OutcomeStringId(back.outcome, Direction::kRead))});
    return result;
  }
  // Only the common prefix is compared. If the prefixes match but the lengths differ, the first
  // difference is the end of the shorter one: 10 bytes written against 8 identical ones read back
  // gives at = 8.
  const std::size_t n = std::min(back.bytes.size(), written.size());
  const auto [ours, theirs] =
      std::mismatch(written.begin(), written.begin() + n, back.bytes.begin());
  // The write counts as verified only when no byte differs and both lengths are equal.
  if (ours == written.begin() + n && back.bytes.size() == written.size()) return result;
  const std::size_t at = static_cast<std::size_t>(ours - written.begin());
  result.outcome = Outcome::kBadReply;
  result.firstDifference = at;
  const std::string place = DescribeBlockPlace(spec, at);
  // The field's two values, where they tell the difference: a byte behind a text's end
  // changes no value, and then the bytes themselves are shown.
  if (const FieldPlace field = NamedFieldAt(DescriptorOf(spec), at);
      field.field != nullptr && back.bytes.size() == written.size()) {
    // Both values are read with the same field layout, which is why the condition above requires
    // equal lengths.
    const std::string before = FieldValueText(written, *field.field, field.entry);
    const std::string after = FieldValueText(back.bytes, *field.field, field.entry);
    // Values that render the same (for example, a difference past a text's terminator) fall
    // through to the byte display.
    if (before != after) {
      result.message = StringWith(kStrVerifyFieldDiffers, {place, before, after});
      return result;
    }
  }
  // "-" marks the side that has no byte at `at`, as happens when one buffer is shorter than the
  // other.
  result.message =
      StringWith(kStrVerifyDiffers, {place, at < written.size() ? ByteText(written[at]) : "-",
                                     at < back.bytes.size() ? ByteText(back.bytes[at]) : "-"});
  return result;
}

}  // namespace telvora
