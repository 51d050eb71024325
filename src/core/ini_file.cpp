#include "ini_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "file_bytes.h"
#include "integer_text.h"
#include "text.h"

namespace core {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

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
  entries_.clear();

  const std::string_view all(data_);
  const std::size_t size = all.size();
  std::size_t pos = all.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  // The next LF and the next CR from the current line on, each searched for again only once
  // passed, so the file is scanned about twice at most, whatever mix of line ends it has.
  const auto next = [&](char c) { return std::min(all.find(c, pos), size); };
  std::size_t next_lf = next('\n');
  std::size_t next_cr = next('\r');
  while (pos < size) {
    if (next_lf < pos) next_lf = next('\n');
    if (next_cr < pos) next_cr = next('\r');
    const std::size_t end = std::min(next_lf, next_cr);
    const std::string_view line = TrimBlanks(all.substr(pos, end - pos));
    // CR LF is one line end; LF CR is two, the second ending an empty line.
    pos = end + (end == next_cr && end + 1 == next_lf ? 2 : 1);

    if (line.empty() || line.front() == ';') continue;
    const Span span{static_cast<std::size_t>(line.data() - all.data()), line.size()};
    if (line.front() == '[' && line.back() == ']') {
      // The name is taken as it stands between the brackets, blanks included.
      sections_.push_back({{span.pos + 1, span.size - 2}, entries_.size()});
      continue;
    }
    if (sections_.empty()) continue;  // lines before the first header are never looked at
    // A line without "=", or with an empty key, is never found by any lookup.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)).empty()) continue;
    entries_.push_back(span.pos);
  }
}

std::optional<std::string_view> IniFile::Find(std::string_view section,
                                              std::string_view key) const {
  // Stored keys are trimmed, not empty and hold no "=", so no other key can be found.
  if (key.empty() || TrimBlanks(key).size() != key.size() ||
      key.find('=') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view all(data_);
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    if (!SameTextAscii(View(sections_[s].name), section)) continue;
    // Only the first section of a name counts, even when it lacks the key.
    const std::size_t end =
        s + 1 < sections_.size() ? sections_[s + 1].first_entry : entries_.size();
    for (std::size_t e = sections_[s].first_entry; e < end; ++e) {
      // Compares in place: the key holds no "=", so the comparison stops at the line's first
      // "=" at the latest and never runs into the next line.
      std::size_t pos = entries_[e];
      if (!SameTextAscii(all.substr(pos, key.size()), key)) continue;
      pos += key.size();
      while (IsBlankByte(static_cast<unsigned char>(all[pos]))) ++pos;
      if (all[pos] != '=') continue;
      const std::size_t line_end = std::min(all.find_first_of("\r\n", pos), all.size());
      return TrimBlanks(all.substr(pos + 1, line_end - pos - 1));
    }
    return std::nullopt;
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
