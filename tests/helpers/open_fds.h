/*
 * Reads the process's own entries under /proc/self/fd, drops the descriptor that the listing
 * itself holds open, and sorts the rest; nullopt means the directory could not be opened.
 */
#pragma once
// The helper programs' own open descriptors, ascending.

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

inline std::optional<std::vector<int>> OpenFds() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  std::vector<int> fds;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}
