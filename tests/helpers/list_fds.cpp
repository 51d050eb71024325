// list_fds: prints the numbers of its open file descriptors, ascending, separated by blanks.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  std::vector<int> fds;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (std::size_t i = 0; i < fds.size(); ++i) std::printf(i == 0 ? "%d" : " %d", fds[i]);
  std::printf("\n");
  return 0;
}
