// The configuration memory a freshly unpacked simulated unit holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace telvora {

// Fills the unit's memory: erased (0xFF) everywhere except the basic block, the number
// table and the internet block, which hold a believable installation.
void FillUnitMemory(std::span<std::uint8_t> memory);

// A stretch of the unit's memory that holds a configuration block.
struct SimRegion {
  std::string_view name;
  std::uint32_t address = 0;
  std::size_t size = 0;
};
// Where FillUnitMemory puts each block, in the order of a settings file.
std::vector<SimRegion> UnitMemoryMap();

}  // namespace telvora
