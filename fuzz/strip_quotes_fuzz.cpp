// StripQuotes and the text helpers of the settings reader: the result is always a piece of the
// input, and only blanks and at most one double quote at each end are removed.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);

  const std::string_view trimmed = core::TrimBlanks(text);
  FUZZ_CHECK(text.find(trimmed) != std::string_view::npos);
  FUZZ_CHECK(trimmed.empty() ||
             (!core::IsBlankByte(trimmed.front()) && !core::IsBlankByte(trimmed.back())));

  const std::string stripped = core::StripQuotes(text);
  FUZZ_CHECK(trimmed.find(stripped) != std::string_view::npos);
  const std::size_t removed = trimmed.size() - stripped.size();
  FUZZ_CHECK(removed <= 2);
  if (removed > 0) FUZZ_CHECK(trimmed.front() == '"' || trimmed.back() == '"');
  if (removed == 2) FUZZ_CHECK(trimmed.front() == '"' && trimmed.back() == '"');

  const std::string lower = core::LowerAscii(text);
  FUZZ_CHECK(lower.size() == text.size());
  FUZZ_CHECK(core::SameTextAscii(lower, text));
  FUZZ_CHECK(lower.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos);
  return 0;
}
