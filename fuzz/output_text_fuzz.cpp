// A command's output on its way to the box: the output lines and their text, the line breaks of a
// message, the text made valid for the toolkit and long lines broken. Each result is checked
// against what it must be, not against the code that made it.
#include <algorithm>
#include <string>
#include <string_view>

#include "display_text.h"
#include "fuzz_check.h"
#include "string_list.h"

namespace {

// Independent of ToValidUtf8: decodes every sequence and checks its range.
bool IsValidUtf8WithoutNul(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == 0) return false;
    int length = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    if (length == 0 || i + length > s.size()) return false;
    char32_t code = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string WithoutLineFeeds(std::string_view s) {
  std::string result;
  for (char c : s) {
    if (c != '\n') result += c;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = AsText(data, size);

  core::TStringList lines;
  lines.LoadFromStream(output);
  const std::string& text = lines.Text();
  FUZZ_CHECK(text.find('\r') == std::string::npos);
  FUZZ_CHECK(output.empty() == text.empty());
  FUZZ_CHECK(text.empty() || text.back() == '\n');
  std::size_t breaks = 0;
  for (char c : text) breaks += c == '\n';
  FUZZ_CHECK(lines.Count() == breaks);
  // Every CR, LF and CRLF is one break; a final one adds no line.
  FUZZ_CHECK(lines.Count() == PlainLines(output).size());
  // Breaks change; nothing else does.
  std::string bare;
  for (char c : output) {
    if (c != '\r' && c != '\n') bare += c;
  }
  FUZZ_CHECK(WithoutLineFeeds(text) == bare);

  const std::string normal = core::NormalizeLineBreaks(output);
  FUZZ_CHECK(normal.find('\r') == std::string::npos);
  FUZZ_CHECK(WithoutLineFeeds(normal) == bare);

  const std::string valid = core::ToValidUtf8(output);
  FUZZ_CHECK(IsValidUtf8WithoutNul(valid));
  if (IsValidUtf8WithoutNul(output)) FUZZ_CHECK(valid == output);

  // Handing the text over gives the same as a copy.
  FUZZ_CHECK(core::ToValidUtf8(std::string(output)) == valid);

  // What a screen shows of it, as a caption: a start of the text that is shown as the start of
  // the whole, in whole characters, as many as asked or all.
  const std::size_t most = size % 7;
  const std::string_view shown = core::ShownPart(output, most);
  FUZZ_CHECK(output.substr(0, shown.size()) == shown);
  const std::string shown_valid = core::ToValidUtf8(shown);
  FUZZ_CHECK(valid.compare(0, shown_valid.size(), shown_valid) == 0);
  FUZZ_CHECK(core::CharacterCount(shown) == std::min(most, core::CharacterCount(output)));
  return 0;
}
