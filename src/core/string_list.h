#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The lines of a command's output. Only what the launcher needs: loading splits at CR, LF and
// CRLF (LF CR is two breaks); Text() is the lines joined, each followed by one LF.
class TStringList {
 public:
  void LoadFromStream(std::string_view bytes);
  const std::string& Text() const { return text_; }
  std::size_t Count() const { return count_; }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

}  // namespace core
