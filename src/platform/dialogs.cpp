#include "dialogs.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "application.h"
#include "display_text.h"
#include "native.h"
#include "output_view.h"

namespace platform {

namespace {

constexpr int kAbortResponse = 1;

// Beyond this much text a label is slow to lay out and cannot fit on a screen anyway.
constexpr std::size_t kLabelTextLimit = 16 * 1024;
constexpr int kLabelLineLimit = 60;
constexpr std::size_t kSurelyFitsSize = 512;
constexpr int kSurelyFitsLines = 5;

// The monitor the dialog will be centred on: the pointer's, where the display tells where the
// pointer is, else the first.
GdkRectangle MonitorArea(GtkWidget* dialog) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkMonitor* monitor = nullptr;
  if (GDK_IS_X11_DISPLAY(display)) {
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr,
                            &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 640, 480};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

// Cheap checks first: a text this long goes into the scrolled area without being laid out.
bool MayFitInLabel(const std::string& text) {
  return text.size() <= kLabelTextLimit &&
         std::count(text.begin(), text.end(), '\n') <= kLabelLineLimit;
}

// A few short lines fit on any screen; only longer texts are measured.
bool FitsInLabel(GtkWidget* dialog, const std::string& text) {
  if (text.size() <= kSurelyFitsSize &&
      std::count(text.begin(), text.end(), '\n') <= kSurelyFitsLines) {
    return true;
  }
  GtkRequisition wanted{};
  gtk_widget_get_preferred_size(dialog, nullptr, &wanted);
  const GdkRectangle area = MonitorArea(dialog);
  return wanted.height <= area.height * 4 / 5 && wanted.width <= area.width * 4 / 5;
}

// The text goes into a scrolled area inside the same dialog, in a fixed-width font and without
// wrapping: as large as the text needs, up to most of the screen, so that the dialog never grows
// past the screen and OK stays reachable.
void ShowTextScrolled(GtkWidget* dialog, std::string text) {
  g_object_set(dialog, "text", "", nullptr);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = children; child != nullptr; child = child->next)
    gtk_widget_hide(GTK_WIDGET(child->data));
  g_list_free(children);

  GtkWidget* view = NewOutputView(std::move(text));
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  int width = 0, height = 0;
  OutputViewContentSize(view, &width, &height);
  const GdkRectangle screen = MonitorArea(dialog);
  // Room for the dialog's own margins, its buttons and a title bar.
  const int most_width = std::max(100, screen.width - 96);
  const int most_height = std::max(60, screen.height - 200);
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled),
                                            std::min(width, most_width));
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                             std::min(height, most_height));
  gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
  gtk_widget_show_all(scrolled);
}

enum class TextShown { kLabelWhereItFits, kScrolled };

// Builds and runs one modal message dialog; returns the response. `text` is valid UTF-8 with
// LF line breaks.
int RunDialog(GtkMessageType type, const std::string& title, std::string text, bool with_abort,
              TextShown shown) {
  TForm* focused = Application != nullptr ? Application->ActiveForm() : nullptr;
  GtkWindow* parent = focused != nullptr ? TFormAccess::Window(focused) : nullptr;
  const bool in_label =
      shown == TextShown::kLabelWhereItFits && !text.empty() && MayFitInLabel(text);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             in_label ? text.c_str() : "");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  if (with_abort) gtk_dialog_add_button(GTK_DIALOG(dialog), "Abort", kAbortResponse);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (!text.empty() && (!in_label || !FitsInLabel(dialog, text)))
    ShowTextScrolled(dialog, std::move(text));
  gtk_widget_grab_focus(ok);
  const TOpenBoxCount open;
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

void ShowMessage(std::string_view text) {
  RunDialog(GTK_MESSAGE_INFO, std::string(), ToolkitText(core::NormalizeLineBreaks(text)), false,
            TextShown::kLabelWhereItFits);
}

void ShowCommandOutput(std::string text) {
  RunDialog(GTK_MESSAGE_INFO, std::string(), ToolkitText(std::move(text)), false,
            TextShown::kScrolled);
}

void ShowErrorDialog(std::string_view message) {
  std::string text(message);
  if (text.empty() || text.back() != '.') text += '.';
  text += "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
  // The program file's name, as recorded when the toolkit was set up.
  const char* name = g_get_prgname();
  if (RunDialog(GTK_MESSAGE_ERROR, name != nullptr ? name : "",
                ToolkitText(core::NormalizeLineBreaks(text)), true,
                TextShown::kLabelWhereItFits) == kAbortResponse) {
    std::fflush(nullptr);
    _exit(0);
  }
}

}  // namespace platform
