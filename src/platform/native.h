#pragma once
// Toolkit details shared by the platform's own sources; never included from outside.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "controls.h"
#include "forms.h"

namespace platform {

struct TForm::Native {
  GtkWidget* window = nullptr;
  GtkWidget* client = nullptr;      // a GtkFixed holding the controls
  GtkCssProvider* color = nullptr;  // the window's own background colour, once one is set
  bool left_pressed = false;
  // The size limits last handed to the toolkit, sent again only on a change.
  GdkGeometry limits{};
  bool limits_set = false;
  // A layer surface: where it is anchored, and what was last sent to the compositor.
  bool layer = false;
  core::TBarPlace place;
  int monitor = 0;
  std::optional<std::pair<core::TBarPlace, GdkMonitor*>> anchored;
  // The window manager hints last written: functions and decorations.
  gulong motif_functions = 0;
  gulong motif_decorations = 0;
  bool motif_set = false;
  // Whether the shown window has had its own size or a frame; sizes before are the toolkit's.
  bool settled = false;
  // Whether the shown window's place is still to be compared with the place asked, once mapped.
  bool check_shown_place = false;
  // The frame as the window manager last reported it; none before its first report.
  std::optional<core::TFrameExtents> frame;
  // The client's place on the screen by the last configure event of the shown window.
  std::optional<std::pair<int, int>> configured_at;
  // The last place asked for the shown window, until it is seen where it landed; and whether
  // this window manager moves a shown window's client area, not its frame, to the place asked.
  struct TAskedPlace {
    int x, y;
    gint64 at;                                // monotonic microseconds
    std::optional<std::pair<int, int>> from;  // configured_at when asked
    bool while_pressed;                       // asked while a mouse button was held
    // The last configure event since showed the window where it stood when asked.
    bool kept = false;
  };
  std::optional<TAskedPlace> asked_place;
  bool moves_place_client = false;
  // The look whether the shown window has been mapped, until it has; 0 when none is due.
  guint map_check = 0;
  guint map_check_ms = 0;  // the wait before it
};

struct TControl::Native {
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;    // the caption's label, where the control has one
  GtkWidget* image = nullptr;    // the glyph of a TBitBtn, drawn centred and clipped
  GdkPixbuf* picture = nullptr;  // what the glyph shows, a reference of its own
};

// The window system's window of a widget; none before it is realized.
inline GdkWindow* WindowOf(GtkWidget* widget) {
  return gtk_widget_get_window(widget);
}

// Text that the toolkit can take: valid UTF-8, no NUL.
std::string ToolkitText(std::string_view text);
std::string ToolkitText(std::string&& text);

// The window manager's frame around a toplevel window.
// Whether a window manager runs on the display that may tell a window its frame before the
// window is shown.
bool WindowManagerAnswersFrameRequests(GdkWindow* window);
void RequestFrameExtents(GdkWindow* window);
bool IsFrameExtentsChange(const GdkEventProperty* event);
// Takes an answer that has come already, without waiting; true when there was one.
bool TakeFrameExtentsChange(GdkWindow* window);
// None when the window has no frame reported.
std::optional<core::TFrameExtents> ReadFrameExtents(GdkWindow* window);

// The X server's time; `window` is a realized X11 window of the program (a round trip).
guint32 ServerTime(GdkWindow* window);

// Whether the window is an X11 one, with the window manager's matters: frames, hints, map
// requests. A layer surface has none.
bool IsX11(GdkWindow* window);

// A shown window's map request, as the X server sees it.
// Whether the window is mapped (shown, or inside a frame that is not shown yet).
bool MappedOnServer(GdkWindow* window);
// Whether a window manager has taken the window, shown or minimised.
bool TakenByWindowManager(GdkWindow* window);
bool WindowManagerRuns(GdkWindow* window);
void SendMapRequest(GdkWindow* window);

// Counts a modal message box as open for the reload gate while it lives: a reload waits for it.
struct TOpenBoxCount {
  TOpenBoxCount();
  ~TOpenBoxCount();
  TOpenBoxCount(const TOpenBoxCount&) = delete;
  TOpenBoxCount& operator=(const TOpenBoxCount&) = delete;
};

// Whether a press or release was made before the moment DropInputMadeUntilNow was last asked:
// by the event's own time.
bool CameWhileBlocked(guint32 event_time);

struct TFormAccess {
  static GtkWindow* Window(const TForm* form) { return GTK_WINDOW(form->native_->window); }
};

// Sizes that the theme cannot change: buttons are exactly as large as the program makes them.
void InstallStyleSheet();

// Layer-shell surfaces (layer_shell.cpp). Asked of the compositor on a connection of our own,
// before the toolkit opens its display; false outside a Wayland session.
bool CompositorOffersLayerShell();
// Whether the program's windows (TForm) are layer surfaces: set once at start.
void UseLayerSurfaces(bool use);
bool LayerSurfaces();
// Before the window is realized.
void MakeLayerSurface(GtkWindow* window);
// On monitor `monitor` (the toolkit's index), by the place's distances from its edges.
void AnchorLayerSurface(GtkWindow* window, int monitor, const core::TBarPlace& place);

}  // namespace platform
