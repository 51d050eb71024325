// What the X server says of a shown window's map request: whether the window is mapped, whether
// a window manager has taken it, and sending the request again.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "native.h"

namespace platform {

guint32 ServerTime(GdkWindow* window) {
  return gdk_x11_get_server_time(window);
}

bool IsX11(GdkWindow* window) {
  return window != nullptr && GDK_IS_X11_WINDOW(window);
}

bool MappedOnServer(GdkWindow* window) {
  XWindowAttributes attributes{};
  // A window the server does not know of is nothing to map.
  if (XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) == 0)
    return true;
  return attributes.map_state != IsUnmapped;
}

bool WindowManagerRuns(GdkWindow* window) {
  // One runs where someone redirects the map requests of the root's children.
  XWindowAttributes attributes{};
  return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window),
                              GDK_WINDOW_XID(gdk_get_default_root_window()), &attributes) != 0 &&
         (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

bool TakenByWindowManager(GdkWindow* window) {
  // A window manager sets WM_STATE on each window it manages, framed or minimised, and takes it
  // away or marks it withdrawn when it lets go.
  const Atom wm_state =
      gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "WM_STATE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), wm_state, 0, 1, False,
                         wm_state, &type, &format, &count, &after, &data);
  constexpr long kWithdrawnState = 0;
  const bool taken = status == Success && type == wm_state && format == 32 && count == 1 &&
                     *reinterpret_cast<const long*>(data) != kWithdrawnState;
  if (data != nullptr) XFree(data);
  return taken;
}

void SendMapRequest(GdkWindow* window) {
  // The toolkit takes the window as mapped already and would send nothing.
  XMapWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window));
  XFlush(GDK_WINDOW_XDISPLAY(window));
}

}  // namespace platform
