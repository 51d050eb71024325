#include "reload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "executable_check.h"
#include "program_path.h"
#include "single_instance.h"
#include "unique_fd.h"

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

namespace {

// The name of the memory file that carries a failed reload's reason to the image started
// instead; found by it among its descriptors as "/memfd:NAME (deleted)".
constexpr char kFailureCarrier[] = "tastrum-reload-failure";
// More than any reason is long.
constexpr std::size_t kFailureLimit = 64 * 1024;

std::string CannotStart(const std::string& path, const std::string& why) {
  return "Cannot start \"" + path + "\" again: " + why;
}

struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

TFileId IdOf(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// Checks the program file at `path` and returns which file that was; throws with what was found.
TFileId CheckProgramFile(const std::string& path) {
  if (path.empty()) throw Exception("Cannot start the program again: its file is not known");
  if (::access(path.c_str(), X_OK) != 0) throw Exception(CannotStart(path, std::strerror(errno)));
  // O_NONBLOCK: a FIFO put there must not hold the check up.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid()) {
    // A file that may be run but not read cannot be looked into: only its start tells.
    if (errno != EACCES || ::stat(path.c_str(), &info) != 0)
      throw Exception(CannotStart(path, std::strerror(errno)));
    return IdOf(info);
  }
  if (const std::optional<TElfMachine> machine = RunningMachine()) {
    const std::string problem = ExecutableProblem(fd.get(), *machine);
    if (!problem.empty()) throw Exception(CannotStart(path, problem));
  }
  if (::fstat(fd.get(), &info) != 0) throw Exception(CannotStart(path, std::strerror(errno)));
  return IdOf(info);
}

// Starts the program file at `path` if it checks out; returns why not otherwise.
std::string ExecProgramFile(const std::string& path, char* const argv[]) {
  // An update may put another file there between the check and the start: that one is checked.
  for (int attempt = 0; attempt < 3; ++attempt) {
    TFileId checked;
    try {
      checked = CheckProgramFile(path);
    } catch (const Exception& error) {
      return error.what();
    }
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || IdOf(now) != checked) continue;
    ::execve(path.c_str(), argv, environ);
    return CannotStart(path, std::strerror(errno));
  }
  return CannotStart(path, "it was replaced again and again while it was checked");
}

// Starts this program's image again, with `failure` left for it; returns the error otherwise.
int ExecThisImage(char* const argv[], const std::string& failure) {
  // The process is named after the file that an exec starts, which would be "exe": the name it
  // has goes along, before the reason, and is given back.
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  const std::string carried = std::string(name) + '\0' + failure;
  // Not closed on exec: the new start takes it.
  UniqueFd carrier(::memfd_create(kFailureCarrier, 0));
  std::size_t written = 0;
  while (carrier.valid() && written < carried.size()) {
    const ssize_t n = ::write(carrier.get(), carried.data() + written, carried.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += std::size_t(n);
  }
  // The next best place to say it.
  if (written < carried.size()) std::fprintf(stderr, "tastrum: %s\n", failure.c_str());
  ::execve("/proc/self/exe", argv, environ);
  return errno;
}

}  // namespace

void CheckReloadPossible() {
  CheckProgramFile(ProgramFilePath());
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
  // Whatever the toolkit and its libraries opened stays behind; the socket that says this
  // launcher runs goes along, so that no start meanwhile takes its place.
  const int held = HeldInstanceSocket();
  EachOpenDescriptor([&](int fd) {
    if (fd == held) return;
    if (std::find(start.Inherited.begin(), start.Inherited.end(), fd) != start.Inherited.end())
      return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  });
  if (held >= 0) ::fcntl(held, F_SETFD, 0);

  const std::string failure = ExecProgramFile(path, argv);
  // The windows are gone already: this image, which runs, puts them back and says why.
  const int error = ExecThisImage(argv, failure);

  for (const Changed& c : changed) ::sigaction(c.sig, &c.action, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (held >= 0) ::fcntl(held, F_SETFD, FD_CLOEXEC);
  throw Exception(failure + "; nor could it start again as it runs: " + std::strerror(error));
}

std::string TakeReloadFailure() {
  const std::string carrier_name = std::string("/memfd:") + kFailureCarrier + " (deleted)";
  std::vector<int> carriers;
  EachOpenDescriptor([&](int fd) {
    char target[128];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = ::readlink(link.c_str(), target, sizeof target);
    if (got > 0 && std::string_view(target, std::size_t(got)) == carrier_name)
      carriers.push_back(fd);
  });
  std::string carried;
  for (const int fd : carriers) {
    const UniqueFd carrier(fd);
    if (!carried.empty()) continue;
    carried.resize(kFailureLimit);
    const ssize_t got = ::pread(carrier.get(), carried.data(), carried.size(), 0);
    carried.resize(got > 0 ? std::size_t(got) : 0);
  }
  const std::size_t end_of_name = carried.find('\0');
  if (end_of_name == std::string::npos) return {};
  const std::string name = carried.substr(0, end_of_name);
  if (!name.empty()) ::prctl(PR_SET_NAME, name.c_str());
  return carried.substr(end_of_name + 1);
}

}  // namespace core
