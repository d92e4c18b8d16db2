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

}  // namespace telvora
