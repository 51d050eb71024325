#pragma once
// Toolkit details of the platform's own sources; never included from outside.

#include <gtk/gtk.h>

#include <string>

namespace platform {

// A read-only view of a long text for a scrolled window. It indexes the rows once and lays out
// only those on the screen, so a text of megabytes shows at once; a text view would lay out and
// store every line first. Rows longer than a few hundred characters are broken. The text can be
// selected with the mouse or Ctrl+A and copied with Ctrl+C (and is offered as the primary
// selection); assistive tools read it as a text. `text` must be valid UTF-8 without NUL.
GtkWidget* NewOutputView(std::string text);

// Output is read best in columns, as in a terminal.
inline constexpr char kOutputFontFamily[] = "Monospace";

}  // namespace platform
