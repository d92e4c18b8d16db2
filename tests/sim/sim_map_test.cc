// The simulated unit keeps its blocks where the descriptors say, and nothing elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "tools/sim_memory_image.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

// The simulator's map lists the blocks in kConfigBlocks order, each with the same name, address
// and size.
TEST(SimMemoryMap, IsTheDescriptorsMap) {
  const std::vector<SimRegion> map = UnitMemoryMap();
  ASSERT_EQ(map.size(), kConfigBlocks.size());
  for (std::size_t i = 0; i < map.size(); ++i) {
    EXPECT_EQ(map[i].name, kConfigBlocks[i]->name);
    EXPECT_EQ(map[i].address, kConfigBlocks[i]->address);
    EXPECT_EQ(map[i].size, kConfigBlocks[i]->size);
  }
}

TEST(SimMemoryMap, FreshUnitHoldsItsBlocksOnlyInsideTheMap) {
  UnitSimulator sim;
  // 0xFF counts as unwritten memory in these checks.
  const std::vector<std::uint8_t> memory = sim.ReadMemory(0, kSimMemorySize);
  std::vector<bool> inside(kSimMemorySize, false);
  for (const SimRegion& r : UnitMemoryMap()) {
    SCOPED_TRACE(std::string(r.name));
    // Keeps the indexing below inside the image.
    ASSERT_LE(r.address + r.size, kSimMemorySize);
    bool written = false;
    for (std::size_t k = 0; k < r.size; ++k) {
      inside[r.address + k] = true;
      written = written || memory[r.address + k] != 0xFF;
    }
    // Each region holds at least one written byte, and every byte outside all regions stays 0xFF.
    EXPECT_TRUE(written);
  }
  for (std::size_t at = 0; at < kSimMemorySize; ++at) {
    if (!inside[at]) {
      ASSERT_EQ(memory[at], 0xFF) << "address " << at;
    }
  }
}

}  // namespace
}  // namespace telvora
