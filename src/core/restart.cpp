/*
 * Records a process's signal mask, ignored signals and inherited descriptors, and later replaces
 * the process with a new run of its program file under those conditions. RunProgramAgain compares
 * the present state with that record, so a descriptor opened before RecordStartConditions ran
 * would count as inherited and cross the exec. The signal dispositions and the mask it replaces
 * are kept, because a failed exec returns here and they have to be put back.
 */
#include "restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "file_bytes.h"
#include "program_path.h"
#include "unique_fd.h"

extern char** environ;

namespace core {

namespace {

// The arguments the program was started with, as the kernel keeps them.
std::vector<std::string> StartArguments() {
  const std::string all = ReadSmallFile("/proc/self/cmdline");
  std::vector<std::string> arguments;
  // Each argument ends with a NUL, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
  for (std::size_t begin = 0; begin < all.size();) {
    std::size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, begin, end - begin);
    begin = end + 1;
  }
  return arguments;
}

// The open descriptors above 2 (none where /proc is missing).
template <class OnFd>
void EachOpenDescriptor(OnFd&& on_fd) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // "." and ".." turn into 0 here and drop out with the standard descriptors; the directory's
    // own descriptor is gone after closedir.
    if (fd > 2 && fd != ::dirfd(dir)) on_fd(fd);
  }
  ::closedir(dir);
}

}  // namespace

TStartConditions RecordStartConditions() {
  TStartConditions start{};
  ::sigprocmask(SIG_BLOCK, nullptr, &start.Mask);
  EachOpenDescriptor([&](int fd) { start.Inherited.push_back(fd); });
  ::sigemptyset(&start.Ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    // With SA_SIGINFO set, sa_handler is not the valid member, so it is not compared.
    if (::sigaction(sig, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
        action.sa_handler == SIG_IGN)
      ::sigaddset(&start.Ignored, sig);
  }
  return start;
}

void RunProgramAgain(const TStartConditions& start) {
  const std::string path = ProgramFilePath();
  const std::vector<std::string> arguments = StartArguments();
  std::vector<char*> argv;
  // The pointers lead into `arguments`, which must stay unchanged until the exec.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.data()));
  argv.push_back(nullptr);

  // Handlers do not cross an exec anyway; what was ignored does, so only that is set. The old
  // dispositions come back if the exec fails.
  struct Changed {
    int sig;
    struct sigaction action;
  };
  std::vector<Changed> changed;
  for (int sig = 1; sig < NSIG; ++sig) {
    // The system lets no process change these two.
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    struct sigaction fresh {};
    fresh.sa_handler = ::sigismember(&start.Ignored, sig) ? SIG_IGN : SIG_DFL;
    const bool same = !(now.sa_flags & SA_SIGINFO) && now.sa_handler == fresh.sa_handler;
    if (!same && ::sigaction(sig, &fresh, nullptr) == 0) changed.push_back({sig, now});
  }
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, &start.Mask, &mask);
  // Whatever the toolkit and its libraries opened stays behind.
  EachOpenDescriptor([&](int fd) {
    if (std::find(start.Inherited.begin(), start.Inherited.end(), fd) != start.Inherited.end())
      return;
    const int flags = ::fcntl(fd, F_GETFD);
    // Marked instead of closed, so the descriptor still works if the exec fails.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  });

  ::execve(path.c_str(), argv.data(), environ);

  // Saved first, as the calls below may overwrite errno.
  const int error = errno;
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  for (const Changed& c : changed) ::sigaction(c.sig, &c.action, nullptr);
  throw Exception("Cannot start \"" + path + "\" again: " + std::strerror(error));
}

}  // namespace core
