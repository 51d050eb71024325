/*
 * Turns INI text into a TSettingsFile and holds the naming rules around it: which sections count,
 * which border styles are known and how a picture's path is joined. ReadSettings takes the general
 * section first, because its button count and picture flag decide which button keys are looked up.
 * IsSettingsSection also serves as a section filter when an IniFile is built, so it must accept
 * every section that ReadSettings asks for.
 */
#include "settings.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "text.h"

namespace core {

namespace {

// Flags keep only the low byte of the number read, so 256 is off.
std::uint8_t LowByte(std::int32_t value) {
  // Negative numbers wrap: -1 becomes 255, which is on.
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::int32_t> ButtonSectionSlot(std::string_view name) {
  constexpr std::string_view kButton = "Button";
  // At most two characters may follow "Button", so the number stays below 100 and cannot overflow.
  if (name.size() <= kButton.size() || name.size() > kButton.size() + 2 ||
      !SameTextAscii(name.substr(0, kButton.size()), kButton))
    return std::nullopt;
  std::int32_t slot = 0;
  for (const char c : name.substr(kButton.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    slot = slot * 10 + (c - '0');
  }
  // "Button0" and "Button01" are no button sections.
  if (name[kButton.size()] == '0' || slot > kMaxButtons) return std::nullopt;
  return slot;
}

bool IsSettingsSection(std::string_view name) {
  return SameTextAscii(name, kGeneralSection) || ButtonSectionSlot(name).has_value();
}

bool IsKnownBorderStyle(std::string_view name) {
  // The comparison is exact, so the name must come in lower case, as ReadSettings stores it.
  return std::find(std::begin(kBorderStyleNames), std::end(kBorderStyleNames), name) !=
         std::end(kBorderStyleNames);
}

std::string ImagePath(std::string_view program_dir, std::string_view bilder_pfad,
                      std::string_view grafik_name) {
  // No slash is added after program_dir, which must end with its own: "/opt/x/", "Bilder" and
  // "a.bmp" give "/opt/x/Bilder/a.bmp".
  std::string path(program_dir);
  path.append(bilder_pfad);
  path += '/';
  path.append(grafik_name);
  return path;
}

TSettingsFile ReadSettings(const IniFile& ini) {
  TSettingsFile settings;
  TBarSettings& bar = settings.Bar;
  const std::string_view s = kGeneralSection;

  settings.Name = StripQuotes(ini.ReadString(s, "Name", "Tastrum"));
  bar.xpos = ini.ReadInteger(s, "xpos", -20);
  bar.ypos = ini.ReadInteger(s, "ypos", 20);
  bar.Width = ini.ReadInteger(s, "Width", 300);
  bar.ButtonAnzahl = ini.ReadInteger(s, "ButtonAnzahl", 2);
  bar.BorderStyle = StripQuotes(LowerAscii(ini.ReadString(s, "BorderStyle", "none")));
  settings.Hintergrundfarbe = ini.ReadInteger(s, "Hintergrundfarbe", kDefaultColor);
  bar.FixedPosition = LowByte(ini.ReadInteger(s, "FixedPosition", 1));
  bar.TaskiconAusblenden = LowByte(ini.ReadInteger(s, "Taskicon ausblenden", 0));
  bar.BilderButtons = LowByte(ini.ReadInteger(s, "BilderButtons", 0));
  bar.BWidth = ini.ReadInteger(s, "BWidth", 50);
  bar.BHeight = ini.ReadInteger(s, "BHeight", 50);
  bar.BilderPfad = StripQuotes(ini.ReadString(s, "BilderPfad", "Bilder"));
  bar.Spalten = ini.ReadInteger(s, "Spalten", 1);
  // Kept as the whole integer, since only exactly 1 is on; LowByte would turn 257 into 1.
  bar.AlleBildschirme = ini.ReadInteger(s, "AlleBildschirme", 1);

  // Only the upper end is limited; zero and negative counts simply read no button.
  if (bar.ButtonAnzahl > kMaxButtons) bar.ButtonAnzahl = kMaxButtons;

  // The limit above keeps the index inside Buttons: a count of 25 becomes 20, so the last index is
  // 19.
  for (std::int32_t i = 1; i <= bar.ButtonAnzahl; ++i) {
    const std::string number = std::to_string(i);
    const std::string section = "Button" + number;
    TButtonSettings& slot = settings.Buttons[static_cast<std::size_t>(i - 1)];
    slot.Name = StripQuotes(ini.ReadString(section, "Name", number));
    // The command keeps its quotes, unlike the name, because splitting it into words depends on
    // them.
    slot.exec = ini.ReadString(section, "exec", "???");
    slot.BefehlsAusgabeAnzeigen = ini.ReadInteger(section, "BefehlsAusgabeAnzeigen", 0);
    if (bar.BilderButtons != 0) {
      slot.GrafikName = StripQuotes(ini.ReadString(section, "GrafikName", ""));
    }
  }
  return settings;
}

}  // namespace core
