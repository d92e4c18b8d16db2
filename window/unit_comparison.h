// What the window knows of the unit on the open port (its blocks as read from it or written
// to it, what it told of itself), and, after a settings file was loaded, the marks on the
// pages' controls whose values differ from the unit's.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "window/config_pages.h"
#include "window/difference_marks.h"
#include "window/link_worker.h"

namespace telvora {

class UnitComparison final : public QObject {
 public:
  // By their place in a settings file.
  using UnitBlocks = std::array<std::optional<std::vector<std::uint8_t>>, 3>;

  // The pages must outlive this.
  explicit UnitComparison(const ConfigPages& pages);

  // Re-marks on every change of the pages' controls while a loaded file is compared; the
  // controls must exist by now.
  void WatchControls();
  // What a job did to the unit: a port change voids what was known, blocks read or written
  // whole are what it holds now; either ends a comparison.
  void TakeNote(const JobNote& note);
  // The pages have just been filled from a settings file: marks what it would change in the
  // unit, as far as the unit was read on this port, until the next read, write or port change.
  void CompareLoaded();

  const DifferenceMarks& marks() const { return marks_; }
  // The blocks the unit on the open port holds as far as the window knows: read from it or
  // written to it since the port opened.
  const UnitBlocks& unitBlocks() const { return unitBlocks_; }
  // What the unit told of itself since the port opened (UTF-8), empty when not asked.
  const std::string& unitImei() const { return unitImei_; }
  const std::string& unitFirmware() const { return unitFirmware_; }

 private:
  // Re-marks every control against the unit's blocks while a loaded file is compared.
  void Update();
  // A row is marked when its number or any of its entry's values is not the unit's.
  void MarkNumberRows(std::span<const std::uint8_t> unit);

  ConfigPages pages_;
  UnitBlocks unitBlocks_{};
  std::string unitImei_;
  std::string unitFirmware_;
  bool comparing_ = false;
  // Marking touches the controls it watches.
  bool marking_ = false;
  DifferenceMarks marks_;
};

}  // namespace telvora
