// The application's style sheet: the bars' sizes are the program's, whatever the theme.
#include <gtk/gtk.h>

#include "native.h"

namespace platform {

namespace {

// A theme gives buttons a minimum size and padding of its own (Adwaita: 34 pixels high); the
// bars' buttons are exactly as large as they are made, with room for their caption or picture.
constexpr char kStyleSheet[] = R"css(
.tastrum-form button {
  min-width: 0;
  min-height: 0;
  padding: 0 4px;
  margin: 0;
}
.tastrum-form button.glyph {
  padding: 0;
}
.tastrum-form button label {
  min-width: 0;
  min-height: 0;
  padding: 0;
  margin: 0;
}
.tastrum-output {
  font-family: Monospace;
}
)css";

}  // namespace

void InstallStyleSheet() {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyleSheet, -1, nullptr);
  // Above any theme; a user's own style sheet may still change it.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace platform
