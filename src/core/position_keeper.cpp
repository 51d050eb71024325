/*
 * Turns a reading of the screen into orders for the bars. Fresh monitor sizes go into a copy of
 * the geometry first, because both bars are then placed by that copy and their outer sizes.
 * Nothing is moved here: the result carries the orders, and its geometry is the input of the next
 * tick.
 */
#include "position_keeper.h"

#include "layout.h"

namespace core {

TMonitorSpan BarMonitor(const TScreenGeometry& g, int bar_number) {
  if (bar_number == 1) return {0, g.Monitor1Width, g.Monitor1Height};
  return {g.Monitor1Width, g.Monitor2Width, g.Monitor2Height};
}

TKeeperTick KeeperTick(const TKeeperInput& input, const std::function<TScreenReading()>& ask) {
  TKeeperTick tick;
  TScreenGeometry& g = tick.Geometry;
  g = input.Geometry;

  const TScreenReading screen = ask();
  g.Monitor1Width = screen.Monitor0Width;
  g.Monitor1Height = screen.Monitor0Height;
  // A desktop as wide as the first monitor has no second one beside it (none, stacked or
  // mirrored): the second monitor's last known size stays.
  if (screen.DesktopWidth != screen.Monitor0Width) {
    // Subtracted in 64 bits, where it cannot overflow: a desktop of 4480 and a first monitor of
    // 1920 leave 2560.
    g.Monitor2Width =
        static_cast<std::int32_t>(std::int64_t{screen.DesktopWidth} - screen.Monitor0Width);
    g.Monitor2Height = screen.MonitorCount < 2 ? g.Monitor1Height : screen.Monitor1Height;
  }

  const TBarState& b1 = input.Bar1;
  tick.Bar1.Place = PlaceBar(input.xpos, input.ypos, BarMonitor(g, 1),
                             OuterWidth(b1.Width, b1.Frame), OuterHeight(b1.Height, b1.Frame));
  tick.Bar1.Showing = input.Bar1.Visible ? TShowing::Keep : TShowing::Show;
  tick.Bar1.Height = input.Geometry.Bar1Height;

  if (input.AlleBildschirme == 1) {
    TBarOrder& bar2 = tick.Bar2.emplace();
    const TBarState& b2 = input.Bar2;
    bar2.Place = PlaceBar(input.xpos, input.ypos, BarMonitor(g, 2), OuterWidth(b2.Width, b2.Frame),
                          OuterHeight(b2.Height, b2.Frame));
    // This second reading decides only whether bar 2 shows; its place still rests on the first
    // one.
    const TScreenReading again = ask();
    if (again.DesktopWidth == again.Monitor0Width)
      bar2.Showing = TShowing::Hide;
    else
      bar2.Showing = input.Bar2.Visible ? TShowing::Keep : TShowing::Show;
    bar2.Height = input.Geometry.Bar2Height;
  }
  return tick;
}

}  // namespace core
