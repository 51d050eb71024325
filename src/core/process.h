#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace core {

enum TProcessOption : unsigned {
  poWaitOnExit = 1u << 0,  // Execute returns when the command has ended
  poUsePipes = 1u << 1,    // standard input, output and error are pipes
};
using TProcessOptions = unsigned;

// Runs one command line without a shell: standard input at end-of-file, standard output kept
// (up to OutputLimit bytes, the rest drained and counted), standard error drained and dropped.
// Errors raise EProcess with the runner's English messages.
class TProcess {
 public:
  static constexpr std::size_t kDefaultOutputLimit = std::size_t{16} << 20;
  // Bytes of room that the kept output always has beyond its size.
  static constexpr std::size_t kOutputSpare = 64;

  std::string CommandLine;
  TProcessOptions Options = 0;
  std::size_t OutputLimit = kDefaultOutputLimit;

  TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Only poWaitOnExit together with poUsePipes is supported.
  void Execute();

  // Everything the command wrote to its standard output, up to OutputLimit bytes.
  const std::string& Output() const { return output_; }
  // The same, taken over: afterwards Output() is empty.
  std::string TakeOutput() { return std::move(output_); }
  // Bytes of standard output beyond OutputLimit that were read and thrown away.
  std::uint64_t OmittedBytes() const { return omitted_; }

 private:
  std::string output_;
  std::uint64_t omitted_ = 0;
};

}  // namespace core
