#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace core {

// Sends `signal` to every running process of this user (the same real user ID) whose program
// file is `program`, a path with links resolved; also to one started from a file that an update
// has since replaced at that path. Returns their process IDs, in ascending order.
std::vector<pid_t> SignalProgram(const std::string& program, int signal);

}  // namespace core
