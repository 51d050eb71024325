// tastrum-check: tells what the launcher will take from its settings file, and what in the file
// it reads differently from what it seems to say, or not at all.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check_report.h"
#include "errors.h"
#include "program_path.h"
#include "reload.h"
#include "settings_check.h"
#include "signal_program.h"
#include "standard_streams.h"
#include "translate.h"
#include "unique_fd.h"

namespace {

constexpr int kCannotRead = 2;

// Where the package puts the settings, and its link to them beside the program
// (packaging/install.cmake).
constexpr const char* kPackageSettings = "/etc/tastrum/tastrum.cfg";
constexpr const char* kPackageLink = "/usr/lib/tastrum/tastrum.cfg";

using check_text::Fill;

// The catalogue beside the program in the build tree, else where the install puts it below the
// prefix (the programs stand in PREFIX/lib/tastrum).
void SetUpTranslations() {
  std::setlocale(LC_ALL, "");
  const std::string folder = core::DirectoryPart(core::ProgramFilePath());
  struct stat info {};
  const std::string built = folder + "locale";
  ::bindtextdomain(
      "tastrum",
      (::stat(built.c_str(), &info) == 0 ? built : folder + "../../share/locale").c_str());
  ::bind_textdomain_codeset("tastrum", "UTF-8");
  ::textdomain("tastrum");
}

void Usage(std::FILE* to) {
  std::fputs(_("Usage: tastrum-check [--cwd FOLDER] [FILE]\n"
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
               "or the command line is wrong.\n"),
             to);
}

int WrongUse(const std::string& what) {
  std::fputs(("tastrum-check: " + what + "\n" +
              _("Usage: tastrum-check [--cwd FOLDER] [--reload | FILE]; tastrum-check --help "
                "tells more.") +
              "\n")
                 .c_str(),
             stderr);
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

// A word as a shell reads it back: quoted where it holds more than letters, digits and
// punctuation that a shell passes on.
std::string ShellWord(const std::string& word) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Whether a program of that name is found along PATH.
bool OnPath(std::string_view name) {
  const char* path = ::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string file =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(name);
    if (::access(file.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

// The command that runs `command` as `user`, with what this system has: sudo, else for root
// runuser, else su, which Debian always has.
std::string AsUser(const std::string& user, const std::string& command) {
  if (OnPath("sudo")) return "sudo -u " + ShellWord(user) + " " + command;
  if (::geteuid() == 0 && OnPath("runuser"))
    return "runuser -u " + ShellWord(user) + " -- " + command;
  return "su " + ShellWord(user) + " -c " + ShellWord(command);
}

// The users whose Tastrum runs from that file, when none of the caller's does: only they can
// tell theirs to reload.
void OtherUsers(const std::string& launcher) {
  const std::vector<uid_t> users = core::OtherUsersRunning(launcher);
  if (users.empty()) return;
  std::string names;
  std::string first;
  for (const uid_t uid : users) {
    const passwd* entry = ::getpwuid(uid);
    const std::string name = entry != nullptr ? entry->pw_name : std::to_string(uid);
    if (first.empty()) first = name;
    names += (names.empty() ? "" : ", ") + name;
  }
  const std::string command =
      ShellWord(core::DirectoryPart(launcher) + "tastrum-check") + " --reload";
  std::printf("%s\n", Fill(::ngettext("It runs there as {1}: run tastrum-check --reload as that "
                                      "user, for example: {2}",
                                      "It runs there as {1}: run tastrum-check --reload as each "
                                      "of them, for example: {2}",
                                      static_cast<unsigned long>(users.size())),
                           {names, AsUser(first, command)})
                          .c_str());
}

std::string Pids(const std::vector<pid_t>& pids) {
  std::string list;
  for (const pid_t pid : pids) list += (list.empty() ? "" : ", ") + std::to_string(pid);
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
  const std::vector<pid_t>& unsure = signalled.Unsure;
  if (told.empty() && not_told.empty() && unsure.empty()) {
    std::printf("\n%s\n",
                Fill(_("No Tastrum runs from {1}: nothing to reload."), {launcher}).c_str());
    OtherUsers(launcher);
    return;
  }
  // Told, not done: the launcher takes the request between events, and waits for a message
  // box or a command of its own (core::TReloadGate).
  if (!told.empty())
    std::printf("\n%s\n",
                Fill(::ngettext("Told {1} running Tastrum from {2} to read the file again "
                                "(process {3}). It does so at once; while a message box of its "
                                "bars is open, or a command of a button runs, only once the box "
                                "is closed or the command has ended.",
                                "Told {1} running Tastrums from {2} to read the file again "
                                "(processes {3}). Each does so at once; while a message box of "
                                "its bars is open, or a command of a button runs, only once the "
                                "box is closed or the command has ended.",
                                static_cast<unsigned long>(told.size())),
                     {std::to_string(told.size()), launcher, Pids(told)})
                    .c_str());
  if (!not_told.empty())
    std::printf("\n%s\n",
                Fill(::ngettext("Not reloaded: process {1} from {2} neither blocked nor caught "
                                "SIGUSR1 within a second, so the signal would have ended it; "
                                "nothing was sent. A Tastrum that is still starting takes it a "
                                "moment later.",
                                "Not reloaded: processes {1} from {2} neither blocked nor caught "
                                "SIGUSR1 within a second, so the signal would have ended them; "
                                "nothing was sent. A Tastrum that is still starting takes it a "
                                "moment later.",
                                static_cast<unsigned long>(not_told.size())),
                     {Pids(not_told), launcher})
                    .c_str());
  if (!unsure.empty())
    std::printf("\n%s\n",
                Fill(::ngettext("Cannot tell whether process {1} from {2} was told to read the "
                                "file again: the signal could only go by process ID, and the "
                                "process could not be confirmed to be the same one before and "
                                "after. Look at its bar, or run tastrum-check --reload again.",
                                "Cannot tell whether processes {1} from {2} were told to read "
                                "the file again: the signal could only go by process ID, and the "
                                "processes could not be confirmed to be the same ones before and "
                                "after. Look at their bars, or run tastrum-check --reload again.",
                                static_cast<unsigned long>(unsure.size())),
                     {Pids(unsure), launcher})
                    .c_str());
}

}  // namespace

// The file that a link leads to, when the settings file is one.
std::string LinkTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return "";
  return RealPath(path);
}

// Edits to a plain file where the package keeps its link are lost at the next update.
void CheckPackageLink(const std::string& path, core::TSettingsCheck& check) {
  struct stat info {};
  if (RealPath(core::DirectoryPart(path)) + "/tastrum.cfg" != kPackageLink ||
      ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::stat(kPackageSettings, &info) != 0)
    return;
  check.Findings.push_back(
      {0, core::TCheckKind::PackageLinkReplaced, {kPackageLink, kPackageSettings}});
}

int main(int argc, char** argv) {
  const core::TStandardStreams closed = core::OpenClosedStandardStreams();
  SetUpTranslations();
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
      if (i + 1 == argc) return WrongUse(_("--cwd needs a folder"));
      cwd = argv[++i];
    } else if (options && arg.starts_with("--cwd=")) {
      cwd = std::string(arg.substr(6));
    } else if (options && arg == "--reload") {
      reload = true;
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      return WrongUse(Fill(_("unknown option {1}"), {std::string(arg)}));
    } else if (file) {
      return WrongUse(_("one settings file at a time"));
    } else {
      file = std::string(arg);
    }
  }

  // A reload makes the launcher read its own file, so that is the one to check.
  if (reload && file)
    return WrongUse(_("--reload checks the file of the Tastrum beside it: no FILE"));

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
    if (reload) std::fprintf(stderr, "%s\n", _("Nothing was reloaded."));
    return kCannotRead;
  };
  try {
    std::optional<core::TSettingsCheck> check = core::CheckSettingsFile(path, places);
    if (!check) {
      // What the launcher makes of no settings at all: the defaults' own captions.
      const core::TSettingsCheck defaults = core::CheckSettingsText("", places);
      const core::TButtonSettings& button = defaults.Settings.Buttons[0];
      std::fputs(("tastrum-check: " +
                  Fill(_("{1} does not exist.\n"
                         "Tastrum would start with every setting at its default: a bar titled "
                         "\"{2}\", and \"{3}\" on a second monitor to the right of the first, "
                         "each with two text buttons, {4} and {5}, that both run \"{6}\"."),
                       {path, defaults.Caption1, defaults.Caption2.value_or(""), button.Name,
                        defaults.Settings.Buttons[1].Name, button.exec}) +
                  "\n")
                     .c_str(),
                 stderr);
      return cannot_read();
    }
    CheckPackageLink(path, *check);
    const std::string report = check_text::FormatSettingsCheck(*check, LinkTarget(path));
    std::fwrite(report.data(), 1, report.size(), stdout);
    // Warnings do not stop it: the launcher reads such a file in a defined way.
    if (reload) Reload(places.ProgramDir);
    // A report that did not reach its reader is no success, nor one for which standard output
    // was closed: it went to /dev/null.
    const std::string fault = closed[STDOUT_FILENO] ? _("standard output is closed")
                              : std::ferror(stdout) != 0 || std::fflush(stdout) != 0
                                  ? std::strerror(errno)
                                  : "";
    if (!fault.empty()) {
      std::fprintf(stderr, "tastrum-check: %s\n",
                   Fill(_("the report cannot be written: {1}"), {fault}).c_str());
      return kCannotRead;
    }
    return core::CheckExitStatus(*check);
  } catch (const core::EFOpenError& error) {
    std::fprintf(stderr, "tastrum-check: %s\n",
                 Fill(_("{1} cannot be read (a folder, not a regular file, or no read "
                        "permission).\n"
                        "Tastrum would show the error {2} and start without any settings."),
                      {path, error.what()})
                     .c_str());
    return cannot_read();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tastrum-check: %s\n", error.what());
    return kCannotRead;
  }
}
