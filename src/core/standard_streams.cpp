#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace core {

void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Those below are open, so the lowest free number is this one. Without /dev/null nothing
    // better is left than to go on.
    ::open("/dev/null", O_RDWR);
  }
}

}  // namespace core
