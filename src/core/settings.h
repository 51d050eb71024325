#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ini_file.h"

namespace core {

constexpr int kMaxButtons = 20;
constexpr std::int32_t kDefaultColor = 0x20000000;

// The general settings of the section "Programm". The bars' name and the background colour
// are not kept here: they go straight onto the main window.
struct TBarSettings {
  std::int32_t xpos = 0;
  std::int32_t ypos = 0;
  std::int32_t Width = 0;
  std::int32_t ButtonAnzahl = 0;
  std::string BorderStyle;
  std::uint8_t FixedPosition = 0;
  std::uint8_t TaskiconAusblenden = 0;
  std::uint8_t BilderButtons = 0;
  std::int32_t BWidth = 0;
  std::int32_t BHeight = 0;
  std::string BilderPfad;
  std::int32_t Spalten = 0;
  std::int32_t AlleBildschirme = 0;
};

// The settings of one button section "Button<i>".
struct TButtonSettings {
  std::string Name;
  std::string exec;
  std::int32_t BefehlsAusgabeAnzeigen = 0;
  std::string GrafikName;
};

struct TSettingsFile {
  std::string Name;  // already passed through StripQuotes
  std::int32_t Hintergrundfarbe = kDefaultColor;
  TBarSettings Bar;
  // Slot i is Buttons[i - 1]; slots above ButtonAnzahl keep their start values.
  std::array<TButtonSettings, kMaxButtons> Buttons;
};

// Reads every key with its default and conversion, in the file's documented order.
TSettingsFile ReadSettings(const IniFile& ini);

// The sections ReadSettings looks into: "Programm" and "Button1" to "Button20", in any case.
bool IsSettingsSection(std::string_view name);

}  // namespace core
