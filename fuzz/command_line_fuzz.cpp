// Word splitting and the program lookup, as a click does them, against a scratch folder: the
// current directory and PATH point into it. Nothing is ever started.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_check.h"

namespace {

std::filesystem::path g_scratch;
std::string g_path;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The documented splitting, one character at a time.
std::vector<std::string> Reference(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  // Strips one pair of quotes, and only when the word starts and ends with the same kind: "a b"
  // becomes a b, while x"a b" keeps its quotes. A word left empty, as from "", is dropped.
  const auto finish = [&] {
    const bool quoted = !word.empty() && (word.front() == '"' || word.front() == '\'') &&
                        word.back() == word.front();
    // A lone quote is its own front and back; taking 2 from its size of 1 would wrap around, so it
    // becomes empty instead.
    if (quoted) word = word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string();
    if (!word.empty()) words.push_back(word);
    word.clear();
    in_word = false;
  };
  for (char c : text) {
    if (quote == 0 && IsBlank(c)) {
      if (in_word) finish();
      continue;
    }
    in_word = true;
    word += c;
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
  }
  // A quote that is never closed runs to the end of the text, so "a b comes out as one word with
  // its quote kept.
  if (in_word) finish();
  return words;
}

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/tastrum-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_scratch = pattern;
  // g_scratch was constructed before this registration, so the handler runs while the path object
  // still exists.
  std::atexit(RemoveScratch);
  namespace fs = std::filesystem;
  // create_directory makes one level only, so bin must come before bin/sub.
  for (const char* dir : {"bin", "bin/sub", "more bin", "tool dir"})
    fs::create_directory(g_scratch / dir);
  for (const char* file : {"bin/tool", "bin/sub/deep", "more bin/x", "local", "a b", "\"q\""}) {
    std::ofstream(g_scratch / file) << "#!/bin/sh\n";
  }
  // access follows links, so returning this one would fail the existence check.
  fs::create_symlink("missing", g_scratch / "bin/dangling");
  if (chdir(g_scratch.c_str()) != 0) std::abort();
  // Empty pieces and a piece that ends in a slash, as users write them.
  g_path = (g_scratch / "bin").string() + "::" + (g_scratch / "more bin").string() + "/:";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  const std::vector<std::string> words = core::SplitCommandLine(text);

  FUZZ_CHECK(words == Reference(text));
  std::size_t letters = 0;
  for (const std::string& word : words) {
    FUZZ_CHECK(!word.empty());
    letters += word.size();
    // Whitespace stays in a word only inside quotes.
    if (word.find_first_of(" \t\r\n") != std::string::npos) {
      FUZZ_CHECK(text.find_first_of("\"'") != std::string_view::npos);
    }
  }
  FUZZ_CHECK(letters <= text.size());
  bool only_blanks = true;
  for (char c : text) only_blanks = only_blanks && IsBlank(c);
  if (only_blanks) FUZZ_CHECK(words.empty());

  const std::string name = words.empty() ? std::string(text) : words.front();
  const std::optional<std::string> found = core::FindProgram(name, g_path.c_str());
  if (found) {
    FUZZ_CHECK(access(found->c_str(), F_OK) == 0);
    // Besides the name itself, only a folder, a slash and the name may come back. The size test
    // wants at least one character before the slash.
    FUZZ_CHECK(*found == name || (found->size() > name.size() + 1 && found->ends_with(name) &&
                                  (*found)[found->size() - name.size() - 1] == '/'));
  }
  // Without a PATH, a result is allowed only for a name that exists as given, such as local in the
  // current folder.
  FUZZ_CHECK(!core::FindProgram(name, nullptr) || access(name.c_str(), F_OK) == 0);
  return 0;
}
