#include "ini_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "file_bytes.h"
#include "ini_lines.h"
#include "integer_text.h"
#include "text.h"

namespace core {

// Only the lines of a kept section may be entries, whose values are kept whole as they are;
// without a filter any header may start a kept section, and its name is kept whole too.
bool IniFile::Builder::Whole(std::string_view start) const {
  if (keeping_) return !IsIniComment(start);
  return keep_ == nullptr && start.front() == '[';
}

void IniFile::Builder::Line(std::string_view line, bool cut) {
  if (line.empty()) return;
  if (IsIniHeader(line)) {
    keeping_ = false;
    // A cut header has a name longer than any a filter keeps.
    if (!cut) Header(IniHeaderName(line));
    return;
  }
  // Lines before the first header, and those of sections not kept, are never looked at.
  if (!keeping_ || IsIniComment(line)) return;
  // A line without "=" is never found by any lookup, nor is an empty key.
  const std::optional<TIniEntry> entry = SplitIniEntry(line);
  if (!entry || entry->Key.empty()) return;
  std::string& entries = ini_.entries_;
  // Grown once per entry: a value of megabytes would otherwise be copied again for its "\n".
  const std::size_t needed = entries.size() + entry->Key.size() + entry->Value.size() + 2;
  if (needed > entries.capacity()) entries.reserve(std::max(needed, 2 * entries.capacity()));
  entries.append(entry->Key);
  entries += '=';
  entries.append(entry->Value);
  entries += '\n';
  ini_.sections_.back().end = entries.size();
}

void IniFile::Builder::Header(std::string_view name) {
  // The name is taken as it stands between the brackets, blanks included.
  if (keep_ != nullptr && !keep_(name)) return;
  std::vector<Section>& sections = ini_.sections_;
  // A later section of a name is ignored.
  if (std::any_of(sections.begin(), sections.end(),
                  [&](const Section& s) { return SameTextAscii(s.name, name); }))
    return;
  const std::size_t at = ini_.entries_.size();
  sections.push_back({std::string(name), at, at});
  keeping_ = true;
}

void IniFile::Builder::Feed(std::string_view piece) {
  lines_.Feed(
      piece, [this](std::string_view line, bool cut) { Line(line, cut); },
      [this](std::string_view start) { return Whole(start); });
}

IniFile IniFile::Builder::Finish() && {
  lines_.Finish([this](std::string_view line, bool cut) { Line(line, cut); },
                [this](std::string_view start) { return Whole(start); });
  return std::move(ini_);
}

IniFile::IniFile(const std::string& path, SectionFilter keep) {
  std::optional<Builder> builder;
  if (!ReadWholeFile(
          path, [&] { builder.emplace(keep); },
          [&](std::string_view piece) { builder->Feed(piece); }))
    return;
  *this = std::move(*builder).Finish();
}

IniFile IniFile::FromText(std::string_view bytes, SectionFilter keep) {
  Builder builder(keep);
  builder.Feed(bytes);
  return std::move(builder).Finish();
}

std::optional<std::string_view> IniFile::Find(std::string_view section,
                                              std::string_view key) const {
  // No key holds "=": it ends at the first.
  if (key.find('=') != std::string_view::npos) return std::nullopt;
  const auto s = std::find_if(sections_.begin(), sections_.end(),
                              [&](const Section& s) { return SameTextAscii(s.name, section); });
  if (s == sections_.end()) return std::nullopt;
  std::string_view entries = std::string_view(entries_).substr(s->begin, s->end - s->begin);
  while (!entries.empty()) {
    const std::size_t end = entries.find('\n');
    const std::string_view entry = entries.substr(0, end);
    entries.remove_prefix(end + 1);
    // The first entry of a key counts.
    if (entry.size() > key.size() && entry[key.size()] == '=' &&
        SameTextAscii(entry.substr(0, key.size()), key))
      return entry.substr(key.size() + 1);
  }
  return std::nullopt;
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
