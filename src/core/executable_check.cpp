/*
 * Tells why an open file cannot run as a program here, as an English phrase that is empty when no
 * obstacle is found. ExecutableProblem checks the file's kind and its identification, then picks
 * LayoutProblem for the 32-bit or 64-bit structures, which goes through the header, the program
 * header table, the segments and the interpreter. The order matters: later steps rely on what
 * earlier ones established, and the first problem found is the answer. RunningMachine takes the
 * machine to compare with from the running program's own ELF header.
 */
#include "executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace core {

namespace {

// Reads `count` bytes at `offset`; fewer only at the end of the file. -1 on a read error.
ssize_t ReadAt(int fd, std::uint64_t offset, void* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    // pread leaves the descriptor's own position alone and may deliver less than asked, hence the
    // loop. Callers compare nonzero offsets with the file size first, so the sum fits off_t.
    const ssize_t n = ::pread(fd, static_cast<char*>(into) + got, count - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

// Puts the two bytes together in the file's order, not the host's, so that a foreign header can be
// named too: 00 3E big-endian and 3E 00 little-endian both give 62. Any order but ELFDATA2MSB
// counts as little-endian.
std::uint16_t Half(const unsigned char* bytes, unsigned char byte_order) {
  return byte_order == ELFDATA2MSB ? std::uint16_t(bytes[0] << 8 | bytes[1])
                                   : std::uint16_t(bytes[1] << 8 | bytes[0]);
}

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case EM_386:
      return "i386";
    case EM_X86_64:
      return "x86-64";
    case EM_ARM:
      return "ARM";
    case EM_AARCH64:
      return "AArch64";
    case EM_RISCV:
      return "RISC-V";
    case EM_PPC:
      return "PowerPC";
    case EM_PPC64:
      return "PowerPC 64";
    case EM_S390:
      return "S/390";
    case EM_MIPS:
      return "MIPS";
    case EM_SPARCV9:
      return "SPARC V9";
    case 258:  // EM_LOONGARCH, which older headers lack
      return "LoongArch";
    default:
      return "machine " + std::to_string(machine);
  }
}

std::string Describe(const TElfMachine& m) {
  return std::string(m.Class == ELFCLASS64 ? "64-bit " : "32-bit ") +
         (m.ByteOrder == ELFDATA2MSB ? "big-endian " : "little-endian ") + MachineName(m.Machine);
}

// For a part that ends at `end`, or beyond any offset when `wraps`.
std::string PastTheEnd(std::uint64_t end, std::uint64_t size, bool wraps = false) {
  // After a wrap the sum is a small, meaningless number, so the message leaves it out.
  return (wraps ? "ends" : "ends at byte " + std::to_string(end) + ",") +
         " past the end of the file (" + std::to_string(size) + " bytes)";
}

std::string HeaderCut(std::uint64_t size) {
  return "cut short: the ELF header does not fit in the file (" + std::to_string(size) + " bytes)";
}

// stat follows symbolic links: a link to a regular file passes, a dangling one is reported as
// missing. Empty when the interpreter can be run.
std::string InterpreterProblem(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0)
    return "its interpreter " + name + " is missing: " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "its interpreter " + name + " is not a file";
  if (::access(name.c_str(), X_OK) != 0)
    return "its interpreter " + name + " cannot be run: " + std::strerror(errno);
  return {};
}

// The checks after the identification, in the layout of the file's class, whose byte order is
// this machine's.
template <class Ehdr, class Phdr>
std::string LayoutProblem(int fd, std::uint64_t size) {
  Ehdr header;
  if (size < sizeof header) return HeaderCut(size);
  if (ReadAt(fd, 0, &header, sizeof header) != ssize_t(sizeof header))
    return std::string("cannot be read: ") + std::strerror(errno);

  // Position-independent programs are ET_DYN, and so are shared libraries; the type does not tell
  // them apart.
  switch (header.e_type) {
    case ET_EXEC:
    case ET_DYN:
      break;
    case ET_REL:
      return "not a program: an ELF object file";
    case ET_CORE:
      return "not a program: an ELF core dump";
    default:
      return "not a program: an ELF file of type " + std::to_string(header.e_type);
  }
  // As the kernel takes them: entries of its own size, at most 64 KiB of them.
  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 ||
      header.e_phnum > 65536 / sizeof(Phdr))
    return "damaged: a program header table of " + std::to_string(header.e_phnum) + " entries of " +
           std::to_string(header.e_phentsize) + " bytes";
  const std::uint64_t table_end =
      std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(Phdr);
  // The unsigned sum wraps silently: an e_phoff 8 below 2^64 with one entry of 56 bytes gives 48,
  // which the size test alone would let through.
  const bool table_wraps = table_end < header.e_phoff;
  if (table_wraps || table_end > size)
    return "cut short: the program header table " + PastTheEnd(table_end, size, table_wraps);
  // At most 64 KiB, by the entry count checked above.
  std::vector<Phdr> segments(header.e_phnum);
  const std::size_t table_bytes = segments.size() * sizeof(Phdr);
  if (ReadAt(fd, header.e_phoff, segments.data(), table_bytes) != ssize_t(table_bytes))
    return std::string("cannot be read: ") + std::strerror(errno);

  // Counted ahead of the main loop because its messages give the total, as in "load segment 2 of
  // 4".
  std::size_t loads = 0;
  for (const Phdr& s : segments) loads += s.p_type == PT_LOAD;
  if (loads == 0) return "damaged: no loadable segment";
  std::size_t load = 0;
  bool interpreter_seen = false;
  for (const Phdr& s : segments) {
    const std::uint64_t end = std::uint64_t(s.p_offset) + s.p_filesz;
    const bool overflows = end < s.p_offset;
    if (s.p_type == PT_LOAD) {
      ++load;
      const std::string which =
          "load segment " + std::to_string(load) + " of " + std::to_string(loads);
      // The reverse is normal: memory beyond the file's bytes is zero-filled, as for uninitialised
      // data.
      if (s.p_filesz > s.p_memsz)
        return "damaged: " + which + " holds more bytes in the file than in memory";
      if (overflows || end > size)
        return "cut short: " + which + " " + PastTheEnd(end, size, overflows);
    } else if (s.p_type == PT_INTERP && !interpreter_seen) {
      // The kernel takes the first.
      interpreter_seen = true;
      if (overflows || end > size)
        return "cut short: the name of its interpreter " + PastTheEnd(end, size, overflows);
      // The size includes the closing NUL, so 2 is the shortest, a single character. The upper
      // bound also keeps the allocation below small.
      if (s.p_filesz < 2 || s.p_filesz > PATH_MAX) return "damaged: no interpreter name";
      std::string name(s.p_filesz, '\0');
      if (ReadAt(fd, s.p_offset, name.data(), name.size()) != ssize_t(name.size()))
        return std::string("cannot be read: ") + std::strerror(errno);
      if (name.back() != '\0') return "damaged: no interpreter name";
      // Cuts at the first NUL, which may come before the last byte. A name that begins with one
      // becomes empty, and stat then reports it as missing.
      name.resize(std::strlen(name.c_str()));
      if (std::string problem = InterpreterProblem(name); !problem.empty()) return problem;
    }
  }
  return {};
}

}  // namespace

// Describes this process, not the kernel: a 32-bit build on a 64-bit system answers 32-bit. Empty
// when /proc/self/exe cannot be opened or read.
std::optional<TElfMachine> RunningMachine() {
  const UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  unsigned char ident[EI_NIDENT + 4];
  if (!fd.valid() || ReadAt(fd.get(), 0, ident, sizeof ident) != ssize_t(sizeof ident) ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return std::nullopt;
  // e_type takes the two bytes after the identification and e_machine the next two, hence the 2.
  return TElfMachine{ident[EI_CLASS], ident[EI_DATA], Half(ident + EI_NIDENT + 2, ident[EI_DATA])};
}

std::string ExecutableProblem(int fd, const TElfMachine& machine) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not an executable for this machine: not a file";
  const std::uint64_t size = info.st_size > 0 ? std::uint64_t(info.st_size) : 0;
  if (size == 0) return "cut short: the file is empty";

  // e_ident, e_type and e_machine lie alike in both classes.
  unsigned char ident[EI_NIDENT + 4] = {};
  const ssize_t got = ReadAt(fd, 0, ident, sizeof ident);
  if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
  const std::size_t known = std::size_t(got);
  // Compares only the bytes that were read: a file of just 7F 45 matches so far and is reported
  // below as cut short, not as something other than ELF.
  if (std::memcmp(ident, ELFMAG, std::min<std::size_t>(known, SELFMAG)) != 0) {
    if (std::string_view(reinterpret_cast<const char*>(ident), 2) == "#!")
      return "not an executable for this machine: a script, not an ELF program";
    return "not an executable for this machine: not an ELF program";
  }
  if (known < sizeof ident) return HeaderCut(size);
  const unsigned char cls = ident[EI_CLASS];
  const unsigned char order = ident[EI_DATA];
  // Has to come before Half and Describe, which take any unknown value for little-endian or
  // 32-bit.
  if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (order != ELFDATA2LSB && order != ELFDATA2MSB))
    return "damaged: an ELF header of unknown class or byte order";
  const TElfMachine found{cls, order, Half(ident + EI_NIDENT + 2, order)};
  if (found.Class != machine.Class || found.ByteOrder != machine.ByteOrder ||
      found.Machine != machine.Machine)
    return "not an executable for this machine: an ELF program for " + Describe(found) +
           ", where this one runs " + Describe(machine);
  // Class and byte order equal those of `machine` by now, so with RunningMachine's answer the
  // structures can be read straight into memory without swapping bytes.
  return cls == ELFCLASS64 ? LayoutProblem<Elf64_Ehdr, Elf64_Phdr>(fd, size)
                           : LayoutProblem<Elf32_Ehdr, Elf32_Phdr>(fd, size);
}

}  // namespace core
