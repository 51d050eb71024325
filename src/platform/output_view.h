#pragma once
// Toolkit details of the platform's own sources; never included from outside.

#include <gtk/gtk.h>

#include <string>

namespace platform {

// A read-only view of a long text for a scrolled window. It keeps the text once, finds its rows
// as it draws them and lays out only those on the screen, so a text of megabytes shows at once
// and costs little more than itself; a text view would lay out and store every line first.
// Lines are never wrapped: the view is as wide as its widest line and scrolls sideways. The text
// can be selected with the mouse or Ctrl+A and copied with Ctrl+C (and is offered as the primary
// selection); assistive tools read it as a text. `text` must be valid UTF-8 without NUL.
GtkWidget* NewOutputView(std::string text);

// The size the whole text takes, in the view's font.
void OutputViewContentSize(GtkWidget* view, int* width, int* height);

}  // namespace platform
