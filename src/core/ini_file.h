#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ini_lines.h"

namespace core {

// The settings file format: sections in brackets, key=value entries, ";" comments at the start
// of a line. Names are compared ignoring ASCII case; the first section and the first key of a
// name win. Values are returned as the bytes found, trimmed.
class IniFile {
 public:
  // The sections a reader keeps; it reads past the others, which are then never found. A file
  // of megabytes is thus read in pieces, and only what will be looked up is held. A filter keeps
  // only names shorter than kLongLine: a longer header may come to the reader cut.
  using SectionFilter = bool (*)(std::string_view name);

  // Reads and parses the whole file, in pieces. When nothing of that name exists the reader is
  // empty; when it exists but cannot be read (a directory, no permission, not a regular file)
  // EFOpenError is thrown.
  explicit IniFile(const std::string& path, SectionFilter keep = nullptr);

  static IniFile FromText(std::string_view bytes, SectionFilter keep = nullptr);

  // Reads a text that comes in pieces, for a caller that reads the file itself.
  class Builder;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The text under the key, converted by StrToIntDef.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  // About what the kept sections take in memory.
  std::size_t KeptBytes() const { return entries_.size(); }

 private:
  // The first section of each name that is kept, and where its entries lie in entries_.
  struct Section {
    std::string name;
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  IniFile() = default;
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

  // The entries of the kept sections, each as key, "=", value and a LF, key and value trimmed.
  // A lookup goes through the entries of its section: the launcher makes 15 in one section at
  // most, and searching is cheaper than an index would be to build.
  std::string entries_;
  std::vector<Section> sections_;  // few: found by going through them
};

class IniFile::Builder {
 public:
  explicit Builder(SectionFilter keep) : keep_(keep) {}
  void Feed(std::string_view piece);
  IniFile Finish() &&;

 private:
  bool Whole(std::string_view start) const;
  void Line(std::string_view line, bool cut);
  void Header(std::string_view name);

  IniFile ini_;
  SectionFilter keep_;
  TLineSplitter lines_;
  bool keeping_ = false;
};

}  // namespace core
