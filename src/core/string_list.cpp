#include "string_list.h"

#include <algorithm>
#include <cstring>

namespace core {

void TStringList::LoadFromStream(std::string_view bytes) {
  text_ = std::string();
  text_.reserve(bytes.size() + 1);
  // Copy the runs between carriage returns in one piece; a CR becomes a LF and eats a LF that
  // follows it. A LF followed by a CR is thus two breaks.
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
    if (cr == nullptr) {
      text_.append(p, end);
      break;
    }
    text_.append(p, cr);
    text_ += '\n';
    p = cr + 1;
    if (p != end && *p == '\n') ++p;
  }
  if (!text_.empty() && text_.back() != '\n') text_ += '\n';
}

std::size_t TStringList::Count() const {
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n'));
}

}  // namespace core
