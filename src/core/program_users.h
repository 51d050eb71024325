#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace core {

// The real user IDs, other than this process's, of running processes whose program file is
// `program`, in ascending order, each once. Processes whose program file this user may not look
// at are not seen: an ordinary user sees only their own, root sees all.
std::vector<uid_t> OtherUsersRunning(const std::string& program);

}  // namespace core
