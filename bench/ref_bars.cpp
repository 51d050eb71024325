// The reference for the start-up figure: the least a GTK 3 program does to show what the
// launcher shows with 20 text buttons on two monitors. Two undecorated windows, each with 20
// labelled buttons at fixed places, placed as the launcher places its bars. A style sheet makes
// the buttons exactly their size, as the launcher's does: a theme's minimum button height would
// make these windows larger than the bars.
#include <gtk/gtk.h>

#include <string>

#include "ref_common.h"

namespace {

constexpr int kButtons = 20;
constexpr int kWidth = 300;

void ShowBar(GdkMonitor* monitor, const char* title) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int height = 30 * kButtons + 15;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, kWidth, height);
  gtk_window_move(GTK_WINDOW(window), area.x + area.width - 20 - kWidth, 20);
  GtkWidget* fixed = gtk_fixed_new();
  reference::UseFormStyle(fixed);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  for (int i = 1; i <= kButtons; ++i) {
    GtkWidget* button = gtk_button_new_with_label(std::to_string(i).c_str());
    gtk_widget_set_size_request(button, kWidth - 20, 25);
    gtk_fixed_put(GTK_FIXED(fixed), button, 10, 30 * i - 20);
  }
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  reference::Init(&argc, &argv);
  GdkDisplay* display = gdk_display_get_default();
  ShowBar(gdk_display_get_monitor(display, 0), "Referenz (B1)");
  if (gdk_display_get_n_monitors(display) > 1)
    ShowBar(gdk_display_get_monitor(display, 1), "Referenz (B2)");
  gtk_main();
  return 0;
}
