/*
 * Checks how a path is cut into folder and name, and how the path of a running program is found,
 * for the test itself and for another process by its id. The string functions get tables of cases.
 * The lookups need real programs: one test copies this test binary, runs the copy through a link
 * and reads its answer from a pipe, another spawns copies of sleep whose file is then kept,
 * replaced or removed. The child's part is a disabled test that the parent selects by filter.
 */
#include "program_path.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace core {
namespace {

namespace fs = std::filesystem;

constexpr char kPrintMarker[] = "PROGRAM_FILE_PATH=";

TEST(DirectoryPart, KeepsEverythingUpToTheLastSeparator) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // Slash and backslash both count as separators, and the last of either kind decides: /opt/a\b/c
  // is cut after its last slash, /opt/a/b\c after the backslash. Without a separator the result is
  // empty.
  const Case cases[] = {
      {"/opt/tools/tastrum", "/opt/tools/"},
      {"/tastrum", "/"},
      {"/opt/tools/", "/opt/tools/"},
      {"tastrum", ""},
      {"", ""},
      {"C:\\tools\\tastrum.exe", "C:\\tools\\"},
      {"/opt/a\\b/c", "/opt/a\\b/"},
      {"/opt/a/b\\c", "/opt/a/b\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryPart(c.path), c.expected) << c.path;
}

TEST(NameWithoutExtension, DropsDirectoryAndLastExtension) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // A leading dot starts a name, not an extension, so .hidden stays whole; a dot at the very end
  // is dropped although nothing follows it.
  const Case cases[] = {
      {"/opt/x/tastrum", "tastrum"},
      {"a.b.c", "a.b"},
      {"/opt/x.d/tastrum", "tastrum"},  // a dot in a directory is no extension
      {"C:\\x\\tastrum.exe", "tastrum"},
      {"/opt/x/tastrum.", "tastrum"},
      {"/opt/x/.hidden", ".hidden"},
      {"/opt/x/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameWithoutExtension(c.path), c.expected) << c.path;
}

TEST(ProgramFilePath, IsThisTestProgram) {
  const std::string path = ProgramFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(fs::path(path), fs::canonical(path));
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// Run only in a child started by the test below: prints where the child thinks it lives.
TEST(ProgramFilePath, DISABLED_PrintForParent) {
  std::printf("%s%s\n", kPrintMarker, ProgramFilePath().c_str());
}

TEST(ProgramFilePath, ResolvesLinksAndLongPaths) {
  const testing_scratch::ScratchDir scratch("program_path_test");
  const fs::path& root = scratch.Root();

  // Far longer than the first guess of the buffer, in a folder other than the link's.
  fs::path real_dir = root;
  // Four folders of 200 characters and a separator each add 804 characters to the root, which is
  // what the check for more than 800 below relies on.
  for (char c : std::string("abcd")) real_dir /= std::string(200, c);
  fs::create_directories(real_dir);
  const fs::path real_file = real_dir / "copy.of.core_tests";
  fs::copy_file("/proc/self/exe", real_file);
  fs::create_directory(root / "links");
  const fs::path link = root / "links" / "tastrum";
  fs::create_symlink(real_file, link);

  const std::string command = link.string() +
                              " --gtest_filter=ProgramFilePath.DISABLED_PrintForParent"
                              " --gtest_also_run_disabled_tests 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    EXPECT_EQ(::pclose(pipe), 0) << output;
  } else {
    ADD_FAILURE() << "cannot start " << command;
  }

  const std::size_t marker = output.find(kPrintMarker);
  ASSERT_NE(marker, std::string::npos) << output;
  // sizeof counts the closing NUL, so 19 - 1 skips the 18 characters of the marker.
  const std::size_t begin = marker + sizeof kPrintMarker - 1;
  EXPECT_EQ(output.substr(begin, output.find('\n', begin) - begin), real_file.string());
  EXPECT_GT(real_file.string().size(), 800u);
}

TEST(ProgramFilePath, NamesAReplacedOrDeletedFileByItsPath) {
  const testing_scratch::ScratchDir scratch("program_path_test");
  const fs::path root = fs::canonical(scratch.Root());
  enum Then { kKept, kReplaced, kDeleted };
  const struct {
    const char* name;
    Then then;
  } cases[] = {
      {"sleeper", kKept},
      {"sleeper", kReplaced},
      {"sleeper", kDeleted},
      // The kernel's mark for a deleted file is also a possible name.
      {"sleeper (deleted)", kKept},
      {"sleeper (deleted)", kReplaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.then));
    const fs::path program = root / c.name;
    // The name may still exist from the case before. That process has been killed and reaped, so
    // the file overwritten here is not being executed.
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    char* argv[] = {const_cast<char*>(c.name), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    if (c.then == kReplaced) {
      // Renaming puts a new file at the path while the process goes on running the old one;
      // opening a running program's file for writing would fail with ETXTBSY.
      fs::copy_file("/bin/sleep", root / "new");
      fs::rename(root / "new", program);
    }
    if (c.then == kDeleted) fs::remove(program);
    EXPECT_EQ(ProgramFilePath(pid), program.string());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace core
