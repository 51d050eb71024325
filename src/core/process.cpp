#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "command_line.h"
#include "errors.h"
#include "unique_fd.h"

extern char** environ;

namespace core {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

bool MakePipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.read.Reset(ends[0]);
  pipe.write.Reset(ends[1]);
  return true;
}

// Starts `path` with `in`, `out` and `err` as its standard descriptors and no other of ours,
// every signal at its default disposition and none blocked. Returns 0 or an error number: that
// of the start itself, or of execve, which posix_spawn reports after reaping the child.
int Spawn(pid_t& pid, const char* path, char* const* argv, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  // Every bit set, not sigfillset: that leaves out the C library's two internal signals, which
  // its posix_spawn then sets to ignored in the child, and execve keeps them ignored.
  sigset_t all;
  std::memset(&all, 0xFF, sizeof all);
  sigset_t none;
  ::sigemptyset(&none);
  int error =
      ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
  if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &none);
  // No dup2 overwrites a source still to be copied: `in` is opened before the pipes, so when
  // some of 0, 1 and 2 are closed it takes the lowest, and `out` is then above 0 and `err`
  // above 1.
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  // Descriptors that others opened without close-on-exec must not reach the command either.
  if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (error == 0) error = ::posix_spawn(&pid, path, &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Reaps the child on every way out of Execute, unless Ended found it reaped. Our read ends are
// closed first, so that a command still writing gets SIGPIPE instead of blocking.
class Reaper {
 public:
  Reaper(pid_t pid, UniqueFd& out, UniqueFd& err) : pid_(pid), out_(out), err_(err) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    out_.Reset();
    err_.Reset();
    while (!reaped_ && ::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // Whether the command has ended, without waiting. One that the system reaped already
  // (SIGCHLD ignored) has ended too.
  bool Ended() {
    const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
    reaped_ = done == pid_ || (done < 0 && errno == ECHILD);
    return reaped_;
  }

 private:
  pid_t pid_;
  UniqueFd& out_;
  UniqueFd& err_;
  bool reaped_ = false;
};

// One read of at most `size` bytes from `fd`, which poll found readable. Returns the bytes
// read; 0 when interrupted, and 0 at end-of-file or on an error, after closing `fd`.
std::size_t ReadSome(UniqueFd& fd, char* buffer, std::size_t size) {
  const ssize_t n = ::read(fd.get(), buffer, size);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || errno != EINTR) fd.Reset();
  return 0;
}

}  // namespace

void TProcess::Execute() {
  output_.clear();
  omitted_ = 0;
  if (Options != (poWaitOnExit | poUsePipes)) {
    throw EProcess("Unsupported process options: only poWaitOnExit with poUsePipes is supported");
  }

  // The command's input: it reads end-of-file at once.
  const UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Pipe out_pipe;
  Pipe err_pipe;
  if (!null.valid() || !MakePipe(out_pipe) || !MakePipe(err_pipe)) {
    throw EProcess("Failed to create pipes");
  }
  if (CommandLine.empty()) throw EProcess("Cannot execute empty command-line");

  const std::vector<std::string> words = SplitCommandLine(CommandLine);
  const std::string& name = words.empty() ? CommandLine : words.front();
  const std::optional<std::string> path = FindProgram(name, ::getenv("PATH"));
  if (!path) throw EProcess("Executable not found: \"" + name + "\"");

  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error = Spawn(pid, path->c_str(), argv.data(), null.get(), out_pipe.write.get(),
                          err_pipe.write.get());
  if (error == EAGAIN || error == ENOMEM) throw EProcess("Failed to Fork process");
  // Any other error is execve's: the program was found but cannot run (no permission, a folder,
  // a script without "#!"). That is the command's failure, not ours: it gave no output.
  if (error != 0) return;

  UniqueFd& out = out_pipe.read;
  UniqueFd& err = err_pipe.read;
  Reaper reaper(pid, out, err);
  out_pipe.write.Reset();
  err_pipe.write.Reset();

  // Standard output is kept up to the limit, then read and counted.
  std::size_t limit = OutputLimit;
  char buffer[64 * 1024];
  const auto take_output = [&](std::size_t at_most) {
    const std::size_t n = ReadSome(out, buffer, std::min(at_most, sizeof buffer));
    std::size_t kept = std::min(n, limit - output_.size());
    try {
      // Room is kept for what the output box adds (a last LF, a note): growing a buffer of
      // megabytes for a few bytes would copy it and double the click's peak memory.
      if (output_.capacity() < output_.size() + kept + kOutputSpare)
        output_.reserve(std::max(2 * output_.capacity(), output_.size() + kept + kOutputSpare));
      output_.append(buffer, kept);
    } catch (const std::bad_alloc&) {
      limit = output_.size();  // out of memory: keep what we have, count the rest
      kept = 0;
    }
    omitted_ += n - kept;
    return n;
  };

  // Both pipes closing is the usual end, seen at once; the command's own end is asked for every
  // 10 ms besides, since a background child of it may hold the pipes open for ever. Once they
  // are closed, the reaper waits for the command.
  while ((out.valid() || err.valid()) && !reaper.Ended()) {
    // poll skips the entry of a pipe that is closed already (fd -1).
    pollfd fds[] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, 10) < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOMEM) continue;
      throw EProcess("Failed to wait for process");  // the reaper still reaps the child
    }
    if (fds[0].revents != 0) take_output(sizeof buffer);
    if (fds[1].revents != 0) ReadSome(err, buffer, sizeof buffer);
  }

  // Take only what is in the pipe now: a background child of the command may hold the pipe open
  // and keep writing for ever.
  int available = 0;
  if (out.valid() && ::ioctl(out.get(), FIONREAD, &available) == 0) {
    for (auto left = static_cast<std::size_t>(std::max(available, 0)); left > 0 && out.valid();) {
      left -= std::min(left, take_output(left));
    }
  }
}

}  // namespace core
