// tastrum-check: tells what the launcher will take from its settings file, and what in the file
// it reads differently from what it seems to say, or not at all.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "errors.h"
#include "program_path.h"
#include "settings_check.h"
#include "standard_streams.h"
#include "unique_fd.h"

namespace {

constexpr int kCannotRead = 2;

void Usage(std::FILE* to) {
  std::fputs(
      "Usage: tastrum-check [--cwd FOLDER] [FILE]\n"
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
      "  --help        show this text\n"
      "\n"
      "Exit status: 0 no warnings, 1 warnings, 2 the file is missing or cannot be read,\n"
      "or the command line is wrong.\n",
      to);
}

int WrongUse(const std::string& what) {
  std::fprintf(stderr,
               "tastrum-check: %s\n"
               "Usage: tastrum-check [--cwd FOLDER] [FILE]; tastrum-check --help tells more.\n",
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

}  // namespace

int main(int argc, char** argv) {
  core::OpenClosedStandardStreams();
  std::optional<std::string> file;
  std::optional<std::string> cwd;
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
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      return WrongUse("unknown option " + std::string(arg));
    } else if (file) {
      return WrongUse("one settings file at a time");
    } else {
      file = std::string(arg);
    }
  }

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
      return kCannotRead;
    }
    const std::string report = core::FormatSettingsCheck(*check);
    // A report that did not reach its reader is no success.
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
        std::fflush(stdout) != 0) {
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
    return kCannotRead;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tastrum-check: %s\n", error.what());
    return kCannotRead;
  }
}
