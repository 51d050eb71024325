// The window manager's frame around a window, as the window manager reports it on the window
// (_NET_FRAME_EXTENTS). A window that is not shown yet has none: it can ask beforehand what the
// window manager will give it (_NET_REQUEST_FRAME_EXTENTS).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>

#include "native.h"

namespace platform {

namespace {

Atom XAtom(GdkWindow* window, const char* name) {
  return gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), name);
}

// A window manager may report anything; a frame wider than X's coordinates is none we can use.
// It counts device pixels; the program counts the toolkit's, `scale` of them each.
std::int32_t Extent(unsigned long value, int scale) {
  return std::int32_t(std::min<unsigned long>(value, G_MAXSHORT) / unsigned(scale));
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

// The window that _NET_SUPPORTING_WM_CHECK names on `on`; None without one.
Window CheckWindow(GdkWindow* window, Window on) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(GDK_WINDOW_XDISPLAY(window), on, XAtom(window, "_NET_SUPPORTING_WM_CHECK"),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  Window named = None;
  if (!failed && type == XA_WINDOW && format == 32 && count == 1)
    named = Window(*reinterpret_cast<const unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return named;
}

}  // namespace

bool WindowManagerAnswersFrameRequests(GdkWindow* window) {
  // Looked at once per display, not again for the second bar (start-up to both bars mapped).
  // Without a window manager yet (started before it), a bar gets its frame reported when the
  // window manager takes it.
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  constexpr const char* kKey = "tastrum-frame-answers";
  if (gpointer known = g_object_get_data(G_OBJECT(gdk_display), kKey))
    return GPOINTER_TO_INT(known) == 2;
  // A window manager that runs names its own window on the root and on that window; one that
  // has ended may have left the root's behind. Some answer without listing the question as
  // supported (i3), and some list it and never answer (fluxbox).
  const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  const Window check = CheckWindow(window, root);
  const bool runs = check != None && CheckWindow(window, check) == check;
  g_object_set_data(G_OBJECT(gdk_display), kKey, GINT_TO_POINTER(runs ? 2 : 1));
  return runs;
}

void RequestFrameExtents(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = XAtom(window, "_NET_REQUEST_FRAME_EXTENTS");
  event.xclient.format = 32;
  XSendEvent(display, GDK_WINDOW_XID(gdk_get_default_root_window()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

bool IsFrameExtentsChange(const GdkEventProperty* event) {
  return event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
}

bool TakeFrameExtentsChange(GdkWindow* window) {
  Wanted wanted{GDK_WINDOW_XID(window), XAtom(window, "_NET_FRAME_EXTENTS")};
  // Takes only that one event; the toolkit finds every other one where it was.
  XEvent event;
  return XCheckIfEvent(GDK_WINDOW_XDISPLAY(window), &event, IsFrameExtentsNotify,
                       reinterpret_cast<XPointer>(&wanted));
}

std::optional<core::TFrameExtents> ReadFrameExtents(GdkWindow* window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                        XAtom(window, "_NET_FRAME_EXTENTS"), 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<core::TFrameExtents> extents;
  if (!failed && type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    const int scale = std::max(1, gdk_window_get_scale_factor(window));
    extents = core::TFrameExtents{Extent(values[0], scale), Extent(values[1], scale),
                                  Extent(values[2], scale), Extent(values[3], scale)};
  }
  if (data != nullptr) XFree(data);
  return extents;
}

}  // namespace platform
