#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace core {

// Process IDs in ascending order: those that were sent the signal, and those that were not.
struct TSignalled {
  std::vector<pid_t> Told;
  std::vector<pid_t> NotTold;
};

// Sends `signal` to every running process of this user (the same real user ID) whose program
// file is `program`, a path with links resolved; also to one started from a file that an update
// has since replaced at that path. Only to a process that blocks or catches the signal, so that
// it cannot end it: one that does not yet (still loading its libraries) is watched for up to
// `wait`, and then sent nothing.
TSignalled SignalProgram(const std::string& program, int signal, std::chrono::milliseconds wait);

// Whether the text of /proc/PID/status shows `signal` blocked (SigBlk) or caught (SigCgt).
bool BlocksOrCatches(const std::string& status, int signal);

// The real user IDs, other than this process's, of running processes whose program file is
// `program`, in ascending order, each once. Processes whose program file this user may not look
// at are not seen: an ordinary user sees only their own, root sees all.
std::vector<uid_t> OtherUsersRunning(const std::string& program);

}  // namespace core
