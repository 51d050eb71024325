// click_command LOG MODE [ARG]: a command for load tests. First appends one line to LOG: its pid
// and the numbers of its open descriptors (before LOG is opened), in one write. Then, by MODE:
//   quiet            ends at once
//   big BYTES        writes BYTES to standard output and as many to standard error
//   holder           leaves a child behind that holds both outputs for a second, then ends
//   signal NUMBER    ends by that signal
//   stdin            reads standard input to its end and prints how many bytes came
//   early-close MS   closes both outputs, then keeps running for MS milliseconds
//   endless          writes to standard output without end
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "open_fds.h"

namespace {

std::string OpenFdsText() {
  const std::optional<std::vector<int>> fds = OpenFds();
  if (!fds) return "?";
  std::string text;
  for (int fd : *fds) text += (text.empty() ? "" : ",") + std::to_string(fd);
  return text;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SleepMs(long ms) {
  timespec time{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&time, &time) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string line = std::to_string(getpid()) + " " + OpenFdsText() + "\n";
  const int log = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0 || !WriteAll(log, line.data(), line.size())) return 1;
  close(log);

  const std::string mode = argv[2];
  const long arg = argc > 3 ? std::atol(argv[3]) : 0;
  static char block[64 * 1024];
  if (mode == "big") {
    std::memset(block, 'x', sizeof block);
    for (long done = 0; done < arg;) {
      const std::size_t n = static_cast<std::size_t>(std::min<long>(arg - done, sizeof block));
      if (!WriteAll(2, block, n) || !WriteAll(1, block, n)) return 1;
      done += static_cast<long>(n);
    }
  } else if (mode == "holder") {
    const pid_t child = fork();
    if (child == 0) {
      SleepMs(1000);
      _exit(0);
    }
    std::puts("parent done");
  } else if (mode == "signal") {
    std::fflush(stdout);
    signal(static_cast<int>(arg), SIG_DFL);
    raise(static_cast<int>(arg));
  } else if (mode == "stdin") {
    long total = 0;
    for (ssize_t n; (n = read(0, block, sizeof block)) > 0;) total += n;
    std::printf("%ld\n", total);
  } else if (mode == "early-close") {
    std::puts("closing");
    std::fflush(stdout);
    close(1);
    close(2);
    SleepMs(arg);
  } else if (mode == "endless") {
    std::memset(block, 'y', sizeof block);
    while (WriteAll(1, block, sizeof block)) {
    }
  } else if (mode != "quiet") {
    return 2;
  }
  return 0;
}
