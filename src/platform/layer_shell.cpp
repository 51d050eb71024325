// Bars as layer-shell surfaces: the way docks and bars stand on the Wayland desktops that offer
// the protocol (sway and the other wlroots desktops, KDE). A compositor places such a surface by
// the edges of an output it is anchored to; nothing can drag, minimise or close it.
#include <gtk-layer-shell.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "native.h"

namespace platform {

namespace {

bool g_layer_surfaces = false;

void OnGlobal(void* found, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(found) = true;
}

void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

}  // namespace

bool CompositorOffersLayerShell() {
  // Only a session that names its compositor: a socket left behind by another session is none.
  if (g_getenv("WAYLAND_DISPLAY") == nullptr) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  bool found = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &found);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return found;
}

void UseLayerSurfaces(bool use) {
  g_layer_surfaces = use;
}

bool LayerSurfaces() {
  return g_layer_surfaces;
}

void MakeLayerSurface(GtkWindow* window) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "tastrum");
  // Above windows, as a bar on X11 stands where it is put; it takes no room from them, and the
  // keyboard only when a button is used with it.
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_exclusive_zone(window, 0);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
}

void AnchorLayerSurface(GtkWindow* window, int monitor, const core::TBarPlace& place) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // Without such a monitor the compositor chooses; the bar is not shown then anyway.
  gtk_layer_set_monitor(window, monitor >= 0 ? gdk_display_get_monitor(display, monitor) : nullptr);
  const auto anchor = [window](const core::TEdgeDistance& distance, GtkLayerShellEdge near,
                               GtkLayerShellEdge far) {
    const GtkLayerShellEdge edge = distance.FromFarEdge ? far : near;
    gtk_layer_set_anchor(window, near, edge == near);
    gtk_layer_set_anchor(window, far, edge == far);
    gtk_layer_set_margin(window, edge, distance.Distance);
    gtk_layer_set_margin(window, edge == near ? far : near, 0);
  };
  anchor(place.Horizontal, GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT);
  anchor(place.Vertical, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM);
}

}  // namespace platform
