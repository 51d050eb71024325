/*
 * Pins down how IniFile reads settings: which lines count as headers, comments and entries, which
 * of several equal names wins, and what a lookup gives when nothing is found. Most rules are tried
 * on texts in memory through FromText, with Lookup turning a missing key into nullopt. The tests
 * on IniFileOnDisk write real files to a scratch directory, to cover reading in pieces and the
 * difference between a path where nothing is found, which gives an empty reader, and an entry that
 * cannot be read, which throws EFOpenError.
 */
#include "ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "errors.h"
#include "scratch_dir.h"

namespace core {
namespace {

// Passed as the default value, so that a key which is there but empty can be told from one that is
// not there. No test text may use it as a value.
constexpr std::string_view kMissing = "<missing>";

// Goes through ReadString, so a result of nullopt means that the default came back, whether the
// section or the key was missing.
std::optional<std::string> Lookup(const IniFile& ini, std::string_view section,
                                  std::string_view key) {
  std::string value = ini.ReadString(section, key, kMissing);
  if (value == kMissing) return std::nullopt;
  return value;
}

// One text and one question to it; `expected` is nullopt where nothing may be found, and an empty
// string where the key has an empty value.
struct LookupCase {
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

TEST(IniFile, FormatAndLookupRules) {
  // Several cases show a rule by its effect on the first-key rule. In "[P] k=1 [Q] ; x k=2" the
  // third line is no header, so both keys belong to P and 1 wins. Texts with a NUL give their
  // length, as a plain literal would end there. The last e is written \x65 because a letter e
  // right after \x9F would be read as one more hex digit.
  const LookupCase cases[] = {
      {"plain", "[Programm]\nxpos=5\n", "Programm", "xpos", "5"},
      {"blanks around key and value", "[P]\n \t xpos \t= \t5 \t\n", "P", "xpos", "5"},
      {"control bytes trimmed", std::string("[P]\n\x01k=v\x1F\0\n", 11), "P", "k", "v"},
      {"value keeps inner blanks", "[P]\nName=  Mail  box \n", "P", "Name", "Mail  box"},
      {"value keeps quotes", "[P]\nk=\"a b\"\n", "P", "k", "\"a b\""},
      {"value with further =", "[P]\nexec=a=b==c\n", "P", "exec", "a=b==c"},
      {"empty value", "[P]\nxpos=\n", "P", "xpos", ""},
      {"blank value", "[P]\nxpos=   \n", "P", "xpos", ""},
      {"later ; is no comment", "[P]\nxpos=5 ; links\n", "P", "xpos", "5 ; links"},
      {"; line is a comment", "[P]\n;xpos=5\n", "P", ";xpos", std::nullopt},
      {"indented ; is a comment", "[P]\n   ; xpos=5\nxpos=6\n", "P", "xpos", "6"},
      {"# is no comment", "[P]\n#k=1\n", "P", "#k", "1"},
      {"section case", "[programm]\nxpos=5\n", "PROGRAMM", "xpos", "5"},
      {"key case", "[P]\nXPOS=5\n", "P", "xpos", "5"},
      {"case only for A-Z", "[P]\n\xC3\x84=1\n", "P", "\xC3\xA4", std::nullopt},
      {"name not trimmed", "[ Programm ]\nxpos=5\n", "Programm", "xpos", std::nullopt},
      {"blanked name found as is", "[ Programm ]\nxpos=5\n", " Programm ", "xpos", "5"},
      {"indented header", "  [P]  \nk=1\n", "P", "k", "1"},
      {"header needs closing bracket last", "[P]\nk=1\n[Q] ; x\nk=2\n", "P", "k", "1"},
      {"unclosed header is no header", "[P]\n[Q\nk=2\n", "P", "k", "2"},
      {"empty section name", "[]\nk=1\n", "", "k", "1"},
      {"brackets inside name", "[[a]]\nk=1\n", "[a]", "k", "1"},
      {"before first header ignored", "k=1\n[P]\n", "P", "k", std::nullopt},
      {"before first header, empty section", "k=1\n[]\n", "", "k", std::nullopt},
      {"first key wins", "[P]\nk=1\nk=2\n", "P", "k", "1"},
      {"first key wins, other case", "[P]\nK=1\nk=2\n", "P", "k", "1"},
      {"first empty key wins", "[P]\nk=\nk=2\n", "P", "k", ""},
      {"first section wins", "[P]\nk=1\n[p]\nk=2\n", "P", "k", "1"},
      {"no merge of later section", "[P]\na=1\n[P]\nk=2\n", "P", "k", std::nullopt},
      {"other section between", "[P]\na=1\n[Q]\nk=3\n[P]\nk=2\n", "Q", "k", "3"},
      {"key with inner blank", "[P]\nTaskicon  ausblenden \t= 1\n", "P", "taskicon  AUSBLENDEN",
       "1"},
      {"shorter key", "[P]\nxpos=1\n", "P", "xpo", std::nullopt},
      {"longer key", "[P]\nxpo=1\n", "P", "xpos", std::nullopt},
      {"longer key ending in =", "[P]\nxpos=1\n", "P", "xpos=", std::nullopt},
      {"lookup with =", "[P]\na=b=c\n", "P", "a=b", std::nullopt},
      {"lookup with blank at the end", "[P]\nk =1\n", "P", "k ", std::nullopt},
      {"lookup across lines", "[P]\nk\nx=1\n", "P", "k\nx", std::nullopt},
      {"value at the very end", "[P]\nk=", "P", "k", ""},
      {"line without = is never found", "[P]\nk\n", "P", "k", std::nullopt},
      {"empty key is never found", "[P]\n=v\n", "P", "", std::nullopt},
      {"missing section", "[P]\nk=1\n", "Q", "k", std::nullopt},
      {"empty text", "", "P", "k", std::nullopt},
      {"last line without line end", "[P]\nk=1", "P", "k", "1"},
      {"CR only", "[P]\rk=1\rj=2\r", "P", "j", "2"},
      {"CRLF", "[P]\r\nk=1\r\nj=2\r\n", "P", "k", "1"},
      {"LF CR", "[P]\n\rk=1\n\rj=2", "P", "j", "2"},
      {"mixed line ends", "[P]\rk=1\r\n\nj=2\n\rl=3", "P", "l", "3"},
      {"BOM dropped", "\xEF\xBB\xBF[P]\nk=1\n", "P", "k", "1"},
      {"BOM only at the very start", " \xEF\xBB\xBF[P]\nk=1\n", "P", "k", std::nullopt},
      {"BOM kept later in key", "[P]\n\xEF\xBB\xBFk=1\n", "P", "\xEF\xBB\xBFk", "1"},
      {"[ inside a value", "[P]\nk=a[Q]\n[Q]\nk=2\n", "P", "k", "a[Q]"},
      {"header after a [ in a value", "[P]\nk=a [Q]\n[Q]\nk=2\n", "Q", "k", "2"},
      {"[ alone is no header", "[P]\n[\nk=1\n", "P", "k", "1"},
      {"indented header after CR", "[P]\rk=1\r \t[Q]\rk=2", "Q", "k", "2"},
      {"header ends the section before", "[P]\nk=1\n[Q]\nj=2\n", "P", "j", std::nullopt},
      {"UTF-8 passed on", "[P]\nName=Gr\xC3\xBC\xC3\x9F\x65\n", "P", "Name",
       "Gr\xC3\xBC\xC3\x9F\x65"},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(Lookup(IniFile::FromText(c.text), c.section, c.key), c.expected) << c.name;
  }
}

TEST(IniFile, ManySectionsAndKeys) {
  // Enough names to grow the indexes several times; later sections of a name, in any case, and
  // later keys of a name are never seen.
  std::string text = "[Leer]\n";
  // Each section has a key of its own name, so a key found under the wrong section would show.
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    text += "[S" + n + "]\nk" + n + "=" + n + "\n";
  }
  // The same names in lower case. Were they merged into the first sections or put in their place,
  // the lookups of "k" below would give "spaet".
  for (int i = 0; i < 3000; ++i) text += "[s" + std::to_string(i) + "]\nk=spaet\n";
  text += "[Viele]\n";
  // K0 to K999 come twice, as K0=0 and later K0=2000. For i = 2999 the key is K999, and the answer
  // must be 999 and not 2999.
  for (int i = 0; i < 3000; ++i)
    text += "K" + std::to_string(i % 2000) + "=" + std::to_string(i) + "\n";
  const IniFile ini = IniFile::FromText(text);
  for (const int i : {0, 1, 1234, 2999}) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(Lookup(ini, "S" + n, "k" + n), n);
    EXPECT_EQ(Lookup(ini, "s" + n, "k"), std::nullopt);
    EXPECT_EQ(Lookup(ini, "viele", "k" + std::to_string(i % 2000)), std::to_string(i % 2000));
  }
  // Leer has no entries at all, while k0 exists in S0: an empty section must not run on into the
  // next one.
  EXPECT_EQ(Lookup(ini, "Leer", "k0"), std::nullopt);
  EXPECT_EQ(Lookup(ini, "S3000", "k"), std::nullopt);
}

TEST(IniFile, ReadIntegerConvertsOrFallsBack) {
  // $ marks a hexadecimal number, so $14 is 20 and -$14 is -20. The value of big is one more than
  // a signed 32-bit integer holds, and falls back like a word does.
  const IniFile ini =
      IniFile::FromText("[P]\nhex=$14\nneg=-$14\nword=abc\nempty=\nquoted=\"5\"\nbig=2147483648\n");
  // The default differs from the expected number here and in the next line, so a fallback cannot
  // be taken for a conversion.
  EXPECT_EQ(ini.ReadInteger("P", "hex", -20), 20);
  EXPECT_EQ(ini.ReadInteger("p", "NEG", 0), -20);
  EXPECT_EQ(ini.ReadInteger("P", "word", -20), -20);
  EXPECT_EQ(ini.ReadInteger("P", "empty", -20), -20);
  EXPECT_EQ(ini.ReadInteger("P", "quoted", -20), -20);
  EXPECT_EQ(ini.ReadInteger("P", "big", -20), -20);
  EXPECT_EQ(ini.ReadInteger("P", "absent", 7), 7);
}

TEST(IniFile, CopiesStayValid) {
  // Short texts live inside the string object itself, so positions must survive a move.
  IniFile original = IniFile::FromText("[P]\nk=1\n");
  IniFile copy = original;
  // The copy is made before the move, and both are asked afterwards; `original` is not used again,
  // as its content is no longer specified.
  IniFile moved = std::move(original);
  EXPECT_EQ(copy.ReadString("P", "k", ""), "1");
  EXPECT_EQ(moved.ReadString("P", "k", ""), "1");
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return scratch_.Write(name, bytes);
  }

  testing_scratch::ScratchDir scratch_{"ini_file_test"};
  // Refers to scratch_ and so has to be declared after it, since members are initialized in the
  // order of their declaration.
  const std::filesystem::path& dir_ = scratch_.Root();
};

TEST_F(IniFileOnDisk, ReadsTheWholeFileAsBytes) {
  const IniFile bom(Write("bom.cfg", "\xEF\xBB\xBF[Programm]\r\nxpos=5\r\n"));
  EXPECT_EQ(bom.ReadString("Programm", "xpos", ""), "5");

  const IniFile cr(Write("cr.cfg", "[Programm]\rxpos=5\rypos=6"));
  EXPECT_EQ(cr.ReadString("Programm", "xpos", ""), "5");
  EXPECT_EQ(cr.ReadString("Programm", "ypos", ""), "6");

  // NUL bytes inside a line are data, not an end.
  const std::string nul_value("[P]\nk=a\0b\n", 10);
  EXPECT_EQ(IniFile(Write("nul.cfg", nul_value)).ReadString("P", "k", ""), std::string("a\0b", 3));

  // Larger than any first read, to cover the growing buffer.
  const std::string filler = "[P]\n" + std::string(200000, ';') + "\nk=end\n";
  // The long run of semicolons is one comment line; the key behind it is found only if the whole
  // file was read.
  EXPECT_EQ(IniFile(Write("big.cfg", filler)).ReadString("P", "k", ""), "end");
}

TEST_F(IniFileOnDisk, PiecesOfTheFileJoinAtEveryPlace) {
  // A file is read in pieces of 256 KiB. Put each kind of place on a piece boundary in turn: a
  // CR LF, a header, a key, a value and a byte order mark cut in two.
  constexpr std::size_t kPiece = 256 * 1024;
  const std::string tail = "\r\n[Mitte]\r\nschluessel = wert\r\n[Ende]\rk=1";
  for (std::size_t cut = 0; cut < tail.size(); ++cut) {
    std::string text = "[Anfang]\n";
    // Fills up to kPiece - cut bytes, so tail[cut] is the first byte of the second piece. With cut
    // = 1 the CR ends one piece and its LF begins the next. The whole filler is one comment line
    // because it starts with a semicolon.
    text += std::string(kPiece - text.size() - cut - 1, ';') + "x";
    text += tail;
    const IniFile ini(Write("cut.cfg", text));
    EXPECT_EQ(ini.ReadString("mitte", "SCHLUESSEL", ""), "wert") << cut;
    EXPECT_EQ(ini.ReadString("Ende", "k", ""), "1") << cut;
  }
  for (const std::size_t filler : {kPiece - 1, kPiece - 2}) {
    // The mark comes in one piece only at the very start; later it is part of a line.
    const std::string text = std::string("\xEF\xBB\xBF[P]\nk=1\n") + std::string(filler, '\n') +
                             "\xEF\xBB\xBF[Q]\nk=2\n";
    const IniFile ini(Write("bom.cfg", text));
    EXPECT_EQ(ini.ReadString("P", "k", ""), "1");
    // The mark in front of [Q] keeps that line from being a header. There is then no section Q,
    // and k=2 is a second k of P, which loses to k=1.
    EXPECT_EQ(ini.ReadString("Q", "k", "none"), "none");
  }
}

TEST(IniFile, KeepsOnlyTheSectionsAsked) {
  // Compares the bytes of the name, so it lists both cases of A. The later [a] passes the filter,
  // and just the rule that the first section wins keeps it out.
  const IniFile::SectionFilter keep = [](std::string_view name) {
    return name == "A" || name == "a" || name == "C";
  };
  // B is read past, yet its header ends A; a later a is still a later A.
  const IniFile ini = IniFile::FromText("[A]\nk=1\n[B]\nk=2\nj=3\n[C]\nk=4\n[a]\nj=5\n", keep);
  EXPECT_EQ(Lookup(ini, "A", "k"), "1");
  // There are two ways to get this wrong: 3 if B's entries were added to A, and 5 if the later a
  // were merged into it.
  EXPECT_EQ(Lookup(ini, "A", "j"), std::nullopt);
  EXPECT_EQ(Lookup(ini, "B", "k"), std::nullopt);
  EXPECT_EQ(Lookup(ini, "C", "k"), "4");
}

TEST_F(IniFileOnDisk, NothingOfThatNameGivesAnEmptyReader) {
  // Serves as a path component below: a name under a regular file cannot exist, and this counts as
  // missing and not as an error.
  const std::string regular = Write("regular.cfg", "[P]\nk=1\n");
  const std::string dangling = dir_ / "dangling.cfg";
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), dangling.c_str()), 0);
  for (const std::string& path :
       {(dir_ / "absent.cfg").string(), (dir_ / "no_dir" / "x.cfg").string(), regular + "/x.cfg",
        dangling, std::string()}) {
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("P", "k", "default"), "default") << path;
  }
}

TEST_F(IniFileOnDisk, AnEntryThatCannotBeReadThrows) {
  const std::string directory = dir_ / "tastrum.cfg";
  std::filesystem::create_directory(directory);
  const std::string fifo = dir_ / "fifo.cfg";
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader that
  // simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir_ / "loop.cfg";
  // A link to itself is an entry that exists but leads nowhere. Unlike the dangling link in the
  // test above, it has to throw.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);

  for (const std::string& path : {directory, fifo, loop}) {
    // Caught by hand and not with EXPECT_THROW, because the message with the quoted path is
    // compared too.
    try {
      const IniFile ini(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const EFOpenError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to open file \"" + path + "\"");
    }
  }
}

TEST_F(IniFileOnDisk, UnreadableFileThrows) {
  // Permission bits do not stop root, so the file would open and the expected error would not
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Write("locked.cfg", "[P]\nk=1\n");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // The braces matter: IniFile(path) as a statement would declare a new variable called path and
  // open nothing.
  EXPECT_THROW(IniFile{path}, EFOpenError);
}

}  // namespace
}  // namespace core
