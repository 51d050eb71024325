#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>

#include "errors.h"

namespace core {

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it does not affect regular
// files. Returns an invalid descriptor when no entry of that name exists.
UniqueFd OpenRegular(const std::string& path, struct stat& info) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // A dangling link also gives ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return fd;
    throw EFOpenError(path);
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EFOpenError(path);
  return fd;
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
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

TRegularFile::TRegularFile(const std::string& path) : path_(path) {
  struct stat info {};
  fd_ = OpenRegular(path, info);
  if (!fd_.valid()) throw EFOpenError(path);
  version_ = VersionOf(info);
  size_ = version_.Size;
}

std::optional<TRegularFile> TRegularFile::OpenIfExists(const std::string& path) {
  struct stat info {};
  UniqueFd fd = OpenRegular(path, info);
  if (!fd.valid()) return std::nullopt;
  return TRegularFile(path, VersionOf(info), std::move(fd));
}

TRegularFile::TVersion TRegularFile::VersionOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size > 0 ? std::uint64_t(info.st_size) : 0,
          Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

bool TRegularFile::Changed() const {
  struct stat now {
  }, at_path{};
  return ::fstat(fd_.get(), &now) != 0 || VersionOf(now) != version_ ||
         ::stat(path_.c_str(), &at_path) != 0 || VersionOf(at_path) != version_;
}

std::chrono::nanoseconds TRegularFile::WrittenAgo() const {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::chrono::nanoseconds(Nanoseconds(now) - version_.Modified);
}

bool ReadWholeFile(const std::string& path, const std::function<void()>& start,
                   const std::function<void(std::string_view)>& piece) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point settle_end = Clock::now() + kSettleLimit;
  for (int readings = 1;; ++readings) {
    std::optional<TRegularFile> file = TRegularFile::OpenIfExists(path);
    if (!file) return false;
    // A save in place truncates, then writes: what lies there right after a change may be a
    // part, and an empty file the moment between, which a busy machine may stretch. A time well
    // ahead of the clock (another machine's, or set by hand) is no save now.
    const std::chrono::nanoseconds ago = file->WrittenAgo();
    const Clock::duration wait = (file->Size() == 0 ? kEmptySettleTime : kSettleTime) - ago;
    if (ago > -std::chrono::milliseconds(100) && wait > Clock::duration::zero() &&
        Clock::now() < settle_end) {
      std::this_thread::sleep_for(std::min(wait, settle_end - Clock::now()));
      --readings;
      continue;
    }
    start();
    file->ReadPieces(piece);
    if (readings >= kReadAttempts || !file->Changed()) return true;
  }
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
