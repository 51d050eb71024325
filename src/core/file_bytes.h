#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "unique_fd.h"

namespace core {

// The whole file as bytes, or nothing when no entry of that name exists (a dangling link
// included). Anything else that cannot be read, and anything that is not a regular file (a FIFO
// or a device could block or never end), throws EFOpenError.
std::optional<std::string> ReadWholeFile(const std::string& path);

// A regular file open for reading from its start. Opening never waits, and anything that cannot
// be opened or is not a regular file throws EFOpenError, a missing entry too.
class TRegularFile {
 public:
  explicit TRegularFile(const std::string& path);

  // The size when it was opened.
  std::uint64_t Size() const { return size_; }
  // Appends up to `count` further bytes; fewer only at the end of the file.
  void ReadInto(std::string& bytes, std::size_t count);

 private:
  std::string path_;
  std::uint64_t size_ = 0;  // set while fd_ is opened
  UniqueFd fd_;
};

// True when the path names an entry of the file system, a directory too. Only "no such entry"
// (a dangling link included) counts as absent; an entry that cannot be looked at counts as
// there, so that reading it reports why.
bool PathExists(const std::string& path);

}  // namespace core
