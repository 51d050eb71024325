#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace core {

TStandardStreams OpenClosedStandardStreams() {
  TStandardStreams closed{};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[std::size_t(fd)] = true;
    // Those below are open, so the lowest free number is this one. Without /dev/null nothing
    // better is left than to go on.
    ::open("/dev/null", O_RDWR);
  }
  return closed;
}

}  // namespace core
