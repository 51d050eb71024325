#include "screen.h"

#include <gtk/gtk.h>

namespace platform {

TScreen* Screen = nullptr;

int TScreen::MonitorCount() const {
  return gdk_screen_get_n_monitors(gdk_screen_get_default());
}

TMonitorRect TScreen::Monitor(int index) const {
  GdkScreen* screen = gdk_screen_get_default();
  if (index < 0 || index >= gdk_screen_get_n_monitors(screen)) return {};
  GdkRectangle area{};
  gdk_screen_get_monitor_geometry(screen, index, &area);
  return {area.x, area.y, area.width, area.height};
}

std::int32_t TScreen::DesktopWidth() const {
  return gdk_screen_get_width(gdk_screen_get_default());
}

}  // namespace platform
