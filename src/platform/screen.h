#pragma once

#include <cstdint>

namespace platform {

struct TMonitorRect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The desktop spans every monitor; monitors come in the order the display system reports them.
// Sizes and places are the toolkit's logical pixels: with a scale of 2, half the device pixels.
class TScreen {
 public:
  int MonitorCount() const;
  // The full rectangle of monitor `index` (panels included); empty when there is no such one.
  TMonitorRect Monitor(int index) const;
  // On X11 the X screen, which holds every monitor and may be larger than all of them together.
  std::int32_t DesktopWidth() const;
  std::int32_t DesktopHeight() const;
};

extern TScreen* Screen;

}  // namespace platform
