// What the GTK 3 reference programs share: the start of the toolkit and the launcher's rule for
// button sizes.
#pragma once

#include <gtk/gtk.h>

namespace reference {

// The launcher's rule for a start without a session bus, where nobody listens for the
// accessibility bridge: the bridge stays off. Without it, a plain GTK 3 program starts a session
// bus of its own through dbus-launch and the accessibility bus with it, daemons that outlive it,
// about 100 ms on a display's first start; a figure would time them, not the toolkit. With a
// session bus, both load the bridge. The launcher's other switch, GDK_GL=disable, is not taken:
// it saves only the OpenGL probe of a display's first GTK 3 program, and the first-start figure
// shows what that costs a plain program.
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
