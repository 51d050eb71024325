#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ini_lines.h"

namespace core {

// The settings file format: sections in brackets, key=value entries, ";" comments at the start
// of a line. Names are compared ignoring ASCII case; the first section and the first key of a
// name win. Values are returned as the bytes found, trimmed.
class IniFile {
 public:
  // The sections a reader keeps; it reads past the others, which are then never found. A file
  // of megabytes is thus read in pieces, and only what will be looked up is held.
  using SectionFilter = bool (*)(std::string_view name);

  // Reads and parses the whole file. When nothing of that name exists the reader is empty;
  // when it exists but cannot be read (a directory, no permission, not a regular file, too
  // large to hold) EFOpenError is thrown.
  explicit IniFile(const std::string& path, SectionFilter keep = nullptr);

  static IniFile FromText(std::string_view bytes, SectionFilter keep = nullptr);

  // Reads a text that comes in pieces, for a caller that reads the file itself.
  class Builder;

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
  // The first item of each name, names compared ignoring the case of A to Z: an open hash table
  // of item numbers. The names stay where they are; Find and Add are given a way to see them.
  class NameIndex {
   public:
    template <class NameOf>
    std::optional<std::uint32_t> Find(std::string_view name, const NameOf& name_of) const;
    // Adds `item` under `name` unless an item of that name is there already.
    template <class NameOf>
    void Add(std::string_view name, std::uint32_t item, const NameOf& name_of);

   private:
    struct Slot {
      std::uint32_t hash = 0;
      std::uint32_t item_plus_one = 0;  // 0: free
    };
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
  };
  // The first section of each name that is kept: its name and its lines, in data_.
  struct Section {
    Span name;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  // The first entry of each key in one section, made at the first lookup there.
  struct Keys {
    std::vector<Span> keys;
    std::vector<Span> values;
    NameIndex index;
  };

  IniFile() = default;
  const Keys& KeysOf(std::uint32_t section) const;
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  std::string_view View(const Span& span) const { return {data_.data() + span.pos, span.size}; }

  // The kept sections: each name on a line of its own, then its entry lines, trimmed, each
  // ended by a LF.
  std::string data_;
  std::vector<Section> sections_;
  NameIndex section_index_;
  // Filled by lookups: a lookup is const, and only the sections asked for are ever indexed.
  mutable std::unordered_map<std::uint32_t, Keys> keys_;
};

class IniFile::Builder {
 public:
  // `size`: how large the text is, as far as known. Room for all of it is only address space
  // until used, and spares the kept text copies as it grows.
  Builder(SectionFilter keep, std::uint64_t size);
  void Feed(std::string_view piece);
  IniFile Finish() &&;

 private:
  void Line(std::string_view raw);
  void Header(std::string_view line);
  void EndSection();

  IniFile ini_;
  SectionFilter keep_;
  TLineSplitter lines_;
  bool keeping_ = false;
};

}  // namespace core
