#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>

#include "errors.h"

namespace core {

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it does not affect regular
// files. Returns an invalid descriptor when no entry of that name exists.
UniqueFd OpenRegular(const std::string& path, std::uint64_t& size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // A dangling link also gives ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return fd;
    throw EFOpenError(path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EFOpenError(path);
  size = info.st_size > 0 ? std::uint64_t(info.st_size) : 0;
  return fd;
}

// Reads until `bytes` holds `limit` bytes or the file ends: from where the reading stands, or
// from `offset` on.
void ReadUpTo(int fd, const std::string& path, std::string& bytes, std::size_t limit,
              std::optional<std::uint64_t> offset = std::nullopt) {
  std::size_t used = bytes.size();
  try {
    bytes.resize(limit);
  } catch (const std::exception&) {  // too large to hold
    throw EFOpenError(path);
  }
  const std::size_t start = used;
  while (used < limit) {
    const ssize_t got =
        offset ? ::pread(fd, bytes.data() + used, limit - used, off_t(*offset + (used - start)))
               : ::read(fd, bytes.data() + used, limit - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(path);
    }
    if (got == 0) break;
    used += std::size_t(got);
  }
  bytes.resize(used);
}

}  // namespace

TRegularFile::TRegularFile(const std::string& path) : path_(path), fd_(OpenRegular(path, size_)) {
  if (!fd_.valid()) throw EFOpenError(path);
}

std::optional<TRegularFile> TRegularFile::OpenIfExists(const std::string& path) {
  std::uint64_t size = 0;
  UniqueFd fd = OpenRegular(path, size);
  if (!fd.valid()) return std::nullopt;
  return TRegularFile(path, size, std::move(fd));
}

void TRegularFile::ReadInto(std::string& bytes, std::size_t count) {
  if (count > SIZE_MAX - bytes.size()) throw EFOpenError(path_);
  ReadUpTo(fd_.get(), path_, bytes, bytes.size() + count);
}

void TRegularFile::ReadAt(std::string& bytes, std::uint64_t offset, std::size_t count) {
  if (count > SIZE_MAX - bytes.size() || offset > std::uint64_t(INT64_MAX) - count)
    throw EFOpenError(path_);
  ReadUpTo(fd_.get(), path_, bytes, bytes.size() + count, offset);
}

std::string ReadSmallFile(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char piece[4096];
  while (fd.valid()) {
    const ssize_t got = ::read(fd.get(), piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(piece, std::size_t(got));
  }
  return text;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace core
