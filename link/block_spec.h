// How a block travels: the numbers a block transfer needs.
#pragma once

#include <chrono>
#include <cstdint>

namespace telvora {

// Where a block stands in the unit and how it travels.
struct BlockSpec {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint32_t readChunk = 256;
  std::uint32_t writeChunk = 128;
  int timeoutSeconds = 3;
  // Passed to each chunk's request (Request::waitLimit).
  std::chrono::milliseconds waitLimit{0};
};

// The requests a read of the whole block sends: a read of nothing still asks once.
constexpr int ReadChunks(const BlockSpec& spec) {
  const std::uint32_t chunk = spec.readChunk == 0 ? 1 : spec.readChunk;
  return spec.length == 0 ? 1 : static_cast<int>((spec.length + chunk - 1) / chunk);
}
// The requests a write of the whole block sends: a write of nothing sends none.
constexpr int WriteChunks(const BlockSpec& spec) {
  const std::uint32_t chunk = spec.writeChunk == 0 ? 1 : spec.writeChunk;
  return static_cast<int>((spec.length + chunk - 1) / chunk);
}

}  // namespace telvora
