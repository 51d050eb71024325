#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace core {

// Process IDs in ascending order: those that were sent the signal, those that were not, and
// those of which it cannot be told whether the signal reached them (see SignalProgram).
struct TSignalled {
  std::vector<pid_t> Told;
  std::vector<pid_t> NotTold;
  std::vector<pid_t> Unsure;
};

// Sends `signal` to every running process of this user (the same real user ID) whose program
// file is `program`, a path with links resolved; also to one started from a file that an update
// has since replaced at that path. Only to a process that blocks or catches the signal, so that
// it cannot end it: one that does not yet (still loading its libraries) is watched for up to
// `wait`, and then sent nothing.
// A process is held by a process file descriptor from before it is looked at, so the signal
// reaches the process looked at or none. Where the system refuses those (a kernel before 5.3, a
// seccomp profile), the signal goes by process ID, guarded by the process's start time, read
// before it is looked at, right before the signal and right after: the same each time, it was
// that process. Otherwise it is Unsure, as is one whose start time cannot be read.
TSignalled SignalProgram(const std::string& program, int signal, std::chrono::milliseconds wait);

// Whether the text of /proc/PID/status shows `signal` blocked (SigBlk) or caught (SigCgt).
bool BlocksOrCatches(const std::string& status, int signal);

// The start time (field 22, in clock ticks since boot) in the text of /proc/PID/stat; nullopt
// when it has none. The fields are counted after the command name, which may hold anything.
std::optional<unsigned long long> StatStartTime(const std::string& stat);

// The real user IDs, other than this process's, of running processes whose program file is
// `program`, in ascending order, each once. Processes whose program file this user may not look
// at are not seen: an ordinary user sees only their own, root sees all.
std::vector<uid_t> OtherUsersRunning(const std::string& program);

}  // namespace core
