#pragma once
// Runs a test's body in a forked copy of the test process, for cases that would spoil the process
// itself: closed standard descriptors, resource limits.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace testing_child {

// Runs `body` in the child. Returns what went wrong, or "".
inline std::string InChild(const std::function<std::string()>& body) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    std::string failure;
    try {
      failure = body();
    } catch (const std::exception& error) {
      failure = std::string("exception: ") + error.what();
    }
    if (!failure.empty() && write(report[1], failure.data(), failure.size()) < 0) _exit(2);
    _exit(failure.empty() ? 0 : 1);
  }
  close(report[1]);
  std::string failure;
  char buffer[4096];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0) failure.append(buffer, n);
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failure = "child died";
  return failure;
}

// Lets this process take only `extra` bytes of address space beyond what it has now; false when
// that fails. The sanitizers' allocator and shadow memory do not work under such a limit.
inline bool LimitAddressSpace(std::size_t extra) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::size_t vm_kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) vm_kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  const auto room = static_cast<rlim_t>(vm_kib * 1024 + extra);
  const rlimit limit{room, room};
  return vm_kib != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace testing_child
