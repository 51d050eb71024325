#include "settings_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>
#include <utility>

#include "bitmap_check.h"
#include "bitmap_file.h"
#include "command_line.h"
#include "errors.h"
#include "file_bytes.h"
#include "ini_file.h"
#include "ini_lines.h"
#include "integer_text.h"
#include "layout.h"
#include "text.h"
#include "unique_fd.h"

namespace core {

namespace {

constexpr std::size_t kGeneralCount = std::size(kGeneralKeys);
constexpr std::size_t kButtonKeyCount = std::size(kButtonKeys);
// A file of garbage may hold millions of odd lines; a person reads the first ones.
constexpr std::size_t kMaxLineFindings = 1000;

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

// A text from the file or a path, shown without quotes but with control characters written out.
std::string Plain(std::string_view text) {
  const std::string shown = ShownText(text, 300);
  return shown.substr(1, shown.size() - 2);
}

std::string SectionOf(std::int32_t slot) {
  return "[Button" + Number(slot) + "]";
}

std::optional<std::size_t> KeyIndex(std::span<const TSettingKey> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (SameTextAscii(keys[i].Key, key)) return i;
  }
  return std::nullopt;
}

// The known name closest to `name`, when it is close enough to be a slip of the keyboard.
std::optional<std::string> Nearest(std::string_view name, const std::vector<std::string>& known) {
  const std::size_t limit = name.size() <= 4 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t best_distance = limit + 1;
  for (const std::string& candidate : known) {
    const std::size_t d = EditDistanceIgnoringCase(name, candidate, limit);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  return best;
}

std::vector<std::string> Names(std::span<const TSettingKey> keys) {
  std::vector<std::string> names;
  for (const TSettingKey& key : keys) names.emplace_back(key.Key);
  return names;
}

std::vector<std::string> SectionNames() {
  std::vector<std::string> names{std::string(kGeneralSection)};
  for (std::int32_t i = 1; i <= kMaxButtons; ++i) names.push_back("Button" + Number(i));
  return names;
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An entry of a key that the launcher reads: the first one in the first section of its name.
struct TEntrySeen {
  std::uint64_t Line = 0;
  std::string Value;
};

// Goes through the file line by line, by the reader's own line rules, and notes where each
// section and key the launcher reads is, and what in single lines looks wrong.
class TSettingsScan {
 public:
  void Feed(std::string_view piece) {
    lines_.Feed(
        piece, [this](std::string_view line, bool) { Line(line); },
        [this](std::string_view start) { return Whole(start); });
  }
  void Finish() {
    lines_.Finish([this](std::string_view line, bool) { Line(line); },
                  [this](std::string_view start) { return Whole(start); });
  }

  std::uint64_t programm_line = 0;
  std::array<TEntrySeen, kGeneralCount> general{};
  std::array<std::uint64_t, kMaxButtons> button_line{};
  std::array<std::array<TEntrySeen, kButtonKeyCount>, kMaxButtons> buttons{};
  std::vector<TCheckFinding> findings;
  std::uint64_t left_out = 0;

 private:
  enum class TRole {
    BeforeFirst,  // no header yet
    General,
    Button,
    Unread,  // a section the launcher never looks into
  };

  // `text` makes the finding's text, only when it is kept.
  template <class Text>
  void Add(TCheckKind kind, const Text& text) {
    if (findings.size() >= kMaxLineFindings) {
      ++left_out;
      return;
    }
    findings.push_back({number_, kind, text()});
  }

  // A line of a section the launcher reads may hold a value it takes, which is kept whole as
  // the launcher keeps it. Any other line is looked at only for its start and its end.
  bool Whole(std::string_view start) const {
    return (role_ == TRole::General || role_ == TRole::Button) && !IsIniComment(start);
  }

  void Line(std::string_view line) {
    ++number_;
    if (line.empty()) return;
    if (IsIniHeader(line)) return Header(IniHeaderName(line), line.size() > kLongLine);
    if (IsIniComment(line)) return;
    if (line.front() == '[') {
      Add(TCheckKind::BrokenHeader, [&] {
        return ShownText(line) + " is no section header, as it does not end in \"]\": " +
               (role_ == TRole::BeforeFirst
                    ? std::string("the lines after it are ignored up to the next header.")
                    : "the lines after it still belong to " + section_ + ".");
      });
      return;
    }
    if (role_ == TRole::BeforeFirst) {
      Add(TCheckKind::BeforeFirstSection, [&] {
        return ShownText(line) + " stands before the first section header: it is ignored.";
      });
      return;
    }
    if (role_ == TRole::Unread) return;
    const std::optional<TIniEntry> entry = SplitIniEntry(line);
    if (!entry) {
      Add(TCheckKind::NoEquals, [&] {
        std::string text = ShownText(line) + " in " + section_ + " has no \"=\": it is ignored.";
        if (line.front() == '#' || line.starts_with("//"))
          text += " Comments are lines that begin with \";\".";
        return text;
      });
      return;
    }
    if (entry->Key.empty()) {
      Add(TCheckKind::EmptyKey, [&] {
        return ShownText(line) + " in " + section_ + " has no key before \"=\": it is ignored.";
      });
      return;
    }
    if (role_ == TRole::General)
      Entry(kGeneralKeys, general, entry->Key, entry->Value, kButtonKeys, "a [ButtonN] section");
    else
      Entry(kButtonKeys, buttons[std::size_t(slot_ - 1)], entry->Key, entry->Value, kGeneralKeys,
            "[Programm]");
  }

  template <std::size_t N>
  void Entry(std::span<const TSettingKey> keys, std::array<TEntrySeen, N>& seen,
             std::string_view key, std::string_view value, std::span<const TSettingKey> others,
             const char* others_section) {
    if (const std::optional<std::size_t> index = KeyIndex(keys, key)) {
      TEntrySeen& first = seen[*index];
      if (first.Line == 0) {
        first = {number_, std::string(value)};
      } else {
        Add(TCheckKind::DuplicateKey, [&] {
          return std::string(keys[*index].Key) + " in " + section_ + " was given before, at line " +
                 Number(first.Line) + ": only that first one counts.";
        });
      }
      return;
    }
    Add(TCheckKind::UnknownKey, [&] {
      std::string text =
          section_ + " has no key " + ShownText(key) + ": the launcher never reads it.";
      if (const std::optional<std::size_t> other = KeyIndex(others, key)) {
        text += " " + std::string(others[*other].Key) + " belongs in " + others_section + ".";
      } else if (key.front() == '#' || key.starts_with("//")) {
        text += " Comments are lines that begin with \";\".";
      } else if (const std::optional<std::string> near = Nearest(key, Names(keys))) {
        text += " Did you mean " + *near + "?";
      }
      return text;
    });
  }

  // A header longer than kLongLine is seen whole only inside a section the launcher reads, and
  // is no slip of the keyboard anyway: it gets no hint, wherever it stands.
  void Header(std::string_view name, bool too_long) {
    role_ = TRole::Unread;
    section_ = "[" + Plain(name) + "]";
    if (too_long) return;
    if (SameTextAscii(name, kGeneralSection)) {
      section_ = "[Programm]";
      if (programm_line == 0) {
        programm_line = number_;
        role_ = TRole::General;
      } else {
        Duplicate(programm_line);
      }
      return;
    }
    if (const std::optional<std::int32_t> slot = ButtonSectionSlot(name)) {
      slot_ = *slot;
      section_ = SectionOf(slot_);
      std::uint64_t& first = button_line[std::size_t(slot_ - 1)];
      if (first == 0) {
        first = number_;
        role_ = TRole::Button;
      } else {
        Duplicate(first);
      }
      return;
    }
    UnreadSection(name);
  }

  void Duplicate(std::uint64_t first) {
    Add(TCheckKind::DuplicateSection, [&] {
      return section_ + " was given before, at line " + Number(first) +
             ": this later one is ignored as a whole.";
    });
  }

  void UnreadSection(std::string_view name) {
    const std::string shown = ShownText("[" + std::string(name) + "]");
    const std::string_view trimmed = TrimBlanks(name);
    if (trimmed != name &&
        (SameTextAscii(trimmed, kGeneralSection) || IsSettingsSection(trimmed))) {
      Add(TCheckKind::SectionBlanks, [&] {
        return shown + " is not [" + std::string(trimmed) +
               "]: blanks inside the brackets count, so the launcher "
               "never reads this section.";
      });
      return;
    }
    constexpr std::string_view kButton = "Button";
    if (name.size() > kButton.size() && SameTextAscii(name.substr(0, kButton.size()), kButton) &&
        IsDigits(name.substr(kButton.size()))) {
      std::string_view digits = name.substr(kButton.size());
      if (digits.front() != '0') {  // above 20
        Add(TCheckKind::SectionNotRead, [&] {
          return shown + " is never read: there are at most 20 buttons, [Button1] to [Button20].";
        });
        return;
      }
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      Add(TCheckKind::UnknownSection, [&] {
        std::string text = shown +
                           " is never read: button sections are numbered from [Button1] to "
                           "[Button20], without leading zeros.";
        if (digits.size() <= 2 && std::stoi(std::string(digits)) >= 1 &&
            std::stoi(std::string(digits)) <= kMaxButtons)
          text += " Did you mean [Button" + std::string(digits) + "]?";
        return text;
      });
      return;
    }
    if (const std::optional<std::string> near = Nearest(name, SectionNames())) {
      Add(TCheckKind::UnknownSection, [&] {
        return shown + " is never read: the launcher reads no such section. Did you mean [" +
               *near + "]?";
      });
    }
  }

  TLineSplitter lines_;
  std::uint64_t number_ = 0;
  TRole role_ = TRole::BeforeFirst;
  std::int32_t slot_ = 0;
  std::string section_;  // the current section, as the findings name it
};

// ---- The values in effect ----

std::string OnOff(bool on) {
  return on ? "on" : "off";
}

std::string ValueText(const TSettingsFile& s, std::string_view key) {
  const TBarSettings& b = s.Bar;
  if (key == "Name") return ShownText(s.Name);
  if (key == "xpos") return Number(b.xpos);
  if (key == "ypos") return Number(b.ypos);
  if (key == "Width") return Number(b.Width);
  if (key == "ButtonAnzahl") return Number(b.ButtonAnzahl);
  if (key == "BorderStyle") return ShownText(b.BorderStyle);
  if (key == "Hintergrundfarbe") {
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08X", static_cast<unsigned>(s.Hintergrundfarbe));
    return hex;
  }
  if (key == "FixedPosition") return Number(b.FixedPosition) + " (" + OnOff(b.FixedPosition) + ")";
  if (key == "Taskicon ausblenden")
    return Number(b.TaskiconAusblenden) + " (" + OnOff(b.TaskiconAusblenden) + ")";
  if (key == "BilderButtons") return Number(b.BilderButtons) + " (" + OnOff(b.BilderButtons) + ")";
  if (key == "BWidth") return Number(b.BWidth);
  if (key == "BHeight") return Number(b.BHeight);
  if (key == "BilderPfad") return ShownText(b.BilderPfad);
  if (key == "Spalten") return Number(b.Spalten);
  if (key == "AlleBildschirme")
    return Number(b.AlleBildschirme) + " (" + OnOff(b.AlleBildschirme == 1) + ")";
  return "?";
}

// Why a text is no number, when a reason is plain to see.
std::string NoNumberHint(std::string_view value) {
  if (value.find(';') != std::string_view::npos)
    return " A \";\" after a value is part of it: comments are whole lines.";
  if (value.find('"') != std::string_view::npos || value.find('\'') != std::string_view::npos)
    return " Numbers are written without quotes.";
  for (const char* word : {"true", "false", "yes", "no", "on", "off", "ja", "nein"}) {
    if (SameTextAscii(value, word)) return " Write 1 for on and 0 for off.";
  }
  return "";
}

// Checks the text of an integer key; true when it is taken.
bool CheckInteger(std::vector<TCheckFinding>& findings, const TEntrySeen& seen,
                  const TSettingKey& key, const std::string& where, const std::string& used) {
  const std::optional<std::int32_t> value = ParseInteger(seen.Value);
  const std::string name = where + std::string(key.Key);
  if (!value) {
    const std::string what = seen.Value.empty() ? name + " is empty"
                                                : "the value of " + name + ", " +
                                                      ShownText(seen.Value, 40) + ", is no number";
    findings.push_back(
        {seen.Line, TCheckKind::BadNumber,
         what + ", so the default " + used + " is taken." + NoNumberHint(seen.Value)});
    return false;
  }
  if (key.Kind == TSettingKind::Flag && *value != 0 && (*value & 0xFF) == 0) {
    findings.push_back({seen.Line, TCheckKind::FlagLowByteZero,
                        name + "=" + seen.Value +
                            " is off: only its lowest 8 bits count, and they are 0. Write 1."});
  }
  if (key.Kind == TSettingKind::Switch && *value != 0 && *value != 1) {
    findings.push_back({seen.Line, TCheckKind::SwitchNotOne,
                        name + "=" + seen.Value + " is off: only 1 turns it on."});
  }
  return true;
}

TValueOrigin Origin(std::vector<TCheckFinding>& findings, const TEntrySeen& seen,
                    const TSettingKey& key, const std::string& where, const std::string& used) {
  if (seen.Line == 0) return {};
  if (key.Kind == TSettingKind::Text) return {seen.Line, true, seen.Value};
  return {seen.Line, CheckInteger(findings, seen, key, where, used), seen.Value};
}

// What keeps a program that was found from running; empty when nothing does.
std::string WhyNotRunnable(int dir_fd, const std::string& path) {
  struct stat info {};
  if (::fstatat(dir_fd, path.c_str(), &info, 0) != 0) return "which cannot be looked at";
  if (S_ISDIR(info.st_mode)) return "which is a folder";
  if (!S_ISREG(info.st_mode)) return "which is not a regular file";
  if (::faccessat(dir_fd, path.c_str(), X_OK, 0) != 0) return "which is not executable";
  // A program file, or a script that names its interpreter; a file that cannot be read is left
  // to the system (a program file may be run without being readable).
  const UniqueFd fd(::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return "";
  char head[4] = {};
  const ssize_t got = ::read(fd.get(), head, sizeof head);
  if (got < 0) return "";
  const std::string_view start(head, std::size_t(got));
  if (start.starts_with("\x7F"
                        "ELF") ||
      start.starts_with("#!"))
    return "";
  return "which is neither a program file nor a script that begins with \"#!\"";
}

std::string KnownFormat(std::string_view head) {
  if (head.starts_with("\x89PNG")) return " (it is a PNG picture)";
  if (head.starts_with("\xFF\xD8\xFF")) return " (it is a JPEG picture)";
  if (head.starts_with("GIF8")) return " (it is a GIF picture)";
  return "";
}

// Loads the picture as the launcher does, up to the decoding; the reason it fails, or empty.
std::string PictureFault(const std::string& path) {
  try {
    const std::string bytes = ReadBitmapFile(path);
    const TBitmapCheck check = CheckBitmap(bytes);
    if (!check) return std::string(BitmapFaultText(check.Fault));
    return "";
  } catch (const EBadBitmap& error) {
    std::string head;
    try {
      TRegularFile(path).ReadInto(head, 8);
    } catch (const std::exception&) {
    }
    return error.what() + KnownFormat(head);
  } catch (const EFOpenError&) {
    return PathExists(path + "/.") ? "it is a folder" : "it cannot be read";
  }
}

std::string CommandText(const std::string& command) {
  return command.empty() ? "(empty)" : Plain(command);
}

std::string Joined(const std::string& folder, const std::string& path) {
  if (path.starts_with('/') || folder.empty()) return path;
  return folder + (folder.ends_with('/') ? "" : "/") + path;
}

void CheckCommand(TSettingsCheck& r, TButtonCheck& b, const std::string& command) {
  b.Words = SplitCommandLine(command);
  if (command.empty()) return;
  const std::string name = b.Words.empty() ? command : b.Words.front();
  const std::optional<std::string> found =
      FindProgram(name, r.Places.PathVariable, r.Places.WorkingDir);
  // A button without a section is reported once for each run of such buttons.
  if (b.SectionLine == 0) {
    if (found) b.Program = Joined(r.Places.WorkingDirName, *found);
    return;
  }
  const std::string section = SectionOf(b.Slot);
  const std::uint64_t line = b.Exec.Line != 0 ? b.Exec.Line : b.SectionLine;
  if (!found) {
    const std::string what = b.Exec.Line != 0
                                 ? section + ": the program " + ShownText(name) + " is not found"
                                 : section + " has no exec, so it runs \"???\", which is not found";
    r.Findings.push_back({line, TCheckKind::ProgramNotFound,
                          what + " in the working folder (" + Plain(r.Places.WorkingDirName) +
                              ") nor along PATH: a click gives the message Executable not "
                              "found: \"" +
                              CommandText(name) + "\"."});
    return;
  }
  b.Program = Joined(r.Places.WorkingDirName, *found);
  if (const std::string why = WhyNotRunnable(r.Places.WorkingDir, *found); !why.empty()) {
    r.Findings.push_back({line, TCheckKind::ProgramNotRunnable,
                          section + ": the program " + ShownText(name) + " is " +
                              Plain(*b.Program) + ", " + why +
                              ": a click runs nothing and reports nothing."});
  }
}

void CheckPicture(TSettingsCheck& r, TButtonCheck& b, const std::string& name) {
  const std::string where = SectionOf(b.Slot) + " ";
  const TBarSettings& bar = r.Settings.Bar;
  if (name.empty()) {
    if (b.SectionLine == 0) return;  // reported with the missing section
    r.Findings.push_back(
        {b.Picture.Line != 0 ? b.Picture.Line : b.SectionLine, TCheckKind::PictureUnset,
         where + "has no picture (GrafikName is " + (b.Picture.Line != 0 ? "empty" : "not set") +
             "): its button stays blank."});
    return;
  }
  b.PicturePath = ImagePath(r.Places.ProgramDir, bar.BilderPfad, name);
  if (!PathExists(b.PicturePath)) {
    std::string text = SectionOf(b.Slot) + ": the picture " + Plain(b.PicturePath) +
                       " does not exist: its button stays blank, without a message.";
    if (bar.BilderPfad.starts_with('/'))
      text += " BilderPfad lies below the launcher's folder even when it begins with \"/\".";
    r.Findings.push_back({b.Picture.Line, TCheckKind::PictureMissing, std::move(text)});
  } else if (const std::string fault = PictureFault(b.PicturePath); !fault.empty()) {
    r.Findings.push_back(
        {b.Picture.Line, TCheckKind::PictureBad,
         SectionOf(b.Slot) + ": the picture " + Plain(b.PicturePath) + " cannot be loaded: " +
             fault + ". The launcher reports \"Problem: Die Grafik konnte nicht geladen werden\"" +
             (bar.AlleBildschirme == 1 ? ", once for each bar" : "") +
             ", and the button stays blank."});
  }
}

void CheckButton(TSettingsCheck& r, const TSettingsScan& scan, std::int32_t slot) {
  const std::size_t i = std::size_t(slot - 1);
  const TButtonSettings& settings = r.Settings.Buttons[i];
  const auto& seen = scan.buttons[i];
  const std::string where = SectionOf(slot) + " ";
  const bool pictures = r.Settings.Bar.BilderButtons != 0;

  TButtonCheck b;
  b.Slot = slot;
  b.SectionLine = scan.button_line[i];
  b.Name = Origin(r.Findings, seen[0], kButtonKeys[0], where, "");
  b.Exec = Origin(r.Findings, seen[1], kButtonKeys[1], where, "");
  b.Output = Origin(r.Findings, seen[2], kButtonKeys[2], where, "0 (output not shown)");
  if (pictures) {
    b.Picture = Origin(r.Findings, seen[3], kButtonKeys[3], where, "");
  } else if (seen[3].Line != 0) {
    r.Findings.push_back({seen[3].Line, TCheckKind::PictureUnused,
                          where + "GrafikName is not read: BilderButtons is off, so the buttons "
                                  "show their Name as text."});
  }
  if (settings.exec.empty()) {
    r.Findings.push_back({b.Exec.Line, TCheckKind::EmptyCommand,
                          where + "exec is empty: a click gives the message Cannot execute "
                                  "empty command-line."});
  }
  CheckCommand(r, b, settings.exec);
  if (pictures) CheckPicture(r, b, settings.GrafikName);
  r.Buttons.push_back(std::move(b));
}

// Buttons without a section of their own, each run of them in one finding.
void MissingSections(TSettingsCheck& r) {
  const bool found = FindProgram("???", r.Places.PathVariable, r.Places.WorkingDir).has_value();
  const std::string not_found =
      found ? "" : ", which is not found: a click gives the message Executable not found: \"???\"";
  const bool pictures = r.Settings.Bar.BilderButtons != 0;
  const std::vector<TButtonCheck>& buttons = r.Buttons;
  for (std::size_t i = 0; i < buttons.size();) {
    if (buttons[i].SectionLine != 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < buttons.size() && buttons[end].SectionLine == 0) ++end;
    const std::int32_t first = buttons[i].Slot, last = buttons[end - 1].Slot;
    std::string text;
    if (first == last) {
      text = SectionOf(first) + " is not in the file: button " + Number(first) +
             (pictures ? " stays blank" : " is captioned \"" + Number(first) + "\"") +
             " and runs \"???\"" + not_found + ".";
    } else {
      text = SectionOf(first) + " to " + SectionOf(last) + " are not in the file: buttons " +
             Number(first) + " to " + Number(last) +
             (pictures ? " stay blank" : " are captioned with their numbers") + " and run \"???\"" +
             not_found + ".";
    }
    r.Findings.push_back({0, TCheckKind::SectionMissing, std::move(text)});
    i = end;
  }
}

TSettingsCheck Evaluate(const TSettingsScan& scan, const IniFile& ini, const TCheckPlaces& places,
                        const std::string& file) {
  TSettingsCheck r;
  r.File = file;
  r.Places = places;
  r.Settings = ReadSettings(ini);
  r.ProgrammLine = scan.programm_line;
  r.Findings = scan.findings;
  r.FindingsLeftOut = scan.left_out;
  const TBarSettings& bar = r.Settings.Bar;

  for (std::size_t k = 0; k < kGeneralCount; ++k) {
    r.General[k] = Origin(r.Findings, scan.general[k], kGeneralKeys[k], "",
                          ValueText(r.Settings, kGeneralKeys[k].Key));
  }
  const auto line_of = [&](std::string_view key) {
    return scan.general[*KeyIndex(kGeneralKeys, key)].Line;
  };
  if (!IsKnownBorderStyle(bar.BorderStyle)) {
    r.Findings.push_back({line_of("BorderStyle"), TCheckKind::UnknownBorderStyle,
                          "BorderStyle " + ShownText(bar.BorderStyle) +
                              " is none of none, single, sizeable, dialog, toolwindow and "
                              "sizetoolwin: the bars get the style dialog."});
  }
  const TEntrySeen& count_seen = scan.general[*KeyIndex(kGeneralKeys, "ButtonAnzahl")];
  if (const std::optional<std::int32_t> count = ParseInteger(count_seen.Value);
      count_seen.Line != 0 && count && *count > kMaxButtons) {
    r.Findings.push_back({count_seen.Line, TCheckKind::TooManyButtons,
                          "ButtonAnzahl=" + Number(*count) +
                              " is above 20: there are 20 buttons, [Button1] to [Button20]."});
  }

  for (std::int32_t slot = 1; slot <= kMaxButtons; ++slot) {
    const std::uint64_t line = scan.button_line[std::size_t(slot - 1)];
    if (line != 0 && slot > bar.ButtonAnzahl) {
      r.Findings.push_back(
          {line, TCheckKind::SectionNotRead,
           SectionOf(slot) + " is never read: ButtonAnzahl is " + Number(bar.ButtonAnzahl) + "."});
    }
  }
  for (std::int32_t slot = 1; slot <= bar.ButtonAnzahl; ++slot) CheckButton(r, scan, slot);
  MissingSections(r);

  if (bar.BilderButtons == 0) {
    r.BarWidth = bar.Width;
    r.BarHeight = TextBarHeight(bar.ButtonAnzahl);
  } else {
    TGridCursor grid;
    for (std::int32_t slot = 1; slot <= bar.ButtonAnzahl; ++slot)
      grid.Advance(slot, bar.ButtonAnzahl, bar.Spalten);
    r.Rows = grid.Row;
    r.BarWidth = ImageBarWidth(bar.BWidth, bar.Spalten);
    r.BarHeight = ImageBarHeight(bar.BHeight, r.Rows);
  }

  r.Caption1 = r.Settings.Name;
  if (bar.AlleBildschirme == 1) {
    r.Caption2 = r.Settings.Name;
    if (r.Settings.Name == "Tastrum") {
      r.Caption1 += " (B1)";
      *r.Caption2 += " (B2)";
    }
  }

  // By line; those about what the file leaves out come last.
  std::stable_sort(
      r.Findings.begin(), r.Findings.end(),
      [](const TCheckFinding& a, const TCheckFinding& b) { return a.Line - 1 < b.Line - 1; });
  return r;
}

// ---- The report ----

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text + " ";
}

std::string OriginText(const TValueOrigin& origin) {
  if (origin.Line == 0) return "(default)";
  if (!origin.Taken) return "(default: line " + Number(origin.Line) + " is no number)";
  return "(line " + Number(origin.Line) + ")";
}

std::string Row(std::string_view label, std::size_t label_width, const std::string& value,
                const std::string& origin) {
  std::string row = "  " + Padded(std::string(label), label_width);
  if (origin.empty()) return row + value + "\n";
  return row + Padded(value, 28) + origin + "\n";
}

// A bar's left (top) edge, from the near or the far edge of its own monitor. From the far edge,
// a bar with a title bar stands there with its frame, whose size only the window manager knows.
std::string PlaceText(std::int32_t pos, std::int32_t size, const char* axis, const char* near,
                      const char* far, const char* frame_size) {
  const std::string start = std::string(axis) + " = monitor's ";
  if (pos >= 1) return start + near + " edge + " + Number(pos);
  const std::int64_t inside = std::int64_t{size} - pos;
  std::string text =
      start + far + " edge " + (inside >= 0 ? "- " : "+ ") + Number(inside >= 0 ? inside : -inside);
  if (frame_size != nullptr) text += std::string(" - the frame's ") + frame_size;
  return text;
}

std::string WordsText(const std::vector<std::string>& words) {
  if (words.empty()) return "(none)";
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += ShownText(word);
  }
  return text;
}

}  // namespace

std::size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) > limit) return limit + 1;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t smallest = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
      smallest = std::min(smallest, row[j]);
    }
    if (smallest > limit) return limit + 1;
  }
  return std::min(row[b.size()], limit + 1);
}

std::string ShownText(std::string_view text, std::size_t max_bytes) {
  std::string shown = "\"";
  const auto escape = [&](unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kHex[c >> 4];
    shown += kHex[c & 15];
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (i >= max_bytes) {
      shown += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F)
        escape(c);
      else
        shown += char(c);
      ++i;
      continue;
    }
    // One UTF-8 character: its length, and the range its second byte must lie in.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    // The C1 controls U+0080 to U+009F are control characters too.
    const bool control = valid && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (!valid || control) {
      for (std::size_t k = 0; k < (valid ? length : 1); ++k)
        escape(static_cast<unsigned char>(text[i + k]));
      i += valid ? length : 1;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown + "\"";
}

TSettingsCheck CheckSettingsText(std::string_view text, const TCheckPlaces& places,
                                 const std::string& file) {
  TSettingsScan scan;
  scan.Feed(text);
  scan.Finish();
  return Evaluate(scan, IniFile::FromText(text, IsSettingsSection), places, file);
}

std::optional<TSettingsCheck> CheckSettingsFile(const std::string& path,
                                                const TCheckPlaces& places) {
  std::optional<TRegularFile> file = TRegularFile::OpenIfExists(path);
  if (!file) return std::nullopt;
  TSettingsScan scan;
  // One reading feeds both the check's scan and the launcher's own reader, section filter and
  // all, so both see the same bytes.
  IniFile::Builder ini(IsSettingsSection);
  file->ReadPieces([&](std::string_view piece) {
    scan.Feed(piece);
    ini.Feed(piece);
  });
  scan.Finish();
  return Evaluate(scan, std::move(ini).Finish(), places, path);
}

std::string FormatSettingsCheck(const TSettingsCheck& r) {
  const TSettingsFile& s = r.Settings;
  const TBarSettings& bar = s.Bar;
  const bool pictures = bar.BilderButtons != 0;
  std::string out;
  out += "Settings file:   " + Plain(r.File) + "\n";
  out += "Launcher folder: " + Plain(r.Places.ProgramDir) + " (pictures lie below it)\n";
  out += "Programs from:   " + Plain(r.Places.WorkingDirName) + ", then along PATH\n";

  out += "\n[Programm]" +
         (r.ProgrammLine != 0 ? " at line " + Number(r.ProgrammLine)
                              : std::string(" is not in the file")) +
         "\n";
  for (std::size_t k = 0; k < kGeneralCount; ++k) {
    out +=
        Row(kGeneralKeys[k].Key, 19, ValueText(s, kGeneralKeys[k].Key), OriginText(r.General[k]));
  }

  out += "\nBars\n";
  const std::int32_t count = bar.ButtonAnzahl;
  std::string buttons = count <= 0 ? std::string("none") : Number(count);
  if (!pictures) {
    buttons += count == 1 ? " text button" : " text buttons";
    if (count > 1) buttons += ", one below the other";
  } else {
    buttons += count == 1 ? " picture button" : " picture buttons";
    buttons += ", " + Number(bar.Spalten) + (bar.Spalten == 1 ? " column" : " columns") + ", " +
               Number(r.Rows) + (r.Rows == 1 ? " row" : " rows");
  }
  out += Row("buttons", 10, buttons, "");
  const std::int32_t width = std::max(r.BarWidth, 0);
  const std::int32_t height = std::max(r.BarHeight, 0);
  std::string size = Number(width) + " x " + Number(height);
  if (!pictures) {
    size += " (Width; 30 x " + Number(count) + " + 15)";
  } else {
    size += " ((BWidth + 5) x " + Number(bar.Spalten) + " + 15; (BHeight + 5) x " + Number(r.Rows) +
            " + 15)";
  }
  if (r.BarWidth < 0 || r.BarHeight < 0) size += ", below 0 taken as 0";
  out += Row("size", 10, size, "");
  const bool framed = bar.BorderStyle != "none";
  out += Row("place", 10,
             PlaceText(bar.xpos, width, "x", "left", "right", framed ? "width" : nullptr) + ", " +
                 PlaceText(bar.ypos, height, "y", "top", "bottom", framed ? "height" : nullptr),
             "");
  out += Row("border", 10, IsKnownBorderStyle(bar.BorderStyle) ? bar.BorderStyle : "dialog", "");
  out += Row("first bar", 10, ShownText(r.Caption1, 200) + " on the first monitor", "");
  out += Row("second bar", 10,
             r.Caption2 ? ShownText(*r.Caption2, 200) +
                              " on a second monitor to the right of the first, when there is one"
                        : std::string("none (AlleBildschirme is not 1)"),
             "");
  out += Row("pinned", 10,
             bar.FixedPosition != 0
                 ? std::string("yes: the bars go back to their places every second, and "
                               "closing one ends Tastrum")
                 : std::string("no: the bars can be moved, and closing one only hides it"),
             "");

  for (const TButtonCheck& b : r.Buttons) {
    const TButtonSettings& slot = s.Buttons[std::size_t(b.Slot - 1)];
    out += "\nButton " + Number(b.Slot) + ": " + SectionOf(b.Slot) +
           (b.SectionLine != 0 ? " at line " + Number(b.SectionLine)
                               : std::string(" is not in the file")) +
           "\n";
    if (pictures)
      out += Row("caption", 8, "none: a picture button", "");
    else
      out += Row("caption", 8, ShownText(slot.Name), OriginText(b.Name));
    out += Row("command", 8, CommandText(slot.exec), OriginText(b.Exec));
    out += Row("words", 8, WordsText(b.Words), "");
    out += Row("program", 8,
               b.Program           ? Plain(*b.Program)
               : slot.exec.empty() ? std::string("none: the command is empty")
                                   : std::string("not found"),
               "");
    out += Row("output", 8, slot.BefehlsAusgabeAnzeigen == 1 ? "shown" : "not shown",
               OriginText(b.Output));
    if (!pictures)
      out += Row("picture", 8, "none: text buttons", "");
    else if (b.PicturePath.empty())
      out += Row("picture", 8, "none", OriginText(b.Picture));
    else
      out += Row("picture", 8, Plain(b.PicturePath), OriginText(b.Picture));
  }

  const std::uint64_t total = r.Findings.size() + r.FindingsLeftOut;
  if (total == 0) {
    out += "\nNo warnings.\n";
    return out;
  }
  out += "\nWarnings\n";
  for (const TCheckFinding& f : r.Findings) {
    out += "  " + (f.Line != 0 ? "line " + Number(f.Line) : std::string("no line")) + ": " +
           f.Text + "\n";
  }
  if (r.FindingsLeftOut != 0)
    out += "  ... and " + Number(std::int64_t(r.FindingsLeftOut)) +
           " more about single lines, not listed.\n";
  out += "\n" + Number(std::int64_t(total)) + (total == 1 ? " warning.\n" : " warnings.\n");
  return out;
}

int CheckExitStatus(const TSettingsCheck& check) {
  return check.Findings.empty() && check.FindingsLeftOut == 0 ? 0 : 1;
}

}  // namespace core
