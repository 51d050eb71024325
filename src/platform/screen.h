#pragma once

#include <cstdint>

namespace platform {

struct TMonitorRect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The X screen spans every monitor; monitors come in the order the display system reports them.
class TScreen {
 public:
  int MonitorCount() const;
  // The full rectangle of monitor `index` (panels included); empty when there is no such one.
  TMonitorRect Monitor(int index) const;
  std::int32_t DesktopWidth() const;
};

extern TScreen* Screen;

}  // namespace platform
