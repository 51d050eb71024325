#pragma once

#include <exception>
#include <string_view>

#include "component.h"
#include "forms.h"
#include "reload.h"

namespace platform {

// The application owns every window; the first window created is the main window.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Makes a window class without a form description an error at creation.
  bool RequireFormDescriptions = false;

  void Initialize();

  // The reference is set before the window's OnCreate runs.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    CreateFormInstance(form);
  }

  // Shows the main window, then delivers events until Terminate.
  void Run();
  // Ends the event loop once the current pass of event handling is over.
  void Terminate();
  // From now on `signal`, blocked until here, asks for a reload: taken through the event loop,
  // never while a message box is open, once for several signals meanwhile, and never once the
  // application is ending. A reload ends the event loop as Terminate does; ReloadAsked then
  // tells the program entry to hand over its windows and reload. A program file that cannot be
  // run again is reported in the error dialog instead.
  void ReloadOnSignal(int signal);
  // Later starts of this program file on this display (see RunningBarsTold) ask for a reload
  // in the same way.
  void ReloadOnLaterStarts();
  bool ReloadAsked() const { return reloading_; }
  void ProcessMessages();

  TForm* MainForm() const { return main_form_; }
  // The program's window that has the keyboard focus, if any.
  TForm* ActiveForm() const;

  // Reports an error in the default error dialog.
  void ShowException(std::string_view message) noexcept;

 private:
  friend struct TOpenBoxCount;
  void CreateFormInstance(TForm* form);
  static int OnReloadSignal(void* application);
  friend struct TLaterStarts;
  static int ReloadWhenFree(void* application);
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool running_ = false;
  core::TReloadGate reload_gate_;
  unsigned reload_idle_ = 0;
  bool reloading_ = false;
};

extern TApplication* Application;

// One launcher per program file and display: where one runs already for this user, it is told to
// read its settings again, standard error says so, and this returns true: the start is over.
// Otherwise this process holds the display for later starts, and the start goes on.
bool RunningBarsTold();

// Sets up the toolkit and creates Application and Screen. Ends the program with a message on
// standard error when no display can be opened. How windows stand is decided here, before the
// toolkit opens a display: where `without_title_bars` and the session's Wayland compositor
// offers the layer shell, as layer surfaces anchored to an output's edges; otherwise as X11
// windows, also on Wayland (through Xwayland), since only X11 lets a program place its windows.
// GDK_BACKEND, where the user sets it, chooses the display instead.
void InitializePlatform(bool without_title_bars);

// After Application has been deleted (its windows hidden and destroyed): closes the display once
// the X server has taken every request, so that the window manager has seen each window go
// before the new start makes windows that may get the same IDs, then runs the program again:
// its file, or where that cannot start, this image, which then says why in the error dialog.
// Returns the exit status when both failed, with the error on standard error.
int HandOverAndReload(char* const argv[]);

// Presses and releases of the mouse made until now are dropped when they come: after a click's
// command, which blocks the bars by design, the clicks made meanwhile run nothing afterwards.
void DropInputMadeUntilNow();

// Runs an action from an event callback: an error never travels on into the toolkit, it is
// shown in the default error dialog instead.
template <class Action>
void Guard(Action&& action) noexcept {
  try {
    action();
  } catch (const std::exception& error) {
    Application->ShowException(error.what());
  } catch (...) {
    Application->ShowException("Unknown error");
  }
}

}  // namespace platform
