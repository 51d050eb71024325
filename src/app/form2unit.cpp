/*
 * Describes the second bar's window and finds its handlers by the names in the description's event
 * list, which must match the published table. Closing it raises the same CloseRequested flag as
 * the first bar, so either one can end the program through the main window's timer.
 */
#include "form2unit.h"

TForm2* Form2 = nullptr;

const platform::TFormDescription* TForm2::Description() const {
  static const platform::TFormDescription description{
      .ClassName = "TForm2",
      .Left = 1550,
      .Top = 250,
      .ClientWidth = 320,
      .ClientHeight = 240,
      .BorderIcons = 0,
      .BorderStyle = platform::bsDialog,
      .Caption = "Monitor 2",
      .Events = {{"OnClose", "FormClose"},
                 {"OnMouseDown", "FormMouseDown"},
                 {"OnShow", "FormShow"}},
  };
  return &description;
}

platform::TMethod TForm2::MethodAddress(std::string_view name) {
  static constexpr platform::TPublished<TForm2> kPublished[] = {
      {"FormClose", &TForm2::FormClose},
      {"FormMouseDown", &TForm2::FormMouseDown},
      {"FormShow", &TForm2::FormShow},
  };
  return platform::FindPublished(this, kPublished, name);
}

void TForm2::FormClose(TObject*, TCloseAction&) {
  CloseRequested = 1;
}

void TForm2::FormMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == platform::mbRight) ShowAbout();
}

void TForm2::FormShow(TObject*) {
  // Done whatever the settings say, while the main window does this only when TaskiconAusblenden
  // is set.
  SetShowInTaskBar(platform::stNever);
}
