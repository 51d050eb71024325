#include "dialogs.h"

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
// Command output is terminal text; every other message keeps the dialog's own font.
enum class TextFont { kMessage, kFixedWidth };

// Beyond this much text a label is slow to lay out and cannot fit on a screen anyway.
constexpr std::size_t kLabelTextLimit = 16 * 1024;
constexpr int kLabelLineLimit = 60;
constexpr std::size_t kSurelyFitsSize = 512;
constexpr int kSurelyFitsLines = 5;

// The monitor the dialog will be centred on.
GdkRectangle MonitorArea(GtkWidget* dialog) {
  GdkScreen* screen = gtk_widget_get_screen(dialog);
  int x = 0, y = 0;
  gdk_display_get_pointer(gdk_screen_get_display(screen), nullptr, &x, &y, nullptr);
  GdkRectangle area{};
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_monitor_at_point(screen, x, y), &area);
  return area;
}

// Cheap checks first: a text this long goes into the scrolled area without being laid out.
bool MayFitInLabel(const std::string& text) {
  return text.size() <= kLabelTextLimit &&
         std::count(text.begin(), text.end(), '\n') <= kLabelLineLimit;
}

// A few short lines fit on any screen; only longer texts are measured, which asks the X server
// where the pointer is.
bool FitsInLabel(GtkWidget* dialog, const std::string& text) {
  if (text.size() <= kSurelyFitsSize &&
      std::count(text.begin(), text.end(), '\n') <= kSurelyFitsLines) {
    return true;
  }
  GtkRequisition wanted{};
  gtk_widget_size_request(dialog, &wanted);
  const GdkRectangle area = MonitorArea(dialog);
  return wanted.height <= area.height * 4 / 5 && wanted.width <= area.width * 4 / 5;
}

// The label that shows the text: the first in the message area.
GtkWidget* TextLabel(GtkWidget* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* label = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
  g_list_free(children);
  return label != nullptr && GTK_IS_LABEL(label) ? label : nullptr;
}

// Long texts go into a scrolled, selectable area inside the same dialog, so that the dialog
// never grows past the screen and OK stays reachable. The area always shows a fixed-width font.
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
  const GdkRectangle screen = MonitorArea(dialog);
  gtk_widget_set_size_request(scrolled, std::max(200, screen.width / 2),
                              std::max(100, screen.height / 2));
  gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
  gtk_widget_show_all(scrolled);
}

// Builds and runs one modal message dialog; returns the response.
int RunDialog(GtkMessageType type, const std::string& title, std::string_view text, bool with_abort,
              TextFont font) {
  std::string shown = ToolkitText(core::NormalizeLineBreaks(text));
  TForm* focused = Application != nullptr ? Application->ActiveForm() : nullptr;
  GtkWindow* parent = focused != nullptr ? TFormAccess::Window(focused) : nullptr;
  const bool may_fit = MayFitInLabel(shown);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             may_fit ? shown.c_str() : "");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_OK, GTK_RESPONSE_OK);
  if (with_abort) gtk_dialog_add_button(GTK_DIALOG(dialog), "Abort", kAbortResponse);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Before the text is measured: the font decides whether it fits. The font goes on the text,
  // not the label: the dialog puts its label's own font back whenever its style changes.
  if (font == TextFont::kFixedWidth) {
    if (GtkWidget* label = TextLabel(dialog)) {
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_family_new(kOutputFontFamily));
      gtk_label_set_attributes(GTK_LABEL(label), attributes);
      pango_attr_list_unref(attributes);
    }
  }
  if (!may_fit || !FitsInLabel(dialog, shown)) ShowTextScrolled(dialog, std::move(shown));
  gtk_widget_grab_focus(ok);
  const TOpenBoxCount open;
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

void ShowMessage(std::string_view text) {
  RunDialog(GTK_MESSAGE_INFO, std::string(), text, false, TextFont::kMessage);
}

void ShowCommandOutput(std::string_view text) {
  RunDialog(GTK_MESSAGE_INFO, std::string(), text, false, TextFont::kFixedWidth);
}

void ShowErrorDialog(std::string_view message) {
  std::string text(message);
  if (text.empty() || text.back() != '.') text += '.';
  text += "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
  // The program file's name, as recorded when the toolkit was set up.
  const char* name = g_get_prgname();
  if (RunDialog(GTK_MESSAGE_ERROR, name != nullptr ? name : "", text, true, TextFont::kMessage) ==
      kAbortResponse) {
    std::fflush(nullptr);
    _exit(0);
  }
}

}  // namespace platform
