#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The settings file format: sections in brackets, key=value entries, ";" comments at the start
// of a line. Names are compared ignoring ASCII case; the first section and the first key of a
// name win. Values are returned as the bytes found, trimmed.
class IniFile {
 public:
  // Reads and parses the whole file. When nothing of that name exists the reader is empty;
  // when it exists but cannot be read (a directory, no permission, not a regular file, too
  // large to hold) EFOpenError is thrown.
  explicit IniFile(const std::string& path);

  static IniFile FromText(std::string_view bytes);

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The text under the key, converted by StrToIntDef.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;

 private:
  // A piece of data_, by position, so that copies and moves of the reader stay valid.
  struct Span {
    std::size_t pos = 0;
    std::size_t size = 0;
  };
  // The entries of sections_[i] are entries_[first_entry, next section's first_entry).
  struct Section {
    Span name;
    std::size_t first_entry = 0;
  };

  IniFile() = default;
  // Keeps `bytes` and indexes its sections and entry lines in one pass.
  void Parse(std::string bytes);
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  std::string_view View(const Span& span) const { return {data_.data() + span.pos, span.size}; }

  std::string data_;
  std::vector<Section> sections_;
  // Where each entry line starts (after its leading blanks); the line holds an "=" after a
  // non-empty key. Key and value are found again at lookup, which keeps the index at one
  // number per line, also for files of very many short lines.
  std::vector<std::size_t> entries_;
};

}  // namespace core
