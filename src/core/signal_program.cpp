#include "signal_program.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::optional<unsigned long long> StartTimeOf(pid_t pid) {
  return StatStartTime(ReadSmallFile("/proc/" + std::to_string(pid) + "/stat"));
}

struct TCandidate {
  pid_t pid;
  // Held from before it is looked at, so the signal reaches the process looked at, or none
  // when it has ended meanwhile, never one that took over its number. Invalid where the system
  // refuses it: then `started`, read before it is looked at, tells it from such a one.
  UniqueFd handle;
  std::optional<unsigned long long> started;
};

std::vector<TCandidate> ProcessesOf(const std::string& program) {
  std::vector<TCandidate> found;
  for (const pid_t pid : OtherProcesses()) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    TCandidate candidate{pid, UniqueFd(handle), std::nullopt};
    if (handle < 0) {
      if (errno == ESRCH) continue;  // ended
      candidate.started = StartTimeOf(pid);
    }
    if (!LiveProcessOfThisUser(StatusOf(pid)) || ProgramFilePath(pid) != program) continue;
    found.push_back(std::move(candidate));
  }
  return found;
}

// Whether the process that the handle holds has ended.
bool Ended(const UniqueFd& handle) {
  pollfd ended{handle.get(), POLLIN, 0};
  return ::poll(&ended, 1, 0) != 0;
}

// The process is the one looked at, or another that took over its number after it ended.
bool StillTheSame(const TCandidate& c) {
  return c.handle.valid() ? !Ended(c.handle) : c.started && StartTimeOf(c.pid) == c.started;
}

enum class TSent { Told, Gone, Unsure };

TSent Send(const TCandidate& c, int signal) {
  if (c.handle.valid()) {
    if (::syscall(SYS_pidfd_send_signal, c.handle.get(), signal, nullptr, 0) == 0)
      return TSent::Told;
    if (errno == ESRCH) return TSent::Gone;
  } else if (!c.started) {
    return TSent::Unsure;
  }
  // By number: a process cannot lose its number while it runs, so one that runs before and
  // after the signal was sent it.
  if (!StillTheSame(c)) return TSent::Gone;
  if (::kill(c.pid, signal) != 0) return errno == ESRCH ? TSent::Gone : TSent::Unsure;
  return StillTheSame(c) ? TSent::Told : TSent::Unsure;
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
      // Held by its start time only: what was read may be a later process's.
      if (!c.handle.valid() && c.started && StartTimeOf(c.pid) != c.started) return true;
      if (!BlocksOrCatches(status, signal)) return false;
      switch (Send(c, signal)) {
        case TSent::Told:
          result.Told.push_back(c.pid);
          break;
        case TSent::Unsure:
          result.Unsure.push_back(c.pid);
          break;
        case TSent::Gone:
          break;
      }
      return true;
    });
    if (waiting.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const TCandidate& c : waiting) result.NotTold.push_back(c.pid);
  for (std::vector<pid_t>* pids : {&result.Told, &result.NotTold, &result.Unsure})
    std::sort(pids->begin(), pids->end());
  return result;
}

std::optional<unsigned long long> StatStartTime(const std::string& stat) {
  // "PID (NAME) STATE ..." with field 3 right after the last ")".
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || stat.compare(name_end + 1, 1, " ") != 0) return std::nullopt;
  const char* at = stat.c_str() + name_end + 1;
  for (int field = 3; field < 22; ++field) {
    at = std::strchr(at + 1, ' ');
    if (at == nullptr) return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(at + 1, &end, 10);
  if (end == at + 1 || (*end != ' ' && *end != '\n' && *end != '\0')) return std::nullopt;
  return ticks;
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
