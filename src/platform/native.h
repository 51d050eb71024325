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
  // The native size and place last asked for; configure events that differ from them while
  // nothing is pending come from the user or the window manager.
  int asked_width = 0, asked_height = 0;
  int asked_left = 0, asked_top = 0;
  bool resize_pending = false;
  bool move_pending = false;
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
