// Gathering, spreading, defaults and the JSON view of the basic configuration block.
#include "blocks/basic_block.h"

#include "text/json_writer.h"

namespace telvora {
namespace {

// Found at compile time so that SpreadBasicBlock reads systemOptions without searching the table;
// the static_assert below stops the build if the index does not fall inside the table.
constexpr std::size_t kSystemOptionsIndex = FieldIndex(kBasicFields, "systemOptions");
static_assert(kSystemOptionsIndex < kBasicFields.size());

}  // namespace

std::vector<FieldProblem> GatherBasicBlock(const DialogControls& controls, BasicBlock& block) {
  return GatherFields(kBasicFields, controls, block.bytes);
}

void SpreadBasicBlock(const BasicBlock& block, DialogControls& controls) {
  SpreadFields(kBasicFields, block.bytes, controls);
  // The rule only ever adds the check: with systemOptions 0x0001 (bit kOptAlwaysOn set) box 1118
  // is checked even if byte 676 holds 0, while a clear bit leaves whatever SpreadFields put there.
  if (((ReadNumber(block.bytes, kBasicFields[kSystemOptionsIndex]) >> kOptAlwaysOn) & 1) != 0) {
    controls.SetChecked(kSwitchedOnBox, true);
  }
}

void SetBasicDefaults(DialogControls& controls) {
  SetFieldDefaults(kBasicFields, controls);
}

void WriteBasicBlockJson(JsonWriter& json, const BasicBlock& block) {
  json.BeginObject();
  WriteFieldsJson(kBasicFields, block.bytes, json);
  json.EndObject();
}

// Wraps the fields in a single JSON object and returns the finished text.
std::string BasicBlockToJson(const BasicBlock& block) {
  JsonWriter json;
  WriteBasicBlockJson(json, block);
  return json.Take();
}

}  // namespace telvora
