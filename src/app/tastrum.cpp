// The program entry: only the start sequence.
#include "application.h"
#include "form1unit.h"
#include "form2unit.h"
#include "mainunit.h"
#include "reload.h"

int main(int, char** argv) {
  // Until its handler is in place, the signal that asks for a reload would end the program.
  core::BlockSignal(core::kReloadSignal);
  // One bar per program file and display: a second start has the first read its settings again.
  if (platform::RunningBarsTold()) return 0;
  // How the bars stand, as X11 windows or as layer surfaces, depends on their border style.
  platform::InitializePlatform(BarsWithoutTitleBar());
  // New settings without a new start: tastrum-check --reload sends it.
  platform::Application->ReloadOnSignal(core::kReloadSignal);
  platform::Application->ReloadOnLaterStarts();
  platform::Application->RequireFormDescriptions = true;
  platform::Application->Initialize();
  platform::Application->CreateForm(Hauptfenster);
  platform::Application->CreateForm(Form2);
  platform::Application->CreateForm(Form1);
  platform::Application->Run();
  const bool reload = platform::Application->ReloadAsked();
  delete platform::Application;
  if (reload) return platform::HandOverAndReload(argv);
  return 0;
}
