#pragma once

#include <exception>
#include <string_view>

#include "component.h"
#include "forms.h"
#include "restart.h"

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
  // From now on `signal` starts the program afresh in this process: taken through the event
  // loop, never while a message box is open, once for several signals meanwhile, and never
  // once the application is ending. A start that fails is reported in the error dialog.
  void RestartOnSignal(int signal);
  void ProcessMessages();

  TForm* MainForm() const { return main_form_; }
  // The program's window that has the keyboard focus, if any.
  TForm* ActiveForm() const;

  // Reports an error in the default error dialog.
  void ShowException(std::string_view message) noexcept;

 private:
  friend struct TModalBox;
  void CreateFormInstance(TForm* form);
  static int OnRestartSignal(void* application);
  static int RestartWhenFree(void* application);
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool running_ = false;
  core::TReloadGate restart_;
  unsigned restart_idle_ = 0;
};

extern TApplication* Application;

// Sets up the toolkit and creates Application and Screen. Ends the program with a message on
// standard error when no display can be opened.
void InitializePlatform();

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
