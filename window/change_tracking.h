// The user's edits on the configuration pages that the unit does not hold yet: every field whose
// value is not what the page showed after the last read from the unit, load of a settings file
// or write to the unit carries a mark of its own (a bar in the palette's highlight colour at
// its left, a bold row in the number list, and an accessible description), apart from the
// marks of differences from the unit. A field edited back to that value loses its mark.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "window/config_pages.h"
#include "window/link_worker.h"

class QListWidget;

namespace telvora {

class ChangeTracking final : public QObject {
 public:
  // By their place in a settings file.
  static constexpr std::size_t kBasic = 0;
  static constexpr std::size_t kNumbers = 1;
  static constexpr std::size_t kInternet = 2;

  // The pages must outlive this.
  explicit ChangeTracking(const ConfigPages& pages);
  ~ChangeTracking() override;
  ChangeTracking(const ChangeTracking&) = delete;
  ChangeTracking& operator=(const ChangeTracking&) = delete;

  // Watches the pages' controls and takes what they show now as unchanged; the controls must
  // exist by now.
  void WatchControls();
  // Blocks read from the unit or written to it whole: the unit holds what their pages show.
  void TakeNote(const JobNote& note);
  // The pages have just been filled from a settings file.
  void Loaded();

  // True while any page carries an edit the unit does not hold.
  bool Modified() const;
  bool PageModified(std::size_t page) const;
  bool IsMarked(const QWidget* control) const;
  bool IsRowMarked(const QListWidget* list, int row) const;
  // Grows with every change of a watched control, whoever made it: what was saved at one count
  // is what the pages show as long as the count stays.
  std::uint64_t ChangeCount() const { return changeCount_; }
  // Called whenever Modified() turns.
  void SetModifiedHandler(std::function<void(bool modified)> handler) {
    onModified_ = std::move(handler);
  }

 private:
  class Bar;
  // What the page would hand over now (its block with the controls gathered into it), and the
  // controls whose typed value it would refuse.
  struct Gathered {
    std::vector<std::uint8_t> bytes;
    std::set<int> refused;
  };
  struct PageMarks {
    // A bar goes with its page, should the page go first.
    std::map<QWidget*, QPointer<Bar>, std::less<>> controls;
    std::set<int> rows;
  };

  Gathered Gather(std::size_t page) const;
  // What the page would hand over now is what the unit holds.
  void Settle(std::size_t page);
  // Re-marks the page's controls against what it showed when it was last settled.
  void Update(std::size_t page);
  // A number entry that comes into view shows its stored values as the page can show them;
  // while it holds what it held when settled, that is its unchanged value.
  void SettleShownEntry(const Gathered& now);
  void SetMarks(std::size_t page, const std::set<QWidget*>& controls, const std::set<int>& rows);
  void Changed(std::size_t page);

  ConfigPages pages_;
  std::array<std::vector<std::uint8_t>, 3> settled_;
  std::array<PageMarks, 3> marks_;
  // The number entry the entry controls showed at the last update.
  int shownEntry_ = 0;
  std::uint64_t changeCount_ = 0;
  // Marking touches the controls it watches.
  bool marking_ = false;
  bool modified_ = false;
  std::function<void(bool)> onModified_;
};

}  // namespace telvora
