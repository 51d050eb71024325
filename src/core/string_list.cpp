#include "string_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace core {

void TStringList::LoadFromStream(std::string_view bytes) {
  std::string copy;
  copy.reserve(bytes.size() + 1);
  copy.assign(bytes);
  LoadFromStream(std::move(copy));
}

void TStringList::LoadFromStream(std::string&& bytes) {
  text_ = std::move(bytes);
  // Never longer than the bytes: a CR becomes a LF and eats a LF that follows it, so the text
  // is written over the bytes as they are read. A LF followed by a CR is thus two breaks. Runs
  // without a CR stay where they are until the first CR has shortened the text.
  char* const s = text_.data();
  const std::size_t n = text_.size();
  std::size_t read = 0, written = 0;
  while (read < n) {
    const char* cr = static_cast<const char*>(std::memchr(s + read, '\r', n - read));
    const std::size_t stop = cr != nullptr ? std::size_t(cr - s) : n;
    if (written != read) std::memmove(s + written, s + read, stop - read);
    written += stop - read;
    if (cr == nullptr) break;
    s[written++] = '\n';
    read = stop + 1;
    if (read < n && s[read] == '\n') ++read;
  }
  text_.resize(written);
  if (!text_.empty() && text_.back() != '\n') text_ += '\n';
}

std::string TStringList::TakeText() {
  return std::exchange(text_, std::string());
}

std::size_t TStringList::Count() const {
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n'));
}

}  // namespace core
