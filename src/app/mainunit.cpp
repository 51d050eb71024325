#include "mainunit.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "dialogs.h"
#include "display_text.h"
#include "errors.h"
#include "file_bytes.h"
#include "form1unit.h"
#include "form2unit.h"
#include "ini_file.h"
#include "layout.h"
#include "memory.h"
#include "process.h"
#include "program_path.h"
#include "screen.h"
#include "string_list.h"

using platform::Application;
using platform::Screen;

THauptfenster* Hauptfenster = nullptr;

std::string ProgramDir;
std::string Version;
core::TBarSettings BarSettings;
TButtonTable ButtonTable;
TScreenGeometry ScreenGeometry;
std::uint8_t CloseRequested = 0;

const platform::TFormDescription* THauptfenster::Description() const {
  static const platform::TFormDescription description{
      .ClassName = "THauptfenster",
      .Left = 879,
      .Top = 344,
      .ClientWidth = 320,
      .ClientHeight = 97,
      .BorderIcons = 0,
      .BorderStyle = platform::bsDialog,
      .Caption = "Tastrum",
      .Position = platform::poDesktopCenter,
      .Events = {{"OnCreate", "FormCreate"}, {"OnShow", "FormShow"}, {"OnClose", "FormClose"}},
      .Components = {
          {.ClassName = "TLabel",
           .Name = "Label1",
           .Left = 32,
           .Top = 16,
           .Width = 177,
           .Height = 60,
           .Caption = "Tastrum\nProgrammiert mit Falkett\nvon\nQuarnholt"},
          {.ClassName = "TTimer",
           .Name = "Timer1",
           .Enabled = false,
           .Events = {{"OnTimer", "Timer1Timer"}}},
      }};
  return &description;
}

platform::TMethod THauptfenster::MethodAddress(std::string_view name) {
  static constexpr platform::TPublished<THauptfenster> kPublished[] = {
      {"FormCreate", &THauptfenster::FormCreate},
      {"FormShow", &THauptfenster::FormShow},
      {"FormClose", &THauptfenster::FormClose},
      {"Timer1Timer", &THauptfenster::Timer1Timer},
      {"SchalterClick", &THauptfenster::SchalterClick},
  };
  return platform::FindPublished(this, kPublished, name);
}

void THauptfenster::Loaded() {
  Label1 = dynamic_cast<platform::TLabel*>(FindComponent("Label1"));
  Timer1 = dynamic_cast<platform::TTimer*>(FindComponent("Timer1"));
}

// ---- Start-up and settings ----

void THauptfenster::FormCreate(TObject*) {
  Version = "0.23";
  ProgramDir = core::DirectoryPart(core::ProgramFilePath());

  ScreenGeometry.Monitor1Width = Screen->Monitor(0).Width;
  ScreenGeometry.Monitor1Height = Screen->Monitor(0).Height;
  if (Screen->MonitorCount() > 1) {
    ScreenGeometry.Monitor2Width = Screen->Monitor(1).Width;
    ScreenGeometry.Monitor2Height = Screen->Monitor(1).Height;
  }

  ReadSettings(ProgramDir + "tastrum.cfg");

  if (BarSettings.FixedPosition != 0) Timer1->SetEnabled(true);
  if (BarSettings.TaskiconAusblenden != 0) SetShowInTaskBar(platform::stNever);
  CloseRequested = 0;
}

namespace {

// The settings file read before the toolkit starts, since the border style decides how the bars
// stand, and kept for FormCreate: a file is read once, however large.
struct TEarlySettings {
  std::string Path;
  std::optional<core::TSettingsFile> Settings;
  std::exception_ptr Error;  // the reading's error, raised where FormCreate reads
};
std::optional<TEarlySettings> g_early;

// A file that exists but cannot be read throws, before any setting is taken. Only the sections
// read are kept; a large file is read past in pieces. A value may be megabytes long: the file's
// kept sections are let go before the values are handed on, and what the reading took goes back
// to the system.
core::TSettingsFile LoadSettings(const std::string& path) {
  core::ReturnFreedMemoryAtEnd return_memory;
  const core::IniFile ini(path, core::IsSettingsSection);
  return_memory.Count(ini.KeptBytes());
  return core::ReadSettings(ini);
}

core::TSettingsFile TakeSettings(const std::string& path) {
  if (!g_early || g_early->Path != path) return LoadSettings(path);
  TEarlySettings early = std::move(*g_early);
  g_early.reset();
  if (early.Error) std::rethrow_exception(early.Error);
  return std::move(*early.Settings);
}

}  // namespace

bool BarsWithoutTitleBar() {
  TEarlySettings& early = g_early.emplace();
  early.Path = core::DirectoryPart(core::ProgramFilePath()) + "tastrum.cfg";
  try {
    early.Settings = LoadSettings(early.Path);
  } catch (...) {
    early.Error = std::current_exception();
  }
  // Unread, the bars are built from the start values, whose style has a title bar.
  return early.Settings && early.Settings->Bar.BorderStyle == "none";
}

void THauptfenster::ReadSettings(const std::string& path) {
  core::TSettingsFile settings = TakeSettings(path);
  SetCaption(settings.Name);
  BarSettings = settings.Bar;
  SetColor(settings.Hintergrundfarbe);
  for (std::int32_t i = 1; i <= BarSettings.ButtonAnzahl; ++i)
    static_cast<core::TButtonSettings&>(ButtonTable[i]) =
        std::move(settings.Buttons[std::size_t(i - 1)]);
}

void THauptfenster::FormClose(TObject*, TCloseAction&) {
  for (std::int32_t i = 1; i <= BarSettings.ButtonAnzahl; ++i) {
    delete ButtonTable[i].TextButton1;
    ButtonTable[i].TextButton1 = nullptr;
  }
}

// ---- Bars ----

namespace {

platform::TFormBorderStyle BorderStyleNamed(const std::string& name,
                                            platform::TFormBorderStyle otherwise) {
  if (name == "single") return platform::bsSingle;
  if (name == "none") return platform::bsNone;
  if (name == "sizeable") return platform::bsSizeable;
  if (name == "dialog") return platform::bsDialog;
  if (name == "toolwindow") return platform::bsToolWindow;
  if (name == "sizetoolwin") return platform::bsSizeToolWin;
  return otherwise;
}

bool ImageButtons() {
  return BarSettings.BilderButtons != 0;
}

// A bar placed from a right or bottom edge stands there with its frame, which only the styles
// with a title bar have. Until the window manager has reported the frame, the bar is placed by
// its client, and placed again once the frame comes.
core::TFrameExtents FrameOf(const platform::TForm* bar) {
  if (bar->BorderStyle() == platform::bsNone || (BarSettings.xpos >= 1 && BarSettings.ypos >= 1))
    return {};
  return bar->FrameExtents().value_or(core::TFrameExtents{});
}

// The placement rule, with the bar's present size and the monitor sizes as they stand. Bar 1
// stands on monitor 1, the display system's first; bar 2 on its second.
void PlaceBar(platform::TForm* bar, int bar_number) {
  const core::TFrameExtents frame = FrameOf(bar);
  bar->SetPlace(core::PlaceBar(BarSettings.xpos, BarSettings.ypos,
                               core::BarMonitor(ScreenGeometry, bar_number),
                               core::OuterWidth(bar->Width(), frame),
                               core::OuterHeight(bar->Height(), frame)),
                bar_number - 1);
}

// The bar's final style, set before the window manager first hears of the bar. A bar about to
// be shown asks for its frame now: the answer comes while its buttons are made, and the bar is
// placed with it. A frame that comes later places the bar again.
void PrepareBar(platform::TForm* bar, int bar_number, platform::TFormBorderStyle style,
                bool shown) {
  bar->SetBorderStyle(style);
  bar->OnFrameChange = [bar, bar_number](TObject*) { PlaceBar(bar, bar_number); };
  if (shown) bar->RequestFrameExtents();
}

// Only a second monitor that widens the desktop gets a bar; mirrored or stacked ones don't.
bool SecondMonitorWidensDesktop() {
  return Screen->MonitorCount() > 1 && Screen->DesktopWidth() != Screen->Monitor(0).Width;
}

// A new button on its bar, its properties set in the bars' fixed order.
void PutButton(platform::TButton* button, platform::TForm* bar, std::int32_t slot,
               const std::string& caption, const core::TRect& place,
               const platform::TNotifyEvent& click) {
  button->SetParent(bar);
  button->Tag = slot;
  button->SetCaption(caption);
  button->SetTop(place.Top);
  button->SetLeft(place.Left);
  button->SetHeight(place.Height);
  button->SetWidth(place.Width);
  button->OnClick = click;
}

// Puts the slot's picture on its image button. A missing picture leaves the button blank; one
// that cannot be loaded is reported and leaves it blank too, and building goes on.
void LoadButtonImage(std::int32_t slot_number, platform::TBitBtn* button) {
  const TButtonSlot& slot = ButtonTable[slot_number];
  const std::string path = core::ImagePath(ProgramDir, BarSettings.BilderPfad, slot.GrafikName);
  if (slot.GrafikName.empty() || !core::PathExists(path)) return;
  try {
    button->Glyph().LoadFromFile(path);
  } catch (const std::exception&) {
    platform::ShowMessage("Problem: Die Grafik konnte nicht geladen werden:\r\r" + path);
  }
}

}  // namespace

// Makes the buttons of one bar; returns the number of grid rows used.
std::int32_t THauptfenster::BuildButtons(platform::TForm* bar, int bar_number) {
  const platform::TNotifyEvent click = [this](TObject* sender) { SchalterClick(sender); };
  core::TGridCursor grid;
  for (std::int32_t i = 1; i <= BarSettings.ButtonAnzahl; ++i) {
    TButtonSlot& slot = ButtonTable[i];
    if (!ImageButtons()) {
      auto* button = new platform::TButton(bar);
      PutButton(button, bar, i, slot.Name, core::TextButtonRect(i, BarSettings.Width), click);
      (bar_number == 1 ? slot.TextButton1 : slot.TextButton2) = button;
    } else {
      auto* button = new platform::TBitBtn(bar);
      PutButton(
          button, bar, i, "",
          core::ImageButtonRect(grid.Column, grid.Row, BarSettings.BWidth, BarSettings.BHeight),
          click);
      (bar_number == 1 ? slot.ImageButton1 : slot.ImageButton2) = button;
      LoadButtonImage(i, button);
      grid.Advance(i, BarSettings.ButtonAnzahl, BarSettings.Spalten);
    }
  }
  return grid.Row;
}

void THauptfenster::SizeBar(platform::TForm* bar, std::int32_t rows) {
  if (!ImageButtons()) {
    bar->SetHeight(core::TextBarHeight(BarSettings.ButtonAnzahl));
    bar->SetWidth(BarSettings.Width);
  } else {
    bar->SetHeight(core::ImageBarHeight(BarSettings.BHeight, rows));
    bar->SetWidth(core::ImageBarWidth(BarSettings.BWidth, BarSettings.Spalten));
  }
}

void THauptfenster::FormShow(TObject*) {
  SetBorderStyle(BorderStyleNamed(BarSettings.BorderStyle, BorderStyle()));

  PrepareBar(Form1, 1, BorderStyle(), true);
  SizeBar(Form1, BuildButtons(Form1, 1));
  ScreenGeometry.Bar1Height = Form1->Height();
  Form1->TakeFrameAnswer();
  PlaceBar(Form1, 1);
  SetVisible(false);
  Form1->SetCaption(Caption());
  Form1->Show();

  if (BarSettings.AlleBildschirme == 1) {
    PrepareBar(Form2, 2, BorderStyle(), SecondMonitorWidensDesktop());
    SizeBar(Form2, BuildButtons(Form2, 2));
    ScreenGeometry.Bar2Height = Form2->Height();
    Form2->TakeFrameAnswer();
    PlaceBar(Form2, 2);
    if (Caption() == "Tastrum") {
      Form1->SetCaption(Caption() + " (B1)");
      Form2->SetCaption(Caption() + " (B2)");
    } else {
      Form1->SetCaption(Caption());
      Form2->SetCaption(Caption());
    }
    if (SecondMonitorWidensDesktop()) Form2->Show();
  }

  if (HandleAllocated()) Repaint();
  Application->ProcessMessages();
  SetVisible(false);
  Application->ProcessMessages();
}

// ---- Position keeper ----

namespace {

core::TScreenReading ReadScreen() {
  const platform::TMonitorRect first = Screen->Monitor(0);
  const int count = Screen->MonitorCount();
  return {Screen->DesktopWidth(), count, first.Width, first.Height,
          count > 1 ? Screen->Monitor(1).Height : 0};
}

// A minimised bar counts as hidden, so that the tick brings it back: the second bar has no
// taskbar entry to bring it back from.
core::TBarState StateOf(const platform::TForm* bar) {
  return {bar->Width(), bar->Height(),
          bar->Visible() && bar->WindowState() != platform::wsMinimized, FrameOf(bar)};
}

void Place(platform::TForm* bar, int bar_number, const core::TBarOrder& order) {
  bar->SetPlace(order.Place, bar_number - 1);
  if (order.Showing == core::TShowing::Show) bar->Show();
  if (order.Showing == core::TShowing::Hide) bar->Hide();
}

}  // namespace

void THauptfenster::Timer1Timer(TObject*) {
  // Ends the program after a bar was closed. The rest of the tick would place and show that bar
  // again on the way out, and a window manager would frame it anew.
  if (CloseRequested != 0) {
    Close();
    return;
  }

  const core::TKeeperTick tick =
      core::KeeperTick({ScreenGeometry, BarSettings.xpos, BarSettings.ypos,
                        BarSettings.AlleBildschirme, StateOf(Form1), StateOf(Form2)},
                       ReadScreen);
  ScreenGeometry = tick.Geometry;
  Place(Form1, 1, tick.Bar1);
  if (tick.Bar2) Place(Form2, 2, *tick.Bar2);
  Form1->SetHeight(tick.Bar1.Height);
  if (tick.Bar2) Form2->SetHeight(tick.Bar2->Height);
}

// ---- Commands ----

namespace {

platform::TControl* ClickedButton(TObject* sender) {
  platform::TControl* button = nullptr;
  if (ImageButtons())
    button = dynamic_cast<platform::TBitBtn*>(sender);
  else
    button = dynamic_cast<platform::TButton*>(sender);
  if (button == nullptr) throw core::EInvalidCast();
  return button;
}

// The output box; output beyond the kept amount is named in a last line. The text is handed
// on, not copied: it can be megabytes.
void ShowOutput(core::TStringList& lines, std::uint64_t omitted_bytes) {
  std::string text = lines.TakeText();
  // Shown as valid UTF-8, bad bytes as U+FFFD: within as many bytes as the runner keeps.
  omitted_bytes += core::ToValidUtf8Within(text, core::TProcess::kDefaultOutputLimit);
  if (omitted_bytes != 0) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "[... " + std::to_string(omitted_bytes) + " Bytes nicht angezeigt]\n";
  }
  platform::ShowCommandOutput(std::move(text));
}

}  // namespace

void THauptfenster::SchalterClick(TObject* Sender) {
  const TButtonSlot& slot = ButtonTable[ClickedButton(Sender)->Tag];
  // The bar sits on the desktop all day: once a big output's buffers are released, the memory
  // they took goes back to the system.
  core::ReturnFreedMemoryAtEnd return_memory;
  // Both live for this click only and are released also when the start fails.
  core::TProcess process;
  core::TStringList output;
  process.CommandLine = slot.exec;
  process.Options = process.Options | core::poWaitOnExit | core::poUsePipes;
  process.Execute();
  // The bar did not react while the command ran: clicks made meanwhile run nothing later.
  platform::DropInputMadeUntilNow();
  return_memory.Count(process.Output().size());
  output.LoadFromStream(process.TakeOutput());
  if (slot.BefehlsAusgabeAnzeigen == 1) ShowOutput(output, process.OmittedBytes());
}

// ---- About ----

void ShowAbout() {
  platform::ShowMessage("Tastrum Version " + Version + "\r\r" + "Programmiert mit Falkett" + "\r" +
                        "von Quarnholt." + "\r\r" + "Nov' 2021");
}
