#pragma once
// Toolkit details shared by the platform's own sources; never included from outside.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "controls.h"
#include "forms.h"

namespace platform {

struct TForm::Native {
  GtkWidget* window = nullptr;
  GtkWidget* client = nullptr;  // a GtkFixed holding the controls
  bool left_pressed = false;
  // The size limits and resizability last handed to the toolkit, sent again only on a change.
  GdkGeometry limits{};
  bool resizable = false;
  bool limits_set = false;
  // The window manager hints last written: functions and decorations.
  gulong motif_functions = 0;
  gulong motif_decorations = 0;
  bool motif_set = false;
};

struct TControl::Native {
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;  // the caption's label, where the control has one
  GtkWidget* image = nullptr;  // the glyph of a TBitBtn
};

// Text that the toolkit can take: valid UTF-8, no NUL.
std::string ToolkitText(std::string_view text);
std::string ToolkitText(std::string&& text);

struct TFormAccess {
  static GtkWindow* Window(const TForm* form) { return GTK_WINDOW(form->native_->window); }
};

}  // namespace platform
