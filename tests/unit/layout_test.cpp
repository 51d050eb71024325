#include "layout.h"
#include "test_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace core {
namespace {

using test_limits::kMax;
using test_limits::kMin;

// Reference arithmetic in unsigned 32 bits, which wraps by definition.
std::int32_t U(std::uint32_t value) {
  return static_cast<std::int32_t>(value);
}
std::uint32_t B(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

struct Grid {
  std::vector<TRect> buttons;
  std::int32_t rows;
};

// Lays out image buttons the way a bar is built: one slot after the other.
Grid LayOutGrid(std::int32_t count, std::int32_t columns, std::int32_t bw, std::int32_t bh) {
  Grid grid;
  TGridCursor cursor;
  for (std::int32_t slot = 1; slot <= count; ++slot) {
    grid.buttons.push_back(ImageButtonRect(cursor.Column, cursor.Row, bw, bh));
    cursor.Advance(slot, count, columns);
  }
  grid.rows = cursor.Row;
  return grid;
}

TEST(Layout, DefaultTextBar) {
  const std::int32_t width = 300;
  const std::int32_t height = TextBarHeight(2);
  EXPECT_EQ(height, 75);
  EXPECT_EQ(BarLeft(-20, 0, 1920, width), 1600);
  EXPECT_EQ(BarTop(20, 1080, height), 20);
  EXPECT_EQ(TextButtonRect(1, width), (TRect{10, 10, 280, 25}));
  EXPECT_EQ(TextButtonRect(2, width), (TRect{10, 40, 280, 25}));
}

TEST(Layout, TextBarSizes) {
  EXPECT_EQ(TextBarHeight(20), 615);
  EXPECT_EQ(TextButtonRect(20, 300).Top, 580);
  EXPECT_EQ(TextBarHeight(0), 15);
  EXPECT_EQ(TextBarHeight(-1), -15);  // not clamped here
  EXPECT_EQ(TextButtonRect(1, 10).Width, -10);
}

TEST(Layout, ImageGrid) {
  struct Case {
    std::int32_t count, columns, bw, bh;
    std::vector<TRect> buttons;
    std::int32_t rows, bar_width, bar_height;
  };
  const Case cases[] = {
      {5,
       2,
       40,
       30,
       {{10, 10, 40, 30}, {55, 10, 40, 30}, {10, 45, 40, 30}, {55, 45, 40, 30}, {10, 80, 40, 30}},
       3,
       105,
       120},
      // A full last row starts no empty one.
      {4,
       2,
       40,
       30,
       {{10, 10, 40, 30}, {55, 10, 40, 30}, {10, 45, 40, 30}, {55, 45, 40, 30}},
       2,
       105,
       85},
      // Fewer buttons than columns: still as wide as all columns.
      {2, 4, 40, 30, {{10, 10, 40, 30}, {55, 10, 40, 30}}, 1, 195, 50},
      // No columns: one button per row in column 1.
      {3, 0, 40, 30, {{10, 10, 40, 30}, {10, 45, 40, 30}, {10, 80, 40, 30}}, 3, 15, 120},
      {2, -4, 50, 50, {{10, 10, 50, 50}, {10, 65, 50, 50}}, 2, U(55u * B(-4) + 15u), 125},
      // No buttons: one row.
      {0, 2, 50, 50, {}, 1, 125, 70},
      {-3, 2, 50, 50, {}, 1, 125, 70},
      {1, 1, 50, 50, {{10, 10, 50, 50}}, 1, 70, 70},
      {20, 3, 50, 50, {}, 7, 180, 400},  // only the sizes are checked
  };
  for (const Case& c : cases) {
    const Grid grid = LayOutGrid(c.count, c.columns, c.bw, c.bh);
    if (c.count < 20) {
      EXPECT_EQ(grid.buttons, c.buttons) << c.count << "/" << c.columns;
    }
    EXPECT_EQ(grid.rows, c.rows) << c.count << "/" << c.columns;
    EXPECT_EQ(ImageBarWidth(c.bw, c.columns), c.bar_width) << c.count << "/" << c.columns;
    EXPECT_EQ(ImageBarHeight(c.bh, grid.rows), c.bar_height) << c.count << "/" << c.columns;
  }
}

TEST(Layout, Placement) {
  struct Case {
    const char* what;
    std::int32_t pos, monitor_start, monitor_size, bar_size, left, top;
  };
  // Top uses the same rule without the monitor start.
  const Case cases[] = {
      {"flush right and bottom", 0, 0, 1920, 300, 1620, 1620},
      {"one in from the edge", 1, 0, 1920, 300, 1, 1},
      {"inside the far edge", -20, 0, 1920, 300, 1600, 1600},
      {"second monitor, from left", 1, 1920, 1280, 300, 1921, 1},
      {"second monitor, from right", -20, 1920, 1280, 300, 2880, 960},
      {"second monitor flush", 0, 1920, 1280, 300, 2900, 980},
      {"no second monitor yet", -20, 1920, 0, 300, 1600, -320},
      {"negative bar size", 0, 0, 100, -15, 115, 115},
      {"beyond the monitor", 5000, 0, 1920, 300, 5000, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BarLeft(c.pos, c.monitor_start, c.monitor_size, c.bar_size), c.left) << c.what;
    EXPECT_EQ(BarTop(c.pos, c.monitor_size, c.bar_size), c.top) << c.what;
  }
}

TEST(Layout, PlaceByCornerAndByEdgesAgree) {
  // Bars of 300 x 75 on a monitor of 1280 x 1024 that starts at x = 1920. The same place as a
  // frame's corner on the desktop and as distances from the monitor's edges, which a compositor
  // turns back into that corner.
  struct Case {
    std::int32_t xpos, ypos;
    TBarPlace place;
  };
  const TMonitorSpan monitor{1920, 1280, 1024};
  const Case cases[] = {
      {-20, 20, {2880, 20, {true, 20}, {false, 20}}},             // the defaults: right and top
      {100, 100, {2020, 100, {false, 100}, {false, 100}}},        // left and top
      {-20, -30, {2880, 919, {true, 20}, {true, 30}}},            // right and bottom
      {0, 0, {2900, 949, {true, 0}, {true, 0}}},                  // flush with the far edges
      {1, 1, {1921, 1, {false, 1}, {false, 1}}},                  // one in from the near edges
      {5000, -5000, {6920, -4051, {false, 5000}, {true, 5000}}},  // beyond the monitor
      {kMin, kMax, {BarLeft(kMin, 1920, 1280, 300), kMax, {true, kMax}, {false, kMax}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "xpos " << c.xpos << ", ypos " << c.ypos);
    const TBarPlace place = PlaceBar(c.xpos, c.ypos, monitor, 300, 75);
    EXPECT_EQ(place, c.place);
    if (c.xpos == kMin) continue;  // its distance is cut to what 32 bits hold
    const auto from_edges = [](const TEdgeDistance& edge, std::int64_t start, std::int64_t size,
                               std::int64_t bar) {
      return edge.FromFarEdge ? start + size - edge.Distance - bar : start + edge.Distance;
    };
    EXPECT_EQ(from_edges(place.Horizontal, monitor.Left, monitor.Width, 300), place.Left);
    EXPECT_EQ(from_edges(place.Vertical, 0, monitor.Height, 75), place.Top);
  }
}

TEST(Layout, ExtremeValuesWrapLikeThirtyTwoBitArithmetic) {
  EXPECT_EQ(BarLeft(kMax, 1920, 0, 0), U(B(kMax) + 1920u));
  EXPECT_EQ(BarLeft(kMin, kMax, kMax, kMin), U(B(kMax) + B(kMax) + B(kMin) - B(kMin)));
  EXPECT_EQ(BarLeft(-1, kMin, kMin, kMax), U(B(kMin) + B(kMin) - 1u - B(kMax)));
  EXPECT_EQ(BarTop(kMin, kMin, kMax), U(B(kMin) + B(kMin) - B(kMax)));
  EXPECT_EQ(BarTop(kMax, 0, 0), kMax);

  EXPECT_EQ(TextBarHeight(kMax), -15);
  EXPECT_EQ(TextBarHeight(kMin), U(30u * B(kMin) + 15u));
  EXPECT_EQ(TextButtonRect(kMax, kMin), (TRect{10, U(30u * B(kMax) - 20u), U(B(kMin) - 20u), 25}));

  for (const std::int32_t v : {kMax, kMin, kMax - 4, -5}) {
    const TRect rect = ImageButtonRect(v, v, v, v);
    const std::int32_t expected = U((B(v) - 1u) * (B(v) + 5u) + 10u);
    EXPECT_EQ(rect, (TRect{expected, expected, v, v})) << v;
    EXPECT_EQ(ImageBarWidth(v, v), U((B(v) + 5u) * B(v) + 15u)) << v;
    EXPECT_EQ(ImageBarHeight(v, kMin), U((B(v) + 5u) * B(kMin) + 15u)) << v;
  }

  TGridCursor cursor{kMax, kMax};
  cursor.Advance(1, 2, kMax);  // the column wraps to the minimum: no new row
  EXPECT_EQ(cursor.Column, kMin);
  EXPECT_EQ(cursor.Row, kMax);
  cursor = {2, kMax};
  cursor.Advance(1, 2, 1);
  EXPECT_EQ(cursor.Column, 1);
  EXPECT_EQ(cursor.Row, kMin);
}

}  // namespace
}  // namespace core
