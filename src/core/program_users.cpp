/*
 * Walks /proc, takes each numeric entry as a process and compares its program file with the wanted
 * path.
 */
#include "program_users.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "file_bytes.h"
#include "program_path.h"

namespace core {

std::vector<uid_t> OtherUsersRunning(const std::string& program) {
  std::vector<uid_t> users;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return users;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number <= 0) continue;
    const std::string proc = "/proc/" + std::string(entry->d_name);
    const std::string status = ReadSmallFile(proc + "/status");
    const std::size_t uid_at = status.find("\nUid:\t");
    const std::size_t state = status.find("\nState:\t");
    // Without both fields there is nothing to judge by, and a zombie no longer runs its program.
    if (uid_at == std::string::npos || state == std::string::npos ||
        status.compare(state + 8, 1, "Z") == 0)
      continue;
    // The real user ID comes first on this line; strtoul stops at the tab behind it.
    const auto uid = static_cast<uid_t>(std::strtoul(status.c_str() + uid_at + 6, nullptr, 10));
    if (uid == ::getuid() || ProgramFilePath(static_cast<pid_t>(number)) != program) continue;
    users.push_back(uid);
  }
  ::closedir(dir);
  // unique drops only neighbouring duplicates, so the sort must come first.
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  return users;
}

}  // namespace core
