// The relay settings as the unit keeps them: a block of the user identifier and the
// relay server's name, described once as a field table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "blocks/block_field.h"
#include "blocks/controls.h"
#include "blocks/number_block.h"
#include "link/commands.h"
#include "resources/strings.h"

namespace telvora {

class JsonWriter;

inline constexpr int kUserIdEdit = 1184;
inline constexpr int kServerNameEdit = 1033;

inline constexpr auto kInternetFields = std::to_array<BlockField>({
    // The relay knows each unit by its user identifier (often its IMEI).
    UnitOwn(TextField("userId", 0, 64, kUserIdEdit, kStrRelayUserField, kStrDefaultRelayUser)),
    TextField("serverName", 64, 64, kServerNameEdit, kStrLabelRelayServer, kStrDefaultRelayHost),
});

// Read and written by the internet page as one piece; the last block of a settings file.
inline constexpr BlockDescriptor kInternetBlock{
    .name = "internet",
    .labelId = kStrBlockInternet,
    .address = 0x4000,
    .size = 128,
    .readChunk = kReadChunk,
    .writeChunk = kWriteChunk,
    .replyTimeoutSeconds = 3,
    .fileOffset = kNumberBlock.FileEnd(),
    .fields = kInternetFields,
};
inline constexpr std::size_t kInternetBlockSize = kInternetBlock.size;

static_assert(FieldsTile(kInternetFields, kInternetBlockSize));
static_assert(FieldsInside(kInternetBlock));
static_assert(ControlsWellFormed(kInternetFields));

struct InternetBlock {
  std::array<std::uint8_t, kInternetBlockSize> bytes{};

  friend bool operator==(const InternetBlock&, const InternetBlock&) = default;
};

// Texts cannot be refused, so gathering always succeeds.
void GatherInternetBlock(const DialogControls& controls, InternetBlock& block);
void SpreadInternetBlock(const InternetBlock& block, DialogControls& controls);

void WriteInternetBlockJson(JsonWriter& json, const InternetBlock& block);
// {"userId": ..., "serverName": ...}
std::string InternetBlockToJson(const InternetBlock& block);

}  // namespace telvora
