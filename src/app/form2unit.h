#pragma once

#include "mainunit.h"

// The bar on the second monitor; it stays out of the taskbar.
class TForm2 : public platform::TForm {
 public:
  using TForm::TForm;

  void FormClose(TObject* Sender, TCloseAction& CloseAction);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormShow(TObject* Sender);

 protected:
  const platform::TFormDescription* Description() const override;
  platform::TMethod MethodAddress(std::string_view name) override;
};

extern TForm2* Form2;
