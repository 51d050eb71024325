// What giving freed memory back after a click costs, and what it saves. One iteration is the
// core part of a click with an output of 100 bytes or 1 MiB (run the command, load the lines,
// make the box text), then, in the second variant, ReturnFreedMemoryAtEnd as a click does it
// (it gives memory back after outputs of 64 KiB and more). Reported per click: the
// time, and the resident memory after it. --ballast_mib=N first fills the heap with N MiB of small
// blocks, some freed, as a toolkit's heap looks; trimming walks all of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "display_text.h"
#include "memory.h"
#include "process.h"
#include "string_list.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

void OneClick(std::size_t output_bytes) {
  core::TProcess process;
  core::TStringList lines;
  process.CommandLine = "head -c " + std::to_string(output_bytes) + " /dev/zero";
  process.Options = core::poWaitOnExit | core::poUsePipes;
  process.Execute();
  lines.LoadFromStream(process.Output());
  const std::string shown = core::ToValidUtf8(core::NormalizeLineBreaks(lines.Text()));
  benchmark::DoNotOptimize(shown.data());
}

void BM_Click(benchmark::State& state) {
  const auto output_bytes = static_cast<std::size_t>(state.range(0));
  const bool give_back = state.range(1) != 0;
  for (auto _ : state) {
    core::ReturnFreedMemoryAtEnd return_memory;
    if (give_back) return_memory.Count(output_bytes);
    OneClick(output_bytes);
  }
  state.counters["RSS_MiB"] = ResidentMiB();
  state.SetLabel(give_back ? "as a click does it" : "memory kept by the allocator");
}

void BM_ReturnFreedMemoryOnly(benchmark::State& state) {
  for (auto _ : state) core::ReturnFreedMemory();
  state.counters["RSS_MiB"] = ResidentMiB();
}

BENCHMARK(BM_Click)
    ->ArgsProduct({{100, std::int64_t{kMiB}}, {0, 1}})
    ->ArgNames({"output", "give_back"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReturnFreedMemoryOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::size_t ballast_mib = 16;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ballast_mib=", 14) == 0)
      ballast_mib = std::strtoul(argv[i] + 14, nullptr, 10);
  }
  // Small blocks, every third one freed again: a heap with holes.
  static std::vector<std::unique_ptr<char[]>> ballast;
  for (std::size_t i = 0; i < ballast_mib * kMiB / 256; ++i) {
    ballast.emplace_back(new char[256]);
    std::memset(ballast.back().get(), 1, 256);
    if (i % 3 == 0) ballast.back().reset();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
