#include "command_line.h"

#include <fcntl.h>
#include <unistd.h>

namespace core {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

bool Exists(int dir_fd, const std::string& path) {
  return ::faccessat(dir_fd, path.c_str(), F_OK, 0) == 0;
}

// The word that starts at or after `i`, as written, quotes and all; `i` moves past it. Empty
// when only blanks are left.
std::string_view NextWord(std::string_view text, std::size_t& i) {
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  const std::size_t start = i;
  char open_quote = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (open_quote != 0) {
      if (c == open_quote) open_quote = 0;
    } else if (IsBlank(c)) {
      break;
    } else if (IsQuote(c)) {
      open_quote = c;
    }
  }
  return text.substr(start, i - start);
}

}  // namespace

std::vector<std::string_view> SplitCommandWords(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view word = NextWord(text, i);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view word = NextWord(text, i);
    // A lone quote character counts as both the first and the last one, so it vanishes.
    if (!word.empty() && IsQuote(word.front()) && word.back() == word.front())
      word = word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string_view();
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

std::optional<std::string> FindProgram(const std::string& name, const char* path_variable,
                                       int dir_fd) {
  // No file system entry has an empty name or one with a NUL byte in it; the C calls below
  // would otherwise test a different, shorter name.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  if (Exists(dir_fd, name)) return name;
  if (path_variable == nullptr) return std::nullopt;

  const std::string_view path(path_variable);
  std::size_t pos = 0;
  std::string candidate;
  while (pos <= path.size()) {
    std::size_t colon = path.find(':', pos);
    if (colon == std::string_view::npos) colon = path.size();
    const std::string_view piece = path.substr(pos, colon - pos);
    pos = colon + 1;
    if (piece.empty()) continue;
    candidate.assign(piece);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (Exists(dir_fd, candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace core
