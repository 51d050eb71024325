// Clicks on a Wayland desktop that has no input devices, through a pointer of its own (wlroots'
// virtual pointer protocol; sway offers it):
//   virtual_pointer WIDTH HEIGHT
// WIDTH and HEIGHT are the desktop's (all outputs). The pointer is made at once, so that programs
// started afterwards find a pointer on the seat from their start. Then each line "X Y [BUTTON]"
// read from standard input is a click there, with the left button or with BUTTON (1 left, 3
// right); "clicked" is written once the compositor has taken it. Event times are the monotonic
// clock's milliseconds, as a compositor's own input has them. Ends at the end of the input.
#include <linux/input-event-codes.h>
#include <time.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "virtual-pointer-client-protocol.h"

namespace {

zwlr_virtual_pointer_manager_v1* g_manager = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kListener = {OnGlobal, OnGlobalRemoved};

std::uint32_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: virtual_pointer WIDTH HEIGHT, then lines of X Y [BUTTON]\n", stderr);
    return 2;
  }
  const std::uint32_t width = std::uint32_t(std::atoi(argv[1]));
  const std::uint32_t height = std::uint32_t(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("virtual_pointer: no Wayland display\n", stderr);
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, nullptr);
  wl_display_roundtrip(display);
  if (g_manager == nullptr) {
    std::fputs("virtual_pointer: the compositor offers no virtual pointer\n", stderr);
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, nullptr);
  wl_display_roundtrip(display);
  std::puts("ready");
  std::fflush(stdout);
  unsigned x = 0, y = 0;
  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    unsigned which = 1;
    if (std::sscanf(line, "%u %u %u", &x, &y, &which) < 2) continue;
    const std::uint32_t button = which == 3 ? BTN_RIGHT : BTN_LEFT;
    // Onto the spot first: the surface there learns that the pointer entered it.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, Now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, Now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    std::puts("clicked");
    std::fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
