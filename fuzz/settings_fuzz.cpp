// The settings reader: any bytes as the settings file, parsed and read key by key as at start-up,
// and every lookup compared with a plain reading of the file format written here line by line.
// The first line of the input is also looked up as "section=key", so that names the program does
// not use are covered too.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ini_file.h"
#include "settings.h"
#include "text.h"

namespace {

// The file format, read the slow and obvious way.
std::optional<std::string> Reference(std::string_view file, std::string_view section,
                                     std::string_view key) {
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  bool seen_section = false;  // only the first section of the name counts
  bool inside = false;
  for (std::string_view line : PlainLines(file)) {
    line = core::TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      if (inside) return std::nullopt;
      inside = !seen_section && core::SameTextAscii(line.substr(1, line.size() - 2), section);
      seen_section = seen_section || inside;
      continue;
    }
    if (!inside) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = core::TrimBlanks(line.substr(0, equals));
    if (!name.empty() && core::SameTextAscii(name, key)) {
      return std::string(core::TrimBlanks(line.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

void Compare(const core::IniFile& ini, std::string_view file, std::string_view section,
             std::string_view key) {
  const std::optional<std::string> expected = Reference(file, section, key);
  FUZZ_CHECK(ReadsAs(ini, section, key, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = AsText(data, size);
  const core::IniFile ini = core::IniFile::FromText(bytes);
  // The program keeps only the sections it reads; they must read the same.
  const core::IniFile kept = core::IniFile::FromText(bytes, core::IsSettingsSection);
  const core::TSettingsFile settings = core::ReadSettings(ini);

  const core::TBarSettings& bar = settings.Bar;
  FUZZ_CHECK(bar.ButtonAnzahl <= core::kMaxButtons);
  for (int i = 0; i < core::kMaxButtons; ++i) {
    const core::TButtonSettings& slot = settings.Buttons[static_cast<std::size_t>(i)];
    if (i >= bar.ButtonAnzahl) {
      FUZZ_CHECK(slot.Name.empty() && slot.exec.empty() && slot.GrafikName.empty());
    }
    if (bar.BilderButtons == 0) FUZZ_CHECK(slot.GrafikName.empty());
  }

  for (const char* key : {"Name", "xpos", "ButtonAnzahl", "BorderStyle", "Taskicon ausblenden",
                          "BilderPfad", "AlleBildschirme"}) {
    Compare(ini, bytes, "Programm", key);
    Compare(kept, bytes, "Programm", key);
  }
  for (const char* section : {"Button1", "Button2"}) {
    for (const char* key : {"Name", "exec", "BefehlsAusgabeAnzeigen"}) {
      Compare(ini, bytes, section, key);
      Compare(kept, bytes, section, key);
    }
  }
  const std::string_view first = bytes.substr(0, bytes.find_first_of("\r\n"));
  const std::size_t equals = first.find('=');
  if (equals != std::string_view::npos) {
    Compare(ini, bytes, first.substr(0, equals), first.substr(equals + 1));
    ini.ReadInteger(first.substr(0, equals), first.substr(equals + 1), 7);
  }
  return 0;
}
