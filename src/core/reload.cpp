#include "reload.h"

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
#include "program_path.h"

extern char** environ;

namespace core {

namespace {

// The open descriptors above 2 (none where /proc is missing).
template <class OnFd>
void EachOpenDescriptor(OnFd&& on_fd) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir)) on_fd(fd);
  }
  ::closedir(dir);
}

}  // namespace

void BlockSignal(int signal) {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void UnblockSignal(int signal) {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TStartConditions RecordStartConditions() {
  TStartConditions start{};
  ::sigprocmask(SIG_BLOCK, nullptr, &start.Mask);
  EachOpenDescriptor([&](int fd) { start.Inherited.push_back(fd); });
  ::sigemptyset(&start.Ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
        action.sa_handler == SIG_IGN)
      ::sigaddset(&start.Ignored, sig);
  }
  return start;
}

void CheckReloadPossible() {
  const std::string path = ProgramFilePath();
  if (path.empty()) throw Exception("Cannot start the program again: its file is not known");
  if (::access(path.c_str(), X_OK) != 0)
    throw Exception("Cannot start \"" + path + "\" again: " + std::strerror(errno));
}

void Reload(const TStartConditions& start, char* const argv[]) {
  const std::string path = ProgramFilePath();
  // The mask first: the reload signal stays blocked from here, before its handler goes.
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, &start.Mask, &mask);
  // Handlers do not cross an exec anyway; what was ignored does, so only that is set. The old
  // dispositions come back if the exec fails.
  struct Changed {
    int sig;
    struct sigaction action;
  };
  std::vector<Changed> changed;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    struct sigaction fresh {};
    fresh.sa_handler = ::sigismember(&start.Ignored, sig) ? SIG_IGN : SIG_DFL;
    const bool same = !(now.sa_flags & SA_SIGINFO) && now.sa_handler == fresh.sa_handler;
    if (!same && ::sigaction(sig, &fresh, nullptr) == 0) changed.push_back({sig, now});
  }
  // Whatever the toolkit and its libraries opened stays behind.
  EachOpenDescriptor([&](int fd) {
    if (std::find(start.Inherited.begin(), start.Inherited.end(), fd) != start.Inherited.end())
      return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  });

  ::execve(path.c_str(), argv, environ);

  const int error = errno;
  for (const Changed& c : changed) ::sigaction(c.sig, &c.action, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  throw Exception("Cannot start \"" + path + "\" again: " + std::strerror(error));
}

}  // namespace core
