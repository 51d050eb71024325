// Micro-benchmarks of the core, each beside a reference that does the least work over the same
// bytes: reading a large settings file, splitting command output into lines, splitting a command
// line into words, and the integer form of the settings.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "ini_file.h"
#include "integer_text.h"
#include "settings.h"
#include "string_list.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// About 10 MiB in 100,000 lines, sections of five entries, the wanted sections last.
std::string LargeSettings() {
  std::string text;
  text.reserve(11 * kMiB);
  for (int line = 0, section = 0; line < 100000 - 30; ++line) {
    if (line % 6 == 0) {
      text += "[Abschnitt" + std::to_string(section++) + "]\n";
    } else {
      const std::string key = "Schluessel" + std::to_string(line % 6) + " = ";
      text += key + std::string(124 - key.size(), 'x') + "\n";
    }
  }
  text += "[Programm]\nButtonAnzahl=20\n";
  return text;
}

// Lines of 79 characters and a line feed.
std::string Output(std::size_t size) {
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += i % 80 == 79 ? '\n' : char('0' + (i * 7) % 75);
  }
  return text;
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

void BM_Settings_Read(benchmark::State& state) {
  static const std::string text = LargeSettings();
  for (auto _ : state) {
    const core::IniFile ini = core::IniFile::FromText(text, core::IsSettingsSection);
    benchmark::DoNotOptimize(core::ReadSettings(ini));
  }
  SetBytes(state, text.size());
}

// The least a line-based reader does: copy the bytes (into memory in use already, as a reader
// of pieces does) and find every line end.
void BM_Settings_Reference_CopyAndFindLines(benchmark::State& state) {
  static const std::string text = LargeSettings();
  std::string copy;
  for (auto _ : state) {
    copy.assign(text);
    std::size_t lines = 0;
    for (const char* p = copy.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', copy.data() + copy.size() - p))) !=
         nullptr;
         ++p) {
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  SetBytes(state, text.size());
}

void BM_Lines_LoadFromStream(benchmark::State& state) {
  static const std::string text = Output(16 * kMiB);
  for (auto _ : state) {
    core::TStringList list;
    list.LoadFromStream(text);
    benchmark::DoNotOptimize(list.Text().data());
  }
  SetBytes(state, text.size());
}

// A copy into memory in use already.
void BM_Lines_Reference_Copy(benchmark::State& state) {
  static const std::string text = Output(16 * kMiB);
  std::string copy;
  for (auto _ : state) {
    copy.assign(text);
    benchmark::DoNotOptimize(copy.data());
  }
  SetBytes(state, text.size());
}

const std::string kCommand = "\"/opt/my tools/run\" -v --name=\"a b\" 'two words' x\\ y 80x25";

void BM_Words_SplitCommandLine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::SplitCommandLine(kCommand));
}

// Splitting at blanks only, into the same kind of result.
void BM_Words_Reference_SplitAtBlanks(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < kCommand.size()) {
      const std::size_t end = std::min(kCommand.find(' ', pos), kCommand.size());
      if (end > pos) words.emplace_back(kCommand, pos, end - pos);
      pos = end + 1;
    }
    benchmark::DoNotOptimize(words);
  }
}

const char* const kNumbers[] = {"5", "-20", "$1F", "0x1f", "%101", "1920", "5px", "+300"};

void BM_Integer_StrToIntDef(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* number : kNumbers) benchmark::DoNotOptimize(core::StrToIntDef(number, -1));
  }
}

void BM_Integer_Reference_FromChars(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* number : kNumbers) {
      std::int32_t value = -1;
      std::from_chars(number, number + std::strlen(number), value);
      benchmark::DoNotOptimize(value);
    }
  }
}

BENCHMARK(BM_Settings_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Settings_Reference_CopyAndFindLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_LoadFromStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Reference_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Words_SplitCommandLine);
BENCHMARK(BM_Words_Reference_SplitAtBlanks);
BENCHMARK(BM_Integer_StrToIntDef);
BENCHMARK(BM_Integer_Reference_FromChars);

}  // namespace

BENCHMARK_MAIN();
