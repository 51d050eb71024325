#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "errors.h"
#include "unique_fd.h"

namespace core {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it does not affect
  // regular files.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // A dangling link also gives ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw EFOpenError(path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EFOpenError(path);

  std::string bytes;
  // The size is only a hint: files under /proc report 0, and a file may change meanwhile.
  const std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      try {
        bytes.resize(std::max(capacity, bytes.size() * 2));
      } catch (const std::exception&) {  // too large to hold, e.g. a huge sparse file
        throw EFOpenError(path);
      }
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(path);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace core
