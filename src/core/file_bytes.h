#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "unique_fd.h"

namespace core {

// How much of a long file is held at a time when it is read in pieces.
constexpr std::size_t kFilePiece = 256 * 1024;

// A regular file open for reading from its start. Opening never waits, and anything that cannot
// be opened or is not a regular file throws EFOpenError, a missing entry too.
class TRegularFile {
 public:
  explicit TRegularFile(const std::string& path);
  // The same, but nothing when no entry of that name exists (a dangling link included).
  static std::optional<TRegularFile> OpenIfExists(const std::string& path);

  // The size when it was opened.
  std::uint64_t Size() const { return size_; }
  // Appends up to `count` further bytes; fewer only at the end of the file.
  void ReadInto(std::string& bytes, std::size_t count);
  // Appends up to `count` bytes from `offset` on, wherever the reading stands.
  void ReadAt(std::string& bytes, std::uint64_t offset, std::size_t count);
  // Hands the rest of the file on in pieces of kFilePiece bytes, the last one shorter.
  template <class OnPiece>
  void ReadPieces(OnPiece&& on_piece) {
    std::string piece;
    for (;;) {
      piece.clear();
      ReadInto(piece, kFilePiece);
      if (piece.empty()) return;
      on_piece(std::string_view(piece));
    }
  }

 private:
  TRegularFile(const std::string& path, std::uint64_t size, UniqueFd fd)
      : path_(path), size_(size), fd_(std::move(fd)) {}
  std::string path_;
  std::uint64_t size_ = 0;  // set while fd_ is opened
  UniqueFd fd_;
};

// The whole of a small file that reports no size, as those of /proc do; as much as could be read,
// nothing when it cannot be opened.
std::string ReadSmallFile(const std::string& path);

// True when the path names an entry of the file system, a directory too. Only "no such entry"
// (a dangling link included) counts as absent; an entry that cannot be looked at counts as
// there, so that reading it reports why.
bool PathExists(const std::string& path);

}  // namespace core
