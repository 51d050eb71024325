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

// Cuts a text that comes in pieces into lines: a line ends at a LF, a CR, or a CR and a LF; a
// LF and a CR are two ends. A UTF-8 byte order mark at the very start is dropped. Each line is
// handed on untrimmed, once whole; the n-th line handed on is line n of the file. A line end at
// the very end of the text starts no further line.
class TLineSplitter {
 public:
  template <class OnLine>
  void Feed(std::string_view piece, OnLine&& on_line) {
    if (at_start_ && carry_.empty() && piece.size() >= kUtf8Bom.size()) {
      at_start_ = false;
      if (piece.starts_with(kUtf8Bom)) piece.remove_prefix(kUtf8Bom.size());
    }
    if (at_start_) {
      // The byte order mark may itself come in pieces.
      carry_.append(piece);
      if (carry_.size() < kUtf8Bom.size() && kUtf8Bom.starts_with(carry_)) return;
      at_start_ = false;
      std::string first = std::move(carry_);
      carry_.clear();
      std::string_view rest(first);
      if (rest.starts_with(kUtf8Bom)) rest.remove_prefix(kUtf8Bom.size());
      Lines(rest, on_line);
      return;
    }
    Lines(piece, on_line);
  }

  template <class OnLine>
  void Finish(OnLine&& on_line) {
    if (at_start_) {
      at_start_ = false;
      std::string first = std::move(carry_);
      carry_.clear();
      Lines(first, on_line);
    }
    if (!carry_.empty()) on_line(std::string_view(carry_));
    carry_.clear();
  }

 private:
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

  // `on_line` is a copy of its own, so that what it refers to can stay in registers.
  template <class OnLine>
  void Lines(std::string_view piece, OnLine on_line) {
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
          carry_.append(pos, std::size_t(end - pos));  // the line goes on in the next piece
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
      if (carry_.empty()) {
        on_line(line);
      } else {
        carry_.append(line);
        on_line(std::string_view(carry_));
        carry_.clear();
      }
      pos = next;
    }
  }

  std::string carry_;
  bool at_start_ = true;
  bool after_cr_ = false;
};

}  // namespace core
