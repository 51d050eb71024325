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
  // Takes the bytes over and turns them into the text in place, without a copy: the output of a
  // command can be megabytes.
  void LoadFromStream(std::string&& bytes);
  void LoadFromStream(const char* bytes) { LoadFromStream(std::string_view(bytes)); }
  const std::string& Text() const { return text_; }
  // The text, taken over: afterwards the list is empty.
  std::string TakeText();
  // Counted when asked: a click needs only the text.
  std::size_t Count() const;

 private:
  std::string text_;
};

}  // namespace core
