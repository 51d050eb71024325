/*
 * Describes the first bar's window and ties its events to handlers by name: each handler named in
 * the description has an entry under the same string in the published table, so a rename must
 * touch both.
 */
#include "form1unit.h"

TForm1* Form1 = nullptr;

const platform::TFormDescription* TForm1::Description() const {
  static const platform::TFormDescription description{
      .ClassName = "TForm1",
      .Left = 1307,
      .Top = 381,
      .ClientWidth = 320,
      .ClientHeight = 240,
      .BorderIcons = 0,
      .BorderStyle = platform::bsDialog,
      .Caption = "Form1",
      .Events = {{"OnClick", "FormClick"},
                 {"OnClose", "FormClose"},
                 {"OnMouseDown", "FormMouseDown"}},
  };
  return &description;
}

platform::TMethod TForm1::MethodAddress(std::string_view name) {
  static constexpr platform::TPublished<TForm1> kPublished[] = {
      {"FormClick", &TForm1::FormClick},
      {"FormClose", &TForm1::FormClose},
      {"FormMouseDown", &TForm1::FormMouseDown},
  };
  return platform::FindPublished(this, kPublished, name);
}

void TForm1::FormClick(TObject*) {}

void TForm1::FormClose(TObject*, TCloseAction&) {
  // Only a request: the main window's Timer1Timer reads the flag at its next tick and closes
  // there.
  CloseRequested = 1;
}

void TForm1::FormMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == platform::mbRight) ShowAbout();
}
