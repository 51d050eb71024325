/*
 * Feeds ELF files built field by field, and the running test program itself, to ExecutableProblem
 * and compares the text it returns; an empty text is the verdict for a good program. A TElfFixture
 * starts out valid, a test spoils something in its header or segments, and Bytes() turns the
 * result into file content. That content goes to a scratch directory, where ProblemOf opens it and
 * has it judged against a given machine. The expected texts contain byte positions, so the sizes
 * in the fixture and the numbers in the cases have to change together.
 */
#include "executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "unique_fd.h"

namespace core {
namespace {

// The machine the fixtures are made for; their byte order is this machine's, as a program's
// must be before its layout is read.
const TElfMachine kFixtureMachine{
    ELFCLASS64, __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? ELFDATA2MSB : ELFDATA2LSB, EM_X86_64};

// A small 64-bit ELF file: header, program header table right after it, then `payload`.
struct TElfFixture {
  Elf64_Ehdr Header{};
  std::vector<Elf64_Phdr> Segments;
  std::string Payload;

  // Leaves e_phnum at zero, because Bytes() fills it in from Segments; a count set through Header
  // would be overwritten there.
  TElfFixture() {
    std::memcpy(Header.e_ident, ELFMAG, SELFMAG);
    Header.e_ident[EI_CLASS] = kFixtureMachine.Class;
    Header.e_ident[EI_DATA] = kFixtureMachine.ByteOrder;
    Header.e_ident[EI_VERSION] = EV_CURRENT;
    Header.e_type = ET_DYN;
    Header.e_machine = kFixtureMachine.Machine;
    Header.e_version = EV_CURRENT;
    Header.e_phoff = sizeof(Elf64_Ehdr);
    Header.e_ehsize = sizeof(Elf64_Ehdr);
    Header.e_phentsize = sizeof(Elf64_Phdr);
    Payload = std::string(4096, '\x90');
    // Two loaded segments that cover the file, as a linker makes them.
    Segments.push_back(Load(0, 2048));
    // Ends exactly where the file ends. With a header of 64 bytes and program headers of 56,
    // PayloadEnd() is 64 + 448 + 4096 = 4608, so this segment takes 2560 bytes from 2048 on, and
    // one byte more reaches past the file.
    Segments.push_back(Load(2048, PayloadEnd() - 2048));
  }
  // Where the file ends: room for eight program headers is left before the payload.
  std::uint64_t PayloadEnd() const { return sizeof(Elf64_Ehdr) + 8 * sizeof(Elf64_Phdr) + 4096; }
  static Elf64_Phdr Load(std::uint64_t offset, std::uint64_t size) {
    Elf64_Phdr s{};
    s.p_type = PT_LOAD;
    s.p_offset = offset;
    s.p_filesz = size;
    s.p_memsz = size;
    return s;
  }
  // An interpreter name placed in the payload.
  void Interpreter(const std::string& name, bool terminated = true) {
    Elf64_Phdr s{};
    s.p_type = PT_INTERP;
    s.p_offset = sizeof(Elf64_Ehdr) + 8 * sizeof(Elf64_Phdr);
    // The NUL is written to the payload in either case. Unterminated means that it lies just
    // outside the segment, so the check has to go by p_filesz and not by the byte that happens to
    // follow.
    s.p_filesz = name.size() + (terminated ? 1 : 0);
    // Takes out as many bytes as it puts in, so the payload keeps its 4096 bytes and PayloadEnd()
    // stays right, as long as the name is shorter than the payload.
    Payload.replace(0, name.size() + 1, name + '\0');
    // Goes to the front, which makes the interpreter Segments[0] and moves the loads to 1 and 2.
    // The case with the name past the end relies on that index.
    Segments.insert(Segments.begin(), s);
  }
  std::string Bytes() const {
    // A copy, so the fixture stays unchanged and the count is taken from Segments as they are at
    // this call.
    Elf64_Ehdr header = Header;
    header.e_phnum = static_cast<Elf64_Half>(Segments.size());
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(Segments.data()),
                 Segments.size() * sizeof(Elf64_Phdr));
    // Pads the table to its eight places, so the payload starts at byte 512 however few segments
    // there are. A ninth entry would be cut off here without notice.
    bytes.resize(sizeof(Elf64_Ehdr) + 8 * sizeof(Elf64_Phdr), '\0');
    return bytes + Payload;
  }
};

// A file that does not open gives a text too, so it cannot pass for a good program, whose text is
// empty.
std::string ProblemOf(const std::string& path, const TElfMachine& machine = kFixtureMachine) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return "cannot open " + path;
  return ExecutableProblem(fd.get(), machine);
}

TEST(ExecutableProblem, NamesWhatWasFoundInHandMadeFiles) {
  testing_scratch::ScratchDir dir;
  const std::string loader = dir.Write("ld.so", "loader", 0755);
  const std::string size = std::to_string(TElfFixture().PayloadEnd());

  TElfFixture good;
  TElfFixture with_loader;
  with_loader.Interpreter(loader);
  TElfFixture program;
  program.Header.e_type = ET_EXEC;
  TElfFixture missing_loader;
  missing_loader.Interpreter(dir.Path("gone/ld.so"));
  TElfFixture loader_not_runnable;
  loader_not_runnable.Interpreter(dir.Write("ld-plain.so", "loader", 0644));
  TElfFixture loader_name_open;
  loader_name_open.Interpreter(loader, false);
  TElfFixture loader_name_past_end;
  loader_name_past_end.Interpreter(loader);
  // Two bytes before the end, at 4606: the name starts inside the file and runs out of it.
  loader_name_past_end.Segments[0].p_offset = good.PayloadEnd() - 2;
  TElfFixture other_machine;
  other_machine.Header.e_machine = EM_AARCH64;
  TElfFixture thirty_two_bit;
  // The class byte alone changes and the layout stays that of 64 bits. This is enough, as
  // e_machine lies at the same offset in both classes and can still be named.
  thirty_two_bit.Header.e_ident[EI_CLASS] = ELFCLASS32;
  TElfFixture other_order;
  other_order.Header.e_ident[EI_DATA] =
      kFixtureMachine.ByteOrder == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
  // Swapped by hand, 0x003E to 0x3E00, so that reading it in the other byte order gives x86-64
  // again and the text differs in the byte order alone.
  other_order.Header.e_machine = static_cast<Elf64_Half>(EM_X86_64 << 8 | EM_X86_64 >> 8);
  TElfFixture object;
  object.Header.e_type = ET_REL;
  TElfFixture core_dump;
  core_dump.Header.e_type = ET_CORE;
  TElfFixture odd_entries;
  odd_entries.Header.e_phentsize = 32;
  TElfFixture no_entries;
  no_entries.Segments.clear();
  TElfFixture table_past_end;
  // Room for one entry where the header promises two: 4552 + 2 * 56 = 4664, which is 56 bytes past
  // the end.
  table_past_end.Header.e_phoff = good.PayloadEnd() - sizeof(Elf64_Phdr);
  TElfFixture last_load_past_end;
  // Both sizes grow by one. With p_filesz alone the segment would also hold more in the file than
  // in memory, which is a different complaint.
  last_load_past_end.Segments[1].p_filesz += 1;
  last_load_past_end.Segments[1].p_memsz += 1;
  TElfFixture load_wraps;
  // Offset plus size overflows: 2^64 - 11 + 2048 wraps round to 2037, which looks like a place
  // inside the file. The expected text therefore names no end byte.
  load_wraps.Segments[0].p_offset = ~std::uint64_t(0) - 10;
  TElfFixture more_in_file_than_memory;
  more_in_file_than_memory.Segments[1].p_memsz = 1;
  TElfFixture nothing_loaded;
  nothing_loaded.Segments[0].p_type = PT_NOTE;
  nothing_loaded.Segments[1].p_type = PT_NOTE;
  const std::string whole = good.Bytes();

  const struct {
    const char* what;
    std::string bytes;
    std::string problem;  // "" for a good one
  } cases[] = {
      {"a library-like program", whole, ""},
      {"with its interpreter", with_loader.Bytes(), ""},
      {"a fixed-place program", program.Bytes(), ""},
      {"empty", "", "cut short: the file is empty"},
      {"a text file", "Hallo\n", "not an executable for this machine: not an ELF program"},
      {"a script", "#!/bin/sh\nexec true\n",
       "not an executable for this machine: a script, not an ELF program"},
      {"the magic cut",
       "\x7f"
       "EL",
       "cut short: the ELF header does not fit in the file (3 bytes)"},
      {"the header cut", whole.substr(0, 40),
       "cut short: the ELF header does not fit in the file (40 bytes)"},
      {"another machine", other_machine.Bytes(),
       "not an executable for this machine: an ELF program for 64-bit little-endian AArch64, "
       "where this one runs 64-bit little-endian x86-64"},
      {"another class", thirty_two_bit.Bytes(),
       "not an executable for this machine: an ELF program for 32-bit little-endian x86-64, "
       "where this one runs 64-bit little-endian x86-64"},
      {"another byte order", other_order.Bytes(),
       "not an executable for this machine: an ELF program for 64-bit big-endian x86-64, where "
       "this one runs 64-bit little-endian x86-64"},
      {"an unknown class", whole.substr(0, 4) + '\x07' + whole.substr(5),
       "damaged: an ELF header of unknown class or byte order"},
      {"an object file", object.Bytes(), "not a program: an ELF object file"},
      {"a core dump", core_dump.Bytes(), "not a program: an ELF core dump"},
      {"program headers of another size", odd_entries.Bytes(),
       "damaged: a program header table of 2 entries of 32 bytes"},
      {"no program headers", no_entries.Bytes(),
       "damaged: a program header table of 0 entries of 56 bytes"},
      {"the program header table cut", table_past_end.Bytes(),
       "cut short: the program header table ends at byte " +
           std::to_string(good.PayloadEnd() + sizeof(Elf64_Phdr)) + ", past the end of the file (" +
           size + " bytes)"},
      {"the last segment cut", last_load_past_end.Bytes(),
       "cut short: load segment 2 of 2 ends at byte " + std::to_string(good.PayloadEnd() + 1) +
           ", past the end of the file (" + size + " bytes)"},
      {"the file cut in its last segment", whole.substr(0, 3000),
       "cut short: load segment 2 of 2 ends at byte " + size +
           ", past the end of the file (3000 bytes)"},
      {"a segment beyond any file", load_wraps.Bytes(),
       "cut short: load segment 1 of 2 ends past the end of the file (" + size + " bytes)"},
      {"a segment larger in the file", more_in_file_than_memory.Bytes(),
       "damaged: load segment 2 of 2 holds more bytes in the file than in memory"},
      {"nothing loaded", nothing_loaded.Bytes(), "damaged: no loadable segment"},
      {"its interpreter missing", missing_loader.Bytes(),
       "its interpreter " + dir.Path("gone/ld.so") + " is missing: No such file or directory"},
      {"its interpreter not runnable", loader_not_runnable.Bytes(),
       "its interpreter " + dir.Path("ld-plain.so") + " cannot be run: Permission denied"},
      {"the interpreter's name unterminated", loader_name_open.Bytes(),
       "damaged: no interpreter name"},
      {"the interpreter's name cut", loader_name_past_end.Bytes(),
       "cut short: the name of its interpreter ends at byte " +
           std::to_string(good.PayloadEnd() - 2 + loader.size() + 1) +
           ", past the end of the file (" + size + " bytes)"},
  };
  const TElfMachine little_x86{ELFCLASS64, ELFDATA2LSB, EM_X86_64};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, so its content has to be judged before the next turn.
    const std::string path = dir.Write("program", c.bytes, 0755);
    // The texts name a little-endian machine; on a big-endian one only the verdict is compared.
    if (kFixtureMachine.ByteOrder == little_x86.ByteOrder)
      EXPECT_EQ(ProblemOf(path), c.problem);
    else
      EXPECT_EQ(ProblemOf(path).empty(), c.problem.empty());
  }
}

TEST(ExecutableProblem, TakesThisProgramAndFindsItsCutCopyShort) {
  const std::optional<TElfMachine> machine = RunningMachine();
  // Stops the test here, since the lines below dereference the optional.
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->Class, sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
  EXPECT_EQ(ProblemOf("/proc/self/exe", *machine), "");

  testing_scratch::ScratchDir dir;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(self), {}};
  // Makes sure the copy below is really shorter than the program; otherwise nothing would be cut.
  ASSERT_GT(image.size(), 200'000u);
  const std::string problem = ProblemOf(dir.Write("cut", image.substr(0, 200'000)), *machine);
  // Which segment is cut and where it ends depends on how the test was linked, so the text is
  // compared at its two ends and not in the middle.
  EXPECT_TRUE(problem.starts_with("cut short: load segment ")) << problem;
  EXPECT_TRUE(problem.ends_with(", past the end of the file (200000 bytes)")) << problem;

  // Some machine that is not this one: x86-64 when running on AArch64, AArch64 on anything else.
  const TElfMachine other{machine->Class, machine->ByteOrder,
                          std::uint16_t(machine->Machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64)};
  EXPECT_TRUE(ProblemOf("/proc/self/exe", other)
                  .starts_with("not an executable for this machine: an ELF program for "));
  // A directory can be opened for reading, so ProblemOf gets a descriptor and the refusal has to
  // come from the check itself.
  EXPECT_EQ(ProblemOf(dir.Root().string(), *machine),
            "not an executable for this machine: not a file");
}

}  // namespace
}  // namespace core
