#pragma once
// Windows placed through sway's own interface. sway decides where X11 windows go and ignores
// where they ask to be, but obeys its IPC socket (SWAYSOCK). Where that socket is not set or does
// not answer, each call here says so, and the caller goes the plain X11 way.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layout.h"

namespace platform::sway {

// Floats the window and puts the corner of its outer box (sway's title bar and border included)
// at (x, y): at once where sway shows the window, else as soon as it does, with its own size
// (width x height, without the frame) then. False where sway's interface is not there.
bool Move(GtkWidget* window, int x, int y, int width, int height);

// The corner of the window's outer box as sway's tree has it; none where sway's interface is not
// there or sway does not show the window.
std::optional<std::pair<int, int>> Corner(GtkWidget* window);

// False for a size that sway gives the window but does not keep for it: that of the tile it
// puts a window in at first, until the window floats. True where sway's interface is not there.
bool OwnSize(GtkWidget* window, int width, int height);

// The title bar and border that sway draws around the window, all 0 until it has shown the
// window; none where sway's interface is not there.
std::optional<core::TFrameExtents> Frame(GtkWidget* window);

// The readers of sway's replies, on their own for the tests.

// A window's outer box corner, its own size inside and the frame around it.
struct TBox {
  int Left = 0, Top = 0;
  int Width = 0, Height = 0;
  core::TFrameExtents Frame;
  friend bool operator==(const TBox&, const TBox&) = default;
};
// The box of the X11 window in a tree as `get_tree` gives it; none when the tree does not hold
// it or does not read as one.
std::optional<TBox> BoxInTree(std::string_view tree, std::uint64_t window);

// A window event: what changed ("new", "close", ...) and the X11 window of its container (0 for
// a Wayland one); none when the event does not read as one.
struct TWindowEvent {
  std::string Change;
  std::uint64_t Window = 0;
};
std::optional<TWindowEvent> ReadWindowEvent(std::string_view event);

}  // namespace platform::sway
