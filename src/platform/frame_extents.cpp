// The window manager's frame around a window, as the window manager reports it on the window
// (_NET_FRAME_EXTENTS). A window that is not shown yet has none: it can ask beforehand what the
// window manager will give it (_NET_REQUEST_FRAME_EXTENTS).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "native.h"

namespace platform {

namespace {

Atom XAtom(GdkWindow* window, const char* name) {
  return gdk_x11_get_xatom_by_name_for_display(gdk_drawable_get_display(window), name);
}

// A window manager may report anything; a frame wider than X's coordinates is none we can use.
std::int32_t Extent(unsigned long value) {
  return std::int32_t(std::min<unsigned long>(value, G_MAXSHORT));
}

struct Wanted {
  Window window;
  Atom property;
};

Bool IsFrameExtentsNotify(Display*, XEvent* event, XPointer wanted_pointer) {
  const auto* wanted = reinterpret_cast<const Wanted*>(wanted_pointer);
  return event->type == PropertyNotify && event->xproperty.window == wanted->window &&
         event->xproperty.atom == wanted->property;
}

}  // namespace

void AskFrameExtents(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = XAtom(window, "_NET_REQUEST_FRAME_EXTENTS");
  event.xclient.format = 32;
  XSendEvent(display, GDK_WINDOW_XID(gdk_get_default_root_window()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool IsFrameExtentsChange(const GdkEventProperty* event) {
  return event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
}

core::TFrameExtents ReadFrameExtents(GdkWindow* window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_error_trap_push();
  const int status = XGetWindowProperty(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                        XAtom(window, "_NET_FRAME_EXTENTS"), 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &data);
  const bool failed = gdk_error_trap_pop() != 0 || status != Success;
  core::TFrameExtents extents;
  if (!failed && type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    extents = core::TFrameExtents{Extent(values[0]), Extent(values[1]), Extent(values[2]),
                                  Extent(values[3])};
  }
  if (data != nullptr) XFree(data);
  return extents;
}

bool WaitForFrameExtents(GdkWindow* window, int timeout_ms) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  Wanted wanted{GDK_WINDOW_XID(window), XAtom(window, "_NET_FRAME_EXTENTS")};
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Takes only the one event; the toolkit finds every other one where it was.
    XEvent event;
    if (XCheckIfEvent(display, &event, IsFrameExtentsNotify, reinterpret_cast<XPointer>(&wanted)))
      return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, int(left.count()));
  }
}

}  // namespace platform
