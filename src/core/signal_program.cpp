#include "signal_program.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "file_bytes.h"
#include "program_path.h"
#include "unique_fd.h"

namespace core {

namespace {

// The number after "\nNAME:\t" in /proc/PID/status, read in `base`; nullopt without that line.
std::optional<unsigned long long> StatusField(const std::string& status, const char* name,
                                              int base) {
  const std::string key = std::string("\n") + name + ":\t";
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(status.c_str() + at + key.size(), nullptr, base);
}

// The real user of a live process (not a zombie), from "Uid:" and "State:".
std::optional<uid_t> LiveProcessUser(const std::string& status) {
  const std::size_t state = status.find("\nState:\t");
  if (state == std::string::npos || status.compare(state + 8, 1, "Z") == 0) return std::nullopt;
  const auto uid = StatusField(status, "Uid", 10);
  if (!uid) return std::nullopt;
  return static_cast<uid_t>(*uid);
}

bool LiveProcessOfThisUser(const std::string& status) {
  return LiveProcessUser(status) == ::getuid();
}

std::string StatusOf(pid_t pid) {
  return ReadSmallFile("/proc/" + std::to_string(pid) + "/status");
}

// The numbers of the running processes, this one's aside.
std::vector<pid_t> OtherProcesses() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number <= 0 || number == ::getpid()) continue;
    pids.push_back(static_cast<pid_t>(number));
  }
  ::closedir(dir);
  return pids;
}

struct TCandidate {
  pid_t pid;
  // Held from before it is looked at, so the signal reaches the process looked at, or none
  // when it has ended meanwhile, never one that took over its number.
  UniqueFd handle;
};

std::vector<TCandidate> ProcessesOf(const std::string& program) {
  std::vector<TCandidate> found;
  for (const pid_t pid : OtherProcesses()) {
    UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!handle.valid()) continue;
    if (!LiveProcessOfThisUser(StatusOf(pid)) || ProgramFilePath(pid) != program) continue;
    found.push_back({pid, std::move(handle)});
  }
  return found;
}

}  // namespace

bool BlocksOrCatches(const std::string& status, int signal) {
  if (signal < 1 || signal > 64) return false;
  const unsigned long long bit = 1ULL << (signal - 1);
  const auto blocked = StatusField(status, "SigBlk", 16);
  const auto caught = StatusField(status, "SigCgt", 16);
  return (blocked && (*blocked & bit)) || (caught && (*caught & bit));
}

TSignalled SignalProgram(const std::string& program, int signal, std::chrono::milliseconds wait) {
  TSignalled result;
  std::vector<TCandidate> waiting = ProcessesOf(program);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    std::erase_if(waiting, [&](const TCandidate& c) {
      const std::string status = StatusOf(c.pid);
      if (!LiveProcessOfThisUser(status)) return true;
      if (!BlocksOrCatches(status, signal)) return false;
      if (::syscall(SYS_pidfd_send_signal, c.handle.get(), signal, nullptr, 0) == 0)
        result.Told.push_back(c.pid);
      return true;
    });
    if (waiting.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const TCandidate& c : waiting) result.NotTold.push_back(c.pid);
  std::sort(result.Told.begin(), result.Told.end());
  std::sort(result.NotTold.begin(), result.NotTold.end());
  return result;
}

std::vector<uid_t> OtherUsersRunning(const std::string& program) {
  std::vector<uid_t> users;
  for (const pid_t pid : OtherProcesses()) {
    const std::optional<uid_t> uid = LiveProcessUser(StatusOf(pid));
    if (uid && *uid != ::getuid() && ProgramFilePath(pid) == program) users.push_back(*uid);
  }
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  return users;
}

}  // namespace core
