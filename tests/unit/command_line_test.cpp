#include "command_line.h"
#include "scratch_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace core {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, WordsAndQuotes) {
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"tool -a 80x25", {"tool", "-a", "80x25"}},
      {"\"/opt/my tools/run\" -v", {"/opt/my tools/run", "-v"}},
      {"tool 'two words'", {"tool", "two words"}},
      {"sh -c \"df -h > /tmp/df.txt\"", {"sh", "-c", "df -h > /tmp/df.txt"}},
      {"tool --name=\"a b\"", {"tool", "--name=\"a b\""}},
      {"tool \"it's\"", {"tool", "it's"}},
      {"tool \"\" x", {"tool", "x"}},
      {"tool x\\ y", {"tool", "x\\", "y"}},
      {"tool \"abc def", {"tool", "\"abc def"}},
      // Every separator, repeated, at both ends; other control characters are ordinary.
      {" \t\r\na\t\tb\r\n\x0b\f ", {"a", "b", "\x0b\f"}},
      {"", {}},
      {" \t ", {}},
      {"\"\" '' \"\"", {}},
      // Quoted stretches inside a word, and quotes of the other kind inside a stretch.
      {"a\"b c\"d 'x\"y' \"p'q\"", {"a\"b c\"d", "x\"y", "p'q"}},
      // Only the same quote at both ends is removed; the one in between stays.
      {"\"a\"b\"", {"a\"b"}},
      {"\"a\"'b'", {"\"a\"'b'"}},
      {"'abc\"", {"'abc\""}},
      // An unclosed stretch swallows the whitespace up to the end.
      {"x 'a b\t\n", {"x", "'a b\t\n"}},
      // A lone quote is its own first and last character: nothing is left of it.
      {"tool \"", {"tool"}},
      {"\"a b\"\"c d\"", {"a b\"\"c d"}},
      // A backslash does not keep a quote from opening a stretch.
      {"a\\\"b c\\\"", {"a\\\"b c\\\""}},
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.text), c.words) << "text: [" << c.text << "]";
  }
}

// Each lookup test works in a fresh directory that is also the current directory.
class FindProgramTest : public ::testing::Test {
 protected:
  // Creates a file (and its folders) below the root with the given mode.
  std::string MakeFile(const std::string& relative, mode_t mode = 0755) {
    return scratch_.Write(relative, "#!/bin/sh\n", mode);
  }
  std::string Dir(const std::string& relative) { return scratch_.Path(relative); }

  testing_scratch::ScratchDir scratch_{"tastrum-find"};
  const std::filesystem::path& root_ = scratch_.Root();
  testing_scratch::WorkingIn working_in_{root_};
};

TEST_F(FindProgramTest, CurrentDirectoryComesFirstAndIsUsedUnchanged) {
  MakeFile("tool", 0644);  // not executable: existence is what counts
  MakeFile("bin/tool");
  const std::string path = Dir("bin");
  EXPECT_EQ(FindProgram("tool", path.c_str()), "tool");
  EXPECT_EQ(FindProgram("./tool", path.c_str()), "./tool");
  std::filesystem::create_directory(root_ / "folder");
  EXPECT_EQ(FindProgram("folder", nullptr), "folder");
  EXPECT_EQ(FindProgram(Dir("bin/tool"), nullptr), Dir("bin/tool"));
}

TEST_F(FindProgramTest, SearchesPathPiecesInOrder) {
  MakeFile("b/tool");
  MakeFile("c/tool");
  MakeFile("c/sub/deep");
  std::filesystem::create_directories(root_ / "d/folder");
  MakeFile("d/plain", 0600);
  const std::string a = Dir("a"), b = Dir("b"), c = Dir("c"), d = Dir("d");
  const struct {
    std::string name;
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {"tool", a + ":" + b + ":" + c, b + "/tool"},
      {"tool", c + "/:" + b, c + "/tool"},  // no second slash after a piece that ends in one
      {"tool", "::" + a + "::" + c + ":", c + "/tool"},
      {"sub/deep", b + ":" + c, c + "/sub/deep"},  // a name with a slash is searched too
      {"folder", d, d + "/folder"},
      {"plain", d, d + "/plain"},
      {"missing", a + ":" + b + ":" + c, std::nullopt},
      {"tool", "", std::nullopt},
      {"tool", ":::", std::nullopt},
      // A relative piece is relative to the current directory.
      {"tool", "a:b", "b/tool"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindProgram(c.name, c.path.c_str()), c.found) << c.name << " in " << c.path;
  }
  EXPECT_EQ(FindProgram("tool", nullptr), std::nullopt);
}

TEST_F(FindProgramTest, FromAnotherFolder) {
  // The settings check looks from the folder the launcher would be started in.
  MakeFile("tool");
  MakeFile("other/tool");
  MakeFile("other/bin/prog");
  const int other = ::open(Dir("other").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(FindProgram("tool", nullptr, other), "tool");
  EXPECT_EQ(FindProgram("prog", "bin", other), "bin/prog");  // relative pieces from there too
  EXPECT_EQ(FindProgram("prog", "bin"), std::nullopt);
  EXPECT_EQ(FindProgram(Dir("tool"), nullptr, other), Dir("tool"));  // a full path stays
  std::filesystem::remove(root_ / "other/tool");
  EXPECT_EQ(FindProgram("tool", nullptr, other), std::nullopt);
  ::close(other);
}

TEST_F(FindProgramTest, NamesThatNoEntryCanHave) {
  MakeFile("bin/tool");
  const std::string path = Dir("bin");
  EXPECT_EQ(FindProgram("", path.c_str()), std::nullopt);
  EXPECT_EQ(FindProgram(std::string("tool\0x", 6), path.c_str()), std::nullopt);
}

}  // namespace
}  // namespace core
