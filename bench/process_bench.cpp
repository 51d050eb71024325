// Measures the process runner against bare system calls, side by side in one run:
//  - draining a large output: TProcess running `cat FILE` against a plain read loop on a pipe
//    from the same `cat FILE`, and against `cat FILE > /dev/null`;
//  - the cost of one run of /bin/true: TProcess against bare fork+execve+waitpid and bare
//    clone(CLONE_VM|CLONE_VFORK)+execve+waitpid.
// --ballast_mib=N first allocates and touches N MiB, to give this process an address space like
// a GTK program's; copying it is what makes fork slow there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "process.h"

// Times whole child processes from start to reap, once through TProcess and once through raw
// system calls doing the same work. main fills the globals (file size, file path, program paths)
// and touches the ballast before any benchmark runs, and the benchmarks only read them. The raw
// variants spawn through SpawnWithStdout or clone and end in Reap, so no zombie outlives its
// iteration. The drain benchmarks that read the output also count its bytes and report an error
// when any are missing.
extern char** environ;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
std::size_t g_file_size = 256 * kMiB;
std::string g_file;
std::string g_cat;
std::string g_true;

// The argv pointers refer into args, so args must live until the child has called execve. A
// negative out leaves the child's standard output as it is.
pid_t SpawnWithStdout(const std::string& program, const std::vector<std::string>& args, int out) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (out >= 0) dup2(out, 1);
    execve(program.c_str(), argv.data(), environ);
    // _exit rather than exit: the forked child must not run the parent's exit handlers or flush
    // its copies of stdio buffers.
    _exit(127);
  }
  return pid;
}

// A signal can interrupt waitpid, so EINTR retries; any other result ends the loop. The exit
// status is dropped.
void Reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void BM_Drain_TProcess(benchmark::State& state) {
  const std::size_t limit = static_cast<std::size_t>(state.range(0)) * kMiB;
  std::size_t total = 0;
  for (auto _ : state) {
    core::TProcess process;
    process.CommandLine = "\"" + g_cat + "\" \"" + g_file + "\"";
    process.Options = core::poWaitOnExit | core::poUsePipes;
    process.OutputLimit = limit;
    process.Execute();
    total += process.Output().size() + process.OmittedBytes();
    benchmark::DoNotOptimize(process.Output().data());
  }
  // Kept and omitted bytes must add up to the file in every iteration: with 256 MiB and a limit of
  // 16, a run keeping 16 MiB must report 240 MiB omitted.
  if (total != g_file_size * state.iterations()) state.SkipWithError("output lost");
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.SetLabel("keep up to " + std::to_string(state.range(0)) + " MiB");
}

void BM_Drain_PlainReadLoop(benchmark::State& state) {
  static char buffer[64 * 1024];
  std::size_t total = 0;
  for (auto _ : state) {
    int ends[2];
    // The child's copies of both ends close at execve, while the duplicate that dup2 puts on
    // descriptor 1 does not inherit the flag and stays open.
    if (pipe2(ends, O_CLOEXEC) != 0) state.SkipWithError("pipe");
    const pid_t pid = SpawnWithStdout(g_cat, {"cat", g_file}, ends[1]);
    // The parent's write end has to go before reading, or read would never see end of file after
    // cat exits.
    close(ends[1]);
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
    close(ends[0]);
    Reap(pid);
  }
  if (total != g_file_size * state.iterations()) state.SkipWithError("output lost");
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.SetLabel("pipe, read() of 64 KiB");
}

void BM_Drain_CatToDevNull(benchmark::State& state) {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) Reap(SpawnWithStdout(g_cat, {"cat", g_file}, null_fd));
  close(null_fd);
  state.SetBytesProcessed(static_cast<int64_t>(g_file_size * state.iterations()));
  state.SetLabel("cat FILE > /dev/null");
}

void SetRunRate(benchmark::State& state) {
  // kIsRate divides by the elapsed time: 4000 iterations in 2 seconds show as 2000.
  state.counters["runs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Run_TProcess(benchmark::State& state) {
  for (auto _ : state) {
    core::TProcess process;
    process.CommandLine = g_true;
    process.Options = core::poWaitOnExit | core::poUsePipes;
    process.Execute();
  }
  SetRunRate(state);
}

void BM_Run_ForkExecWait(benchmark::State& state) {
  for (auto _ : state) Reap(SpawnWithStdout(g_true, {"true"}, -1));
  SetRunRate(state);
}

// Runs in the parent's memory because of CLONE_VM, so it does nothing but exec or _exit.
int ExecTrue(void*) {
  char* argv[] = {const_cast<char*>("true"), nullptr};
  execve(g_true.c_str(), argv, environ);
  _exit(127);
}

void BM_Run_CloneVforkExecWait(benchmark::State& state) {
  const std::unique_ptr<char[]> stack(new char[64 * 1024]);
  for (auto _ : state) {
    // The stack grows downwards, so clone gets its upper end. CLONE_VFORK holds the parent until
    // the child execs or exits, which lets every iteration reuse the one stack. SIGCHLD as exit
    // signal lets a plain waitpid find the child.
    Reap(clone(ExecTrue, stack.get() + 64 * 1024, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr));
  }
  SetRunRate(state);
}

// Real time, because the work is done in child processes whose CPU time is not counted as this
// one's.
BENCHMARK(BM_Drain_TProcess)->Arg(16)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Drain_PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Drain_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run_TProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Run_ForkExecWait)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Run_CloneVforkExecWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool MakeBigFile(const std::string& path) {
  std::vector<char> block(kMiB);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < g_file_size; done += kMiB) {
    ok = std::fwrite(block.data(), 1, kMiB, file) == kMiB;
  }
  // fclose comes first so that the file is closed even after a failed write; it also reports
  // errors from the last buffered bytes.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t ballast_mib = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ballast_mib=", 14) == 0) {
      ballast_mib = std::strtoull(argv[i] + 14, nullptr, 10);
    } else if (std::strncmp(argv[i], "--file_mib=", 11) == 0) {
      g_file_size = std::strtoull(argv[i] + 11, nullptr, 10) * kMiB;
    } else {
      // Only the remaining arguments reach the library, which would otherwise report the two
      // options above as unrecognized.
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;

  // The extra byte keeps the array non-empty at 0 MiB. Writing to the pages makes them resident,
  // so that fork has page tables to copy.
  const std::unique_ptr<char[]> ballast(new char[ballast_mib * kMiB + 1]);
  std::memset(ballast.get(), 1, ballast_mib * kMiB);
  benchmark::DoNotOptimize(ballast.get());
  benchmark::AddCustomContext("ballast_mib", std::to_string(ballast_mib));
  benchmark::AddCustomContext("file_mib", std::to_string(g_file_size / kMiB));

  const auto cat = core::FindProgram("cat", std::getenv("PATH"));
  const auto true_program = core::FindProgram("true", std::getenv("PATH"));
  if (!cat || !true_program) {
    std::fprintf(stderr, "cat and true must be on PATH\n");
    return 1;
  }
  g_cat = *cat;
  g_true = *true_program;

  char dir[] = "/tmp/tastrum-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_file = std::string(dir) + "/big";
  if (!MakeBigFile(g_file)) {
    std::fprintf(stderr, "cannot write %s\n", g_file.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
