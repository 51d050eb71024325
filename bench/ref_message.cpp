// The reference for the output box: the least a GTK 3 program does to show an empty
// information message box with one OK button when a button is pressed.
// ref_message X Y [PROGRAM]: the window with the button stands at (X, Y); with PROGRAM, a press
// first runs it (posix_spawn and waitpid) and waits for its end, as the launcher runs a command.
// Its button is where a bar's first button is, and as large.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "ref_common.h"

extern char** environ;

namespace {

char* g_program = nullptr;

void ShowBox(GtkWidget* button, gpointer) {
  if (g_program != nullptr) {
    char* argv[] = {g_program, nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, g_program, nullptr, nullptr, argv, environ) == 0)
      waitpid(pid, &status, 0);
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(gtk_widget_get_toplevel(button)), GTK_DIALOG_MODAL,
                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", "");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

int main(int argc, char** argv) {
  reference::Init(&argc, &argv);
  if (argc > 3) g_program = argv[3];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Referenz");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), argc > 2 ? std::atoi(argv[1]) : 0,
                  argc > 2 ? std::atoi(argv[2]) : 0);
  GtkWidget* fixed = gtk_fixed_new();
  reference::UseFormStyle(fixed);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  GtkWidget* button = gtk_button_new_with_label("Box");
  gtk_widget_set_size_request(button, 280, 25);
  gtk_fixed_put(GTK_FIXED(fixed), button, 10, 10);
  g_signal_connect(button, "clicked", G_CALLBACK(ShowBox), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
