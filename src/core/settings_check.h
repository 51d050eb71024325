#pragma once

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace core {

// The settings check: what the launcher will take from a settings file, and what in the file
// it reads differently from what it seems to say, or not at all. The launcher itself says
// nothing about its settings; this tells the user.

enum class TCheckKind {
  UnknownKey,          // a key the launcher never reads in that section
  EmptyKey,            // "=value"
  NoEquals,            // a line without "=" in a section the launcher reads
  BeforeFirstSection,  // a line before the first section header
  BrokenHeader,        // begins with "[" but does not end with "]"
  SectionBlanks,       // "[ Programm ]": blanks inside the brackets
  UnknownSection,      // a name close to one the launcher reads
  DuplicateSection,    // a later section of a name, ignored as a whole
  DuplicateKey,        // a later entry of a key, ignored
  BadNumber,           // no number: the default is taken
  FlagLowByteZero,     // a flag whose lowest 8 bits are 0, so off
  SwitchNotOne,        // a switch other than 0 and 1, so off
  UnknownBorderStyle,  // the bars get the dialog style
  TooManyButtons,      // ButtonAnzahl above 20
  SectionNotRead,      // a button section beyond ButtonAnzahl or above 20
  SectionMissing,      // a button that has no section: it shows its number and runs "???"
  EmptyCommand,
  ProgramNotFound,
  ProgramNotRunnable,  // found, but the system will not run it
  PictureUnset,        // a picture button without GrafikName
  PictureMissing,
  PictureBad,
  PictureUnused,         // GrafikName while BilderButtons is off
  ShellSyntax,           // a command word a shell would read differently from the launcher
  NotUtf8,               // the first line with bytes that are not UTF-8
  VisibleQuotes,         // quotes that stay on a caption or title where a pair seems meant
  PictureTooLarge,       // a picture larger than its button: it is cut off
  PackageLinkReplaced,   // a plain file where the package put its link to its settings
  PictureFolderMissing,  // BilderPfad names no folder: every picture button stays blank
  // Notes: what the launcher does as the file says, told because it may surprise.
  QuotesShown,  // double quotes inside a caption or title, shown as written
  LongText,     // a caption or title longer than what the bars show of it
};

// Whether a finding of this kind is a note: the file does what it says. Notes are reported
// apart and leave the exit status at 0.
bool IsNote(TCheckKind kind);

// What a finding says, as data: the report words it. Values are as the file or the system gives
// them, unquoted; the comment on each kind in check_report.cpp names them.
struct TCheckFinding {
  std::uint64_t Line = 0;  // 0: about something the file leaves out
  TCheckKind Kind = TCheckKind::UnknownKey;
  std::vector<std::string> Values;
  int Variant = 0;  // which of the kind's texts, where it has more than one
};

// Which kind of shell syntax a ShellSyntax finding is about: its Variant.
enum TShellSyntax { kShellOperator, kShellTilde, kShellVariable, kShellPattern };
// Why a picture cannot be loaded: PictureBad's Variant.
enum TPictureFault { kPictureNoBitmap, kPictureFolder, kPictureDenied, kPictureUnreadable };
// What BilderPfad is: PictureFolderMissing's Variant.
enum TPictureFolder {
  kFolderBelow,        // a path below the launcher's folder
  kFolderFromRoot,     // begins with "/", but lies below the launcher's folder all the same
  kFolderFromRootLink  // the same, and the folder it seems to name exists: a link brings it in
};
// Whose text a LongText note is about: its Variant.
enum TLongText { kLongTitle, kLongCaption };
// Why a program that was found does not run: ProgramNotRunnable's Variant.
enum TNotRunnable {
  kCannotLookAt,
  kIsFolder,
  kNotRegular,
  kNotExecutable,
  kNoProgramFile,
};

// Where a value in effect comes from.
struct TValueOrigin {
  std::uint64_t Line = 0;  // the entry that counts; 0 when the file has none
  bool Taken = false;      // false: the default, also when the entry is no number
  std::string Text;        // the entry's value as the reader gives it
};

struct TButtonCheck {
  std::int32_t Slot = 0;
  std::uint64_t SectionLine = 0;  // 0: the file has no such section
  TValueOrigin Name, Exec, Output, Picture;
  std::vector<std::string> Words;
  std::optional<std::string> Program;  // what a click would start, relative to the working folder
  std::string PicturePath;             // empty without picture buttons or GrafikName
};

struct TCheckPlaces {
  std::string ProgramDir;      // the launcher's folder, ending in "/": pictures lie below it
  int WorkingDir = AT_FDCWD;   // programs are looked for here first
  std::string WorkingDirName;  // its path, for the report
  const char* PathVariable{};  // the value of PATH, or none
};

struct TSettingsCheck {
  std::string File;
  TCheckPlaces Places;
  TSettingsFile Settings;  // as the launcher reads them
  std::uint64_t ProgrammLine = 0;
  std::array<TValueOrigin, std::size(kGeneralKeys)> General{};
  std::vector<TButtonCheck> Buttons;  // slots 1 to ButtonAnzahl
  std::int32_t Rows = 0;              // of the picture grid
  std::int32_t BarWidth = 0;          // as the formulas give them, before a window takes them
  std::int32_t BarHeight = 0;
  std::string Caption1;
  std::optional<std::string> Caption2;  // only when the second bar is built
  std::vector<TCheckFinding> Findings;  // by line
  std::uint64_t FindingsLeftOut = 0;    // further findings about single lines, not kept
};

// Checks settings given as text, as if read from a file of that name.
TSettingsCheck CheckSettingsText(std::string_view text, const TCheckPlaces& places,
                                 const std::string& file = "tastrum.cfg");

// Reads the file in pieces and checks it; nothing when no entry of that name exists. A file that
// exists but cannot be read throws EFOpenError, as it does for the launcher.
std::optional<TSettingsCheck> CheckSettingsFile(const std::string& path,
                                                const TCheckPlaces& places);

// 0 when nothing but notes was found, 1 otherwise.
int CheckExitStatus(const TSettingsCheck& check);

// The Levenshtein distance, letters compared without regard to ASCII case; `limit` + 1 when it
// is larger than `limit`.
std::size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b, std::size_t limit);

// A text as the report shows it: in double quotes, at most about `max_bytes` of it, with control
// characters and bytes that are not UTF-8 written as \xNN.
std::string ShownText(std::string_view text, std::size_t max_bytes = 60);

// Whether the text is UTF-8 throughout (control characters count as UTF-8).
bool IsUtf8(std::string_view text);

}  // namespace core
