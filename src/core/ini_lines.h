#pragma once

#include <cstddef>
#include <cstring>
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
// kLongLine bytes and its last byte. What is cut is never held, however the pieces fall.
class TLineSplitter {
 public:
  template <class OnLine, class Whole>
  void Feed(std::string_view piece, OnLine&& on_line, Whole&& whole) {
    if (at_start_ && start_.empty() && piece.size() >= kUtf8Bom.size()) {
      at_start_ = false;
      if (piece.starts_with(kUtf8Bom)) piece.remove_prefix(kUtf8Bom.size());
    }
    if (at_start_) {
      // The byte order mark may itself come in pieces.
      start_.append(piece);
      if (start_.size() < kUtf8Bom.size() && kUtf8Bom.starts_with(start_)) return;
      at_start_ = false;
      const std::string first = std::move(start_);
      std::string_view rest(first);
      if (rest.starts_with(kUtf8Bom)) rest.remove_prefix(kUtf8Bom.size());
      Lines(rest, on_line, whole);
      return;
    }
    Lines(piece, on_line, whole);
  }

  template <class OnLine, class Whole>
  void Finish(OnLine&& on_line, Whole&& whole) {
    if (at_start_) {
      at_start_ = false;
      const std::string first = std::move(start_);
      Lines(first, on_line, whole);
    }
    if (in_line_) EndLine({}, on_line, whole);
  }

 private:
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

  // `on_line` is a copy of its own, so that what it refers to can stay in registers.
  template <class OnLine, class Whole>
  void Lines(std::string_view piece, OnLine on_line, Whole& whole) {
    const char* const begin = piece.data();
    const char* const end = begin + piece.size();
    const char* pos = begin;
    // A CR that ended the last piece and this LF are one line end.
    if (after_cr_ && pos < end) {
      after_cr_ = false;
      if (*pos == '\n') ++pos;
    }
    const char* next_cr = nullptr;  // searched for again only once passed
    bool no_cr = false;
    while (pos < end) {
      if (!no_cr && (next_cr == nullptr || next_cr < pos)) {
        next_cr = static_cast<const char*>(std::memchr(pos, '\r', std::size_t(end - pos)));
        no_cr = next_cr == nullptr;
      }
      const char* limit = no_cr ? end : next_cr;
      const char* line_end =
          static_cast<const char*>(std::memchr(pos, '\n', std::size_t(limit - pos)));
      const char* next;
      if (line_end != nullptr) {
        next = line_end + 1;
      } else {
        if (no_cr) {
          Carry({pos, std::size_t(end - pos)}, whole);  // the line goes on in the next piece
          return;
        }
        // It ends at the CR; a LF right after it belongs to the same end.
        line_end = next_cr;
        next = next_cr + 1;
        if (next == end) {
          after_cr_ = true;
        } else if (*next == '\n') {
          ++next;
        }
      }
      const std::string_view line(pos, std::size_t(line_end - pos));
      if (in_line_) {
        EndLine(line, on_line, whole);
      } else if (const std::string_view trimmed = TrimBlanks(line); trimmed.size() <= kLongLine) {
        on_line(trimmed, false);
      } else {
        HandOnLong(trimmed, on_line, whole);
      }
      pos = next;
    }
  }

  // Hands on a trimmed line longer than kLongLine: whole, or cut when not wanted whole.
  template <class OnLine, class Whole>
  void HandOnLong(std::string_view line, OnLine& on_line, Whole& whole) {
    if (whole(line)) return on_line(line, false);
    std::string cut(line.substr(0, kLongLine));
    cut += line.back();
    on_line(std::string_view(cut), true);
  }

  // A part of a line that goes on in the next piece.
  template <class Whole>
  void Carry(std::string_view part, Whole& whole) {
    in_line_ = true;
    if (cut_) return NoteLast(part);
    if (carry_.empty()) part.remove_prefix(FirstNonBlank(part));
    carry_.append(part);
    if (wanted_ || carry_.size() <= kLongLine) return;
    if (whole(std::string_view(carry_))) {
      wanted_ = true;
      return;
    }
    NoteLast(std::string_view(carry_).substr(kLongLine));
    carry_.resize(kLongLine);
    carry_.shrink_to_fit();
    cut_ = true;
  }

  // The last part of a line begun in an earlier piece.
  template <class OnLine, class Whole>
  void EndLine(std::string_view part, OnLine& on_line, Whole& whole) {
    if (cut_) {
      NoteLast(part);
      // Without a byte after the first kLongLine that is not blank, the line is those, trimmed.
      if (has_last_) {
        carry_ += last_;
        on_line(std::string_view(carry_), true);
      } else {
        on_line(TrimBlanks(carry_), false);
      }
    } else {
      if (carry_.empty()) part.remove_prefix(FirstNonBlank(part));
      carry_.append(part);
      const std::string_view line = TrimBlanks(carry_);
      if (wanted_ || line.size() <= kLongLine) {
        on_line(line, false);
      } else {
        HandOnLong(line, on_line, whole);
      }
    }
    carry_.clear();
    if (carry_.capacity() > kLongLine) carry_.shrink_to_fit();
    in_line_ = cut_ = wanted_ = has_last_ = false;
  }

  void NoteLast(std::string_view part) {
    const std::size_t last = LastNonBlank(part);
    if (last == std::string_view::npos) return;
    last_ = part[last];
    has_last_ = true;
  }

  std::string start_;  // the first bytes, while they may still be a byte order mark
  std::string carry_;  // the line begun in an earlier piece, without its leading blanks
  bool at_start_ = true;
  bool after_cr_ = false;
  bool in_line_ = false;  // a line is begun and not yet ended
  bool wanted_ = false;   // the reader wants the line whole
  bool cut_ = false;      // carry_ holds the line's first kLongLine bytes, and no more
  bool has_last_ = false;
  char last_ = 0;  // the last byte of a cut line, beyond those, that is not blank
};

}  // namespace core
