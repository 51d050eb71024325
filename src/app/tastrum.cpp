// The program entry: only the start sequence.
#include <signal.h>

#include "application.h"
#include "form1unit.h"
#include "form2unit.h"
#include "mainunit.h"

int main() {
  platform::InitializePlatform();
  // New settings without a restart: tastrum-check --reload sends it.
  platform::Application->RestartOnSignal(SIGUSR1);
  platform::Application->RequireFormDescriptions = true;
  platform::Application->Initialize();
  platform::Application->CreateForm(Hauptfenster);
  platform::Application->CreateForm(Form2);
  platform::Application->CreateForm(Form1);
  platform::Application->Run();
  delete platform::Application;
  return 0;
}
