// The two layouts of a tab where lists of what is available stand beside the list of
// what is associated: the side the user works in is shown wide.
#pragma once

namespace vardel {

/// The widths of the two sides, in twips: the available lists (catalogue, bundles or
/// notifications) and the associated list.
struct PaneWidths {
  int available = 0;
  int associated = 0;
  bool operator==(const PaneWidths&) const = default;
};

/// The layout that shows the available side wide (true) or the associated side.
constexpr PaneWidths PaneWidthsFor(bool availableWide) {
  return availableWide ? PaneWidths{5865, 2610} : PaneWidths{2610, 5820};
}

/// Which side is wide. Entering a list (the focus or the pointer) asks for its side;
/// the layout changes only when the asked side is not already the wide one.
class PaneSwitch {
 public:
  explicit PaneSwitch(bool availableWide = false) : availableWide_(availableWide) {}
  /// The user entered a list of the available side (true) or the associated one;
  /// true when the layout must change to PaneWidthsFor(AvailableWide()).
  bool Enter(bool available) {
    if (available == availableWide_) return false;
    availableWide_ = available;
    return true;
  }
  bool AvailableWide() const { return availableWide_; }

 private:
  bool availableWide_;
};

}  // namespace vardel
