// tastrum-check: tells what the launcher will take from its settings file, and what in the file
// it reads differently from what it seems to say, or not at all.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "program_path.h"
#include "reload.h"
#include "settings_check.h"
#include "signal_program.h"
#include "standard_streams.h"
#include "unique_fd.h"

namespace {

constexpr int kCannotRead = 2;

void Usage(std::FILE* to) {
  std::fputs(
      "Usage: tastrum-check [--cwd FOLDER] [FILE]\n"
      "       tastrum-check --reload [--cwd FOLDER]\n"
      "\n"
      "Tells how Tastrum reads its settings file: every value in effect and where it\n"
      "comes from, the size and titles of the bars, and for each button its caption,\n"
      "command, program and picture. Then it warns about what Tastrum reads\n"
      "differently from what the file seems to say, or does not read at all.\n"
      "\n"
      "Without FILE it checks the tastrum.cfg that Tastrum beside this program reads.\n"
      "With FILE it checks that file as if Tastrum stood beside it: pictures are\n"
      "looked for below FILE's folder.\n"
      "\n"
      "  --cwd FOLDER  look for the buttons' programs in FOLDER first, as Tastrum does\n"
      "                in the folder it was started in (default: the present folder)\n"
      "  --reload      then tell the running Tastrum beside this program to read its\n"
      "                settings again, unless the file cannot be read\n"
      "  --help        show this text\n"
      "\n"
      "Exit status: 0 no warnings, 1 warnings, 2 the file is missing or cannot be read,\n"
      "or the command line is wrong.\n",
      to);
}

int WrongUse(const std::string& what) {
  std::fprintf(stderr,
               "tastrum-check: %s\n"
               "Usage: tastrum-check [--cwd FOLDER] [--reload | FILE]; tastrum-check --help "
               "tells more.\n",
               what.c_str());
  return kCannotRead;
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

// A path with links resolved, as the launcher knows its own folder, ending in "/" only when it
// is the root. One that cannot be resolved is taken as given, made absolute.
std::string RealPath(const std::string& path) {
  if (char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr)) {
    std::string resolved = real;
    ::free(real);
    return resolved;
  }
  std::string given = path.starts_with('/') ? path : CurrentFolder() + "/" + path;
  if (given.size() > 1 && given.ends_with('/')) given.pop_back();
  return given;
}

// The same for a folder, ending in "/".
std::string RealFolder(const std::string& folder) {
  const std::string path = RealPath(folder);
  return path == "/" ? path : path + "/";
}

std::string ProcessList(const std::vector<pid_t>& pids) {
  std::string list = pids.size() == 1 ? "process " : "processes ";
  for (std::size_t i = 0; i < pids.size(); ++i)
    list += (i == 0 ? "" : ", ") + std::to_string(pids[i]);
  return list;
}

// Tells the launchers beside this program to read their settings again, and says so. A launcher
// in its first moments may not hold the signal yet, and would end of it: it gets about a second
// to get there.
void Reload(const std::string& launcher_folder) {
  const std::string launcher = launcher_folder + "tastrum";
  const core::TSignalled signalled =
      core::SignalProgram(launcher, core::kReloadSignal, std::chrono::seconds(1));
  const std::vector<pid_t>& told = signalled.Told;
  const std::vector<pid_t>& not_told = signalled.NotTold;
  if (told.empty() && not_told.empty()) {
    std::printf("\nNo Tastrum runs from %s: nothing to reload.\n", launcher.c_str());
    return;
  }
  if (!told.empty())
    std::printf("\nReloaded: told %zu running Tastrum%s from %s to read the file again (%s).\n",
                told.size(), told.size() == 1 ? "" : "s", launcher.c_str(),
                ProcessList(told).c_str());
  if (!not_told.empty())
    std::printf(
        "\nNot reloaded: %s from %s neither blocked nor caught SIGUSR1 within a second, so the "
        "signal would have ended %s; nothing was sent. A Tastrum that is still starting takes "
        "it a moment later.\n",
        ProcessList(not_told).c_str(), launcher.c_str(), not_told.size() == 1 ? "it" : "them");
}

}  // namespace

int main(int argc, char** argv) {
  core::OpenClosedStandardStreams();
  std::optional<std::string> file;
  std::optional<std::string> cwd;
  bool reload = false;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      Usage(stdout);
      return 0;
    } else if (options && arg == "--cwd") {
      if (i + 1 == argc) return WrongUse("--cwd needs a folder");
      cwd = argv[++i];
    } else if (options && arg.starts_with("--cwd=")) {
      cwd = std::string(arg.substr(6));
    } else if (options && arg == "--reload") {
      reload = true;
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      return WrongUse("unknown option " + std::string(arg));
    } else if (file) {
      return WrongUse("one settings file at a time");
    } else {
      file = std::string(arg);
    }
  }

  // A reload makes the launcher read its own file, so that is the one to check.
  if (reload && file) return WrongUse("--reload checks the file of the Tastrum beside it: no FILE");

  core::TCheckPlaces places;
  std::string path;
  if (file) {
    path = *file;
    places.ProgramDir = RealFolder(core::DirectoryPart(path));
  } else {
    // As the launcher finds its settings: beside its real program file.
    places.ProgramDir = core::DirectoryPart(core::ProgramFilePath());
    path = places.ProgramDir + "tastrum.cfg";
  }
  core::UniqueFd working;
  if (cwd) {
    working = core::UniqueFd(::open(cwd->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!working.valid()) return WrongUse("--cwd " + *cwd + ": " + std::strerror(errno));
    places.WorkingDir = working.get();
    places.WorkingDirName = RealPath(*cwd);
  } else {
    places.WorkingDirName = CurrentFolder();
  }
  places.PathVariable = ::getenv("PATH");

  // A file that cannot be checked is not taken either.
  const auto cannot_read = [reload] {
    if (reload) std::fputs("Nothing was reloaded.\n", stderr);
    return kCannotRead;
  };
  try {
    const std::optional<core::TSettingsCheck> check = core::CheckSettingsFile(path, places);
    if (!check) {
      // What the launcher makes of no settings at all: the defaults' own captions.
      const core::TSettingsCheck defaults = core::CheckSettingsText("", places);
      const core::TButtonSettings& button = defaults.Settings.Buttons[0];
      std::fprintf(stderr,
                   "tastrum-check: %s does not exist.\n"
                   "Tastrum would start with every setting at its default: a bar titled "
                   "\"%s\", and \"%s\" on a second monitor to the right of the first, each with "
                   "two text buttons, %s and %s, that both run \"%s\".\n",
                   path.c_str(), defaults.Caption1.c_str(), defaults.Caption2.value_or("").c_str(),
                   button.Name.c_str(), defaults.Settings.Buttons[1].Name.c_str(),
                   button.exec.c_str());
      return cannot_read();
    }
    const std::string report = core::FormatSettingsCheck(*check);
    std::fwrite(report.data(), 1, report.size(), stdout);
    // Warnings do not stop it: the launcher reads such a file in a defined way.
    if (reload) Reload(places.ProgramDir);
    // A report that did not reach its reader is no success.
    if (std::ferror(stdout) != 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tastrum-check: the report cannot be written: %s\n",
                   std::strerror(errno));
      return kCannotRead;
    }
    return core::CheckExitStatus(*check);
  } catch (const core::EFOpenError& error) {
    std::fprintf(stderr,
                 "tastrum-check: %s cannot be read (a folder, not a regular file, or no read "
                 "permission).\n"
                 "Tastrum would show the error %s and start without any settings.\n",
                 path.c_str(), error.what());
    return cannot_read();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tastrum-check: %s\n", error.what());
    return kCannotRead;
  }
}
