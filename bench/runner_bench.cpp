// The process runner against the fastest raw ways of doing its work, side by side in one run, in
// alternating batches; prints the medians as JSON lines.
//
//   runner_bench launch RUNS ROUNDS [BALLAST_MIB]
//     RUNS starts of /bin/true in all, by TProcess and by clone(CLONE_VM|CLONE_VFORK) + execve +
//     waitpid, in ROUNDS alternating batches; with BALLAST_MIB of touched memory in this process.
//   runner_bench drain MIB ROUNDS
//     A command writing MIB MiB: TProcess (keeping its 16 MiB, throwing the rest away) against a
//     plain read loop on a pipe.
//   runner_bench emit BYTES
//     The command of the drain: writes BYTES to standard output.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

extern char** environ;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
std::string g_self;

double NowSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// ---- launch cost

const char* const kTrue = "/bin/true";

int ExecTrue(void*) {
  char* argv[] = {const_cast<char*>("true"), nullptr};
  execve(kTrue, argv, environ);
  _exit(127);
}

void RawRuns(int count) {
  constexpr std::size_t kStack = 64 * 1024;
  static const std::unique_ptr<char[]> stack(new char[kStack]);
  for (int i = 0; i < count; ++i) {
    const pid_t pid =
        clone(ExecTrue, stack.get() + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
    if (pid < 0) std::abort();
    Reap(pid);
  }
}

void RunnerRuns(int count) {
  for (int i = 0; i < count; ++i) {
    core::TProcess process;
    process.CommandLine = kTrue;
    process.Options = core::poWaitOnExit | core::poUsePipes;
    process.Execute();
  }
}

int Launch(int runs, int rounds, std::size_t ballast_mib) {
  const std::unique_ptr<char[]> ballast(new char[ballast_mib * kMiB + 1]);
  std::memset(ballast.get(), ballast_mib > 0 ? 1 : 0, ballast_mib * kMiB + 1);
  const int batch = std::max(1, runs / rounds);
  RawRuns(batch / 4 + 1);  // warm both paths
  RunnerRuns(batch / 4 + 1);
  std::vector<double> runner, raw;
  for (int round = 0; round < rounds; ++round) {
    // ABBA order, so that a drift of the machine weighs on both alike.
    for (int side : round % 2 == 0 ? std::vector{0, 1} : std::vector{1, 0}) {
      const double start = NowSeconds();
      side == 0 ? RunnerRuns(batch) : RawRuns(batch);
      (side == 0 ? runner : raw).push_back((NowSeconds() - start) / batch * 1e6);
    }
  }
  // Batches of one round are neighbours in time: their ratio is what the machine's other load
  // disturbs least.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < runner.size(); ++i) ratios.push_back(runner[i] / raw[i]);
  std::printf(
      "{\"kind\": \"launch\", \"ballast_mib\": %zu, \"runs\": %d, \"runner_us\": %.2f, "
      "\"raw_us\": %.2f, \"ratio\": %.4f}\n",
      ballast_mib, batch * rounds, Median(runner), Median(raw), Median(ratios));
  // Read it back, so the compiler keeps the touched memory.
  if (ballast.get()[ballast_mib * kMiB / 2] == 7) std::puts("");
  return 0;
}

// ---- drain

pid_t SpawnEmit(std::uint64_t bytes, int out) {
  const std::string count = std::to_string(bytes);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    execl(g_self.c_str(), g_self.c_str(), "emit", count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::uint64_t PlainDrain(std::uint64_t bytes) {
  static char buffer[64 * 1024];
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = SpawnEmit(bytes, ends[1]);
  close(ends[1]);
  std::uint64_t total = 0;
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) total += std::uint64_t(n);
  close(ends[0]);
  Reap(pid);
  return total;
}

std::uint64_t RunnerDrain(std::uint64_t bytes) {
  core::TProcess process;
  process.CommandLine = "\"" + g_self + "\" emit " + std::to_string(bytes);
  process.Options = core::poWaitOnExit | core::poUsePipes;
  process.Execute();
  return process.Output().size() + process.OmittedBytes();
}

int Drain(std::size_t mib, int rounds) {
  const std::uint64_t bytes = mib * kMiB;
  std::vector<double> runner, plain;
  for (int round = 0; round < rounds; ++round) {
    for (int side : round % 2 == 0 ? std::vector{0, 1} : std::vector{1, 0}) {
      const double start = NowSeconds();
      const std::uint64_t got = side == 0 ? RunnerDrain(bytes) : PlainDrain(bytes);
      const double seconds = NowSeconds() - start;
      if (got != bytes) {
        std::fprintf(stderr, "runner_bench: %llu of %llu bytes arrived\n",
                     static_cast<unsigned long long>(got), static_cast<unsigned long long>(bytes));
        return 1;
      }
      (side == 0 ? runner : plain).push_back(double(bytes) / kMiB / seconds);
    }
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < runner.size(); ++i) ratios.push_back(runner[i] / plain[i]);
  std::printf(
      "{\"kind\": \"drain\", \"mib\": %zu, \"runner_mib_s\": %.1f, \"plain_mib_s\": %.1f, "
      "\"ratio\": %.4f}\n",
      mib, Median(runner), Median(plain), Median(ratios));
  return 0;
}

int Emit(std::uint64_t bytes) {
  std::vector<char> block(kMiB);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char('a' + i % 26);
  while (bytes > 0) {
    const std::size_t n = std::min<std::uint64_t>(bytes, block.size());
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = write(1, block.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;
      done += std::size_t(w);
    }
    bytes -= n;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  g_self.assign(self, std::size_t(n));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "launch" && argc >= 4) {
    return Launch(std::atoi(argv[2]), std::atoi(argv[3]),
                  argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0);
  }
  if (mode == "drain" && argc >= 4) {
    return Drain(std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]));
  }
  if (mode == "emit" && argc >= 3) return Emit(std::strtoull(argv[2], nullptr, 10));
  std::fprintf(stderr,
               "usage: runner_bench launch RUNS ROUNDS [BALLAST_MIB] | drain MIB ROUNDS | "
               "emit BYTES\n");
  return 2;
}
