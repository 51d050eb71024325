#include "settings_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <span>
#include <utility>

#include "bitmap_check.h"
#include "bitmap_file.h"
#include "command_line.h"
#include "display_text.h"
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

// The text without a character that its end cuts in two.
std::string_view WholeCharacters(std::string_view text) {
  std::size_t end = text.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  while (end > 0 && text.size() - end < 3 && (byte(end - 1) & 0xC0) == 0x80) --end;
  if (end > 0 && byte(end - 1) >= 0xC0) return text.substr(0, end - 1);
  return text;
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
        piece, [this](std::string_view line, bool cut) { Line(line, cut); },
        [this](std::string_view start) { return Whole(start); });
  }
  void Finish() {
    lines_.Finish([this](std::string_view line, bool cut) { Line(line, cut); },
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

  // `values` makes the finding's values, only when it is kept.
  template <class Values>
  void Add(TCheckKind kind, const Values& values, int variant = 0) {
    if (findings.size() >= kMaxLineFindings) {
      ++left_out;
      return;
    }
    findings.push_back({number_, kind, values(), variant});
  }

  using V = std::vector<std::string>;

  // A line of a section the launcher reads may hold a value it takes, which is kept whole as
  // the launcher keeps it. Any other line is looked at only for its start and its end.
  bool Whole(std::string_view start) const {
    return (role_ == TRole::General || role_ == TRole::Button) && !IsIniComment(start);
  }

  void Line(std::string_view line, bool cut) {
    ++number_;
    if (line.empty()) return;
    // Only the first: a file in another encoding has such bytes on many lines.
    if (!seen_not_utf8_ && !IsUtf8(cut ? WholeCharacters(line.substr(0, kLongLine)) : line)) {
      seen_not_utf8_ = true;
      Add(TCheckKind::NotUtf8, [] { return V{}; });
    }
    if (IsIniHeader(line)) return Header(IniHeaderName(line), line.size() > kLongLine);
    if (IsIniComment(line)) return;
    if (line.front() == '[') {
      Add(TCheckKind::BrokenHeader, [&] {
        return V{std::string(line), role_ == TRole::BeforeFirst ? std::string() : section_};
      });
      return;
    }
    if (role_ == TRole::BeforeFirst) {
      Add(TCheckKind::BeforeFirstSection, [&] { return V{std::string(line)}; });
      return;
    }
    if (role_ == TRole::Unread) return;
    const std::optional<TIniEntry> entry = SplitIniEntry(line);
    if (!entry) {
      Add(
          TCheckKind::NoEquals,
          [&] {
            return V{std::string(line), section_};
          },
          line.front() == '#' || line.starts_with("//"));
      return;
    }
    if (entry->Key.empty()) {
      Add(TCheckKind::EmptyKey, [&] { return V{std::string(line), section_}; });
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
          return V{std::string(keys[*index].Key), section_, Number(first.Line)};
        });
      }
      return;
    }
    // Variant: 0 no hint, 1 the key of the other section, 2 a comment, 3 a near name.
    V values{section_, std::string(key)};
    int variant = 0;
    if (findings.size() < kMaxLineFindings) {
      if (const std::optional<std::size_t> other = KeyIndex(others, key)) {
        values.insert(values.end(), {std::string(others[*other].Key), others_section});
        variant = 1;
      } else if (key.front() == '#' || key.starts_with("//")) {
        variant = 2;
      } else if (const std::optional<std::string> near = Nearest(key, Names(keys))) {
        values.push_back(*near);
        variant = 3;
      }
    }
    Add(
        TCheckKind::UnknownKey, [&] { return std::move(values); }, variant);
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
    Add(TCheckKind::DuplicateSection, [&] { return V{section_, Number(first)}; });
  }

  void UnreadSection(std::string_view name) {
    const std::string shown = "[" + std::string(name) + "]";
    const std::string_view trimmed = TrimBlanks(name);
    if (trimmed != name &&
        (SameTextAscii(trimmed, kGeneralSection) || IsSettingsSection(trimmed))) {
      Add(TCheckKind::SectionBlanks, [&] { return V{shown, "[" + std::string(trimmed) + "]"}; });
      return;
    }
    constexpr std::string_view kButton = "Button";
    if (name.size() > kButton.size() && SameTextAscii(name.substr(0, kButton.size()), kButton) &&
        IsDigits(name.substr(kButton.size()))) {
      std::string_view digits = name.substr(kButton.size());
      if (digits.front() != '0') {  // above 20
        Add(TCheckKind::SectionNotRead, [&] { return V{shown}; });
        return;
      }
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      // Variant 1: leading zeros, with the section meant where there is one.
      Add(
          TCheckKind::UnknownSection,
          [&] {
            V values{shown};
            if (digits.size() <= 2 && std::stoi(std::string(digits)) >= 1 &&
                std::stoi(std::string(digits)) <= kMaxButtons)
              values.push_back("[Button" + std::string(digits) + "]");
            return values;
          },
          1);
      return;
    }
    if (const std::optional<std::string> near = Nearest(name, SectionNames())) {
      Add(TCheckKind::UnknownSection, [&] { return V{shown, "[" + *near + "]"}; });
    }
  }

  TLineSplitter lines_;
  std::uint64_t number_ = 0;
  TRole role_ = TRole::BeforeFirst;
  bool seen_not_utf8_ = false;
  std::int32_t slot_ = 0;
  std::string section_;  // the current section, as the findings name it
};

// ---- The values in effect ----

// Checks the text of an integer key; true when it is taken. `section` is empty in [Programm].
bool CheckInteger(std::vector<TCheckFinding>& findings, const TEntrySeen& seen,
                  const TSettingKey& key, const std::string& section) {
  const std::optional<std::int32_t> value = ParseInteger(seen.Value);
  const std::vector<std::string> values{section, std::string(key.Key), seen.Value};
  if (!value) {
    findings.push_back({seen.Line, TCheckKind::BadNumber, values});
    return false;
  }
  if (key.Kind == TSettingKind::Flag && *value != 0 && (*value & 0xFF) == 0)
    findings.push_back({seen.Line, TCheckKind::FlagLowByteZero, values});
  if (key.Kind == TSettingKind::Switch && *value != 0 && *value != 1)
    findings.push_back({seen.Line, TCheckKind::SwitchNotOne, values});
  return true;
}

TValueOrigin Origin(std::vector<TCheckFinding>& findings, const TEntrySeen& seen,
                    const TSettingKey& key, const std::string& section) {
  if (seen.Line == 0) return {};
  if (key.Kind == TSettingKind::Text) return {seen.Line, true, seen.Value};
  return {seen.Line, CheckInteger(findings, seen, key, section), seen.Value};
}

// What keeps a program that was found from running; none when nothing does.
std::optional<TNotRunnable> WhyNotRunnable(int dir_fd, const std::string& path) {
  struct stat info {};
  if (::fstatat(dir_fd, path.c_str(), &info, 0) != 0) return kCannotLookAt;
  if (S_ISDIR(info.st_mode)) return kIsFolder;
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  if (::faccessat(dir_fd, path.c_str(), X_OK, 0) != 0) return kNotExecutable;
  // A program file, or a script that names its interpreter; a file that cannot be read is left
  // to the system (a program file may be run without being readable).
  const UniqueFd fd(::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  char head[4] = {};
  const ssize_t got = ::read(fd.get(), head, sizeof head);
  if (got < 0) return std::nullopt;
  const std::string_view start(head, std::size_t(got));
  if (start.starts_with("\x7F"
                        "ELF") ||
      start.starts_with("#!"))
    return std::nullopt;
  return kNoProgramFile;
}

std::string KnownFormat(std::string_view head) {
  if (head.starts_with("\x89PNG")) return "PNG";
  if (head.starts_with("\xFF\xD8\xFF")) return "JPEG";
  if (head.starts_with("GIF8")) return "GIF";
  return "";
}

struct TPictureLoad {
  std::optional<TPictureFault> Fault;  // none: the launcher shows it
  std::string Detail;                  // the bitmap's fault, for kPictureNoBitmap
  std::string Format;                  // what the file is instead, when plain to see
  std::int32_t Width = 0, Height = 0;
};

// Loads the picture as the launcher does, up to the decoding.
TPictureLoad LoadPicture(const std::string& path) {
  TPictureLoad load;
  try {
    const std::string bytes = ReadBitmapFile(path);
    const TBitmapCheck check = CheckBitmap(bytes);
    if (!check) {
      load.Fault = kPictureNoBitmap;
      load.Detail = BitmapFaultText(check.Fault);
    }
    load.Width = check.Layout.Width;
    load.Height = check.Layout.Height;
  } catch (const EBadBitmap& error) {
    std::string head;
    try {
      TRegularFile(path).ReadInto(head, 8);
    } catch (const std::exception&) {
    }
    load.Fault = kPictureNoBitmap;
    load.Detail = error.what();
    load.Format = KnownFormat(head);
  } catch (const EFOpenError&) {
    // Asked again: the launcher's error does not keep why.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int why = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      load.Fault = kPictureFolder;
    else if (why == EACCES || why == EPERM)
      load.Fault = kPictureDenied;
    else
      load.Fault = kPictureUnreadable;
  }
  return load;
}

std::string Joined(const std::string& folder, const std::string& path) {
  if (path.starts_with('/') || folder.empty()) return path;
  return folder + (folder.ends_with('/') ? "" : "/") + path;
}

// ---- Shell syntax in a command ----

bool IsShell(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? program : program.substr(slash + 1);
  for (const char* shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "busybox"}) {
    if (name == shell) return true;
  }
  return false;
}

// A shell given its command with -c (also in a group of options such as -ec), before the first
// word that is no option.
bool IsShellWithCommand(const std::vector<std::string_view>& raw) {
  if (raw.empty() || !IsShell(StripQuotes(raw.front()))) return false;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const std::string word = StripQuotes(raw[i]);
    if (!word.starts_with('-') || word == "-" || word == "--") return false;
    if (!word.starts_with("--") && word.find('c') != std::string::npos) return true;
  }
  return false;
}

bool IsOperator(std::string_view word) {
  for (const char* op : {"|", "||", "&", "&&", ";", "<", ">", ">>", "2>"}) {
    if (word == op) return true;
  }
  return false;
}

// An operator as a word of its own, a redirection written against its file ("2>/dev/null"), or
// a ";" that ends a word ("cd /tmp; ls"). Inside a word, as in an address with "&" in it, the
// launcher passes on what the user means.
bool HasOperator(std::string_view word) {
  if (IsOperator(word)) return true;
  if (word.starts_with('<') || word.starts_with('>') || word.starts_with("2>")) return true;
  return word.ends_with(';');
}

bool HasVariable(std::string_view word) {
  if (word.find('`') != std::string_view::npos) return true;
  for (std::size_t i = word.find('$'); i != std::string_view::npos; i = word.find('$', i + 1)) {
    if (i + 1 == word.size()) break;
    const char next = word[i + 1];
    if (next == '{' || next == '(' || next == '_' || (next >= 'A' && next <= 'Z') ||
        (next >= 'a' && next <= 'z'))
      return true;
  }
  return false;
}

// The first word that a shell would read differently from the launcher, and how.
std::optional<std::pair<std::string, TShellSyntax>> ShellSyntaxIn(std::string_view command,
                                                                  int dir_fd) {
  const std::vector<std::string_view> raw = SplitCommandWords(command);
  if (IsShellWithCommand(raw)) return std::nullopt;
  for (const std::string_view word : raw) {
    const char quote = word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
                               word.back() == word.front()
                           ? word.front()
                           : 0;
    const std::string_view inside = quote != 0 ? word.substr(1, word.size() - 2) : word;
    if (quote == 0 && HasOperator(word)) return {{std::string(word), kShellOperator}};
    if (quote == 0 && word.starts_with('~')) return {{std::string(word), kShellTilde}};
    if (quote != '\'' && HasVariable(inside)) return {{std::string(inside), kShellVariable}};
    if (quote == 0 && word.find_first_of("*?") != std::string_view::npos &&
        ::faccessat(dir_fd, std::string(word).c_str(), F_OK, 0) != 0)
      return {{std::string(word), kShellPattern}};
  }
  return std::nullopt;
}

// The command for "exec=", given to a shell.
std::string ShellCommand(std::string_view command) {
  const std::string_view trimmed = TrimBlanks(command);
  if (trimmed.find('"') == std::string_view::npos) return "sh -c \"" + std::string(trimmed) + "\"";
  if (trimmed.find('\'') == std::string_view::npos) return "sh -c '" + std::string(trimmed) + "'";
  return "sh -c \"...\"";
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
  if (b.Exec.Line != 0) {
    if (const auto syntax = ShellSyntaxIn(command, r.Places.WorkingDir)) {
      r.Findings.push_back({line,
                            TCheckKind::ShellSyntax,
                            {section, syntax->first, ShellCommand(command)},
                            syntax->second});
    }
  }
  if (!found) {
    // Variant 1: no exec, so "???".
    r.Findings.push_back({line,
                          TCheckKind::ProgramNotFound,
                          {section, name, r.Places.WorkingDirName},
                          b.Exec.Line != 0 ? 0 : 1});
    return;
  }
  b.Program = Joined(r.Places.WorkingDirName, *found);
  if (const std::optional<TNotRunnable> why = WhyNotRunnable(r.Places.WorkingDir, *found)) {
    r.Findings.push_back({line, TCheckKind::ProgramNotRunnable, {section, name, *b.Program}, *why});
  }
}

// `folder_missing`: the picture folder was reported missing, for every picture at once.
void CheckPicture(TSettingsCheck& r, TButtonCheck& b, const std::string& name,
                  bool folder_missing) {
  const std::string section = SectionOf(b.Slot);
  const TBarSettings& bar = r.Settings.Bar;
  if (name.empty()) {
    if (b.SectionLine == 0) return;  // reported with the missing section
    // Variant 1: GrafikName is there but empty.
    r.Findings.push_back({b.Picture.Line != 0 ? b.Picture.Line : b.SectionLine,
                          TCheckKind::PictureUnset,
                          {section},
                          b.Picture.Line != 0 ? 1 : 0});
    return;
  }
  b.PicturePath = ImagePath(r.Places.ProgramDir, bar.BilderPfad, name);
  if (folder_missing) return;
  if (!PathExists(b.PicturePath)) {
    r.Findings.push_back({b.Picture.Line, TCheckKind::PictureMissing, {section, b.PicturePath}});
    return;
  }
  const TPictureLoad load = LoadPicture(b.PicturePath);
  if (load.Fault) {
    r.Findings.push_back({b.Picture.Line,
                          TCheckKind::PictureBad,
                          {section, b.PicturePath, load.Detail, load.Format},
                          *load.Fault});
  } else if (load.Width > bar.BWidth || load.Height > bar.BHeight) {
    r.Findings.push_back({b.Picture.Line,
                          TCheckKind::PictureTooLarge,
                          {section, b.PicturePath, Number(load.Width), Number(load.Height),
                           Number(bar.BWidth), Number(bar.BHeight)}});
  }
}

// Quotes on a caption or title, which the reader takes off as StripQuotes says: a double quote
// at the start, and one at the end when no other is left. Single quotes around the whole value
// stay (a warning, variant 0), and so do the other double quotes when the one at the start is
// taken off: a pair around the whole value seems meant (a warning, variant 1). Double quotes
// where none is taken off are shown as written, as a user writes them on purpose: a note.
void CheckQuotes(std::vector<TCheckFinding>& findings, const TValueOrigin& origin,
                 const std::string& value, const std::string& section) {
  if (origin.Line == 0) return;
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    findings.push_back({origin.Line, TCheckKind::VisibleQuotes, {section, value}, 0});
    return;
  }
  if (value.find('"') == std::string::npos) return;
  const std::string_view written = TrimBlanks(origin.Text);
  if (!written.starts_with('"')) {
    findings.push_back({origin.Line, TCheckKind::QuotesShown, {section, value}});
    return;
  }
  // The value without the pair seemingly meant, where the reader shows that as it stands.
  std::vector<std::string> values{section, std::string(written), value};
  if (written.size() > 2 && written.ends_with('"')) {
    const std::string_view inner = written.substr(1, written.size() - 2);
    if (StripQuotes(inner) == inner) values.emplace_back(inner);
  }
  findings.push_back({origin.Line, TCheckKind::VisibleQuotes, std::move(values), 1});
}

// A caption or title longer than the bars show: the whole length is told, as the bars show
// only its start.
void CheckLength(std::vector<TCheckFinding>& findings, const TValueOrigin& origin,
                 const std::string& value, const std::string& section, TLongText whose) {
  if (origin.Line == 0 || value.size() <= kShownCharacters) return;
  const std::size_t characters = CharacterCount(value);
  if (characters <= kShownCharacters) return;
  findings.push_back({origin.Line,
                      TCheckKind::LongText,
                      {section, Number(std::int64_t(characters)), Number(kShownCharacters)},
                      whose});
}

// A picture folder that does not exist leaves every picture button blank: one finding for the
// folder, which names the buttons, instead of one for each of them. Returns whether it is so.
bool CheckPictureFolder(TSettingsCheck& r, std::uint64_t line) {
  const TBarSettings& bar = r.Settings.Bar;
  // As the launcher joins a picture's path: a path through a folder that is not there is none.
  if (PathExists(ImagePath(r.Places.ProgramDir, bar.BilderPfad, "."))) return false;
  std::vector<std::string> values{ImagePath(r.Places.ProgramDir, bar.BilderPfad, ""),
                                  bar.BilderPfad};
  for (std::int32_t slot = 1; slot <= bar.ButtonAnzahl; ++slot) {
    const TButtonSettings& button = r.Settings.Buttons[std::size_t(slot - 1)];
    if (!button.GrafikName.empty()) values.push_back(Number(slot));
  }
  if (values.size() == 2) return true;  // no button names a picture
  int variant = kFolderBelow;
  if (bar.BilderPfad.starts_with('/')) {
    // A folder of that absolute path can be linked in below the launcher's folder, under the
    // last part of its name, where nothing of that name is yet.
    std::string_view path = bar.BilderPfad;
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const std::string name(path.substr(path.rfind('/') + 1));
    struct stat info {};
    const bool linkable = !name.empty() && name != "." && name != ".." &&
                          ::stat(bar.BilderPfad.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                          !PathExists(r.Places.ProgramDir + name);
    variant = linkable ? kFolderFromRootLink : kFolderFromRoot;
    if (linkable)
      values.insert(values.begin() + 2, {std::string(path), r.Places.ProgramDir + name, name});
  }
  r.Findings.push_back({line, TCheckKind::PictureFolderMissing, std::move(values), variant});
  return true;
}

void CheckButton(TSettingsCheck& r, const TSettingsScan& scan, std::int32_t slot,
                 bool folder_missing) {
  const std::size_t i = std::size_t(slot - 1);
  const TButtonSettings& settings = r.Settings.Buttons[i];
  const auto& seen = scan.buttons[i];
  const std::string section = SectionOf(slot);
  const bool pictures = r.Settings.Bar.BilderButtons != 0;

  TButtonCheck b;
  b.Slot = slot;
  b.SectionLine = scan.button_line[i];
  b.Name = Origin(r.Findings, seen[0], kButtonKeys[0], section);
  b.Exec = Origin(r.Findings, seen[1], kButtonKeys[1], section);
  b.Output = Origin(r.Findings, seen[2], kButtonKeys[2], section);
  if (pictures) {
    b.Picture = Origin(r.Findings, seen[3], kButtonKeys[3], section);
  } else {
    CheckQuotes(r.Findings, b.Name, settings.Name, section);
    CheckLength(r.Findings, b.Name, settings.Name, section, kLongCaption);
    if (seen[3].Line != 0)
      r.Findings.push_back({seen[3].Line, TCheckKind::PictureUnused, {section}});
  }
  if (settings.exec.empty())
    r.Findings.push_back({b.Exec.Line, TCheckKind::EmptyCommand, {section}});
  CheckCommand(r, b, settings.exec);
  if (pictures) CheckPicture(r, b, settings.GrafikName, folder_missing);
  r.Buttons.push_back(std::move(b));
}

// Buttons without a section of their own, each run of them in one finding. Variant 1: "???" is
// found.
void MissingSections(TSettingsCheck& r) {
  const bool found = FindProgram("???", r.Places.PathVariable, r.Places.WorkingDir).has_value();
  const std::vector<TButtonCheck>& buttons = r.Buttons;
  for (std::size_t i = 0; i < buttons.size();) {
    if (buttons[i].SectionLine != 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < buttons.size() && buttons[end].SectionLine == 0) ++end;
    r.Findings.push_back({0,
                          TCheckKind::SectionMissing,
                          {Number(buttons[i].Slot), Number(buttons[end - 1].Slot)},
                          found ? 1 : 0});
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

  for (std::size_t k = 0; k < kGeneralCount; ++k)
    r.General[k] = Origin(r.Findings, scan.general[k], kGeneralKeys[k], "");
  const auto line_of = [&](std::string_view key) {
    return scan.general[*KeyIndex(kGeneralKeys, key)].Line;
  };
  const TValueOrigin& name = r.General[*KeyIndex(kGeneralKeys, "Name")];
  CheckQuotes(r.Findings, name, r.Settings.Name, "[Programm]");
  CheckLength(r.Findings, name, r.Settings.Name, "[Programm]", kLongTitle);
  if (!IsKnownBorderStyle(bar.BorderStyle)) {
    r.Findings.push_back(
        {line_of("BorderStyle"), TCheckKind::UnknownBorderStyle, {bar.BorderStyle}});
  }
  const TEntrySeen& count_seen = scan.general[*KeyIndex(kGeneralKeys, "ButtonAnzahl")];
  if (const std::optional<std::int32_t> count = ParseInteger(count_seen.Value);
      count_seen.Line != 0 && count && *count > kMaxButtons) {
    r.Findings.push_back({count_seen.Line, TCheckKind::TooManyButtons, {Number(*count)}});
  }

  for (std::int32_t slot = 1; slot <= kMaxButtons; ++slot) {
    const std::uint64_t line = scan.button_line[std::size_t(slot - 1)];
    // Variant 1: beyond ButtonAnzahl.
    if (line != 0 && slot > bar.ButtonAnzahl) {
      r.Findings.push_back(
          {line, TCheckKind::SectionNotRead, {SectionOf(slot), Number(bar.ButtonAnzahl)}, 1});
    }
  }
  const bool folder_missing =
      bar.BilderButtons != 0 && CheckPictureFolder(r, line_of("BilderPfad"));
  for (std::int32_t slot = 1; slot <= bar.ButtonAnzahl; ++slot)
    CheckButton(r, scan, slot, folder_missing);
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

namespace {

// The length of the UTF-8 character at `i`, a byte of 0x80 or above; 0 when it is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // Its length, and the range its second byte must lie in.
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
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (const std::size_t length = Utf8Length(text, i)) {
      i += length;
    } else {
      return false;
    }
  }
  return true;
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
    const std::size_t length = Utf8Length(text, i);
    const bool valid = length != 0;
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
  // One reading feeds both the check's scan and the launcher's own reader, section filter and
  // all, so both see the same bytes, of one version of the file, as the launcher reads it.
  std::optional<TSettingsScan> scan;
  std::optional<IniFile::Builder> ini;
  const auto start = [&] {
    scan.emplace();
    ini.emplace(IsSettingsSection);
  };
  if (!ReadWholeFile(path, start, [&](std::string_view piece) {
        scan->Feed(piece);
        ini->Feed(piece);
      }))
    return std::nullopt;
  scan->Finish();
  return Evaluate(*scan, std::move(*ini).Finish(), places, path);
}

bool IsNote(TCheckKind kind) {
  return kind == TCheckKind::QuotesShown || kind == TCheckKind::LongText;
}

int CheckExitStatus(const TSettingsCheck& check) {
  const bool warned = check.FindingsLeftOut != 0 ||
                      std::any_of(check.Findings.begin(), check.Findings.end(),
                                  [](const TCheckFinding& f) { return !IsNote(f.Kind); });
  return warned ? 1 : 0;
}

}  // namespace core
