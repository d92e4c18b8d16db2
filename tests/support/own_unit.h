// Simulated units as a bench of them has them: each with its own IMEI, user name and relay user
// id, and their configuration read back in a settings file's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "configuration/settings_file.h"
#include "tests/support/fast_unit.h"
#include "text/codepage.h"
#include "tools/unit_simulator.h"

namespace telvora {

// A started unit whose blocks are zero but for its user name and relay user id; null when no
// pseudo-terminal could be had.
inline std::unique_ptr<UnitSimulator> StartOwnUnit(const std::string& imei,
                                                   const std::string& userName,
                                                   const std::string& userId = {}) {
  auto sim = std::make_unique<UnitSimulator>(FastUnit());
  sim->Configure([&imei](UnitSimulatorOptions& o) { o.imei = imei; });
  if (!sim->Start()) return nullptr;
  SettingsImage own{};
  WriteText(SettingsPart(own, kBasicBlock), FieldNamed(kBasicFields, "userName"),
            Utf8ToUtf16(userName));
  WriteText(SettingsPart(own, kInternetBlock), FieldNamed(kInternetFields, "userId"),
            Utf8ToUtf16(userId));
  for (const BlockDescriptor* b : kConfigBlocks)
    sim->WriteMemory(b->address, SettingsPart(own, *b));
  return sim;
}

// The three blocks as the unit holds them, in a settings file's order.
inline std::vector<std::uint8_t> ConfigImageOf(const UnitSimulator& unit) {
  std::vector<std::uint8_t> image;
  for (const BlockDescriptor* block : kConfigBlocks) {
    const std::vector<std::uint8_t> part = unit.ReadMemory(block->address, block->size);
    image.insert(image.end(), part.begin(), part.end());
  }
  return image;
}

}  // namespace telvora
