#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "application.h"
#include "controls.h"
#include "forms.h"
#include "position_keeper.h"
#include "settings.h"
#include "text.h"
#include "timer.h"

using platform::TCloseAction;
using platform::TMouseButton;
using platform::TObject;
using platform::TShiftState;

// One button number, 1 to 20: its settings and the buttons made for it on the two bars. The
// button references do not own their buttons; the bars do.
struct TButtonSlot : core::TButtonSettings {
  platform::TButton* TextButton1 = nullptr;
  platform::TButton* TextButton2 = nullptr;
  platform::TBitBtn* ImageButton1 = nullptr;
  platform::TBitBtn* ImageButton2 = nullptr;
};

// Slots are numbered from 1, as in the settings sections and the buttons' Tag.
struct TButtonTable {
  std::array<TButtonSlot, core::kMaxButtons> Slots;
  TButtonSlot& operator[](std::int64_t number) { return Slots.at(std::size_t(number - 1)); }
};

using core::TScreenGeometry;

// The main window: never seen after start, it reads the settings, builds the bars, keeps them
// in place and runs the buttons' commands.
class THauptfenster : public platform::TForm {
 public:
  using TForm::TForm;

  platform::TLabel* Label1 = nullptr;
  platform::TTimer* Timer1 = nullptr;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& CloseAction);
  void Timer1Timer(TObject* Sender);
  void SchalterClick(TObject* Sender);

 protected:
  const platform::TFormDescription* Description() const override;
  platform::TMethod MethodAddress(std::string_view name) override;
  void Loaded() override;

 private:
  void ReadSettings(const std::string& path);
  std::int32_t BuildButtons(platform::TForm* bar, int bar_number);
  void SizeBar(platform::TForm* bar, std::int32_t rows);
};

extern THauptfenster* Hauptfenster;

// State shared by the handlers of all three windows.
extern std::string ProgramDir;
extern std::string Version;
extern core::TBarSettings BarSettings;
extern TButtonTable ButtonTable;
extern TScreenGeometry ScreenGeometry;
extern std::uint8_t CloseRequested;

using core::StripQuotes;

// The about message, shown by both bars.
void ShowAbout();

// Whether the settings give the bars no title bar. Read before the toolkit opens a display, as
// how the bars stand depends on it; FormCreate takes the file as read then.
bool BarsWithoutTitleBar();
