// The settings check: any bytes as the settings file. It always gives a report; each value it
// says comes from a line of the file is the value the launcher's reader finds; every finding
// names a line that the file has; and the report holds no control character but its line ends.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "check_report.h"
#include "fuzz_check.h"
#include "ini_file.h"
#include "settings.h"
#include "settings_check.h"

namespace {

// An empty folder of its own for the launcher and as the working folder: no program is found
// and no picture exists, so nothing outside is looked at.
const core::TCheckPlaces& Places() {
  static const core::TCheckPlaces places = [] {
    static std::string folder = "/tmp/tastrum-check-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    std::atexit([] { ::rmdir(folder.c_str()); });
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) std::abort();
    return core::TCheckPlaces{folder + "/", fd, folder, nullptr};
  }();
  return places;
}

void Agree(const core::IniFile& ini, std::string_view section, std::string_view key,
           const core::TValueOrigin& origin) {
  std::optional<std::string_view> expected;  // none: the file has no such entry
  if (origin.Line != 0) expected = origin.Text;
  FUZZ_CHECK(ReadsAs(ini, section, key, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = AsText(data, size);
  const core::TSettingsCheck check = core::CheckSettingsText(bytes, Places());
  const core::IniFile ini = core::IniFile::FromText(bytes, core::IsSettingsSection);

  for (std::size_t i = 0; i < std::size(core::kGeneralKeys); ++i)
    Agree(ini, "Programm", core::kGeneralKeys[i].Key, check.General[i]);
  for (const core::TButtonCheck& b : check.Buttons) {
    const std::string section = "Button" + std::to_string(b.Slot);
    Agree(ini, section, "Name", b.Name);
    Agree(ini, section, "exec", b.Exec);
    Agree(ini, section, "BefehlsAusgabeAnzeigen", b.Output);
    if (check.Settings.Bar.BilderButtons != 0) Agree(ini, section, "GrafikName", b.Picture);
  }

  // Lines the plain way, after a byte order mark at the start.
  std::string_view file = bytes;
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  const std::uint64_t lines = PlainLines(file).size();
  for (const core::TCheckFinding& f : check.Findings) FUZZ_CHECK(f.Line <= lines);
  FUZZ_CHECK((core::CheckExitStatus(check) == 0) ==
             (check.Findings.empty() && check.FindingsLeftOut == 0));

  for (const char c : check_text::FormatSettingsCheck(check))
    FUZZ_CHECK(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
  return 0;
}
