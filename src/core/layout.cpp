#include "layout.h"

#include <algorithm>
#include <cstdint>

namespace core {

namespace {

// Settings may hold any 32-bit value. Sums and products of two such values fit in 64 bits, and
// cutting the result to 32 bits gives what wrapping 32-bit arithmetic would, without overflow.
std::int32_t Wrap(std::int64_t value) {
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t OuterWidth(std::int32_t width, const TFrameExtents& frame) {
  return Wrap(std::int64_t{width} + frame.Left + frame.Right);
}

std::int32_t OuterHeight(std::int32_t height, const TFrameExtents& frame) {
  return Wrap(std::int64_t{height} + frame.Top + frame.Bottom);
}

std::int32_t BarLeft(std::int32_t xpos, std::int32_t monitor_left, std::int32_t monitor_width,
                     std::int32_t bar_width) {
  if (xpos >= 1) return Wrap(std::int64_t{monitor_left} + xpos);
  return Wrap(std::int64_t{monitor_left} + monitor_width + xpos - bar_width);
}

std::int32_t BarTop(std::int32_t ypos, std::int32_t monitor_height, std::int32_t bar_height) {
  if (ypos >= 1) return ypos;
  return Wrap(std::int64_t{monitor_height} + ypos - bar_height);
}

namespace {

// xpos 100 is 100 from the near edge; xpos -20 is 20 from the far one, and 0 flush with it. The
// smallest position has no positive counterpart in 32 bits: as far as they reach.
TEdgeDistance EdgeDistance(std::int32_t position) {
  if (position >= 1) return {false, position};
  return {true, std::int32_t(std::min<std::int64_t>(-std::int64_t{position}, INT32_MAX))};
}

}  // namespace

TBarPlace PlaceBar(std::int32_t xpos, std::int32_t ypos, const TMonitorSpan& monitor,
                   std::int32_t outer_width, std::int32_t outer_height) {
  return {BarLeft(xpos, monitor.Left, monitor.Width, outer_width),
          BarTop(ypos, monitor.Height, outer_height), EdgeDistance(xpos), EdgeDistance(ypos)};
}

TRect TextButtonRect(std::int32_t slot, std::int32_t bar_width) {
  return {10, Wrap(30 * std::int64_t{slot} - 20), Wrap(std::int64_t{bar_width} - 20), 25};
}

std::int32_t TextBarHeight(std::int32_t button_count) {
  return Wrap(30 * std::int64_t{button_count} + 15);
}

TRect ImageButtonRect(std::int32_t column, std::int32_t row, std::int32_t button_width,
                      std::int32_t button_height) {
  return {Wrap((std::int64_t{column} - 1) * (std::int64_t{button_width} + 5) + 10),
          Wrap((std::int64_t{row} - 1) * (std::int64_t{button_height} + 5) + 10), button_width,
          button_height};
}

std::int32_t ImageBarWidth(std::int32_t button_width, std::int32_t columns) {
  return Wrap((std::int64_t{button_width} + 5) * columns + 15);
}

std::int32_t ImageBarHeight(std::int32_t button_height, std::int32_t rows) {
  return Wrap((std::int64_t{button_height} + 5) * rows + 15);
}

void TGridCursor::Advance(std::int32_t slot, std::int32_t button_count, std::int32_t columns) {
  Column = Wrap(std::int64_t{Column} + 1);
  if (Column > columns) {
    Column = 1;
    if (slot < button_count) Row = Wrap(std::int64_t{Row} + 1);
  }
}

}  // namespace core
