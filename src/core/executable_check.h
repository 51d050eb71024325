#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace core {

// The kind of program a machine runs, as an ELF header names it.
struct TElfMachine {
  unsigned char Class = 0;      // ELFCLASS32 or ELFCLASS64
  unsigned char ByteOrder = 0;  // ELFDATA2LSB or ELFDATA2MSB
  std::uint16_t Machine = 0;    // e_machine, in that byte order
};

// The kind of the running program, read from its own image; nullopt where that cannot be read.
std::optional<TElfMachine> RunningMachine();

// What keeps the open file `fd` from starting as a program of `machine`, worded for the end of
// an error message ("not an executable for this machine: ...", "cut short: ..."); empty when it
// is a complete ELF executable of that machine: its header, its program header table and every
// loaded segment inside the file, and its interpreter present. The contents of the segments are
// not looked at: a file written up to its full size but not yet with its last bytes passes.
std::string ExecutableProblem(int fd, const TElfMachine& machine);

}  // namespace core
