#pragma once

#include <cstdint>

namespace core {

// Bar and button geometry. Sums wrap like plain 32-bit integer arithmetic; nothing is clamped.

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// The window manager's frame around a bar: its borders and its title bar. The user sees the bar
// with its frame, so a bar placed against a right or bottom edge is placed by its outer size.
struct TFrameExtents {
  std::int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  friend bool operator==(const TFrameExtents&, const TFrameExtents&) = default;
};
std::int32_t OuterWidth(std::int32_t width, const TFrameExtents& frame);
std::int32_t OuterHeight(std::int32_t height, const TFrameExtents& frame);

// The placement rule, on a monitor that starts at x = monitor_left, y = 0: a position of 1 or
// more is the distance from the left (top) edge to the bar's, one below 1 the distance of the
// bar's right (bottom) edge from the monitor's. The result is where the frame's corner goes;
// the sizes are the bar's outer ones.
std::int32_t BarLeft(std::int32_t xpos, std::int32_t monitor_left, std::int32_t monitor_width,
                     std::int32_t bar_width);
std::int32_t BarTop(std::int32_t ypos, std::int32_t monitor_height, std::int32_t bar_height);

// A bar's distance from one of its monitor's edges: the near one (left, top) or the far one
// (right, bottom). Never negative, as surfaces anchored to an edge take it.
struct TEdgeDistance {
  bool FromFarEdge = false;
  std::int32_t Distance = 0;
  friend bool operator==(const TEdgeDistance&, const TEdgeDistance&) = default;
};

// Where a bar stands by the placement rule, in both forms that window systems take: the corner
// of its frame on the desktop (X11 windows), and its distances from the edges of its monitor
// (surfaces that a compositor anchors to an output's edges). Both say the same place.
struct TBarPlace {
  std::int32_t Left = 0, Top = 0;
  TEdgeDistance Horizontal, Vertical;
  friend bool operator==(const TBarPlace&, const TBarPlace&) = default;
};
struct TMonitorSpan {
  std::int32_t Left = 0, Width = 0, Height = 0;  // a monitor of the bars starts at y = 0
};
TBarPlace PlaceBar(std::int32_t xpos, std::int32_t ypos, const TMonitorSpan& monitor,
                   std::int32_t outer_width, std::int32_t outer_height);

// Text buttons: one column with a pitch of 30 pixels.
TRect TextButtonRect(std::int32_t slot, std::int32_t bar_width);
std::int32_t TextBarHeight(std::int32_t button_count);

// Image buttons: a grid with a margin of 10 and a gap of 5; column and row count from 1.
TRect ImageButtonRect(std::int32_t column, std::int32_t row, std::int32_t button_width,
                      std::int32_t button_height);
std::int32_t ImageBarWidth(std::int32_t button_width, std::int32_t columns);
std::int32_t ImageBarHeight(std::int32_t button_height, std::int32_t rows);

// Walks the grid slot by slot; after the last slot Row is the number of rows used.
struct TGridCursor {
  std::int32_t Column = 1;
  std::int32_t Row = 1;
  // Moves on after `slot` of `button_count`: a new row starts only when more buttons follow.
  void Advance(std::int32_t slot, std::int32_t button_count, std::int32_t columns);
};

}  // namespace core
