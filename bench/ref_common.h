// What the GTK 3 reference programs share: the start of the toolkit and the launcher's rule for
// button sizes.
#pragma once

#include <gtk/gtk.h>

namespace reference {

// Without a session bus the launcher keeps the accessibility bridge off, and so does the
// reference: a plain GTK 3 program would start a session bus and the accessibility bus through
// dbus-launch, daemons left running, and a figure would time them instead of the toolkit. The
// launcher's GDK_GL=disable is not copied: it spares only a display's first GTK 3 program its
// OpenGL probe, which the first-start figure shows.
inline void Init(int* argc, char*** argv) {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr && g_getenv("AT_SPI_BUS_ADDRESS") == nullptr)
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
  gtk_init(argc, argv);
}

// The rule of the launcher's style sheet that makes buttons exactly the size they are given.
inline void UseFormStyle(GtkWidget* container) {
  static bool installed = false;
  if (!installed) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        provider,
        ".tastrum-form button { min-width: 0; min-height: 0; padding: 0 4px; margin: 0; }", -1,
        nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    installed = true;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(container), "tastrum-form");
}

}  // namespace reference
