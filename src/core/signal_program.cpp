#include "signal_program.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "file_bytes.h"
#include "program_path.h"
#include "unique_fd.h"

namespace core {

namespace {

// "Uid:" and "State:" of /proc/PID/status: a live process of this real user.
bool LiveProcessOfThisUser(const std::string& status) {
  const std::size_t uid = status.find("\nUid:\t");
  const std::size_t state = status.find("\nState:\t");
  if (uid == std::string::npos || state == std::string::npos) return false;
  const bool zombie = status.compare(state + 8, 1, "Z") == 0;
  return !zombie && std::strtoul(status.c_str() + uid + 6, nullptr, 10) == ::getuid();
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
    if (!LiveProcessOfThisUser(ReadSmallFile(proc + "/status")) || ProgramFilePath(pid) != program)
      continue;
    if (::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0)
      told.push_back(pid);
  }
  ::closedir(dir);
  std::sort(told.begin(), told.end());
  return told;
}

}  // namespace core
