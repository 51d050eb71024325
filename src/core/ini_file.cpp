#include "ini_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "file_bytes.h"
#include "integer_text.h"
#include "text.h"

namespace core {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

char LowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// FNV-1a of the name with A to Z made lower case.
std::uint32_t HashIgnoringCase(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name)
    hash = (hash ^ static_cast<unsigned char>(LowerAsciiChar(c))) * 16777619u;
  return hash;
}

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Where the line holding `pos` ends: its first CR or LF, or the end of the text.
std::size_t LineEnd(std::string_view all, std::size_t pos) {
  const char* const begin = all.data();
  const char* const end = begin + all.size();
  const char* lf = static_cast<const char*>(std::memchr(begin + pos, '\n', end - begin - pos));
  const char* const limit = lf != nullptr ? lf : end;
  const char* cr = static_cast<const char*>(std::memchr(begin + pos, '\r', limit - begin - pos));
  return static_cast<std::size_t>((cr != nullptr ? cr : limit) - begin);
}

}  // namespace

template <class NameOf>
std::optional<std::uint32_t> IniFile::NameIndex::Find(std::string_view name,
                                                      const NameOf& name_of) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t hash = HashIgnoringCase(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.item_plus_one == 0) return std::nullopt;
    if (slot.hash == hash && SameTextAscii(name_of(slot.item_plus_one - 1), name)) {
      return slot.item_plus_one - 1;
    }
  }
}

template <class NameOf>
void IniFile::NameIndex::Add(std::string_view name, std::uint32_t item, const NameOf& name_of) {
  if (Find(name, name_of)) return;
  // At most half full, so that probes stay short.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.item_plus_one == 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].item_plus_one != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  const std::uint32_t hash = HashIgnoringCase(name);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].item_plus_one != 0) i = (i + 1) & mask;
  slots_[i] = {hash, item + 1};
  ++count_;
}

IniFile::IniFile(const std::string& path) {
  if (std::optional<std::string> bytes = ReadWholeFile(path)) Parse(std::move(*bytes));
}

IniFile IniFile::FromText(std::string_view bytes) {
  IniFile ini;
  ini.Parse(std::string(bytes));
  return ini;
}

void IniFile::Parse(std::string bytes) {
  data_ = std::move(bytes);
  sections_.clear();
  section_index_ = {};
  keys_.clear();

  const std::string_view all(data_);
  const std::size_t start = all.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  const auto name_of = [&](std::uint32_t s) { return View(sections_[s].name); };
  // Only headers matter here: a "[" with nothing but blanks before it on its line, whose line
  // ends in "]" after trimming. Everything else is read only when a lookup reaches its section.
  // Each byte is looked at a bounded number of times: after a header the search goes on from
  // its line end, and the look back stops at the first byte that is not a blank.
  bool in_section = false;  // the latest header's section is the first of its name
  std::size_t pos = start;
  while (pos < all.size()) {
    const char* found =
        static_cast<const char*>(std::memchr(all.data() + pos, '[', all.size() - pos));
    if (found == nullptr) break;
    const std::size_t bracket = static_cast<std::size_t>(found - all.data());
    pos = bracket + 1;
    std::size_t before = bracket;
    while (before > start && !IsLineEnd(all[before - 1]) &&
           IsBlankByte(static_cast<unsigned char>(all[before - 1]))) {
      --before;
    }
    if (before > start && !IsLineEnd(all[before - 1])) continue;  // not first on its line
    const std::size_t line_end = LineEnd(all, bracket);
    std::size_t last = line_end;
    while (last > bracket + 1 && IsBlankByte(static_cast<unsigned char>(all[last - 1]))) --last;
    pos = line_end;
    if (last < bracket + 2 || all[last - 1] != ']') continue;  // "[" alone, or no "]" last
    // A header: the section before it ends here.
    if (in_section) sections_.back().end = bracket;
    const Span name{bracket + 1, last - bracket - 2};
    in_section = false;
    if (sections_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) continue;
    if (section_index_.Find(View(name), name_of)) continue;  // a later one of a name is ignored
    sections_.push_back({name, line_end, all.size()});
    section_index_.Add(View(name), static_cast<std::uint32_t>(sections_.size() - 1), name_of);
    in_section = true;
  }
}

const IniFile::Keys& IniFile::KeysOf(std::uint32_t section) const {
  const auto [place, added] = keys_.try_emplace(section);
  Keys& keys = place->second;
  if (!added) return keys;
  const auto key_of = [&](std::uint32_t k) { return View(keys.keys[k]); };
  const std::string_view all(data_);
  const Section& s = sections_[section];
  // Lines end at CR, LF or CR LF; empty lines between other breaks are skipped anyway.
  for (std::size_t pos = s.begin; pos < s.end;) {
    const std::size_t end = std::min(LineEnd(all, pos), s.end);
    const std::string_view line = TrimBlanks(all.substr(pos, end - pos));
    pos = end + 1;
    // A line without "=", or with an empty key, is never found by any lookup.
    if (line.empty() || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    if (key.empty()) continue;
    const std::string_view value = TrimBlanks(line.substr(equals + 1));
    const auto span = [&](std::string_view piece) {
      return Span{static_cast<std::size_t>(piece.data() - all.data()), piece.size()};
    };
    if (keys.keys.size() >= std::numeric_limits<std::uint32_t>::max() - 1) break;
    if (keys.index.Find(key, key_of)) continue;  // the first entry of a key counts
    keys.keys.push_back(span(key));
    keys.values.push_back(span(value));
    keys.index.Add(key, static_cast<std::uint32_t>(keys.keys.size() - 1), key_of);
  }
  return keys;
}

std::optional<std::string_view> IniFile::Find(std::string_view section,
                                              std::string_view key) const {
  const std::optional<std::uint32_t> s =
      section_index_.Find(section, [&](std::uint32_t i) { return View(sections_[i].name); });
  if (!s) return std::nullopt;
  const Keys& keys = KeysOf(*s);
  const std::optional<std::uint32_t> k =
      keys.index.Find(key, [&](std::uint32_t i) { return View(keys.keys[i]); });
  if (!k) return std::nullopt;
  return View(keys.values[*k]);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  return std::string(Find(section, key).value_or(fallback));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  return StrToIntDef(ReadString(section, key, ""), fallback);
}

}  // namespace core
