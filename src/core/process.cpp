#include "process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "big_string.h"
#include "command_line.h"
#include "errors.h"
#include "unique_fd.h"

extern char** environ;

namespace core {

namespace {

std::atomic<bool> g_use_fallbacks{false};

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

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int CloseRange(unsigned first, unsigned last) {
#ifdef SYS_close_range
  return static_cast<int>(::syscall(SYS_close_range, first, last, 0));
#else
  (void)first;
  (void)last;
  errno = ENOSYS;
  return -1;
#endif
}

bool CloseRangeWorks() {
  // An empty range at the very top closes nothing; only a kernel without the call refuses it.
  return CloseRange(UINT_MAX, UINT_MAX) == 0;
}

// The highest descriptor the child may have to close when close_range is missing. Only used on
// old kernels, so listing /proc each time is fine.
int HighestOpenFd() {
  int highest = -1;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0') highest = std::max(highest, static_cast<int>(fd));
    }
    ::closedir(dir);
    return highest;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur <= static_cast<rlim_t>(INT_MAX)) {
    return static_cast<int>(limit.rlim_cur) - 1;
  }
  return (1 << 20) - 1;
}

// The signals that are ignored or caught here, as bits (sig - 1) for signals 1 to 64, read from
// /proc/self/status: one read where asking for each signal would take 64 system calls in the
// child, while we wait for it. Nothing when the file cannot be read. (A disposition that another
// thread changed between this read and the start would be missed; this program sets them from
// its one thread only.)
std::optional<std::uint64_t> NonDefaultSignals() {
  const UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  char text[16 * 1024];
  std::size_t used = 0;
  while (used < sizeof text - 1) {
    const ssize_t n = ::read(fd.get(), text + used, sizeof text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  text[used] = '\0';
  const auto mask = [&](const char* name) -> std::optional<std::uint64_t> {
    const char* line = std::strstr(text, name);
    if (line == nullptr) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(line + std::strlen(name), &end, 16);
    if (errno != 0 || end == line + std::strlen(name) || *end != '\n') return std::nullopt;
    return value;
  };
  const std::optional<std::uint64_t> ignored = mask("\nSigIgn:\t");
  const std::optional<std::uint64_t> caught = mask("\nSigCgt:\t");
  if (!ignored || !caught) return std::nullopt;
  return *ignored | *caught;
}

// Everything the child uses, prepared before the clone: the child shares our memory and must
// neither allocate nor take a lock.
struct ChildSetup {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  bool use_close_range;
  int close_up_to;  // highest descriptor to close when close_range is not used
  bool reset_all_signals;
  std::uint64_t reset_signals;  // otherwise these: bit (sig - 1)
};

int ChildMain(void* arg) {
  const ChildSetup& setup = *static_cast<const ChildSetup*>(arg);
  // All signals are blocked (the parent blocked them around the clone). Reset every disposition
  // before unblocking, so no handler of the parent runs in this shared address space, and so the
  // program does not inherit ignored signals. SIGKILL, SIGSTOP and the C library's own signals
  // refuse; that is fine.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    const bool reset =
        setup.reset_all_signals || (sig <= 64 && (setup.reset_signals >> (sig - 1) & 1) != 0);
    if (reset) ::sigaction(sig, &default_action, nullptr);
  }

  // The sources are all above 2 (MoveAboveStandardFds), so no dup2 overwrites another source.
  if (::dup2(setup.stdin_fd, STDIN_FILENO) < 0 || ::dup2(setup.stdout_fd, STDOUT_FILENO) < 0 ||
      ::dup2(setup.stderr_fd, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  if (!setup.use_close_range || CloseRange(3, UINT_MAX) != 0) {
    for (int fd = 3; fd <= setup.close_up_to; ++fd) ::close(fd);
  }

  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(setup.path, setup.argv, setup.envp);
  ::_exit(127);
}

#ifdef CLONE_PIDFD
constexpr int kClonePidfd = CLONE_PIDFD;
#else
constexpr int kClonePidfd = 0;
#endif

// Enough for the calls above; the child runs only ChildMain and the C library wrappers it calls.
constexpr std::size_t kChildStackSize = 64 * 1024;

// Starts the child sharing our memory; we are suspended until it has called execve or exited.
// Returns the child's pid, or -1. `pidfd` receives a descriptor for the child where the kernel
// makes one with the child (no chance of a recycled pid), else stays -1.
pid_t StartChild(ChildSetup& setup, bool want_pidfd, int& pidfd) {
  // Fresh memory, not zero-filled: the child's stack.
  const std::unique_ptr<char[]> stack(new char[kChildStackSize]);
  char* stack_top = stack.get() + kChildStackSize;
  stack_top -= reinterpret_cast<std::uintptr_t>(stack_top) % 64;

  // With every signal blocked, no handler of ours can run on the child's side before it has
  // reset the dispositions; the child inherits this mask and clears it just before execve.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  constexpr int kFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  // Kernels before 5.2 ignore CLONE_PIDFD and leave pidfd alone.
  want_pidfd = want_pidfd && kClonePidfd != 0;
  pidfd = -1;
  pid_t pid =
      ::clone(ChildMain, stack_top, want_pidfd ? kFlags | kClonePidfd : kFlags, &setup, &pidfd);
  if (pid < 0 && want_pidfd && (errno == EMFILE || errno == ENFILE)) {
    // No descriptor left for the pidfd; the child can still be started and watched without.
    pid = ::clone(ChildMain, stack_top, kFlags, &setup, &pidfd);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return pid;
}

void ReapBlocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reaps the child when Execute leaves early by an exception: closes our read ends first, so a
// command still writing gets EPIPE instead of blocking, then waits for it.
class ChildGuard {
 public:
  ChildGuard(pid_t pid, UniqueFd& out, UniqueFd& err) : pid_(pid), out_(out), err_(err) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    if (pid_ <= 0) return;
    out_.Reset();
    err_.Reset();
    ReapBlocking(pid_);
  }
  void Release() { pid_ = -1; }

 private:
  pid_t pid_;
  UniqueFd& out_;
  UniqueFd& err_;
};

constexpr int kPipeSize = 1024 * 1024;
constexpr int kFallbackPollMs = 10;
constexpr std::size_t kSmallOutput = 64 * 1024;
constexpr std::size_t kBigReserve = std::size_t{16} << 20;
constexpr std::size_t kMaxStep = std::size_t{4} << 20;
constexpr std::size_t kMaxTransfer = std::size_t{16} << 20;
constexpr std::size_t kScratchSize = 256 * 1024;

// kFull: the read took all it asked for, so more may be waiting; kPartial: it took less;
// kEmpty: nothing there now; kEnd: no writer is left, or the pipe failed.
enum class ReadResult { kFull, kPartial, kEmpty, kEnd };

// Takes what the command writes: standard output kept up to a limit, everything else thrown
// away, where the system allows by splicing it to /dev/null without copying it to us.
class Collector {
 public:
  Collector(std::string& output, std::uint64_t& omitted, std::size_t limit, bool use_splice)
      : output_(output), omitted_(omitted), limit_(limit), splice_works_(use_splice) {}

  std::uint64_t Total() const { return kept_ + omitted_; }

  // One read of at most `at_most` bytes of standard output.
  ReadResult ReadOutput(int fd, std::size_t at_most) {
    if (kept_ < limit_ && kept_ == output_.size() && !MakeRoom()) {
      limit_ = kept_;  // out of memory: keep what we have, drain and count the rest
    }
    if (kept_ >= limit_) return Discard(fd, at_most, omitted_);
    const std::size_t room = std::min(at_most, output_.size() - kept_);
    for (;;) {
      const ssize_t n = ::read(fd, output_.data() + kept_, room);
      if (n > 0) {
        kept_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n) == room ? ReadResult::kFull : ReadResult::kPartial;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && errno == EAGAIN ? ReadResult::kEmpty : ReadResult::kEnd;
    }
  }

  // Drops at most `at_most` bytes from `fd`, adding their number to `counted`.
  ReadResult Discard(int fd, std::size_t at_most, std::uint64_t& counted) {
    const std::size_t wanted = std::min(at_most, kMaxTransfer);
    if (splice_works_ && !null_.valid()) {
      null_.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      splice_works_ = null_.valid();
    }
    while (splice_works_) {
      const ssize_t n = ::splice(fd, nullptr, null_.get(), nullptr, wanted, SPLICE_F_NONBLOCK);
      if (n > 0) {
        counted += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n) == wanted ? ReadResult::kFull : ReadResult::kPartial;
      }
      if (n == 0) return ReadResult::kEnd;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return ReadResult::kEmpty;
      splice_works_ = false;  // fall back to reading
    }
    thread_local std::unique_ptr<char[]> scratch;
    if (!scratch) scratch = std::make_unique_for_overwrite<char[]>(kScratchSize);
    const std::size_t room = std::min(wanted, kScratchSize);
    for (;;) {
      const ssize_t n = ::read(fd, scratch.get(), room);
      if (n > 0) {
        counted += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n) == room ? ReadResult::kFull : ReadResult::kPartial;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && errno == EAGAIN ? ReadResult::kEmpty : ReadResult::kEnd;
    }
  }

  void Finish() { output_.resize(kept_); }

 private:
  // Grows the output so that there is room behind what is kept. Each byte is zero-filled once,
  // when the output grows, never per read. A small output stays small; once it passes 64 KiB,
  // room for up to 16 MiB is reserved in one go: it is only address space until it is touched.
  bool MakeRoom() {
    const std::size_t step = std::clamp(kept_, kSmallOutput, kMaxStep);
    const std::size_t wanted = std::min(limit_, kept_ + step);
    try {
      if (wanted > output_.capacity() && kept_ == 0) {
        output_.reserve(wanted);
      } else if (wanted > output_.capacity()) {
        std::string bigger = StringWithCapacity(
            std::min(limit_, std::max({wanted, 2 * output_.capacity(), kBigReserve})));
        bigger.append(output_, 0, kept_);
        output_.swap(bigger);
      }
      output_.resize(wanted);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  std::string& output_;
  std::uint64_t& omitted_;
  std::size_t limit_;
  std::size_t kept_ = 0;
  UniqueFd null_;
  bool splice_works_;
};

}  // namespace

void UseFallbacksForTesting(bool on) {
  g_use_fallbacks.store(on);
}

void TProcess::Execute() {
  output_.clear();
  omitted_ = 0;
  if (Options != (poWaitOnExit | poUsePipes)) {
    throw EProcess("Unsupported process options: only poWaitOnExit with poUsePipes is supported");
  }

  Pipe out_pipe;
  Pipe in_pipe;
  Pipe err_pipe;
  if (!MakePipe(out_pipe) || !MakePipe(in_pipe) || !MakePipe(err_pipe)) {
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

  // A larger pipe means fewer wake-ups for big outputs; the system may refuse, which is fine.
  ::fcntl(out_pipe.write.get(), F_SETPIPE_SZ, kPipeSize);

  const bool fallbacks = g_use_fallbacks.load();
  static const bool close_range_works = CloseRangeWorks();
  const bool use_close_range = close_range_works && !fallbacks;
  ChildSetup setup{path->c_str(),
                   argv.data(),
                   environ,
                   in_pipe.read.get(),
                   out_pipe.write.get(),
                   err_pipe.write.get(),
                   use_close_range,
                   use_close_range ? 2 : HighestOpenFd(),
                   true,
                   0};
  if (const std::optional<std::uint64_t> signals = fallbacks ? std::nullopt : NonDefaultSignals()) {
    setup.reset_all_signals = false;
    setup.reset_signals = *signals;
  }
  // The command reads end-of-file at once; it never sees our end of its input.
  in_pipe.write.Reset();

  int new_pidfd = -1;
  const pid_t pid = StartChild(setup, !fallbacks, new_pidfd);
  if (pid < 0) throw EProcess("Failed to Fork process");
  const UniqueFd pidfd(new_pidfd >= 0 || fallbacks ? new_pidfd : PidfdOpen(pid));

  UniqueFd& out = out_pipe.read;
  UniqueFd& err = err_pipe.read;
  ChildGuard guard(pid, out, err);
  in_pipe.read.Reset();
  out_pipe.write.Reset();
  err_pipe.write.Reset();
  ::fcntl(out.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err.get(), F_SETFL, O_NONBLOCK);

  Collector collector(output_, omitted_, OutputLimit, !fallbacks);
  std::uint64_t error_bytes = 0;
  bool ended = false;
  bool reaped = false;
  while (!ended) {
    if (!pidfd.valid() && !out.valid() && !err.valid()) {
      ReapBlocking(pid);  // nothing left to drain: only the end of the process matters
      ended = reaped = true;
      break;
    }
    pollfd fds[3];
    nfds_t count = 0;
    int out_index = -1;
    int err_index = -1;
    int pid_index = -1;
    if (out.valid()) {
      out_index = static_cast<int>(count);
      fds[count++] = {out.get(), POLLIN, 0};
    }
    if (err.valid()) {
      err_index = static_cast<int>(count);
      fds[count++] = {err.get(), POLLIN, 0};
    }
    if (pidfd.valid()) {
      pid_index = static_cast<int>(count);
      fds[count++] = {pidfd.get(), POLLIN, 0};
    }
    const int ready = ::poll(fds, count, pidfd.valid() ? -1 : kFallbackPollMs);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOMEM) continue;
      throw EProcess("Failed to wait for process");  // the guard still reaps the child
    }
    // POLLHUP without POLLIN: no writer left and nothing in the pipe.
    if (out_index >= 0 && fds[out_index].revents != 0) {
      ReadResult result = ReadResult::kEnd;
      if ((fds[out_index].revents & POLLIN) != 0) {
        do {
          result = collector.ReadOutput(out.get(), SIZE_MAX);
        } while (result == ReadResult::kFull);
      }
      if (result == ReadResult::kEnd) out.Reset();
    }
    if (err_index >= 0 && fds[err_index].revents != 0) {
      ReadResult result = ReadResult::kEnd;
      if ((fds[err_index].revents & POLLIN) != 0) {
        do {
          result = collector.Discard(err.get(), SIZE_MAX, error_bytes);
        } while (result == ReadResult::kFull);
      }
      if (result == ReadResult::kEnd) err.Reset();
    }
    if (pid_index >= 0) {
      ended = fds[pid_index].revents != 0;
    } else {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno == ECHILD)) ended = reaped = true;
    }
  }

  // Take only what is in the pipe now: a background child of the command may hold the pipe open
  // and keep writing for ever.
  if (out.valid()) {
    int available = 0;
    const bool counted = ::ioctl(out.get(), FIONREAD, &available) == 0;
    std::size_t left = counted ? static_cast<std::size_t>(std::max(available, 0)) : SIZE_MAX;
    while (left > 0) {
      const std::uint64_t before = collector.Total();
      const ReadResult result = collector.ReadOutput(out.get(), left);
      if (result == ReadResult::kEmpty || result == ReadResult::kEnd) break;
      if (!counted && result == ReadResult::kPartial) break;
      if (counted) left -= static_cast<std::size_t>(collector.Total() - before);
    }
  }
  collector.Finish();

  guard.Release();
  if (!reaped) ReapBlocking(pid);
}

}  // namespace core
