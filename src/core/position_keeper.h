#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "layout.h"

namespace core {

// Monitor sizes as the bars use them, and the bars' heights as built.
struct TScreenGeometry {
  std::int32_t Monitor1Width = 0, Monitor1Height = 0;
  std::int32_t Monitor2Width = 0, Monitor2Height = 0;
  std::int32_t Bar1Height = 0, Bar2Height = 0;
  friend bool operator==(const TScreenGeometry&, const TScreenGeometry&) = default;
};

// The monitor a bar stands on: bar 1 on the first, bar 2 on the second, which starts where the
// first ends.
TMonitorSpan BarMonitor(const TScreenGeometry& geometry, int bar_number);

// What the screen says when asked: the width of the whole desktop and the monitors by index.
struct TScreenReading {
  std::int32_t DesktopWidth = 0;
  std::int32_t MonitorCount = 0;
  std::int32_t Monitor0Width = 0, Monitor0Height = 0;
  std::int32_t Monitor1Height = 0;  // looked at only when there are two monitors or more
};

// A bar as it stands at the start of a tick: its client size and its frame. A minimised bar
// counts as not visible, so that it comes back.
struct TBarState {
  std::int32_t Width = 0, Height = 0;
  bool Visible = false;
  TFrameExtents Frame;
};

struct TKeeperInput {
  TScreenGeometry Geometry;  // as start-up or the last tick left it
  std::int32_t xpos = 0, ypos = 0;
  std::int32_t AlleBildschirme = 0;
  TBarState Bar1, Bar2;
};

enum class TShowing { Keep, Show, Hide };

// What to do with one bar, in this order: place it (Left, then Top, or by the edges of its
// monitor), show or hide it, and at the end of the tick give it its height.
struct TBarOrder {
  TBarPlace Place;
  TShowing Showing = TShowing::Keep;
  std::int32_t Height = 0;
  friend bool operator==(const TBarOrder&, const TBarOrder&) = default;
};

struct TKeeperTick {
  TScreenGeometry Geometry;  // the new monitor sizes; the heights are unchanged
  TBarOrder Bar1;
  std::optional<TBarOrder> Bar2;  // only for a second bar that was built
};

// One tick of the position keeper. The screen is asked once for the monitor sizes and, for a
// built second bar, once more whether the desktop is wider than the first monitor.
// Sums wrap like plain 32-bit integer arithmetic; nothing is clamped.
TKeeperTick KeeperTick(const TKeeperInput& input, const std::function<TScreenReading()>& ask);

}  // namespace core
