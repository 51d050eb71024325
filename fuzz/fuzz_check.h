#pragma once
// What the fuzz targets share: a check that stops the run with a message, so that a broken
// property counts as a crash and libFuzzer keeps the input, and plain readings of the rules
// written here without the core's code.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The lines of a text the plain way: LF, CR and CR LF each end one line, and a last line without
// an end counts too.
inline std::vector<std::string_view> PlainLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Whether the settings reader `ini` (a core::IniFile) gives `expected` for the key, or finds no
// such key when `expected` is empty. Values are trimmed of control bytes, so none is the
// default used here.
template <typename Ini>
bool ReadsAs(const Ini& ini, std::string_view section, std::string_view key,
             std::optional<std::string_view> expected) {
  constexpr std::string_view kMissing = "\x01missing";
  return ini.ReadString(section, key, kMissing) == expected.value_or(kMissing);
}
