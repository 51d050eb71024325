/*
 * Runs small helper programs through TProcess and checks what comes back: the captured output, the
 * count of dropped bytes, or the text of an EProcess. RunCommand makes the usual call, and ErrorOf
 * turns a failure into a string that can be compared. Tests that must damage their own process, by
 * closing descriptors or lowering limits, do so inside InChild, whose returned string is empty on
 * success and otherwise names the failure. The fixture compares the open descriptors before and
 * after each test, so a test has to close what it opens. Lookup tests add a scratch directory as
 * current directory and a PATH of one folder.
 */
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "in_child.h"
#include "scratch_dir.h"
#include "test_limits.h"

namespace core {
namespace {

using testing_child::InChild;
using testing_child::LimitAddressSpace;

using test_limits::kMiB;

std::string Helper(const std::string& name) {
  return std::string(TEST_HELPER_DIR) + "/" + name;
}

// The bytes that the write_bytes helper writes.
char PatternByte(std::size_t i) {
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
  // is (1792 + 1) & 0xFF = 1. A lost or doubled block of 256 bytes therefore shows as a mismatch.
  return static_cast<char>((i * 7 + i / 251) & 0xFF);
}

// Where `text` first differs from the helper's pattern, or npos.
std::size_t PatternMismatch(std::string_view text) {
  // Compares just the bytes present, so a text cut short, even an empty one, still gives npos.
  // Callers check the size separately.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != PatternByte(i)) return i;
  }
  return std::string_view::npos;
}

// Keeps the outcome after the TProcess that made it is gone.
struct Result {
  std::string output;
  std::uint64_t omitted = 0;
};

Result RunCommand(const std::string& command, std::size_t limit = TProcess::kDefaultOutputLimit) {
  TProcess process;
  process.CommandLine = command;
  // Execute throws unless both options are set, see OnlyWaitAndPipesIsSupported.
  process.Options = poWaitOnExit | poUsePipes;
  process.OutputLimit = limit;
  process.Execute();
  return {process.Output(), process.OmittedBytes()};
}

// Catches EProcess alone; another kind of exception escapes and fails the test. The text for
// success differs from the messages the tests expect.
std::string ErrorOf(const std::string& command) {
  try {
    RunCommand(command);
  } catch (const EProcess& error) {
    return error.what();
  }
  return "(no error)";
}

std::vector<int> OpenFds() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and "..", and the descriptor that opendir itself holds, which is gone after
    // closedir.
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir)) {
      fds.push_back(std::atoi(entry->d_name));
    }
  }
  closedir(dir);
  // readdir promises no order, and the lists are compared element by element. Callers also take
  // back() as the highest descriptor.
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Checks around every test that the runner leaks no descriptor and leaves no child behind.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { fds_before_ = OpenFds(); }
  void TearDown() override {
    // Comparing the numbers and not just their count also catches a descriptor closed by mistake
    // while another one leaked.
    EXPECT_EQ(OpenFds(), fds_before_);
    errno = 0;
    // With WNOHANG a child still running gives 0 and an ended but unreaped one gives its pid. Only
    // -1 with ECHILD means that no child is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

 private:
  std::vector<int> fds_before_;
};

// A command that fills one pipe blocks until somebody reads it. Reading the two pipes one after
// the other would hang when the command fills the one not being read, as {0, kMiB} would provoke
// if standard output were read to its end first.
TEST_F(ProcessTest, DrainsBothPipesAtOnce) {
  const struct {
    std::size_t out, err;
  } cases[] = {{kMiB, kMiB}, {0, kMiB}, {3 * kMiB + 5, 0}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    const Result result = RunCommand(Helper("write_bytes") + " " + std::to_string(c.out) + " " +
                                     std::to_string(c.err));
    // Bytes from standard error are drained but neither kept in the output nor counted as omitted.
    EXPECT_EQ(result.output.size(), c.out);
    EXPECT_EQ(PatternMismatch(result.output), std::string_view::npos);
    EXPECT_EQ(result.omitted, 0u);
  }
}

TEST_F(ProcessTest, KeepsOutputUpToTheLimitAndCountsTheRest) {
  // The limits lie below, at and above the written size. With a limit of 0 and 100 bytes written,
  // nothing is kept and 100 are counted; with kMiB + 1 and kMiB written, nothing is omitted.
  const struct {
    std::size_t limit, written;
  } cases[] = {{1000, kMiB}, {0, 100}, {100, 100}, {kMiB + 1, kMiB}, {70000, 3 * kMiB}};
  for (const auto& c : cases) {
    const Result result =
        RunCommand(Helper("write_bytes") + " " + std::to_string(c.written) + " 1000", c.limit);
    const std::size_t kept = std::min(c.limit, c.written);
    EXPECT_EQ(result.output.size(), kept) << "limit " << c.limit;
    // What is kept must be the beginning of the output, since the pattern is compared from byte 0.
    EXPECT_EQ(PatternMismatch(result.output), std::string_view::npos);
    EXPECT_EQ(result.omitted, c.written - kept) << "limit " << c.limit;
  }
}

TEST_F(ProcessTest, StandardInputIsAtEndOfFile) {
  EXPECT_EQ(RunCommand(Helper("read_stdin")).output, "0\n");
}

TEST_F(ProcessTest, ReturnsWhenTheCommandEndsThoughABackgroundChildHoldsTheOutput) {
  for (const char* mode : {"quiet", "busy"}) {
    const std::string output = RunCommand(Helper("background_holder") + " " + mode).output;
    int holder = 0;
    // Has to stop the test on failure: holder would stay 0, and kill(0, SIGKILL) below would hit
    // the test's own process group.
    ASSERT_EQ(std::sscanf(output.c_str(), "child %d\n", &holder), 1) << mode;
    EXPECT_NE(output.find("parent done\n"), std::string::npos) << mode;
    if (std::string_view(mode) == "quiet") {
      // Still alive: Execute did not wait for the pipe's last writer.
      EXPECT_EQ(kill(holder, 0), 0);
    }
    // The holder is a child of the command and not of this process, so the waitpid in TearDown
    // would not notice it if it were left running.
    kill(holder, SIGKILL);
  }
}

TEST_F(ProcessTest, CommandGetsExactlyTheStandardDescriptors) {
  // Descriptors without close-on-exec, as another library might leave them.
  const int null_fd = open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec unset on the copy. The number 200 lies far above the others, so
  // closing a few low descriptors would not be enough.
  const int high_fd = dup2(null_fd, 200);
  int leaky_pipe[2];
  ASSERT_EQ(pipe(leaky_pipe), 0);
  EXPECT_EQ(RunCommand(Helper("list_fds")).output, "0 1 2\n");
  for (int fd : {null_fd, high_fd, leaky_pipe[0], leaky_pipe[1]}) close(fd);
}

TEST_F(ProcessTest, WorksWhenOurOwnStandardDescriptorsAreClosed) {
  // New descriptors take the lowest free numbers, so here the runner's own pipe ends can land on
  // 0, 1 or 2. Moving them into place must then not overwrite one that is still needed, and dup2
  // onto the same number changes nothing, not even the close-on-exec flag.
  const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  for (const auto& closed : closed_sets) {
    // Done in a child process so that the test program keeps its own standard descriptors for
    // reporting.
    const std::string failure = InChild([&]() -> std::string {
      for (int fd : closed) close(fd);
      const std::string fds = RunCommand(Helper("list_fds")).output;
      if (fds != "0 1 2\n") return "descriptors: " + fds;
      const std::string input = RunCommand(Helper("read_stdin")).output;
      if (input != "0\n") return "input: " + input;
      const Result both = RunCommand(Helper("write_bytes") + " 100000 100000");
      if (both.output.size() != 100000 || PatternMismatch(both.output) != std::string_view::npos) {
        return "output of " + std::to_string(both.output.size()) + " bytes";
      }
      return "";
    });
    EXPECT_EQ(failure, "") << "closed " << closed.size() << " from " << closed.front();
  }
}

TEST_F(ProcessTest, CommandStartsWithDefaultSignalsAndEmptyMask) {
  // Ignored signals stay ignored across exec, so the runner has to reset them itself.
  const int ignored[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGRTMIN + 3};
  // Exec sets caught signals back to their default. SIGALRM is also blocked below, so it tests the
  // handler and the mask together.
  const int caught[] = {SIGUSR2, SIGALRM};
  // Indexed by signal number; just the slots of the signals listed above are filled, and the same
  // ones are read back.
  struct sigaction saved[NSIG];
  for (int sig : ignored) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigaction(sig, &action, &saved[sig]);
  }
  for (int sig : caught) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(sig, &action, &saved[sig]);
  }
  sigset_t blocked;
  sigset_t old_mask;
  sigemptyset(&blocked);
  for (int sig : {SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 5}) sigaddset(&blocked, sig);
  // The signal mask is inherited through fork and exec, so without a reset the command would start
  // with these four blocked.
  sigprocmask(SIG_BLOCK, &blocked, &old_mask);

  const std::string state = RunCommand(Helper("signal_state")).output;
  sigset_t mask_after;
  // A null set only reads the mask. This has to come before the old mask is restored, or the
  // checks at the end would look at the wrong one.
  sigprocmask(SIG_SETMASK, nullptr, &mask_after);

  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  for (int sig : ignored) sigaction(sig, &saved[sig], nullptr);
  for (int sig : caught) sigaction(sig, &saved[sig], nullptr);

  EXPECT_EQ(state, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  for (int sig : {SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 5}) {
    EXPECT_TRUE(sigismember(&mask_after, sig)) << "our mask lost signal " << sig;
  }
  EXPECT_FALSE(sigismember(&mask_after, SIGTERM)) << "our mask gained signals";
}

TEST_F(ProcessTest, WorksWhileSigchldIsIgnored) {
  // Then the system reaps each command as it ends, at times before Execute starts to wait.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &saved);
  // Whether the command ends before or after the wait begins is a race, so many runs give both
  // orders a chance.
  for (int i = 0; i < 50; ++i) {
    // Stays in place if RunCommand throws, and its 7 bytes then fail the size check too.
    std::string output = "(error)";
    EXPECT_NO_THROW(output = RunCommand(Helper("write_bytes") + " 1000 10").output);
    EXPECT_EQ(output.size(), 1000u);
    EXPECT_EQ(PatternMismatch(output), std::string_view::npos);
  }
  sigaction(SIGCHLD, &saved, nullptr);
}

TEST_F(ProcessTest, ArgumentsAreTheWordsAsSplit) {
  using namespace std::string_literals;
  // Shows the splitting rules: a quoted empty word is dropped, a backslash does not protect the
  // space after it, and quotes that open inside a word protect its spaces but stay in the text.
  // The s suffix keeps the NUL bytes in the expected string, one after each argument.
  EXPECT_EQ(
      RunCommand("\"" + Helper("print_argv") + "\" 'two words' \"\" x\\ y --name=\"a b\" \"it's\"")
          .output,
      Helper("print_argv") + "\0two words\0x\\\0y\0--name=\"a b\"\0it's\0"s);
}

TEST_F(ProcessTest, ExitStatusAndSignalsAreNotErrors) {
  // The output written before the end must survive, whatever the exit status or the killing
  // signal.
  for (const char* how : {"exit 0", "exit 3", "exit 255", "signal 9", "signal 11", "signal 15"}) {
    EXPECT_EQ(RunCommand(Helper("end_with") + " " + how).output, "before\n") << how;
  }
}

TEST_F(ProcessTest, OnlyWaitAndPipesIsSupported) {
  // Neither option, then each one alone: anything short of both is refused.
  for (TProcessOptions options : {0u, unsigned{poWaitOnExit}, unsigned{poUsePipes}}) {
    TProcess process;
    process.CommandLine = Helper("list_fds");
    process.Options = options;
    EXPECT_THROW(process.Execute(), EProcess);
  }
}

TEST_F(ProcessTest, PipeFailureClosesThePipesAlreadyMade) {
#ifdef TASTRUM_SANITIZE
  GTEST_SKIP() << "takes every descriptor, and the UndefinedBehaviorSanitizer then reports valid "
                  "objects as bad: its check of an object's type probes the memory through a pipe";
#endif
  const std::string failure = InChild([]() -> std::string {
    // Leave exactly `spare` descriptors, fill them again afterwards and count: every pipe end that
    // Execute made must have been closed again.
    const rlimit limit{static_cast<rlim_t>(OpenFds().back() + 32),
                       static_cast<rlim_t>(OpenFds().back() + 32)};
    // The limit is one above the highest number allowed. Setting it 32 above the highest open
    // descriptor keeps the table short enough to fill quickly.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit failed";
    std::vector<int> fillers;
    // Fills the table until open fails, gaps between the numbers included, so that each round
    // below starts with no descriptor free.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    for (int spare = 0; spare <= 7; ++spare) {
      for (int i = 0; i < spare; ++i) {
        close(fillers.back());
        fillers.pop_back();
      }
      std::string outcome;
      try {
        outcome = RunCommand(Helper("list_fds")).output;
      } catch (const EProcess& error) {
        outcome = error.what();
      }
      // /dev/null and four pipe ends.
      const std::string expected = spare < 5 ? "Failed to create pipes" : "0 1 2\n";
      if (outcome != expected) return std::to_string(spare) + " spare: " + outcome;
      int refilled = 0;
      for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0; ++refilled) {
        fillers.push_back(fd);
      }
      // With 3 spare, for example, Execute fails partway and 3 must be free again. Fewer means
      // that an end stayed open, more that a descriptor of someone else was closed.
      if (refilled != spare)
        return std::to_string(spare) + " spare, refilled " + std::to_string(refilled);
    }
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST_F(ProcessTest, NoRoomForAnotherProcessIsTheForkError) {
  const std::string failure = InChild([]() -> std::string {
    // The limit does not hold for root: become nobody first.
    if (getuid() == 0 && setuid(65534) != 0) return "setuid failed";
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return "setrlimit failed";
    // Taken before the run because the pipes must exist before a fork can share them, so a failed
    // fork has to close them again.
    const std::vector<int> before = OpenFds();
    const std::string error = ErrorOf("/bin/true");
    if (error != "Failed to Fork process") return error;
    if (OpenFds() != before) return "descriptors left open";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST_F(ProcessTest, OutOfMemoryForTheOutputDropsTheRestInsteadOfFailing) {
#ifdef TASTRUM_SANITIZE
  GTEST_SKIP() << "limits the address space, which breaks the AddressSanitizer's allocator and "
                  "shadow memory";
#endif
  const std::string failure = InChild([]() -> std::string {
    if (!LimitAddressSpace(40 * kMiB)) return "setrlimit failed";
    const std::size_t written = 64 * kMiB;
    TProcess process;  // looked at in place: a copy of the output would not fit either
    process.CommandLine = Helper("write_bytes") + " " + std::to_string(written) + " 0";
    process.Options = poWaitOnExit | poUsePipes;
    // 2^40 bytes is far above the 64 MiB written, so the configured limit cannot be what cuts the
    // output.
    process.OutputLimit = std::size_t{1} << 40;
    process.Execute();
    const std::string& output = process.Output();
    if (output.size() >= written || output.empty()) return "kept " + std::to_string(output.size());
    // Each byte is either kept or counted, even when memory runs out midway.
    if (output.size() + process.OmittedBytes() != written) return "bytes lost";
    if (PatternMismatch(output) != std::string_view::npos) return "output garbled";
    return "";
  });
  EXPECT_EQ(failure, "");
}

// Cases that depend on the current directory and PATH: each runs in a fresh directory, with
// PATH set to its bin folder, and both are restored afterwards.
class ProcessLookupTest : public ProcessTest {
 protected:
  void WriteFile(const std::string& relative, const std::string& content, mode_t mode) {
    scratch_.Write(relative, content, mode);
  }
  void CopyHelper(const std::string& helper, const std::string& relative) {
    // copy_file does not create missing folders. It does carry the permissions over, so the copy
    // stays executable.
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::filesystem::copy_file(Helper(helper), root_ / relative);
  }

  // The order of these members matters: root_ refers into scratch_, and the bin folder is made
  // before working_in_ enters the directory. Destruction runs backwards, so the old directory and
  // PATH return before scratch_ goes.
  testing_scratch::ScratchDir scratch_{"tastrum-run"};
  const std::filesystem::path& root_ = scratch_.Root();
  const bool bin_made_ = std::filesystem::create_directory(root_ / "bin");
  testing_scratch::WorkingIn working_in_{root_, root_ / "bin"};
};

TEST_F(ProcessLookupTest, ErrorMessages) {
  // The message quotes the program word, as in "no such", or the whole command line when splitting
  // leaves no word, as with blanks or empty quotes.
  const struct {
    std::string command;
    std::string message;
  } cases[] = {
      {"", "Cannot execute empty command-line"},
      {"???", "Executable not found: \"???\""},
      {"   ", "Executable not found: \"   \""},
      {"\t\"\" ''", "Executable not found: \"\t\"\" ''\""},
      {"\"no such\" -x", "Executable not found: \"no such\""},
      {"print_argv", "Executable not found: \"print_argv\""},
  };
  // The bin folder is still empty here, which is why print_argv is not found.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.command), c.message);

  // Without PATH nothing is searched, not even a default list of folders.
  CopyHelper("print_argv", "bin/print_argv");
  // An empty PATH and an unset one are different states, and both must find nothing.
  for (const char* path : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    if (path == nullptr) {
      unsetenv("PATH");
    } else {
      setenv("PATH", path, 1);
    }
    EXPECT_EQ(ErrorOf("print_argv"), "Executable not found: \"print_argv\"");
    EXPECT_EQ(ErrorOf("true"), "Executable not found: \"true\"");
  }
}

TEST_F(ProcessLookupTest, FindsTheProgramAndPassesTheWordNotThePath) {
  using namespace std::string_literals;
  CopyHelper("print_argv", "bin/tool");
  CopyHelper("print_argv", "bin/sub/deep");
  CopyHelper("print_argv", "my tools/run");
  CopyHelper("print_argv", "local");
  EXPECT_EQ(RunCommand("tool a").output, "tool\0a\0"s);
  // A relative word with a slash is looked up along PATH as well, here as bin/sub/deep.
  EXPECT_EQ(RunCommand("sub/deep").output, "sub/deep\0"s);
  // The current directory is searched although PATH names just the bin folder.
  EXPECT_EQ(RunCommand("local").output, "local\0"s);
  const std::string quoted = "\"" + (root_ / "my tools/run").string() + "\" -v";
  EXPECT_EQ(RunCommand(quoted).output, (root_ / "my tools/run").string() + "\0-v\0"s);
}

TEST_F(ProcessLookupTest, WhatCannotRunGivesEmptyOutputAndNoError) {
  // These two would print their name if the lookup went on to PATH. Empty output therefore proves
  // that the unusable entry in the current directory was chosen.
  CopyHelper("print_argv", "bin/tool");
  CopyHelper("print_argv", "bin/folder");
  const struct {
    std::string what;
    std::function<void()> make;
    std::string command;
    std::string output;
  } cases[] = {
      {"script without interpreter line", [&] { WriteFile("script", "echo started\n", 0755); },
       "./script", ""},
      {"script with one", [&] { WriteFile("hashbang", "#!/bin/sh\necho started\n", 0755); },
       "./hashbang", "started\n"},
      {"file without execute permission in the current directory wins",
       [&] { WriteFile("tool", "#!/bin/sh\necho started\n", 0644); }, "tool", ""},
      {"directory in the current directory wins",
       [&] { std::filesystem::create_directory(root_ / "folder"); }, "folder", ""},
      {"directory along PATH", [&] { std::filesystem::create_directory(root_ / "bin/dir"); }, "dir",
       ""},
  };
  for (const auto& c : cases) {
    // Made right before its command because the cases share one directory.
    c.make();
    // Tells an exception apart from the empty output that most of these cases expect.
    std::string output = "(error)";
    EXPECT_NO_THROW(output = RunCommand(c.command).output) << c.what;
    EXPECT_EQ(output, c.output) << c.what;
  }
}

}  // namespace
}  // namespace core
