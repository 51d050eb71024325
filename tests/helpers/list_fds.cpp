// list_fds: prints the numbers of its open file descriptors, ascending, separated by blanks.
#include <cstdio>

#include "open_fds.h"

int main() {
  const std::optional<std::vector<int>> fds = OpenFds();
  if (!fds) return 1;
  for (std::size_t i = 0; i < fds->size(); ++i) std::printf(i == 0 ? "%d" : " %d", (*fds)[i]);
  std::printf("\n");
  return 0;
}
