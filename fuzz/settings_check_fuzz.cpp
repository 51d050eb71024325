// The settings check: any bytes as the settings file. It always gives a report; each value it
// says comes from a line of the file is the value the launcher's reader finds; every finding
// names a line that the file has; and the report holds no control character but its line ends.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ini_file.h"
#include "settings.h"
#include "settings_check.h"

namespace {

// Lines of the file the plain way: a byte order mark at the start dropped, a line ending at LF,
// CR or CR LF, and a last line without an end.
std::uint64_t CountLines(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  std::uint64_t lines = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' || file[i] == '\r') {
      ++lines;
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines + (start < file.size() ? 1 : 0);
}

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
  constexpr std::string_view kMissing = "\x01missing";
  const std::string read = ini.ReadString(section, key, kMissing);
  FUZZ_CHECK(origin.Line == 0 ? read == kMissing : read == origin.Text);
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

  const std::uint64_t lines = CountLines(bytes);
  for (const core::TCheckFinding& f : check.Findings) FUZZ_CHECK(f.Line <= lines);
  FUZZ_CHECK((core::CheckExitStatus(check) == 0) ==
             (check.Findings.empty() && check.FindingsLeftOut == 0));

  for (const char c : core::FormatSettingsCheck(check))
    FUZZ_CHECK(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
  return 0;
}
