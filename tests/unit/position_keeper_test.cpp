#include "position_keeper.h"
#include "test_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace core {

// Found by GoogleTest next to the types, for readable failures.
void PrintTo(const TBarOrder& order, std::ostream* os) {
  *os << "(" << order.Place.Left << ", " << order.Place.Top << ") showing " << int(order.Showing)
      << " height " << order.Height;
}
void PrintTo(const TScreenGeometry& g, std::ostream* os) {
  *os << "monitors " << g.Monitor1Width << "x" << g.Monitor1Height << ", " << g.Monitor2Width << "x"
      << g.Monitor2Height << "; bars " << g.Bar1Height << ", " << g.Bar2Height;
}

namespace {

using test_limits::kMax;
using test_limits::kMin;

TScreenReading One(std::int32_t w, std::int32_t h) {
  return {w, 1, w, h, 0};
}
TScreenReading SideBySide(std::int32_t w0, std::int32_t h0, std::int32_t w1, std::int32_t h1) {
  return {w0 + w1, 2, w0, h0, h1};
}
TScreenReading Stacked(std::int32_t w0, std::int32_t h0, std::int32_t w1, std::int32_t h1) {
  return {std::max(w0, w1), 2, w0, h0, h1};
}
TScreenReading Mirrored(std::int32_t w, std::int32_t h) {
  return {w, 2, w, h, h};
}

// Answers each question with the next reading of its script; the last one stays.
struct ScriptedScreen {
  std::vector<TScreenReading> answers;
  int asked = 0;
  TScreenReading operator()() {
    const std::size_t next = std::min<std::size_t>(std::size_t(asked), answers.size() - 1);
    ++asked;
    return answers[next];
  }
};

// What an order does on the desktop: its place, what it shows, its height. The edges it gives
// as well are the placement rule's (layout_test), and looked at once here.
struct Order {
  std::int32_t Left = 0, Top = 0;
  TShowing Showing = TShowing::Keep;
  std::int32_t Height = 0;
  friend bool operator==(const Order&, const Order&) = default;
};
Order Seen(const TBarOrder& order) {
  return {order.Place.Left, order.Place.Top, order.Showing, order.Height};
}
std::optional<Order> Seen(const std::optional<TBarOrder>& order) {
  if (!order) return std::nullopt;
  return Seen(*order);
}
void PrintTo(const Order& order, std::ostream* os) {
  *os << "(" << order.Left << ", " << order.Top << ") showing " << int(order.Showing) << " height "
      << order.Height;
}

// A bar window as the orders leave it.
struct Bar {
  std::int32_t Left = 0, Top = 0, Width = 300, Height = 75;
  bool Visible = true;
  TFrameExtents Frame;
  TBarState State() const { return {Width, Height, Visible, Frame}; }
  void Apply(const TBarOrder& order) {
    Left = order.Place.Left;
    Top = order.Place.Top;
    if (order.Showing != TShowing::Keep) Visible = order.Showing == TShowing::Show;
    Height = std::max(order.Height, 0);
  }
  friend bool operator==(const Bar&, const Bar&) = default;
};

void PrintTo(const Bar& bar, std::ostream* os) {
  *os << bar.Width << "x" << bar.Height << "+" << bar.Left << "+" << bar.Top
      << (bar.Visible ? " shown" : " hidden");
}

// The program between ticks: settings, shared geometry and the two bars.
struct Keeper {
  std::int32_t xpos = -20, ypos = 20, AlleBildschirme = 1;
  TScreenGeometry geometry{1920, 1080, 0, 0, 75, 75};
  Bar bar1{1600, 20}, bar2{1600, 20, 300, 75, false};

  TKeeperTick Tick(ScriptedScreen& screen) {
    const TKeeperTick tick = KeeperTick(
        {geometry, xpos, ypos, AlleBildschirme, bar1.State(), bar2.State()}, std::ref(screen));
    geometry = tick.Geometry;
    bar1.Apply(tick.Bar1);
    if (tick.Bar2) bar2.Apply(*tick.Bar2);
    return tick;
  }
  TKeeperTick Tick(const TScreenReading& reading) {
    ScriptedScreen screen{{reading}};
    return Tick(screen);
  }
};

TEST(PositionKeeper, FollowsMonitorsPluggedInAndOutAndNewResolutions) {
  // One keeper through a run of screen changes; ypos below 1 puts the bars' bottom edges 10
  // pixels above the monitors' bottom edges, so the heights take part.
  Keeper keeper;
  keeper.ypos = -10;
  const Bar hidden{0, 0, 300, 75, false};
  auto step = [&](const char* what, const TScreenReading& screen, const TScreenGeometry& monitors,
                  const Bar& bar1, const Bar& bar2) {
    SCOPED_TRACE(what);
    keeper.Tick(screen);
    EXPECT_EQ(keeper.geometry, monitors);
    EXPECT_EQ(keeper.bar1, bar1);
    EXPECT_EQ(keeper.bar2, bar2);
  };
  auto at = [](std::int32_t left, std::int32_t top, const Bar& bar = {}) {
    Bar placed = bar;
    placed.Left = left;
    placed.Top = top;
    return placed;
  };

  step("one monitor", One(1920, 1080), {1920, 1080, 0, 0, 75, 75}, at(1600, 995),
       at(1600, -85, hidden));
  step("plugged in on the right", SideBySide(1920, 1080, 1280, 1024),
       {1920, 1080, 1280, 1024, 75, 75}, at(1600, 995), at(2880, 939));
  step("nothing changed", SideBySide(1920, 1080, 1280, 1024), {1920, 1080, 1280, 1024, 75, 75},
       at(1600, 995), at(2880, 939));
  step("plugged out: its size stays", One(1920, 1080), {1920, 1080, 1280, 1024, 75, 75},
       at(1600, 995), at(2880, 939, hidden));
  step("back, first monitor at a new resolution", SideBySide(1600, 900, 1280, 1024),
       {1600, 900, 1280, 1024, 75, 75}, at(1280, 815), at(2560, 939));
  step("first monitor at another resolution", SideBySide(1280, 1024, 1280, 1024),
       {1280, 1024, 1280, 1024, 75, 75}, at(960, 939), at(2240, 939));
  step("stacked below: no second bar", Stacked(1920, 1080, 1280, 1024),
       {1920, 1080, 1280, 1024, 75, 75}, at(1600, 995), at(2880, 939, hidden));
  step("a wider second monitor", SideBySide(1920, 1080, 2560, 1440),
       {1920, 1080, 2560, 1440, 75, 75}, at(1600, 995), at(4160, 1355));
  step("mirrored: no second bar", Mirrored(1920, 1080), {1920, 1080, 2560, 1440, 75, 75},
       at(1600, 995), at(4160, 1355, hidden));
  step("wider desktop with one monitor reported", {3200, 1, 1920, 1080, 0},
       {1920, 1080, 1280, 1080, 75, 75}, at(1600, 995), at(2880, 995));
}

TEST(PositionKeeper, PlacesBothBarsByThePlacementRule) {
  struct Case {
    std::int32_t xpos, ypos, left1, top1, left2, top2;
  };
  // Monitors 1920x1080 and 1280x1024 side by side; both bars 300x75 and shown.
  const Case cases[] = {
      {0, 0, 1620, 1005, 2900, 949},
      {1, 1, 1, 1, 1921, 1},
      {-20, 20, 1600, 20, 2880, 20},
      {2, -1, 2, 1004, 1922, 948},
      {-5000, 5000, -3380, 5000, -2100, 5000},
      {kMax, kMin, kMax, kMin + 1005, kMin + 1919, kMin + 949},
      {kMin, kMax, kMin + 1620, kMax, kMin + 2900, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "xpos " << c.xpos << ", ypos " << c.ypos);
    Keeper keeper;
    keeper.xpos = c.xpos;
    keeper.ypos = c.ypos;
    keeper.bar2.Visible = true;
    const TKeeperTick tick = keeper.Tick(SideBySide(1920, 1080, 1280, 1024));
    EXPECT_EQ(Seen(tick.Bar1), (Order{c.left1, c.top1, TShowing::Keep, 75}));
    EXPECT_EQ(Seen(tick.Bar2), (Order{c.left2, c.top2, TShowing::Keep, 75}));
  }
}

TEST(PositionKeeper, GivesEachBarItsEdgesOnItsOwnMonitor) {
  // Surfaces anchored to an output stand by their distances from its edges: the same for both
  // bars, each on its own monitor, whatever the monitors' sizes.
  Keeper keeper;
  keeper.xpos = -20;
  keeper.ypos = 100;
  keeper.bar2.Visible = true;
  const TKeeperTick tick = keeper.Tick(SideBySide(1920, 1080, 1280, 1024));
  const TEdgeDistance right20{true, 20}, top100{false, 100};
  EXPECT_EQ(tick.Bar1.Place, (TBarPlace{1600, 100, right20, top100}));
  EXPECT_EQ(tick.Bar2->Place, (TBarPlace{2880, 100, right20, top100}));
}

TEST(PositionKeeper, PlacesFramedBarsByTheirOuterEdges) {
  struct Case {
    std::int32_t xpos, ypos, left1, top1, left2, top2;
  };
  // Monitors 1920x1080 and 1280x1024 side by side; both bars 300x75 in a frame of 1 pixel with
  // a title bar of 20, 302x96 in all. The place is the frame's corner.
  const Case cases[] = {
      {0, 0, 1618, 984, 2898, 928},      // flush right and bottom
      {-20, -30, 1598, 954, 2878, 898},  // inside both far edges
      {-20, 20, 1598, 20, 2878, 20},     // only the right edge counts the frame
      {1, 1, 1, 1, 1921, 1},             // from the near edges: the frame's corner
      {40, -1, 40, 983, 1960, 927},      // only the bottom edge counts the frame
      {kMin, kMin, kMin + 1618, kMin + 984, kMin + 2898, kMin + 928},  // wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "xpos " << c.xpos << ", ypos " << c.ypos);
    Keeper keeper;
    keeper.xpos = c.xpos;
    keeper.ypos = c.ypos;
    keeper.bar1.Frame = keeper.bar2.Frame = {1, 1, 20, 1};
    keeper.bar2.Visible = true;
    const TKeeperTick tick = keeper.Tick(SideBySide(1920, 1080, 1280, 1024));
    EXPECT_EQ(Seen(tick.Bar1), (Order{c.left1, c.top1, TShowing::Keep, 75}));
    EXPECT_EQ(Seen(tick.Bar2), (Order{c.left2, c.top2, TShowing::Keep, 75}));
    // Where the window manager keeps the frame's corner, the next tick asks for the same.
    EXPECT_EQ(keeper.Tick(SideBySide(1920, 1080, 1280, 1024)).Bar1, tick.Bar1);
  }

  // Frames differ between window managers and styles: each bar by its own.
  Keeper keeper;
  keeper.xpos = keeper.ypos = 0;
  keeper.bar1.Frame = {5, 5, 29, 5};
  keeper.bar2.Frame = {0, 0, 37, 0};
  keeper.bar2.Visible = true;
  const TKeeperTick tick = keeper.Tick(SideBySide(1920, 1080, 1280, 1024));
  EXPECT_EQ(Seen(tick.Bar1), (Order{1610, 971, TShowing::Keep, 75}));
  EXPECT_EQ(Seen(tick.Bar2), (Order{2900, 912, TShowing::Keep, 75}));
}

TEST(PositionKeeper, LeavesAnUnbuiltSecondBarAlone) {
  for (const std::int32_t alle : {0, 2, -1, kMin}) {
    SCOPED_TRACE(alle);
    Keeper keeper;
    keeper.AlleBildschirme = alle;
    keeper.geometry.Bar2Height = 0;
    ScriptedScreen screen{{SideBySide(1920, 1080, 1280, 1024)}};
    const TKeeperTick tick = keeper.Tick(screen);
    EXPECT_FALSE(tick.Bar2);
    EXPECT_EQ(screen.asked, 1);
    // The monitor sizes are followed all the same.
    EXPECT_EQ(tick.Geometry, (TScreenGeometry{1920, 1080, 1280, 1024, 75, 0}));
    EXPECT_EQ(Seen(tick.Bar1), (Order{1600, 20, TShowing::Keep, 75}));
  }
}

TEST(PositionKeeper, ShowsAHiddenFirstBarAgain) {
  Keeper keeper;
  keeper.bar1 = {10, 10, 300, 75, false};
  EXPECT_EQ(Seen(keeper.Tick(One(1920, 1080)).Bar1), (Order{1600, 20, TShowing::Show, 75}));
  EXPECT_EQ(Seen(keeper.Tick(One(1920, 1080)).Bar1), (Order{1600, 20, TShowing::Keep, 75}));
}

TEST(PositionKeeper, GivesBackTheBuiltHeightButNotTheWidth) {
  // Made wider and taller by the user: placed by its present size first, so the bottom edge is
  // off by the change until the tick after; the new width stays, right edge 20 from the edge.
  Keeper keeper;
  keeper.ypos = -20;
  keeper.bar1 = {700, 300, 400, 120, true};
  keeper.Tick(One(1920, 1080));
  EXPECT_EQ(keeper.bar1, (Bar{1500, 940, 400, 75, true}));
  keeper.Tick(One(1920, 1080));
  EXPECT_EQ(keeper.bar1, (Bar{1500, 985, 400, 75, true}));

  // Made shorter: the same in the other direction.
  keeper.bar1.Height = 40;
  keeper.Tick(One(1920, 1080));
  EXPECT_EQ(keeper.bar1, (Bar{1500, 1020, 400, 75, true}));
  keeper.Tick(One(1920, 1080));
  EXPECT_EQ(keeper.bar1, (Bar{1500, 985, 400, 75, true}));
}

TEST(PositionKeeper, HeightNotYetRecorded) {
  // A tick inside an image error box while the bars are being built: the heights are still 0,
  // the bars still have the size of their form descriptions, and a second monitor shows the
  // second bar before its buttons are made.
  Keeper keeper;
  keeper.geometry = {1920, 1080, 1280, 1024, 0, 0};
  keeper.bar1 = {1307, 381, 320, 240, false};
  keeper.bar2 = {1550, 250, 320, 240, false};
  keeper.ypos = -20;
  const TKeeperTick tick = keeper.Tick(SideBySide(1920, 1080, 1280, 1024));
  EXPECT_EQ(Seen(tick.Bar1), (Order{1580, 820, TShowing::Show, 0}));
  EXPECT_EQ(Seen(tick.Bar2), (Order{2860, 764, TShowing::Show, 0}));
  EXPECT_EQ(keeper.bar1, (Bar{1580, 820, 320, 0, true}));
}

TEST(PositionKeeper, AsksTheScreenAgainBeforeShowingOrHidingTheSecondBar) {
  // Placed by the first answer, shown or hidden by the second.
  Keeper keeper;
  ScriptedScreen gone{{SideBySide(1920, 1080, 1280, 1024), One(1920, 1080)}};
  keeper.bar2.Visible = true;
  EXPECT_EQ(Seen(keeper.Tick(gone).Bar2), (Order{2880, 20, TShowing::Hide, 75}));
  EXPECT_EQ(gone.asked, 2);

  Keeper fresh;
  ScriptedScreen came{{One(1920, 1080), SideBySide(1920, 1080, 1280, 1024)}};
  EXPECT_EQ(Seen(fresh.Tick(came).Bar2), (Order{1600, 20, TShowing::Show, 75}));
  EXPECT_EQ(fresh.geometry.Monitor2Width, 0);
}

TEST(PositionKeeper, DesktopWidthThatOnlyDiffersCountsAsASecondMonitor) {
  // The rule compares for equality: a desktop narrower than the first monitor gives a negative
  // second width, and the differences wrap.
  Keeper keeper;
  keeper.Tick({1800, 1, 1920, 1080, 0});
  EXPECT_EQ(keeper.geometry, (TScreenGeometry{1920, 1080, -120, 1080, 75, 75}));
  EXPECT_TRUE(keeper.bar2.Visible);
  keeper.Tick({kMin, 2, kMax, 1080, 500});
  EXPECT_EQ(keeper.geometry, (TScreenGeometry{kMax, 1080, 1, 500, 75, 75}));
}

}  // namespace
}  // namespace core
