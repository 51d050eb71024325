#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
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
  // Whether the file has changed since it was opened (its size or times), or the path now names
  // another file.
  bool Changed() const;
  // How long ago the file was last written (its modification time, as when it was opened);
  // negative for a time ahead of this machine's clock.
  std::chrono::nanoseconds WrittenAgo() const;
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
  // What tells one version of a file from another.
  struct TVersion {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t Modified = 0;  // nanoseconds since the epoch
    std::int64_t Changed = 0;   // of the inode
    bool operator==(const TVersion&) const = default;
  };
  static TVersion VersionOf(const struct stat& info);

  TRegularFile(const std::string& path, const TVersion& version, UniqueFd fd)
      : path_(path), size_(version.Size), version_(version), fd_(std::move(fd)) {}
  std::string path_;
  std::uint64_t size_ = 0;  // set while fd_ is opened
  TVersion version_;        // likewise
  UniqueFd fd_;
};

// Reads the whole file at `path` in pieces of kFilePiece bytes, handed to `piece`, as one version
// of it, also while an editor saves it in place (truncates it, then writes): a file written less
// than kSettleTime ago may be half written (an empty one, kEmptySettleTime), so that is waited
// out first, for kSettleLimit at most in all; one that changed while it was read (its size or
// times, or another file at the path) is read again, kReadAttempts times at most, and the last
// reading counts. `start` is called before each reading, to begin afresh. Returns false when no
// entry of that name exists; throws EFOpenError as TRegularFile does.
inline constexpr std::chrono::milliseconds kSettleTime{100};
inline constexpr std::chrono::milliseconds kEmptySettleTime{500};
inline constexpr std::chrono::milliseconds kSettleLimit{1000};
inline constexpr int kReadAttempts = 5;
bool ReadWholeFile(const std::string& path, const std::function<void()>& start,
                   const std::function<void(std::string_view)>& piece);

// The whole of a small file that reports no size, as those of /proc do; as much as could be read,
// nothing when it cannot be opened.
std::string ReadSmallFile(const std::string& path);

// True when the path names an entry of the file system, a directory too. Only "no such entry"
// (a dangling link included) counts as absent; an entry that cannot be looked at counts as
// there, so that reading it reports why.
bool PathExists(const std::string& path);

}  // namespace core
