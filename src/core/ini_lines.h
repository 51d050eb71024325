#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text.h"

namespace core {

// The line rules of the settings file, shared by its reader and by the settings check, so that
// both see the same lines. A line is looked at trimmed of bytes 0 to 32 at both ends.

// "[" first and "]" last; the name is everything between, blanks included.
inline bool IsIniHeader(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}
inline std::string_view IniHeaderName(std::string_view header) {
  return header.substr(1, header.size() - 2);
}

// Only a ";" as the first byte makes a comment.
inline bool IsIniComment(std::string_view line) {
  return !line.empty() && line.front() == ';';
}

struct TIniEntry {
  std::string_view Key;
  std::string_view Value;
};

// The key before the first "=" and the value after it, both trimmed; nothing without an "=".
inline std::optional<TIniEntry> SplitIniEntry(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return TIniEntry{TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1))};
}

// A line longer than this, trimmed, is held only as far as its reader wants it whole.
constexpr std::size_t kLongLine = 64 * 1024;

// Cuts a text that comes in pieces into lines: a line ends at a LF, a CR, or a CR and a LF; a
// LF and a CR are two ends. A UTF-8 byte order mark at the very start is dropped. Each line is
// handed on once, trimmed, as on_line(line, cut); the n-th line handed on is line n of the file.
// A line end at the very end of the text starts no further line.
//
// Memory follows what the reader keeps, not the text. Blanks at a line's start are never held.
// A line longer than kLongLine is handed on whole only when whole(start) says so, `start` being
// at least its first kLongLine bytes; otherwise it comes cut, with `cut` true: its first
// kLongLine bytes and its last byte. What is cut is never held beyond the piece it came in.
class TLineSplitter {
 public:
  template <class OnLine, class Whole>
  void Feed(std::string_view piece, OnLine&& on_line, Whole&& whole) {
    // The byte order mark, byte by byte: it may come in pieces too.
    while (bom_ < kUtf8Bom.size() && !piece.empty()) {
      if (piece.front() != kUtf8Bom[bom_]) {
        NoByteOrderMark(whole);
        break;
      }
      piece.remove_prefix(1);
      ++bom_;
    }
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t pos = 0;
    // The next LF at or after pos; searched for again only once passed, so that a file of CRs
    // alone is not searched to the end of the piece for every line.
    std::size_t lf = std::min(piece.find('\n'), piece.size());
    while (pos < piece.size()) {
      if (after_cr_ && piece[pos] == '\n') ++pos;  // a CR and a LF are one line end
      after_cr_ = false;
      if (lf < pos) lf = std::min(piece.find('\n', pos), piece.size());
      const std::size_t cr = piece.substr(pos, lf - pos).find('\r');
      const std::size_t line_end = cr == npos ? lf : pos + cr;
      const std::string_view part = piece.substr(pos, line_end - pos);
      if (line_end == piece.size()) {
        if (!part.empty()) Add(part, whole);  // the line goes on in the next piece
        return;
      }
      after_cr_ = cr != npos;
      // The 10 MiB settings file start-up figure needs lines within a piece handed on in place.
      if (const std::string_view line = TrimBlanks(part); !in_line_ && line.size() <= kLongLine) {
        on_line(line, false);
      } else {
        Add(part, whole);
        EndLine(on_line);
      }
      pos = line_end + 1;
    }
  }

  template <class OnLine, class Whole>
  void Finish(OnLine&& on_line, Whole&& whole) {
    NoByteOrderMark(whole);
    if (in_line_) EndLine(on_line);
  }

 private:
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

  // The bytes that looked like the start of a byte order mark begin the first line instead.
  template <class Whole>
  void NoByteOrderMark(Whole& whole) {
    if (bom_ > 0 && bom_ < kUtf8Bom.size()) Add(kUtf8Bom.substr(0, bom_), whole);
    bom_ = kUtf8Bom.size();
  }

  // A part of the current line, without line ends.
  template <class Whole>
  void Add(std::string_view part, Whole& whole) {
    in_line_ = true;
    if (line_.empty()) part.remove_prefix(FirstNonBlank(part));
    line_.append(part);
    if (state_ == TState::Wanted || line_.size() <= kLongLine) return;
    if (state_ == TState::Growing)
      state_ = whole(std::string_view(line_)) ? TState::Wanted : TState::Cut;
    if (state_ == TState::Cut) {
      // The first kLongLine bytes stay, and of the rest only the last byte that is not blank.
      const std::size_t last = LastNonBlank(std::string_view(line_).substr(kLongLine));
      if (last != std::string_view::npos) line_[kLongLine] = line_[kLongLine + last];
      line_.resize(last == std::string_view::npos ? kLongLine : kLongLine + 1);
    }
  }

  template <class OnLine>
  void EndLine(OnLine& on_line) {
    // Without a byte after the first kLongLine that is not blank, a cut line is those, trimmed.
    if (state_ == TState::Cut && line_.size() > kLongLine)
      on_line(std::string_view(line_), true);
    else
      on_line(TrimBlanks(line_), false);
    line_.clear();
    if (line_.capacity() > kLongLine) line_.shrink_to_fit();
    state_ = TState::Growing;
    in_line_ = false;
  }

  enum class TState {
    Growing,  // line_ holds the line so far, without its leading blanks
    Wanted,   // the same, and the reader wants it whole
    Cut,      // line_ holds its first kLongLine bytes, then the last byte after them not blank
  };

  std::string line_;
  TState state_ = TState::Growing;
  bool in_line_ = false;  // a line is begun and not yet ended
  bool after_cr_ = false;
  std::size_t bom_ = 0;  // bytes of the byte order mark seen so far, or its size once decided
};

}  // namespace core
