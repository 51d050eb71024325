#include "signal_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "unique_fd.h"

namespace core {

namespace {

std::string ReadSmallFile(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char piece[4096];
  ssize_t got = 0;
  while (fd.valid() && (got = ::read(fd.get(), piece, sizeof piece)) > 0)
    text.append(piece, std::size_t(got));
  return text;
}

// "Uid:" and "State:" of /proc/PID/status: a live process of this real user.
bool LiveProcessOfThisUser(const std::string& status) {
  const std::size_t uid = status.find("\nUid:\t");
  const std::size_t state = status.find("\nState:\t");
  if (uid == std::string::npos || state == std::string::npos) return false;
  const bool zombie = status.compare(state + 8, 1, "Z") == 0;
  return !zombie && std::strtoul(status.c_str() + uid + 6, nullptr, 10) == ::getuid();
}

std::string ProgramOf(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
  if (got <= 0 || std::size_t(got) == target.size()) return {};
  target.resize(std::size_t(got));
  constexpr std::string_view kReplaced = " (deleted)";
  if (target.ends_with(kReplaced)) target.resize(target.size() - kReplaced.size());
  return target;
}

}  // namespace

std::vector<pid_t> SignalProgram(const std::string& program, int signal) {
  std::vector<pid_t> told;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return told;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number <= 0 || number == ::getpid()) continue;
    const auto pid = static_cast<pid_t>(number);
    // Held from before it is looked at, so the signal reaches the process looked at, or none
    // when it has ended meanwhile, never one that took over its number.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process.valid()) continue;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (!LiveProcessOfThisUser(ReadSmallFile(proc + "/status")) || ProgramOf(pid) != program)
      continue;
    if (::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0)
      told.push_back(pid);
  }
  ::closedir(dir);
  std::sort(told.begin(), told.end());
  return told;
}

}  // namespace core
