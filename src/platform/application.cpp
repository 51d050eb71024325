#include "application.h"

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "native.h"
#include "program_path.h"
#include "screen.h"
#include "single_instance.h"
#include "standard_streams.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

// As the program was started, before the toolkit or a signal handler changed anything.
core::TStartConditions g_start;
// Why a reload started this image again instead of the program file: said once the bars are up.
std::string g_reload_failure;

int ShowReloadFailure(void*) {
  if (Application != nullptr) Application->ShowException(std::exchange(g_reload_failure, {}));
  return G_SOURCE_REMOVE;
}

// Switches that the toolkit reads from the environment only while it starts. They are set for
// that moment and taken away again, so that the commands the bars run get the environment the
// program was started with.
class TToolkitSwitches {
 public:
  void Set(const char* name, const char* value) {
    if (g_getenv(name) != nullptr) return;  // the user's own choice stands
    g_setenv(name, value, TRUE);
    set_.push_back(name);
  }
  ~TToolkitSwitches() {
    for (const char* name : set_) g_unsetenv(name);
  }

 private:
  std::vector<const char*> set_;
};

}  // namespace

bool RunningBarsTold() {
  // Closed standard streams are opened first: else the socket would take one of their numbers.
  core::OpenClosedStandardStreams();
  const std::string program = core::ProgramFilePath();
  const auto variable = [](const char* name) {
    const char* value = g_getenv(name);
    return std::string_view(value != nullptr ? value : "");
  };
  const std::string display = core::SessionDisplay(
      variable("WAYLAND_DISPLAY"), variable("XDG_RUNTIME_DIR"), variable("DISPLAY"));
  // Without a display this start fails anyway, and says so.
  if (program.empty() || display.empty()) return false;
  const core::TInstanceClaim claim =
      core::ClaimInstance(core::InstanceName(::getuid(), program, display));
  if (claim.Claimed) return false;
  std::fprintf(stderr,
               "tastrum: runs already on this display (process %ld), which now reads its "
               "settings again\n",
               long(claim.Holder));
  return true;
}

void InitializePlatform(bool without_title_bars) {
  core::OpenClosedStandardStreams();
  g_reload_failure = core::TakeReloadFailure();
  g_start = core::RecordStartConditions();
  // The toolkit gets no command line: the program has no options of its own or of the toolkit.
  // The name titles the error dialog and names the program to the desktop and to the
  // accessibility bus, which takes only UTF-8.
  const std::string name = ToolkitText(core::NameWithoutExtension(core::ProgramFilePath()));
  if (!name.empty()) g_set_prgname(name.c_str());
  const bool layer_shell = without_title_bars && CompositorOffersLayerShell();
  if (g_getenv("GDK_BACKEND") == nullptr) gdk_set_allowed_backends(layer_shell ? "wayland" : "x11");
  bool opened = false;
  {
    TToolkitSwitches switches;
    // The bars draw nothing with OpenGL. Without this, the first GTK 3 program on a display
    // probes every OpenGL visual: about 55 MB more peak memory for that start.
    switches.Set("GDK_GL", "disable");
    // Without a session bus, the toolkit would start one of its own through dbus-launch, a
    // daemon left behind by every start (the accessibility bridge asks for one, and on Wayland
    // the desktop settings). Where there is none, nobody listens anyway.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      switches.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
      if (g_getenv("AT_SPI_BUS_ADDRESS") == nullptr) switches.Set("NO_AT_BRIDGE", "1");
    }
    opened = gtk_init_check(nullptr, nullptr);
  }
  if (!opened) {
    const char* variable = layer_shell ? "WAYLAND_DISPLAY" : "DISPLAY";
    const char* display = g_getenv(variable);
    std::fprintf(
        stderr, "%s: cannot open display %s\n", name.empty() ? "tastrum" : name.c_str(),
        display != nullptr ? display : (std::string("(") + variable + " is not set)").c_str());
    std::exit(1);
  }
  UseLayerSurfaces(layer_shell && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
  InstallStyleSheet();
  Application = new TApplication();
  Screen = new TScreen();
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  // Each window is taken from the screen before it is destroyed: the window manager lets go of
  // it in order, which matters to a reload's new windows.
  for (TComponent* component : Components())
    if (auto* form = dynamic_cast<TForm*>(component))
      gtk_widget_hide(GTK_WIDGET(TFormAccess::Window(form)));
  DestroyComponents();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::CreateFormInstance(TForm* form) {
  if (main_form_ == nullptr) main_form_ = form;
  // An error while the window is made is reported, and start-up goes on.
  Guard([&] {
    form->CreateFromDescription();
    if (form->OnCreate) form->OnCreate(form);
  });
}

namespace {

// Every window, the dialogs too, carries Tastrum's icon for taskbars and window switchers: the
// picture that the install put beside the program's folder, into the icon theme's folders. Read
// from there once the bars are shown: a search of the icon theme at start would cost every start
// milliseconds and a megabyte. Run from a build tree, there is none: no icon.
int SetWindowIcons(void* application) {
  const std::string path = core::DirectoryPart(core::ProgramFilePath()) +
                           "../../share/icons/hicolor/48x48/apps/tastrum.png";
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (icon == nullptr) return G_SOURCE_REMOVE;
  gtk_window_set_default_icon(icon);
  for (TComponent* component : static_cast<TApplication*>(application)->Components())
    if (auto* form = dynamic_cast<TForm*>(component))
      gtk_window_set_icon(TFormAccess::Window(form), icon);
  g_object_unref(icon);
  return G_SOURCE_REMOVE;
}

}  // namespace

void TApplication::Run() {
  if (main_form_ != nullptr && !terminated_) Guard([&] { main_form_->Show(); });
  if (terminated_) return;
  g_idle_add_full(G_PRIORITY_LOW, &SetWindowIcons, this, nullptr);
  if (!g_reload_failure.empty()) g_idle_add(&ShowReloadFailure, nullptr);
  running_ = true;
  gtk_main();
  running_ = false;
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  if (running_) gtk_main_quit();
}

void TApplication::ReloadOnSignal(int signal) {
  g_unix_signal_add(signal, &TApplication::OnReloadSignal, this);
  // A signal that came while it was blocked is delivered now, as one request.
  core::UnblockSignal(signal);
}

namespace {

bool g_dropping = false;
guint32 g_blocked_until = 0;

// Input events carry the time of the X server or the compositor in milliseconds. The X server
// counts the monotonic clock as we do, on this machine at least: the difference is asked once,
// and then each moment is told without a round trip. Wayland compositors count the monotonic
// clock itself.
guint32 EventClockNow() {
  static std::optional<guint32> offset;
  const auto now = guint32(g_get_monotonic_time() / 1000);
  if (!offset) {
    TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
    GdkWindow* window =
        main != nullptr ? gtk_widget_get_window(GTK_WIDGET(TFormAccess::Window(main))) : nullptr;
    offset = IsX11(window) ? ServerTime(window) - now : 0;
  }
  return now + *offset;
}

}  // namespace

void DropInputMadeUntilNow() {
  // The X server's clock may run a tick behind ours: a click made just after the end is never
  // taken for one made before it.
  constexpr guint32 kSlackMs = 10;
  g_blocked_until = EventClockNow() - kSlackMs;
  g_dropping = true;
}

bool CameWhileBlocked(guint32 event_time) {
  // Times wrap after 49 days: the difference tells before from after.
  return g_dropping && std::int32_t(event_time - g_blocked_until) <= 0;
}

struct TLaterStarts {
  static gboolean Connected(gint fd, GIOCondition, gpointer application) {
    if (core::TakeReloadRequest(fd)) TApplication::OnReloadSignal(application);
    return G_SOURCE_CONTINUE;
  }
};

void TApplication::ReloadOnLaterStarts() {
  const int listening = core::HeldInstanceSocket();
  if (listening >= 0) g_unix_fd_add(listening, G_IO_IN, &TLaterStarts::Connected, this);
}

int TApplication::OnReloadSignal(void* application) {
  auto* self = static_cast<TApplication*>(application);
  self->reload_gate_.Ask();
  ReloadWhenFree(self);
  return G_SOURCE_CONTINUE;
}

int TApplication::ReloadWhenFree(void* application) {
  auto* self = static_cast<TApplication*>(application);
  self->reload_idle_ = 0;
  if (!self->terminated_ && self->reload_gate_.TakeReload()) {
    Guard([self] {
      core::CheckReloadPossible();
      self->reloading_ = true;
      self->Terminate();
    });
  }
  return G_SOURCE_REMOVE;
}

TOpenBoxCount::TOpenBoxCount() {
  if (Application != nullptr) Application->reload_gate_.BoxOpened();
}

TOpenBoxCount::~TOpenBoxCount() {
  TApplication* app = Application;
  if (app == nullptr) return;
  app->reload_gate_.BoxClosed();
  // Not from inside the box's caller: once the click or the building that showed it is done.
  if (app->reload_gate_.Asked() && app->reload_idle_ == 0)
    app->reload_idle_ = g_idle_add(&TApplication::ReloadWhenFree, app);
}

int HandOverAndReload(char* const argv[]) {
  // Closing makes a round trip of its own (Xlib's close waits for the server to have taken every
  // request): no separate one, for the reload row of bench/run.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_close(display);
  try {
    core::Reload(g_start, argv);
  } catch (const std::exception& error) {
    // The windows are gone and the display closed: nothing else is left to say it on.
    std::fprintf(stderr, "tastrum: %s\n", error.what());
  } catch (...) {
    std::fputs("tastrum: cannot start again\n", stderr);
  }
  return 1;
}

void TApplication::ProcessMessages() {
  // Bounded, so that a source that is always ready cannot keep us here.
  for (int pass = 0; pass < 10000 && gtk_events_pending(); ++pass) gtk_main_iteration_do(FALSE);
}

TForm* TApplication::ActiveForm() const {
  for (TComponent* component : Components()) {
    auto* form = dynamic_cast<TForm*>(component);
    if (form != nullptr && form->Active()) return form;
  }
  return nullptr;
}

void TApplication::ShowException(std::string_view message) noexcept {
  try {
    ShowErrorDialog(message);
  } catch (...) {
    // Nothing better is left than to go on.
    std::fputs("tastrum: an error could not be reported\n", stderr);
  }
}

}  // namespace platform
