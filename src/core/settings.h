#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

inline constexpr std::string_view kGeneralSection = "Programm";

// The sections ReadSettings looks into: "Programm" and "Button1" to "Button20", in any case.
bool IsSettingsSection(std::string_view name);
// The slot of a section "Button1" to "Button20" (any case, no leading zero), or nothing.
std::optional<std::int32_t> ButtonSectionSlot(std::string_view name);

// How ReadSettings takes a key's text.
enum class TSettingKind {
  Text,
  Integer,
  Flag,    // an integer of which only the lowest 8 bits are kept; on when not 0
  Switch,  // an integer that is on only when exactly 1
};

struct TSettingKey {
  std::string_view Key;
  TSettingKind Kind;
};

// The keys that ReadSettings looks up, in its order: those of "Programm", and those of each
// button section.
inline constexpr TSettingKey kGeneralKeys[] = {
    {"Name", TSettingKind::Text},
    {"xpos", TSettingKind::Integer},
    {"ypos", TSettingKind::Integer},
    {"Width", TSettingKind::Integer},
    {"ButtonAnzahl", TSettingKind::Integer},
    {"BorderStyle", TSettingKind::Text},
    {"Hintergrundfarbe", TSettingKind::Integer},
    {"FixedPosition", TSettingKind::Flag},
    {"Taskicon ausblenden", TSettingKind::Flag},
    {"BilderButtons", TSettingKind::Flag},
    {"BWidth", TSettingKind::Integer},
    {"BHeight", TSettingKind::Integer},
    {"BilderPfad", TSettingKind::Text},
    {"Spalten", TSettingKind::Integer},
    {"AlleBildschirme", TSettingKind::Switch},
};
inline constexpr TSettingKey kButtonKeys[] = {
    {"Name", TSettingKind::Text},
    {"exec", TSettingKind::Text},
    {"BefehlsAusgabeAnzeigen", TSettingKind::Switch},
    {"GrafikName", TSettingKind::Text},
};

// The border style names the bars know; any other text gives the dialog style.
inline constexpr std::string_view kBorderStyleNames[] = {"single", "none",       "sizeable",
                                                         "dialog", "toolwindow", "sizetoolwin"};
bool IsKnownBorderStyle(std::string_view name);

// A button's picture: the folder and the name joined as they stand, below the program's folder
// even when the folder starts with "/".
std::string ImagePath(std::string_view program_dir, std::string_view bilder_pfad,
                      std::string_view grafik_name);

}  // namespace core
