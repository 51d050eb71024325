/*
 * Declares the first bar's form, whose handlers are found through MethodAddress by the names that
 * Description gives.
 */
#pragma once

#include "mainunit.h"

// The bar on the first monitor.
class TForm1 : public platform::TForm {
 public:
  using TForm::TForm;

  void FormClick(TObject* Sender);
  // Leaves CloseAction as it came and sets CloseRequested.
  void FormClose(TObject* Sender, TCloseAction& CloseAction);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

 protected:
  const platform::TFormDescription* Description() const override;
  platform::TMethod MethodAddress(std::string_view name) override;
};

extern TForm1* Form1;
