/*
 * Checks the report on a settings file: which findings it holds, on which lines and in which
 * words, the values and bar sizes it works out, and the exit status that follows. Most tests pass
 * a text to Check, which runs CheckSettingsText against folders built once for the whole suite,
 * and compare kinds and lines through Kinds; Texts turns the same findings into messages. Other
 * tests go through CheckSettingsFile with real files, some in a child that gives up rights or
 * address space. The line scan is also held against IniFile, the reader of the launcher, so that
 * the two cannot drift apart.
 */
#include "settings_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check_report.h"
#include "display_text.h"
#include "errors.h"
#include "in_child.h"
#include "ini_file.h"
#include "scratch_dir.h"
#include "test_bitmap.h"

namespace core {
namespace {

using K = TCheckKind;
using Found = std::vector<std::pair<K, std::uint64_t>>;  // kind and line, in report order

// A launcher folder with pictures, a working folder with programs, and a folder on PATH.
class SettingsCheckTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The tests share these folders and some add
  // files of their own, so a new test must not change or remove what is made here.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<testing_scratch::ScratchDir>("settings_check_test");
    root_ = scratch_->Root();
    const std::string good = testing_bitmap::Solid(24, 4, 4, 0xFF0000).Bytes();
    Write("app/Bilder/good.bmp", good);
    Write("app/Bilder/named.png", good);  // the content counts, not the name
    Write("app/Bilder/picture.bmp", "\x89PNG\r\n\x1A\n and the rest of a PNG file");
    // Five bytes short of a whole bitmap, so its pixel data ends too early.
    Write("app/Bilder/cut.bmp", good.substr(0, good.size() - 5));
    // This picture and the next exceed the default button of 50 x 50 by one pixel in one direction
    // each, and the third fits exactly.
    Write("app/Bilder/large.bmp", testing_bitmap::Solid(24, 51, 50, 0xFF0000).Bytes());
    Write("app/Bilder/tall.bmp", testing_bitmap::Solid(24, 50, 51, 0xFF0000).Bytes());
    Write("app/Bilder/fits.bmp", testing_bitmap::Solid(24, 50, 50, 0xFF0000).Bytes());
    Write("work/a*b", "");  // a file whose name holds a pattern character
    std::filesystem::create_directories(root_ / "app/Bilder/folder.bmp");
    // Three ways for a command file to stand: runnable, without the execute bit, and executable
    // but without a "#!" line, which the kernel refuses to execute directly. The last two give
    // ProgramNotRunnable.
    Write("work/tool", "#!/bin/sh\n", 0755);
    Write("work/plain", "#!/bin/sh\n", 0644);
    Write("work/words", "echo hello\n", 0755);
    std::filesystem::create_directories(root_ / "work/folder");
    Write("bin/ontool", "#!/bin/sh\n", 0755);
    // O_PATH is enough for a descriptor that serves as the starting point of lookups; it cannot be
    // used to read the folder.
    work_fd_ = ::open((root_ / "work").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(work_fd_, 0);
    path_ = (root_ / "bin").string();
  }
  static void TearDownTestSuite() {
    ::close(work_fd_);
    scratch_.reset();
  }

  static void Write(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
    scratch_->Write(relative, bytes, mode);
  }

  // The last member is a bare pointer into path_, so path_ must stay unchanged while a check uses
  // these places. The launcher's folder ends in a slash, and the working folder is given both as a
  // descriptor and as text.
  static TCheckPlaces Places() {
    return {(root_ / "app").string() + "/", work_fd_, (root_ / "work").string(), path_.c_str()};
  }

  static TSettingsCheck Check(std::string_view text) { return CheckSettingsText(text, Places()); }

  static Found Kinds(const TSettingsCheck& check) {
    Found found;
    for (const TCheckFinding& f : check.Findings) found.emplace_back(f.Kind, f.Line);
    return found;
  }

  // One line per finding, as the report words it. It explains failed comparisons and is itself
  // compared where the wording counts.
  static std::string Texts(const TSettingsCheck& check) {
    std::string texts;
    for (const TCheckFinding& f : check.Findings)
      texts += "line " + std::to_string(f.Line) + ": " + check_text::FindingText(f, check) + "\n";
    return texts;
  }

  static inline std::unique_ptr<testing_scratch::ScratchDir> scratch_;
  static inline std::filesystem::path root_;
  static inline int work_fd_ = -1;
  static inline std::string path_;
};

// One table for the kinds that depend on the text and the prepared files. Lines count from 1, and
// a case with an empty list must give no finding at all, which guards against false alarms as much
// as the others guard against missed ones.
TEST_F(SettingsCheckTest, FindingsByKindAndLine) {
  const struct {
    const char* name;
    std::string text;
    // Neighbouring buttons without a section share one finding: with four buttons and only
    // [Button2] there, button 1 makes one run and buttons 3 and 4 another, hence two entries.
    Found found;
  } cases[] = {
      {"a sound text bar",
       "; Werkzeuge\n[Programm]\nName=\"Werkzeuge\"\nButtonAnzahl=3\nBorderStyle=Single\n"
       "FixedPosition=-1\nTaskicon ausblenden=2\nAlleBildschirme=0\n"
       "[Button1]\nName=Eins\nexec=tool -x\nBefehlsAusgabeAnzeigen=1\n"
       "[button2]\nexec=\"ontool\" 'a b'\n[BUTTON3]\nexec=/bin/sh -c true\n[Notizen]\nirgendwas\n",
       {}},
      {"a sound picture bar",
       "[Programm]\nBilderButtons=1\nButtonAnzahl=2\nSpalten=2\n"
       "[Button1]\nexec=tool\nGrafikName=good.bmp\n[Button2]\nexec=tool\nGrafikName=\"named."
       "png\"\n",
       {}},
      {"lines before the first section",
       "xpos=5\nkein Kommentar\n; one\n[Programm]\nButtonAnzahl=0\n",
       {{K::BeforeFirstSection, 1}, {K::BeforeFirstSection, 2}}},
      {"a header followed by a comment",
       "[Programm]\nButtonAnzahl=0\n[Button1] ; Mail\nName=Mail\n[Programm\n",
       {{K::BrokenHeader, 3}, {K::BrokenHeader, 5}}},
      {"blanks inside the brackets",
       "[ Programm ]\nxpos=5\n[Programm]\nButtonAnzahl=0\n[Button1 ]\n",
       {{K::SectionBlanks, 1}, {K::SectionBlanks, 5}}},
      {"a section or a key twice",
       "[Programm]\nButtonAnzahl=0\nxpos=5\nXPOS=6\n[programm]\nypos=1\n",
       {{K::DuplicateKey, 4}, {K::DuplicateSection, 5}}},
      {"no numbers",
       "[Programm]\nButtonAnzahl=0\nxpos=5 ; links\nypos=\"5\"\nWidth=\nFixedPosition=true\n"
       "BWidth=2147483648\nSpalten=1.0\nHintergrundfarbe=$FF\n",
       {{K::BadNumber, 3},
        {K::BadNumber, 4},
        {K::BadNumber, 5},
        {K::BadNumber, 6},
        {K::BadNumber, 7},
        {K::BadNumber, 8}}},
      {"flags with a low byte of 0, switches other than 1",
       "[Programm]\nButtonAnzahl=0\nFixedPosition=256\nTaskicon ausblenden=-256\n"
       "BilderButtons=$100\nAlleBildschirme=2\n",
       {{K::FlagLowByteZero, 3},
        {K::FlagLowByteZero, 4},
        {K::FlagLowByteZero, 5},
        {K::SwitchNotOne, 6}}},
      {"output switch",
       "[Programm]\nButtonAnzahl=1\n[Button1]\nexec=tool\nBefehlsAusgabeAnzeigen=-1\n",
       {{K::SwitchNotOne, 5}}},
      {"border style unknown",
       "[Programm]\nButtonAnzahl=0\nBorderStyle=Tool Window\n",
       {{K::UnknownBorderStyle, 3}}},
      {"border style empty",
       "[Programm]\nButtonAnzahl=0\nBorderStyle=\"\"\n",
       {{K::UnknownBorderStyle, 3}}},
      {"border style quoted in any case",
       "[Programm]\nButtonAnzahl=0\nBorderStyle=\"SizeToolWin\"\n",
       {}},
      {"more than 20 buttons, none of them in the file",
       "[Programm]\nButtonAnzahl=25\n",
       {{K::TooManyButtons, 2}, {K::SectionMissing, 0}}},
      {"button sections never read",
       "[Programm]\nButtonAnzahl=1\n[Button1]\nexec=tool\n[Button2]\nexec=tool\n[Button21]\n"
       "[Button01]\n[Buton1]\n[Button0]\n[Knopf]\nxpos 5\n",
       {{K::SectionNotRead, 5},
        {K::SectionNotRead, 7},
        {K::UnknownSection, 8},
        {K::UnknownSection, 9},
        {K::UnknownSection, 10}}},
      {"keys never read",
       "[Programm]\nButtonAnzahl=1\nSpalte=2\nexec=tool\n#xpos=1\nFarbe=1\n"
       "[Button1]\nexec=tool\nxpos=1\nBefehlsausgabe=1\n",
       {{K::UnknownKey, 3},
        {K::UnknownKey, 4},
        {K::UnknownKey, 5},
        {K::UnknownKey, 6},
        {K::UnknownKey, 9},
        {K::UnknownKey, 10}}},
      {"lines without = or without key",
       "[Programm]\nButtonAnzahl=0\nxpos 20\n=5\n# Notiz\n",
       {{K::NoEquals, 3}, {K::EmptyKey, 4}, {K::NoEquals, 5}}},
      {"commands",
       "[Programm]\nButtonAnzahl=6\n[Button1]\nexec=\n[Button2]\nexec=nirgends -x\n"
       "[Button3]\nexec=folder\n[Button4]\nexec=plain\n[Button5]\nexec=words\n[Button6]\nName=x\n",
       {{K::EmptyCommand, 4},
        {K::ProgramNotFound, 6},
        {K::ProgramNotRunnable, 8},
        {K::ProgramNotRunnable, 10},
        {K::ProgramNotRunnable, 12},
        {K::ProgramNotFound, 13}}},
      {"buttons without a section, in runs",
       "[Programm]\nButtonAnzahl=4\n[Button2]\nexec=tool\n",
       {{K::SectionMissing, 0}, {K::SectionMissing, 0}}},
      {"pictures",
       "[Programm]\nBilderButtons=1\nButtonAnzahl=6\nAlleBildschirme=0\n"
       "[Button1]\nexec=tool\nGrafikName=good.bmp\n[Button2]\nexec=tool\nGrafikName=nothere.bmp\n"
       "[Button3]\nexec=tool\nGrafikName=picture.bmp\n[Button4]\nexec=tool\nGrafikName=cut.bmp\n"
       "[Button5]\nexec=tool\nGrafikName=folder.bmp\n[Button6]\nexec=tool\n",
       {{K::PictureMissing, 10},
        {K::PictureBad, 13},
        {K::PictureBad, 16},
        {K::PictureBad, 19},
        {K::PictureUnset, 20}}},
      {"picture folder given from the root",
       "[Programm]\nBilderButtons=1\nButtonAnzahl=1\nBilderPfad=/Bilder\n"
       "[Button1]\nexec=tool\nGrafikName=good.bmp\n",
       {}},
      {"a picture without picture buttons",
       "[Programm]\nButtonAnzahl=1\n[Button1]\nexec=tool\nGrafikName=good.bmp\n",
       {{K::PictureUnused, 5}}},
      {"byte order mark and every kind of line end",
       "\xEF\xBB\xBF[Programm]\r\nButtonAnzahl=0\r\n\r\nxpos=x\rypos=y\n\rWidth=z\r\n",
       {{K::BadNumber, 4}, {K::BadNumber, 5}, {K::BadNumber, 7}}},
      {"empty file", "", {{K::SectionMissing, 0}}},
      // Outside the sections read, only the first 64 KiB of a line are looked at; and a header
      // that long is no slip of the keyboard: it gets no hint, wherever it stands.
      {"lines longer than 64 KiB",
       std::string(kLongLine, 'x') + "y\n[" + std::string(kLongLine, 'y') +
           "\n[Programm]\nButtonAnzahl=0\n[" + std::string(kLongLine, ' ') +
           "Programm]\nxpos=\n[Leer]\n[Button" + std::string(kLongLine, '0') + "1]\n[Programm ]\n",
       {{K::BeforeFirstSection, 1}, {K::BrokenHeader, 2}, {K::SectionBlanks, 9}}},
  };
  for (const auto& c : cases) {
    const TSettingsCheck check = Check(c.text);
    EXPECT_EQ(Kinds(check), c.found) << c.name << "\n" << Texts(check);
    // The kinds in this table are warnings, not notes, so one finding is enough for status 1.
    EXPECT_EQ(CheckExitStatus(check), c.found.empty() ? 0 : 1) << c.name;
  }
}

// Mistakes that the launcher reads in a defined way, each line beside the way to write it that
// gives no warning.
TEST_F(SettingsCheckTest, CommandsQuotesPicturesAndBytes) {
  const struct {
    std::string button;  // the lines of [Button1]
    // Empty where the line must pass without a finding; the variant is then not looked at.
    std::optional<K> found;
    // Tells apart cases of one kind, such as an operator from a tilde in ShellSyntax, or the two
    // forms of visible quotes.
    int variant = 0;
  } cases[] = {
      {"exec=tool -h | grep vda", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool -h | grep vda\"", {}},
      {"exec=tool || false", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool || false\"", {}},
      {"exec=tool &", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool &\"", {}},
      {"exec=tool && tool", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool && tool\"", {}},
      {"exec=tool ; tool", K::ShellSyntax, kShellOperator},
      {"exec=tool /tmp; tool", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool /tmp; tool\"", {}},
      {"exec=tool < /etc/hostname", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool < /etc/hostname\"", {}},
      {"exec=tool > out", K::ShellSyntax, kShellOperator},
      {"exec=tool >out", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool > out\"", {}},
      {"exec=tool >> out", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool >> out\"", {}},
      {"exec=tool 2> /dev/null", K::ShellSyntax, kShellOperator},
      {"exec=tool 2>/dev/null", K::ShellSyntax, kShellOperator},
      {"exec=/bin/sh -c \"tool 2> /dev/null\"", {}},
      {"exec=tool ~/Dokumente", K::ShellSyntax, kShellTilde},
      {"exec=/bin/sh -c \"tool ~/Dokumente\"", {}},
      {"exec=tool $HOME", K::ShellSyntax, kShellVariable},
      {"exec=/bin/sh -c \"tool $HOME\"", {}},
      {"exec=tool ${HOME}/x", K::ShellSyntax, kShellVariable},
      {"exec=/bin/sh -c \"tool ${HOME}/x\"", {}},
      {"exec=tool $(date)", K::ShellSyntax, kShellVariable},
      {"exec=/bin/sh -c \"tool $(date)\"", {}},
      {"exec=tool `date`", K::ShellSyntax, kShellVariable},
      {"exec=/bin/sh -c \"tool `date`\"", {}},
      {"exec=tool \"$HOME\"", K::ShellSyntax, kShellVariable},  // a shell expands it there too
      {"exec=tool *.txt", K::ShellSyntax, kShellPattern},
      {"exec=/bin/sh -c \"tool *.txt\"", {}},
      {"exec=tool bild?.png", K::ShellSyntax, kShellPattern},
      {"exec=/bin/sh -c \"tool bild?.png\"", {}},
      {"exec=/bin/bash -ec \"tool | tool\"", {}},
      {"exec=/bin/dash -c 'tool ~ $HOME'", {}},
      // Passed on as written, and meant so.
      {"exec=tool \"|\" '~' '$HOME' \"*\"", {}},
      {"exec=tool a*b", {}},                     // names an existing file
      {"exec=tool http://example.org/a&b", {}},  // inside a word: meant as it stands
      {"exec=tool 5$ a-b x?", K::ShellSyntax, kShellPattern},
      {"exec=tool 5$ a-b", {}},
      {"exec=/bin/sh tool | x", K::ShellSyntax, kShellOperator},  // a shell, but not given -c
      // Quotes that stay on the caption where a pair seems meant around it.
      {"exec=tool\nName='System'", K::VisibleQuotes, 0},
      {"exec=tool\nName=\"System\"", {}},
      {"exec=tool\nName=\"System", {}},  // a lone one at either end is taken off
      {"exec=tool\nName=\"Meine \"Dateien\"\"", K::VisibleQuotes, 1},
      {"exec=tool\nName=\"5\" Disk", K::VisibleQuotes, 1},
      // Quotes a user means, none taken off: a note, and the exit status stays 0.
      {"exec=tool\nName=5\" Disk", K::QuotesShown},
      {"exec=tool\nName=Meine \"Dateien\"", K::QuotesShown},
      {"exec=tool\nName=Peter's", {}},
      // Bytes: Latin-1, and the same text as UTF-8.
      {"exec=tool\nName=M\xFCller", K::NotUtf8},
      {"exec=tool\nName=M\xC3\xBCller", {}},
  };
  for (const auto& c : cases) {
    const TSettingsCheck check = Check("[Programm]\nButtonAnzahl=1\n[Button1]\n" + c.button + "\n");
    Found expected;
    if (c.found) expected.emplace_back(*c.found, *c.found == K::ShellSyntax ? 4u : 5u);
    // An assertion that ends the test, because the next check reads the first finding and there
    // has to be one.
    ASSERT_EQ(Kinds(check), expected) << c.button << "\n" << Texts(check);
    if (c.found) {
      EXPECT_EQ(check.Findings[0].Variant, c.variant) << c.button;
    }
    // A note such as QuotesShown is listed but leaves the status at 0.
    EXPECT_EQ(CheckExitStatus(check), c.found && !IsNote(*c.found) ? 1 : 0) << c.button;
  }

  // The fix offered is the command as it stands, given to a shell.
  EXPECT_NE(Texts(Check("[Programm]\nButtonAnzahl=1\n[Button1]\nexec=tool -h | grep vda\n"))
                .find("write: exec=sh -c \"tool -h | grep vda\""),
            std::string::npos);
  // Only the first line with other bytes: a Latin-1 file has them on many.
  EXPECT_EQ(Kinds(Check("[Programm]\nName=\xE4\nButtonAnzahl=0\n;\xF6\xFC\n")),
            (Found{{K::NotUtf8, 2}}));
  // A long line outside the sections read comes cut, here inside a character: that is no fault
  // of the file's.
  const std::string unread = "[Programm]\nButtonAnzahl=0\n[Leer]\n";
  // The x's and the first byte of the two-byte character fill the 64 KiB that are looked at, so
  // its second byte falls outside. The half character left at the cut must not count as broken
  // UTF-8.
  EXPECT_EQ(Kinds(Check(unread + std::string(kLongLine - 1, 'x') + "\xC3\xA4 und mehr\n")),
            Found{});
  EXPECT_EQ(Kinds(Check(unread + "\xE4" + std::string(kLongLine, 'x') + "\n")),
            (Found{{K::NotUtf8, 4}}));
  // The title's quotes count too.
  EXPECT_EQ(Kinds(Check("[Programm]\nName='Werkzeuge'\nButtonAnzahl=0\n")),
            (Found{{K::VisibleQuotes, 2}}));
}

TEST_F(SettingsCheckTest, PicturesAgainstTheirButton) {
  // Width and height are compared one by one, and equal is still a fit. A single size line in a
  // case changes one side and leaves the other at 50.
  const struct {
    const char* picture;
    const char* size;  // BWidth and BHeight
    bool cut;
  } cases[] = {
      {"large.bmp", "", true},  // 51 x 50 on the default 50 x 50
      {"tall.bmp", "", true},   // 50 x 51
      {"fits.bmp", "", false},  // equal
      {"good.bmp", "", false},  // 4 x 4
      {"large.bmp", "BWidth=51\n", false},
      {"fits.bmp", "BHeight=49\n", true},
  };
  for (const auto& c : cases) {
    const TSettingsCheck check =
        Check(std::string("[Programm]\nBilderButtons=1\nButtonAnzahl=1\n") + c.size +
              "[Button1]\nexec=tool\nGrafikName=" + c.picture + "\n");
    const std::uint64_t line = c.size[0] != '\0' ? 7 : 6;
    const Found expected = c.cut ? Found{{K::PictureTooLarge, line}} : Found{};
    EXPECT_EQ(Kinds(check), expected) << c.picture << " " << c.size << Texts(check);
  }
}

// As a user who may not read the picture: root reads everything.
TEST_F(SettingsCheckTest, APictureTheUserMayNotReadIsNoFolder) {
  // Giving up rights needs root, and an ordinary user could not play a second one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Write("app/Bilder/secret.bmp", testing_bitmap::Solid(24, 4, 4, 0xFF0000).Bytes(), 0600);
  // The other user has to be able to pass through the root folder; otherwise the lookup would fail
  // there and not at the picture.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const std::string text =
      "[Programm]\nBilderButtons=1\nButtonAnzahl=2\n[Button1]\nexec=tool\nGrafikName=secret.bmp\n"
      "[Button2]\nexec=tool\nGrafikName=folder.bmp\n";
  // Rights given up by setuid cannot be taken back, so this happens in a child. Its result is an
  // empty string, or the text that explains the failure.
  const std::string failure = testing_child::InChild([&]() -> std::string {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) return "setuid failed";
    const TSettingsCheck check = Check(text);
    if (Kinds(check) != Found{{K::PictureBad, 6}, {K::PictureBad, 9}}) return Texts(check);
    // Both pictures are PictureBad, so only the variant shows that a refused file is not taken for
    // a folder.
    if (check.Findings[0].Variant != kPictureDenied || check.Findings[1].Variant != kPictureFolder)
      return Texts(check);
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST_F(SettingsCheckTest, TheTextsSayWhatToDo) {
  // Each line of the text makes a different mistake, and the parts below are looked up anywhere in
  // the result. Texts that name the working folder are split around it, because its path changes
  // from run to run.
  const std::string texts =
      Texts(Check("[Programm]\nButtonAnzahl=2\nSpalte=2\nxpos=5 ; links\nFixedPosition=false\n"
                  "[Button1]\nxpos=1\nexec=nirgends\n[Button2]\nexec=plain\n[Button01]\n"));
  for (const char* part : {
           "line 3: [Programm] has no key \"Spalte\": the launcher never reads it. "
           "Did you mean Spalten?",
           "line 4: the value of xpos, \"5 ; links\", is no number, so the default -20 is taken. "
           "A \";\" after a value is part of it: comments are whole lines.",
           "line 5: the value of FixedPosition, \"false\", is no number, so the default 1 (on) "
           "is taken. Write 1 for on and 0 for off.",
           "line 7: [Button1] has no key \"xpos\": the launcher never reads it. xpos belongs in "
           "[Programm].",
           "line 8: [Button1]: the program \"nirgends\" is not found in the working folder (",
           "a click gives the message Executable not found: \"nirgends\".",
           "/work/plain, which is not executable: a click runs nothing and reports nothing.",
           "line 11: \"[Button01]\" is never read: button sections are numbered from [Button1] to "
           "[Button20], without leading zeros. Did you mean [Button1]?",
       }) {
    EXPECT_NE(texts.find(part), std::string::npos) << part << "\n---\n" << texts;
  }
}

// What the quote rule takes off, said as it is: the quote at the start, and nothing where
// nothing is taken off.
TEST_F(SettingsCheckTest, QuoteTextsSayWhatIsTakenOff) {
  const std::string texts =
      Texts(Check("[Programm]\nName=Meine \"Dateien\"\nButtonAnzahl=2\n[Button1]\nexec=tool\n"
                  "Name=\"Meine \"Dateien\"\"\n[Button2]\nexec=tool\nName=\"\"x\"\"\n"));
  EXPECT_EQ(texts,
            "line 2: [Programm] Name=Meine \"Dateien\": shown as written, double quotes included.\n"
            "line 6: [Button1] Name=\"Meine \"Dateien\"\": only the double quote at the start is "
            "taken off, as more follow. To show Meine \"Dateien\", write it without the quotes "
            "around it: Name=Meine \"Dateien\"\n"
            "line 9: [Button2] Name=\"\"x\"\": only the double quote at the start is taken off, as "
            "more follow; the rest is shown as written.\n");
}

// A picture folder that is not there, given once, is reported once for all its buttons; one
// given from the root that exists elsewhere gets the link that brings it in.
TEST_F(SettingsCheckTest, AMissingPictureFolderIsReportedOnce) {
  const std::string outside = (root_ / "outside/Bilder-Leiste").string();
  std::filesystem::create_directories(outside);
  std::string buttons;
  // Button 5 has no GrafikName and so is not among the buttons that miss a picture. It splits them
  // into a run, 1 to 4, and the single buttons 6 and 7, and it gets a finding of its own.
  for (int i = 1; i <= 7; ++i) {
    buttons += "[Button" + std::to_string(i) + "]\nexec=tool\n" +
               (i == 5 ? "" : "GrafikName=b" + std::to_string(i) + ".bmp\n");
  }
  // The slash at the end meets the one that starts a folder given from the root, which is why the
  // expected texts hold a double slash there.
  const std::string app = (root_ / "app").string() + "/";
  const struct {
    std::string folder;  // BilderPfad
    int variant;
    std::string text;
  } cases[] = {
      {outside, kFolderFromRootLink,
       "line 4: the picture folder " + app + outside +
           "/ does not exist: the pictures of [Button1] to [Button4], [Button6], [Button7] are "
           "not found, and their buttons stay blank, without a message. BilderPfad lies below "
           "the launcher's folder even when it begins with \"/\". To take the pictures from " +
           outside + ", link it there: ln -s " + outside + " " + app +
           "Bilder-Leiste and write BilderPfad=Bilder-Leiste\n"},
      {"/nirgends", kFolderFromRoot,
       "line 4: the picture folder " + app +
           "/nirgends/ does not exist: the pictures of [Button1] to [Button4], [Button6], "
           "[Button7] are not found, and their buttons stay blank, without a message. BilderPfad "
           "lies below the launcher's folder even when it begins with \"/\".\n"},
      {"Bilderr", kFolderBelow,
       "line 4: the picture folder " + app +
           "Bilderr/ does not exist: the pictures of [Button1] to [Button4], [Button6], [Button7] "
           "are not found, and their buttons stay blank, without a message.\n"},
  };
  for (const auto& c : cases) {
    const TSettingsCheck check = Check(
        "[Programm]\nBilderButtons=1\nButtonAnzahl=7\nBilderPfad=" + c.folder + "\n" + buttons);
    EXPECT_EQ(Kinds(check), (Found{{K::PictureFolderMissing, 4}, {K::PictureUnset, 17}}))
        << Texts(check);
    EXPECT_EQ(check.Findings[0].Variant, c.variant) << c.folder;
    // Only the start is compared, as the finding about button 5 follows in the same text.
    EXPECT_EQ(Texts(check).substr(0, c.text.size()), c.text);
  }
  // A folder that is there: each missing picture on its own line, as before.
  EXPECT_EQ(Kinds(Check("[Programm]\nBilderButtons=1\nButtonAnzahl=2\nBilderPfad=/Bilder\n"
                        "[Button1]\nexec=tool\nGrafikName=weg.bmp\n"
                        "[Button2]\nexec=tool\nGrafikName=good.bmp\n")),
            (Found{{K::PictureMissing, 7}}));
}

// A caption or title longer than the bars show: its whole length is told, as a note.
TEST_F(SettingsCheckTest, LongCaptionsAreToldWithTheirLength) {
  const std::string umlauts = [] {
    std::string text;
    // One character more than is shown, each of two bytes: 4097 characters but 8194 bytes. The
    // message must give the first number.
    for (std::size_t i = 0; i < kShownCharacters + 1; ++i) text += "\xC3\xA4";
    return text;
  }();
  // Exactly at the limit, so the caption of button 1 gives no finding, while one more letter makes
  // that of button 2 too long.
  const std::string fits(kShownCharacters, 'x');
  const TSettingsCheck check = Check("[Programm]\nName=" + umlauts +
                                     "\nButtonAnzahl=2\n"
                                     "[Button1]\nexec=tool\nName=" +
                                     fits +
                                     "\n"
                                     "[Button2]\nexec=tool\nName=" +
                                     fits + "y\n");
  EXPECT_EQ(Kinds(check), (Found{{K::LongText, 2}, {K::LongText, 9}}));
  EXPECT_EQ(CheckExitStatus(check), 0);
  EXPECT_EQ(Texts(check),
            "line 2: [Programm] Name has 4097 characters: a bar's title shows the first 4096.\n"
            "line 9: [Button2] Name has 4097 characters: its button shows the first 4096.\n");
}

TEST_F(SettingsCheckTest, ValuesAndWhereTheyComeFrom) {
  const TSettingsCheck check = Check(
      "[Programm]\nxpos=$14\nypos=abc\nButtonAnzahl=1\nName=\"  Mail  \"\n"
      "[Button1]\nexec=\"/bin/sh\" -c 'echo a b'\nBefehlsAusgabeAnzeigen=1\n");
  // The origins stand in the same order as kGeneralKeys, so a key's index there finds its entry.
  // An unknown key gives an empty origin.
  const auto general = [&](std::string_view key) {
    for (std::size_t i = 0; i < std::size(kGeneralKeys); ++i) {
      if (kGeneralKeys[i].Key == key) return check.General[i];
    }
    return TValueOrigin{};
  };
  // $14 is hexadecimal, so 16 + 4 = 20.
  EXPECT_EQ(check.Settings.Bar.xpos, 20);
  EXPECT_EQ(general("xpos").Line, 2u);
  EXPECT_TRUE(general("xpos").Taken);
  EXPECT_EQ(check.Settings.Bar.ypos, 20);  // the default
  EXPECT_EQ(general("ypos").Line, 3u);
  EXPECT_FALSE(general("ypos").Taken);
  EXPECT_EQ(general("Width").Line, 0u);
  // Quotes around a value are taken off, but the blanks inside them stay.
  EXPECT_EQ(check.Settings.Name, "  Mail  ");
  ASSERT_EQ(check.Buttons.size(), 1u);
  const TButtonCheck& b = check.Buttons[0];
  EXPECT_EQ(b.SectionLine, 6u);
  EXPECT_EQ(b.Exec.Line, 7u);
  EXPECT_EQ(b.Output.Line, 8u);
  EXPECT_EQ(b.Name.Line, 0u);
  // The quotes are gone and the single-quoted part has stayed one word in spite of its blanks.
  EXPECT_EQ(b.Words, (std::vector<std::string>{"/bin/sh", "-c", "echo a b"}));
  EXPECT_EQ(b.Program, "/bin/sh");

  const TSettingsCheck local =
      Check("[Programm]\nButtonAnzahl=2\n[Button1]\nexec=tool\n[Button2]\nexec=ontool\n");
  EXPECT_EQ(local.Buttons[0].Program, (root_ / "work/tool").string());  // the working folder first
  // This program lies in no other place than the folder on PATH, so the search has to go on there
  // after the working folder.
  EXPECT_EQ(local.Buttons[1].Program, (root_ / "bin/ontool").string());
}

TEST_F(SettingsCheckTest, BarSizesAndCaptions) {
  const struct {
    const char* name;
    std::string text;
    // A text bar is 30 per button + 15 high: two buttons by default give 75, and 25 count as 20,
    // so 615. A picture bar takes button size + 5 per column and row, + 15: five buttons of 40 x
    // 30 in 2 columns are 2 x 45 + 15 = 105 wide and, in 3 rows, 3 x 35 + 15 = 120 high. Rows is 0
    // for text bars.
    std::int32_t width, height, rows;
    // The default name gets (B1) and (B2) when there are two bars, to tell them apart. A name from
    // the file is used as written for both.
    std::string caption1;
    // No value means that there is no second bar, which differs from a bar with an empty caption.
    std::optional<std::string> caption2;
  } cases[] = {
      {"defaults", "", 300, 75, 0, "Tastrum (B1)", "Tastrum (B2)"},
      {"20 text buttons", "[Programm]\nButtonAnzahl=25\nWidth=220\n", 220, 615, 0, "Tastrum (B1)",
       "Tastrum (B2)"},
      {"no second bar", "[Programm]\nAlleBildschirme=0\n", 300, 75, 0, "Tastrum", std::nullopt},
      {"own name", "[Programm]\nName=tastrum\n", 300, 75, 0, "tastrum", "tastrum"},
      {"grid of 5 in 2 columns",
       "[Programm]\nBilderButtons=1\nButtonAnzahl=5\nSpalten=2\nBWidth=40\nBHeight=30\n", 105, 120,
       3, "Tastrum (B1)", "Tastrum (B2)"},
      {"grid of 2 in 4 columns", "[Programm]\nBilderButtons=1\nSpalten=4\n", 235, 70, 1,
       "Tastrum (B1)", "Tastrum (B2)"},
      {"no columns", "[Programm]\nBilderButtons=1\nButtonAnzahl=3\nSpalten=0\n", 15, 180, 3,
       "Tastrum (B1)", "Tastrum (B2)"},
      {"below zero", "[Programm]\nButtonAnzahl=-1\n", 300, -15, 0, "Tastrum (B1)", "Tastrum (B2)"},
  };
  for (const auto& c : cases) {
    const TSettingsCheck check = Check(c.text);
    // Odd settings are worked out and not corrected: with Spalten=0 the width is 0 x 55 + 15 = 15
    // and three buttons make three rows, and ButtonAnzahl=-1 gives a height of -15.
    EXPECT_EQ(check.BarWidth, c.width) << c.name;
    EXPECT_EQ(check.BarHeight, c.height) << c.name;
    EXPECT_EQ(check.Rows, c.rows) << c.name;
    EXPECT_EQ(check.Caption1, c.caption1) << c.name;
    EXPECT_EQ(check.Caption2, c.caption2) << c.name;
  }
}

TEST_F(SettingsCheckTest, TheLineScanAgreesWithTheReader) {
  // Each value the report says comes from a line is the one the launcher's reader finds.
  const std::string texts[] = {
      "[Programm]\nxpos=1\nxpos=2\n[PROGRAMM]\nypos=3\n[Programm] ; x\nWidth=4\n",
      "x=1\n[programm]\r\n Name = \"a\" "
      "\rButtonAnzahl=2\n\r[Button2]\nexec=a=b\n[button2]\nexec=c\n",
      "\xEF\xBB\xBF[ Programm ]\nxpos=1\n[Programm]\nBilderButtons=1\n[Button1]\nGrafikName=\n"
      "name=\nNAME=2\n[Button1 ]\nexec=x\n",
      "[Programm]\n=1\nTaskicon  ausblenden=1\nTaskicon ausblenden =2\n;xpos=1\n[Button1]\n",
      "[Programm]\nxpos=1\n[" + std::string(kLongLine, 'P') + "]\nypos=2\n[Programm]\nWidth=3\n",
  };
  // Returned by the reader when a key is absent. The control character keeps it apart from the
  // values in the texts, so an empty value and a missing one stay distinct.
  constexpr std::string_view kMissing = "\x01missing";
  for (const std::string& text : texts) {
    const TSettingsCheck check = Check(text);
    const IniFile ini = IniFile::FromText(text);
    const auto agree = [&](std::string_view section, std::string_view key, const TValueOrigin& o) {
      const std::string read = ini.ReadString(section, key, kMissing);
      EXPECT_EQ(o.Line == 0 ? std::string(kMissing) : o.Text, read)
          << section << " " << key << " in\n"
          << text;
    };
    for (std::size_t i = 0; i < std::size(kGeneralKeys); ++i)
      agree("Programm", kGeneralKeys[i].Key, check.General[i]);
    for (const TButtonCheck& b : check.Buttons) {
      const std::string section = "Button" + std::to_string(b.Slot);
      agree(section, "Name", b.Name);
      agree(section, "exec", b.Exec);
      agree(section, "BefehlsAusgabeAnzeigen", b.Output);
      // Compared for picture bars only, as the setting has no effect on text bars.
      if (check.Settings.Bar.BilderButtons != 0) agree(section, "GrafikName", b.Picture);
    }
  }
}

TEST_F(SettingsCheckTest, AFileOfGarbageGivesABoundedReport) {
  std::string text = "[Programm]\nButtonAnzahl=0\n";
  for (int i = 0; i < 5000; ++i) text += "Unsinn\n";
  const TSettingsCheck check = Check(text);
  EXPECT_EQ(check.Findings.size(), 1000u);
  EXPECT_EQ(check.FindingsLeftOut, 4000u);
  EXPECT_EQ(check.Findings.back().Line, 1002u);
  const std::string report = check_text::FormatSettingsCheck(check);
  EXPECT_NE(report.find("  ... and 4000 more about single lines, not listed.\n"),
            std::string::npos);
  // The total counts the findings left out as well: 1000 + 4000.
  EXPECT_NE(report.find("\n5000 warnings.\n"), std::string::npos);
  EXPECT_EQ(CheckExitStatus(check), 1);
}

TEST_F(SettingsCheckTest, TheReportShowsValuesBarsAndButtons) {
  const TSettingsCheck check = Check(
      "[Programm]\nName=Werkzeuge\nxpos=-20\nypos=0\nWidth=220\nButtonAnzahl=1\n"
      "AlleBildschirme=0\n[Button1]\nName=Eins\nexec=tool -x\n");
  const std::string report = check_text::FormatSettingsCheck(check);
  // Each part starts and ends with a line end, so it has to match a whole line, blanks between the
  // columns included. The place follows from the size: xpos=-20 and a width of 220 give right edge
  // - 240, and ypos=0 with a height of 45 gives bottom edge - 45.
  for (const char* part : {
           "\n[Programm] at line 1\n",
           "\n  Name                \"Werkzeuge\"                  (line 2)\n",
           "\n  ypos                0                            (line 4)\n",
           "\n  Hintergrundfarbe    $20000000                    (default)\n",
           "\n  FixedPosition       1 (on)                       (default)\n",
           "\n  size       220 x 45 (Width; 30 x 1 + 15)\n",
           "\n  place      x = monitor's right edge - 240, y = monitor's bottom edge - 45\n",
           "\n  first bar  \"Werkzeuge\" on the first monitor\n",
           "\n  second bar none (AlleBildschirme is not 1)\n",
           "\nButton 1: [Button1] at line 8\n",
           "\n  caption  \"Eins\"                       (line 9)\n",
           "\n  words    \"tool\" \"-x\"\n",
           "\n  output   not shown                    (default)\n",
           "\nNo warnings.\n",
       }) {
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n---\n" << report;
  }
}

TEST_F(SettingsCheckTest, ThePlaceOfATitledBarCountsItsFrameFromTheFarEdges) {
  const struct {
    const char* settings;
    const char* place;
  } cases[] = {
      {"BorderStyle=dialog\nxpos=0\nypos=5\n",
       "x = monitor's right edge - 300 - the frame's width, y = monitor's top edge + 5"},
      {"BorderStyle=Quatsch\nxpos=7\nypos=-30\n",
       "x = monitor's left edge + 7, y = monitor's bottom edge - 105 - the frame's height"},
      {"BorderStyle=none\nxpos=0\nypos=0\n",
       "x = monitor's right edge - 300, y = monitor's bottom edge - 75"},
  };
  for (const auto& c : cases) {
    const std::string report =
        check_text::FormatSettingsCheck(Check(std::string("[Programm]\n") + c.settings));
    EXPECT_NE(report.find(std::string("\n  place      ") + c.place + "\n"), std::string::npos)
        << report;
  }
}

TEST_F(SettingsCheckTest, TheReportWritesOutControlCharacters) {
  // Names from the file reach the report in many places: none may send a control character to
  // the terminal.
  const TSettingsCheck check = Check(
      "[Progr\vamm]\n[Progr\x1B[31m\nx\n[Programm]\nButtonAnzahl=1\nBilderButtons=1\n"
      "BilderPfad=\x07\n[Button1]\nexec=\x1B]0;x\x07\nGrafikName=\x1B[2J\n\x01=\x02\n");
  const std::string report = check_text::FormatSettingsCheck(check);
  for (const char c : report) {
    // The cast matters: where char is signed, the bytes of UTF-8 text are negative and would look
    // like control characters.
    ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << report;
  }
  // The vertical tab, written as \v above, comes out as a readable escape, so the user still sees
  // what stands in the file.
  EXPECT_NE(report.find("[Progr\\x0Bamm]"), std::string::npos) << report;
}

TEST_F(SettingsCheckTest, FilesAreReadInPiecesWithTheSameLines) {
  // A line end cut in two at a piece boundary is still one end.
  constexpr std::size_t kPiece = 256 * 1024;
  std::string text = "[Programm]\r\nButtonAnzahl=0\r\n";
  text += std::string(kPiece - text.size() - 1, ';') + "\r\nxpos=x\r\n";
  Write("pieces.cfg", text);
  const std::optional<TSettingsCheck> check =
      CheckSettingsFile((root_ / "pieces.cfg").string(), Places());
  ASSERT_TRUE(check);
  EXPECT_EQ(Kinds(*check), (Found{{K::BadNumber, 4}}));
  EXPECT_EQ(Kinds(*check), Kinds(Check(text)));
}

// Sparse files: lines of hundreds of megabytes that cost nothing on disk. Reading them may cost
// what is kept, and no more: the launcher's reader and the check each run in a child that may
// take only 64 MiB more address space than it has.
TEST_F(SettingsCheckTest, HugeLinesCostOnlyWhatIsKept) {
#ifdef TASTRUM_SANITIZE
  GTEST_SKIP() << "limits the address space, which breaks the AddressSanitizer's allocator and "
                  "shadow memory";
#endif
  // Four times the address space that the child may add, so holding one such line in memory would
  // fail.
  constexpr std::uint64_t kHuge = std::uint64_t{256} << 20;
  const struct {
    const char* name;
    // The head is part of the first 256 MiB, and the tail comes after them.
    std::string head, tail;  // around kHuge NUL bytes
    std::string value;       // of Name
    Found found;
  } cases[] = {
      {"NUL bytes before the first section",
       "",
       "\n[Programm]\nName=Ende\nButtonAnzahl=0\n",
       "Ende",
       {}},
      {"a line before the first section",
       "x",
       "\n[Programm]\nName=Ende\nButtonAnzahl=0\n",
       "Ende",
       {{K::BeforeFirstSection, 1}}},
      {"a header", "[", "]\n[Programm]\nName=Ende\nButtonAnzahl=0\n", "Ende", {}},
      {"a line in a section not read",
       "[Programm]\nName=Anfang\nButtonAnzahl=0\n[Leer]\nx",
       "\nName=Ende\n",
       "Anfang",
       {}},
      {"a comment in a section read", "[Programm]\nButtonAnzahl=0\n;", "\nName=Ende\n", "Ende", {}},
  };
  for (const auto& c : cases) {
    const std::string path = (root_ / "huge.cfg").string();
    Write("huge.cfg", c.head);
    // Growing a file this way leaves a hole that reads as NUL bytes and takes up no blocks on the
    // disk.
    ASSERT_EQ(::truncate(path.c_str(), off_t(kHuge)), 0);
    // The stream is a temporary that is closed at the end of this statement, so the tail is in the
    // file before the child reads it. Append mode puts it behind the hole.
    std::ofstream(path, std::ios::binary | std::ios::app) << c.tail;
    const std::string failure = testing_child::InChild([&]() -> std::string {
      // The limit holds for the child alone; set in the test process it would stay in force for
      // the tests that follow.
      if (!testing_child::LimitAddressSpace(64 << 20)) return "setrlimit failed";
      // The predicate names the sections to keep, so the reader can drop the lines of others as it
      // goes.
      const std::string name = ReadSettings(IniFile(path, IsSettingsSection)).Name;
      if (name != c.value) return "the launcher reads Name=" + name;
      const std::optional<TSettingsCheck> check = CheckSettingsFile(path, Places());
      if (check->Settings.Name != c.value) return "the check reads Name=" + check->Settings.Name;
      if (Kinds(*check) != c.found) return "the check finds:\n" + Texts(*check);
      return "";
    });
    EXPECT_EQ(failure, "") << c.name;
  }
}

TEST_F(SettingsCheckTest, MissingAndUnreadableFiles) {
  // A file that is not there is an ordinary answer without a value, while one that exists but
  // cannot be read, here a folder, is an error that is thrown.
  EXPECT_EQ(CheckSettingsFile((root_ / "absent.cfg").string(), Places()), std::nullopt);
  EXPECT_THROW(CheckSettingsFile((root_ / "work/folder").string(), Places()), EFOpenError);
}

TEST(EditDistanceIgnoringCase, CountsEditsUpToTheLimit) {
  EXPECT_EQ(EditDistanceIgnoringCase("Spalte", "Spalten", 2), 1u);
  EXPECT_EQ(EditDistanceIgnoringCase("BILDERPFAD", "BilderPfad", 2), 0u);
  EXPECT_EQ(EditDistanceIgnoringCase("TaskiconAusblenden", "Taskicon ausblenden", 2), 1u);
  // A result above the limit is given as limit + 1, here 3, so a caller can only tell that it is
  // too far.
  EXPECT_EQ(EditDistanceIgnoringCase("ypos", "xpso", 2), 3u);  // beyond the limit
  EXPECT_EQ(EditDistanceIgnoringCase("", "exec", 9), 4u);
  // The real distance is close to 100000, and the answer is still 3. A hint for a mistyped key
  // thus does not depend on how long the key in the file is.
  EXPECT_EQ(EditDistanceIgnoringCase(std::string(100000, 'x'), "xpos", 2), 3u);
}

TEST(ShownText, ControlsAndBrokenUtf8AreWrittenOut) {
  // The last letter is written as \x65 because a plain e would be read as one more digit of the
  // escape before it.
  EXPECT_EQ(ShownText("Gr\xC3\xBC\xC3\x9F\x65"), "\"Gr\xC3\xBC\xC3\x9F\x65\"");
  // The length is given because the NUL would otherwise end the text after the first letter.
  EXPECT_EQ(ShownText(std::string("a\0b\x1B[31m\x7F", 9)), "\"a\\x00b\\x1B[31m\\x7F\"");
  EXPECT_EQ(ShownText("\xC2\x9B"), "\"\\xC2\\x9B\"");           // a C1 control
  EXPECT_EQ(ShownText("\xFF\xC3"), "\"\\xFF\\xC3\"");           // not UTF-8
  // These three bytes follow the UTF-8 pattern but encode U+D800, which UTF-8 does not allow, so
  // each byte is written out.
  EXPECT_EQ(ShownText("\xED\xA0\x80"), "\"\\xED\\xA0\\x80\"");  // a surrogate
  EXPECT_EQ(ShownText("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
  // The second argument limits how much of the text is shown; the dots mark the cut and stand
  // inside the quotes.
  EXPECT_EQ(ShownText(std::string(100, 'x'), 10), "\"xxxxxxxxxx...\"");
}

}  // namespace
}  // namespace core
