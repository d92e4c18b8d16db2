// Gathering, spreading and the JSON view of the relay settings block.
#include "blocks/internet_block.h"

#include "text/json_writer.h"

namespace telvora {

// Throws away what GatherFields returns. Only numeric edits can be refused, and both fields of
// kInternetFields are texts, so the list is always empty.
void GatherInternetBlock(const DialogControls& controls, InternetBlock& block) {
  GatherFields(kInternetFields, controls, block.bytes);
}

void SpreadInternetBlock(const InternetBlock& block, DialogControls& controls) {
  SpreadFields(kInternetFields, block.bytes, controls);
}

// WriteFieldsJson writes only the members, so the object has to be opened and closed here around
// them.
void WriteInternetBlockJson(JsonWriter& json, const InternetBlock& block) {
  json.BeginObject();
  WriteFieldsJson(kInternetFields, block.bytes, json);
  json.EndObject();
}

std::string InternetBlockToJson(const InternetBlock& block) {
  JsonWriter json;
  WriteInternetBlockJson(json, block);
  return json.Take();
}

}  // namespace telvora
