#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "big_string.h"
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

// Moves a descriptor to 3 or above. A parent started with 0, 1 or 2 closed gets pipe ends there,
// and the child's dup2 onto 0, 1 and 2 would then overwrite one end with another.
bool MoveAboveStandardFds(UniqueFd& fd) {
  if (fd.get() > 2) return true;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd.Reset(moved);
  return true;
}

bool MakePipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.read.Reset(ends[0]);
  pipe.write.Reset(ends[1]);
  return MoveAboveStandardFds(pipe.read) && MoveAboveStandardFds(pipe.write);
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
  // The sources are all above 2 (MoveAboveStandardFds), so no dup2 overwrites another source.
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

constexpr std::size_t kSmallOutput = 64 * 1024;
constexpr std::size_t kBigOutput = std::size_t{16} << 20;

// Reaps the child on every way out of Execute. Our read ends are closed first, so that a command
// still writing gets SIGPIPE instead of blocking.
class Reaper {
 public:
  Reaper(pid_t pid, UniqueFd& out, UniqueFd& err) : pid_(pid), out_(out), err_(err) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    out_.Reset();
    err_.Reset();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t pid_;
  UniqueFd& out_;
  UniqueFd& err_;
};

// The bytes that a read or splice from `fd` took; 0 when interrupted, and 0 at end-of-file or on
// an error, after closing `fd`.
std::size_t Taken(UniqueFd& fd, ssize_t n) {
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || errno != EINTR) fd.Reset();
  return 0;
}

// One read of at most `size` bytes from `fd`, which poll found readable.
std::size_t ReadSome(UniqueFd& fd, char* buffer, std::size_t size) {
  return Taken(fd, ::read(fd.get(), buffer, size));
}

// Drops at most `size` bytes from `fd`, which poll found readable, by splicing them to
// /dev/null: they are never copied to us. The drain figure (>= 1.0x a plain read loop) needs it.
std::size_t DropSome(UniqueFd& fd, int null, std::size_t size) {
  return Taken(fd, ::splice(fd.get(), nullptr, null, nullptr, size, 0));
}

}  // namespace

void TProcess::Execute() {
  output_.clear();
  omitted_ = 0;
  if (Options != (poWaitOnExit | poUsePipes)) {
    throw EProcess("Unsupported process options: only poWaitOnExit with poUsePipes is supported");
  }

  Pipe out_pipe;
  Pipe in_pipe;
  Pipe err_pipe;
  const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));  // where DropSome puts bytes
  if (!MakePipe(out_pipe) || !MakePipe(in_pipe) || !MakePipe(err_pipe) || !null.valid()) {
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

  // Fewer wake-ups per MiB; the system may refuse. The drain figure needs it.
  ::fcntl(out_pipe.write.get(), F_SETPIPE_SZ, 1 << 20);
  // The command reads end-of-file at once; it never sees our end of its input.
  in_pipe.write.Reset();
  pid_t pid = -1;
  const int error = Spawn(pid, path->c_str(), argv.data(), in_pipe.read.get(), out_pipe.write.get(),
                          err_pipe.write.get());
  if (error == EAGAIN || error == ENOMEM) throw EProcess("Failed to Fork process");
  // Any other error is execve's: the program was found but cannot run (no permission, a folder,
  // a script without "#!"). That is the command's failure, not ours: it gave no output.
  if (error != 0) return;

  UniqueFd& out = out_pipe.read;
  UniqueFd& err = err_pipe.read;
  const Reaper reaper(pid, out, err);
  in_pipe.read.Reset();
  out_pipe.write.Reset();
  err_pipe.write.Reset();

  // The command's end, seen by poll beside its output. Where there is no process descriptor
  // (valgrind, which runs our memcheck scenario, has no pidfd_open; or no descriptor is left),
  // poll wakes every 10 ms to ask whether it has ended; one that has ended and been reaped
  // already (SIGCHLD ignored) is seen so at once. Reading on until the pipes close instead could
  // wait for ever on a background child. (The system call itself: glibc's <sys/pidfd.h> lacks
  // C linkage.)
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto ended = [&] {
    if (pidfd.valid()) return false;  // poll says so
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
  };

  // Standard output is kept up to the limit, then dropped and counted.
  std::size_t limit = OutputLimit;
  char buffer[64 * 1024];
  const auto take_output = [&](std::size_t at_most) {
    if (output_.size() >= limit) {
      const std::size_t n = DropSome(out, null.get(), at_most);
      omitted_ += n;
      return n;
    }
    const std::size_t n = ReadSome(out, buffer, std::min(at_most, sizeof buffer));
    std::size_t kept = std::min(n, limit - output_.size());
    try {
      // Past 64 KiB, room up to 16 MiB in one go, as huge pages: growing step by step touches
      // fresh 4 KiB pages, and their faults cost the 16 MiB box figure most of its time.
      if (output_.size() + kept > output_.capacity() && output_.size() >= kSmallOutput) {
        std::string bigger =
            StringWithCapacity(std::min(limit, std::max(2 * output_.capacity(), kBigOutput)));
        bigger.append(output_);
        output_.swap(bigger);
      }
      output_.append(buffer, kept);
    } catch (const std::bad_alloc&) {
      limit = output_.size();  // out of memory: keep what we have, drop and count the rest
      kept = 0;
    }
    omitted_ += n - kept;
    return n;
  };

  constexpr std::size_t kAll = std::size_t{1} << 30;
  while (!ended()) {
    // poll skips the entries of pipes that are closed already, and of a missing pidfd (fd -1).
    pollfd fds[] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    if (::poll(fds, 3, pidfd.valid() ? -1 : 10) < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOMEM) continue;
      throw EProcess("Failed to wait for process");  // the reaper still reaps the child
    }
    if (fds[0].revents != 0) take_output(kAll);
    if (fds[1].revents != 0) DropSome(err, null.get(), kAll);
    if (fds[2].revents != 0) break;
  }

  // Take only what is in the pipe now: a background child of the command may hold the pipe open
  // and keep writing for ever.
  int available = 0;
  if (out.valid() && ::ioctl(out.get(), FIONREAD, &available) == 0) {
    for (auto left = static_cast<std::size_t>(std::max(available, 0)); left > 0 && out.valid();) {
      left -= take_output(left);
    }
  }
}

}  // namespace core
