#include "ini_file.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "file_bytes.h"
#include "ini_lines.h"
#include "integer_text.h"
#include "text.h"

namespace core {

namespace {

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

// Takes the text in pieces, line by line, and keeps the lines of the kept sections.
IniFile::Builder::Builder(SectionFilter keep, std::uint64_t size) : keep_(keep) {
  try {
    if (size < std::numeric_limits<std::size_t>::max()) ini_.data_.reserve(std::size_t(size) + 1);
  } catch (const std::exception&) {  // it grows as needed instead
  }
}

[[gnu::always_inline]] inline void IniFile::Builder::Line(std::string_view raw) {
  const std::string_view line = TrimBlanks(raw);
  if (line.empty()) return;
  if (IsIniHeader(line)) return Header(line);
  // Lines before the first header, and those of sections not kept, are never looked at.
  if (!keeping_ || IsIniComment(line)) return;
  // A line without "=" is never found by any lookup.
  if (line.find('=') == std::string_view::npos) return;
  ini_.data_.append(line);
  ini_.data_ += '\n';
}

[[gnu::always_inline]] inline void IniFile::Builder::Header(std::string_view line) {
  EndSection();
  // The name is taken as it stands between the brackets, blanks included.
  const std::string_view name = IniHeaderName(line);
  if (keep_ != nullptr && !keep_(name)) return;
  const auto name_of = [&](std::uint32_t s) { return ini_.View(ini_.sections_[s].name); };
  if (ini_.section_index_.Find(name, name_of)) return;  // a later one of a name is ignored
  if (ini_.sections_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return;
  std::string& data = ini_.data_;
  const Span span{data.size(), name.size()};
  data.append(name);
  data += '\n';
  ini_.sections_.push_back({span, data.size(), data.size()});
  ini_.section_index_.Add(name, static_cast<std::uint32_t>(ini_.sections_.size() - 1), name_of);
  keeping_ = true;
}

void IniFile::Builder::EndSection() {
  if (keeping_) ini_.sections_.back().end = ini_.data_.size();
  keeping_ = false;
}

void IniFile::Builder::Feed(std::string_view piece) {
  // Every line of the file passes here: the handling stays inside the splitter's loop.
  lines_.Feed(
      piece, [this](std::string_view line) __attribute__((always_inline)) { Line(line); });
}

IniFile IniFile::Builder::Finish() && {
  lines_.Finish([this](std::string_view line) { Line(line); });
  EndSection();
  return std::move(ini_);
}

IniFile::IniFile(const std::string& path, SectionFilter keep) {
  std::optional<TRegularFile> file = TRegularFile::OpenIfExists(path);
  if (!file) return;
  Builder builder(keep, file->Size());
  file->ReadPieces([&](std::string_view piece) { builder.Feed(piece); });
  *this = std::move(builder).Finish();
}

IniFile IniFile::FromText(std::string_view bytes, SectionFilter keep) {
  Builder builder(keep, bytes.size());
  builder.Feed(bytes);
  return std::move(builder).Finish();
}

const IniFile::Keys& IniFile::KeysOf(std::uint32_t section) const {
  const auto [place, added] = keys_.try_emplace(section);
  Keys& keys = place->second;
  if (!added) return keys;
  const auto key_of = [&](std::uint32_t k) { return View(keys.keys[k]); };
  const std::string_view all(data_);
  const Section& s = sections_[section];
  // The lines kept are trimmed entries, each with an "=".
  for (std::size_t pos = s.begin; pos < s.end;) {
    const std::size_t end = all.find('\n', pos);
    const auto [key, value] = *SplitIniEntry(all.substr(pos, end - pos));
    pos = end + 1;
    // An empty key is never found by any lookup; the first entry of a key counts.
    if (key.empty() || keys.index.Find(key, key_of)) continue;
    if (keys.keys.size() >= std::numeric_limits<std::uint32_t>::max() - 1) break;
    const auto span = [&](std::string_view piece) {
      return Span{static_cast<std::size_t>(piece.data() - all.data()), piece.size()};
    };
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
