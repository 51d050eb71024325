#include "screen.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace platform {

TScreen* Screen = nullptr;

namespace {

GdkDisplay* Display() {
  return gdk_display_get_default();
}

// The whole desktop: the X screen, or where there is none, the monitors in a row.
GdkRectangle DesktopArea() {
  GdkDisplay* display = Display();
  GdkRectangle area{};
  if (GDK_IS_X11_DISPLAY(display)) {
    ::Screen* screen = gdk_x11_screen_get_xscreen(gdk_display_get_default_screen(display));
    const int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
    area.width = WidthOfScreen(screen) / scale;
    area.height = HeightOfScreen(screen) / scale;
    return area;
  }
  // On Wayland, where GTK 3 tells an output that comes later at (0, 0), the outputs count as
  // standing side by side in their order: the second bar goes to the second output, wherever
  // the compositor shows it.
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &monitor);
    area.width += monitor.width;
    area.height = std::max(area.height, monitor.height);
  }
  return area;
}

}  // namespace

int TScreen::MonitorCount() const {
  return gdk_display_get_n_monitors(Display());
}

TMonitorRect TScreen::Monitor(int index) const {
  GdkMonitor* monitor = index >= 0 ? gdk_display_get_monitor(Display(), index) : nullptr;
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

std::int32_t TScreen::DesktopWidth() const {
  return DesktopArea().width;
}

std::int32_t TScreen::DesktopHeight() const {
  return DesktopArea().height;
}

}  // namespace platform
