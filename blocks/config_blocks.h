// The unit's configuration blocks, in the order a settings file holds them.
#pragma once

#include <array>
#include <cstddef>

#include "blocks/basic_block.h"
#include "blocks/block_field.h"
#include "blocks/internet_block.h"
#include "blocks/number_block.h"

namespace telvora {

inline constexpr std::array<const BlockDescriptor*, 3> kConfigBlocks{&kBasicBlock, &kNumberBlock,
                                                                     &kInternetBlock};

// A settings file is the blocks back to back, with nothing before, between or after them.
constexpr bool FileOffsetsContiguous() {
  std::size_t next = 0;
  for (const BlockDescriptor* b : kConfigBlocks) {
    if (b->fileOffset != next) {
      return false;
    }
    next = b->FileEnd();
  }
  return true;
}
static_assert(FileOffsetsContiguous());

inline constexpr std::size_t kSettingsFileSize = kConfigBlocks.back()->FileEnd();

}  // namespace telvora
