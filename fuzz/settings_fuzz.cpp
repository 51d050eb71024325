// The settings reader: any bytes as the settings file, parsed and read key by key as at start-up.
// The first line of the input is also looked up as "section=key", so that lookups of names the
// program does not use are covered too.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ini_file.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = AsText(data, size);
  const core::IniFile ini = core::IniFile::FromText(bytes);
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
  // Values are pieces of the file, never longer than it.
  FUZZ_CHECK(settings.Name == "Tastrum" || settings.Name.size() <= size);
  FUZZ_CHECK(bar.BorderStyle == "none" || bar.BorderStyle.size() <= size);

  const std::size_t line_end = bytes.find('\n');
  const std::string_view first = bytes.substr(0, line_end);
  const std::size_t equals = first.find('=');
  if (equals != std::string_view::npos) {
    const std::string value =
        ini.ReadString(first.substr(0, equals), first.substr(equals + 1), "\x01");
    FUZZ_CHECK(value == "\x01" || value.size() <= size);
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
    ini.ReadInteger(first.substr(0, equals), first.substr(equals + 1), 7);
  }
  return 0;
}
