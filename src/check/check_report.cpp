/*
 * Turns the result of a settings check into the plain text shown to the user. FormatSettingsCheck
 * builds the whole report in one string: the places looked in, the [Programm] values, the bars,
 * the buttons, then warnings, notes and a closing count. For the warnings and notes it calls
 * FindingText, which picks a sentence by the finding's Kind and Variant and puts the finding's
 * Values into it by position. Sentences come from the message catalogue with numbered marks that
 * Fill replaces, so a translation may reorder them. Nothing is kept between calls: all input comes
 * with the TSettingsCheck handed in.
 */
#include "check_report.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "translate.h"

namespace check_text {

namespace {

using core::ShownText;
using core::TCheckFinding;
using core::TCheckKind;
using core::TSettingsCheck;

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

// A text from the file or a path, shown without quotes but with control characters written out.
std::string Plain(std::string_view text) {
  // The cut below takes one character off each end, so it relies on ShownText putting exactly one
  // quote there: a shown "ab" has four characters, and substr(1, 2) leaves ab. A result shorter
  // than two characters would make the length wrap round.
  const std::string shown = ShownText(text, 300);
  return shown.substr(1, shown.size() - 2);
}

std::string Quoted(std::string_view text) {
  return ShownText(text);
}

std::string SectionOf(std::int32_t slot) {
  return "[Button" + Number(slot) + "]";
}

// The launcher's own messages, quoted as it shows them: never translated.
constexpr const char* kNotFoundMessage = "Executable not found: \"";
constexpr const char* kEmptyMessage = "Cannot execute empty command-line.";
// The quotes are part of this constant, so it goes into a sentence as it is. kNotFoundMessage
// differs: it ends in an opening quote, and whoever uses it adds the command and the closing one.
constexpr const char* kPictureMessage = "\"Problem: Die Grafik konnte nicht geladen werden\"";

// The bitmap faults of the core, for the catalogue.
[[maybe_unused]] constexpr const char* kBitmapFaults[] = {
    N_("Not a bitmap"),
    N_("Bitmap ends inside its headers"),
    N_("Bitmap header of unknown size"),
    N_("Bitmap width or height impossible"),
    N_("Bitmap too large"),
    N_("Bitmap planes other than 1"),
    N_("Bitmap bit count unknown"),
    N_("Bitmap compression unknown or unfit"),
    N_("Bitmap palette larger than its bit count allows"),
    N_("Bitmap pixel data inside its headers"),
    N_("Compressed bitmap without its data size"),
    N_("Bitmap shorter than its pixel data"),
    N_("Bitmap run outside the picture"),
    N_("Bitmap runs end before the picture"),
    N_("Bitmap runs longer than the picture needs"),
    N_("Bitmap fault"),
};

std::string OnOff(bool on) {
  return on ? _("on") : _("off");
}

// Gives the value in effect, taken from the parsed settings and not from the file's text.
// BadNumberText relies on this to name the default that replaced an unreadable number. A key
// without a branch here comes out as "?", so a key added to core::kGeneralKeys needs one too.
std::string ValueText(const core::TSettingsFile& s, std::string_view key) {
  const core::TBarSettings& b = s.Bar;
  if (key == "Name") return Quoted(s.Name);
  if (key == "xpos") return Number(b.xpos);
  if (key == "ypos") return Number(b.ypos);
  if (key == "Width") return Number(b.Width);
  if (key == "ButtonAnzahl") return Number(b.ButtonAnzahl);
  if (key == "BorderStyle") return Quoted(b.BorderStyle);
  // Written as "$" and eight hex digits, so 255 gives $000000FF. With the closing zero that takes
  // 10 of the 16 bytes.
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
  if (key == "BilderPfad") return Quoted(b.BilderPfad);
  if (key == "Spalten") return Number(b.Spalten);
  // Only 1 counts as on here, while the flags above are on for any value but 0: a 2 is shown as "2
  // (off)" for this key and as "2 (on)" for FixedPosition.
  if (key == "AlleBildschirme")
    return Number(b.AlleBildschirme) + " (" + OnOff(b.AlleBildschirme == 1) + ")";
  return "?";
}

// Why a text is no number, when a reason is plain to see.
std::string NoNumberHint(std::string_view value) {
  // The first test that fits decides, so a value with both a ";" and quotes gets only the hint
  // about the ";". Each hint starts with a blank because it is put straight after a finished
  // sentence; no hint is an empty string.
  if (value.find(';') != std::string_view::npos)
    return std::string(" ") + _("A \";\" after a value is part of it: comments are whole lines.");
  if (value.find('"') != std::string_view::npos || value.find('\'') != std::string_view::npos)
    return std::string(" ") + _("Numbers are written without quotes.");
  for (const char* word : {"true", "false", "yes", "no", "on", "off", "ja", "nein"}) {
    if (core::SameTextAscii(value, word))
      return std::string(" ") + _("Write 1 for on and 0 for off.");
  }
  return "";
}

std::string CommentHint() {
  return std::string(" ") + _("Comments are lines that begin with \";\".");
}

// The leading blank lets callers append this to a finished sentence, as with CommentHint.
std::string DidYouMean(const std::string& name) {
  return " " + Fill(_("Did you mean {1}?"), {name});
}

std::string CommandText(const std::string& command) {
  return command.empty() ? _("(empty)") : Plain(command);
}

// What a position in Values means depends on the finding's Kind and often on its Variant. A
// position past the end gives an empty string instead of an error, and several callers use that
// emptiness to choose a sentence.
std::string Value(const TCheckFinding& f, std::size_t i) {
  return i < f.Values.size() ? f.Values[i] : std::string();
}

// A number's text in a finding: the name of the key, with its section where that is a button's.
std::string KeyName(const TCheckFinding& f) {
  // An empty first value marks a key of [Programm], which is named alone: {"", "xpos"} gives
  // "xpos".
  return Value(f, 0).empty() ? Value(f, 1) : Value(f, 0) + " " + Value(f, 1);
}

std::string BadNumberText(const TCheckFinding& f, const TSettingsCheck& check) {
  const std::string name = KeyName(f);
  const std::string value = Value(f, 2);
  // For a [Programm] key the default is read back from the parsed settings, which hold it because
  // the number was not taken. A button's only number is its output switch, so there the default is
  // a fixed text.
  const std::string used = Value(f, 0).empty() ? ValueText(check.Settings, Value(f, 1))
                                               : std::string(_("0 (output not shown)"));
  const std::string what =
      value.empty() ? Fill(_("{1} is empty, so the default {2} is taken."), {name, used})
                    : Fill(_("the value of {1}, {2}, is no number, so the default {3} is taken."),
                           {name, ShownText(value, 40), used});
  return what + NoNumberHint(value);
}

// One finding covers a run of missing sections: the first two values are the numbers of its first
// and last button, as digits. They go through std::stoi, which throws on an empty text, so both
// must be filled.
std::string SectionMissingText(const TCheckFinding& f, const TSettingsCheck& check) {
  const bool pictures = check.Settings.Bar.BilderButtons != 0;
  const std::string first = Value(f, 0), last = Value(f, 1);
  const std::string not_found =
      f.Variant == 1 ? std::string()
                     : std::string(_(", which is not found: a click gives the message")) + " " +
                           kNotFoundMessage + "???\"";
  // A run of one gets sentences of its own. With first and last both "4" the text speaks of
  // [Button4] and button 4; with "4" and "6" it speaks of [Button4] to [Button6].
  if (first == last) {
    return Fill(pictures ? _("{1} is not in the file: button {2} stays blank and runs \"???\"")
                         : _("{1} is not in the file: button {2} is captioned \"{2}\" and runs "
                             "\"???\""),
                {SectionOf(std::stoi(first)), first}) +
           not_found + ".";
  }
  return Fill(pictures ? _("{1} to {2} are not in the file: buttons {3} to {4} stay blank and "
                           "run \"???\"")
                       : _("{1} to {2} are not in the file: buttons {3} to {4} are captioned with "
                           "their numbers and run \"???\""),
              {SectionOf(std::stoi(first)), SectionOf(std::stoi(last)), first, last}) +
         not_found + ".";
}

std::string PictureFaultText(const TCheckFinding& f) {
  switch (f.Variant) {
    // The third value is an English fault text that serves as the catalogue key at run time. Tools
    // that collect texts see only literals, so a fault text must also stand in kBitmapFaults,
    // letter for letter, to be collected from here.
    case core::kPictureNoBitmap: {
      // gettext("") would give the catalogue's head.
      std::string text = Value(f, 2).empty() ? "" : _(Value(f, 2).c_str());
      if (!Value(f, 3).empty()) text += " " + Fill(_("(it is a {1} picture)"), {Value(f, 3)});
      return text;
    }
    case core::kPictureFolder:
      return _("it is a folder");
    case core::kPictureDenied:
      return _("you may not read it (no read permission)");
    default:
      return _("it cannot be read");
  }
}

// Gives a clause, not a sentence: FindingText sets it between commas after the program's path. Any
// reason without a case of its own gets the last wording.
std::string NotRunnableText(int why) {
  switch (why) {
    case core::kCannotLookAt:
      return _("which cannot be looked at");
    case core::kIsFolder:
      return _("which is a folder");
    case core::kNotRegular:
      return _("which is not a regular file");
    case core::kNotExecutable:
      return _("which is not executable");
    default:
      return _("which is neither a program file nor a script that begins with \"#!\"");
  }
}

// Buttons by their sections, runs of three or more as a range: "[Button1] to [Button7]".
std::string SectionsText(const std::vector<std::int32_t>& slots) {
  // Runs are found by comparing neighbours, so the numbers must come in ascending order. For 1, 2,
  // 3, 5, 6 the result is "[Button1] to [Button3], [Button5], [Button6]".
  std::string text;
  for (std::size_t i = 0; i < slots.size();) {
    // From here `end` is one past the last member of the run that starts at i, so the run's length
    // is end - i, and the next round starts at `end`.
    std::size_t end = i + 1;
    while (end < slots.size() && slots[end] == slots[end - 1] + 1) ++end;
    if (!text.empty()) text += ", ";
    if (end - i >= 3) {
      text += Fill(_("{1} to {2}"), {SectionOf(slots[i]), SectionOf(slots[end - 1])});
    } else {
      for (std::size_t k = i; k < end; ++k) text += (k > i ? ", " : "") + SectionOf(slots[k]);
    }
    i = end;
  }
  return text;
}

std::string PictureFolderText(const TCheckFinding& f) {
  // The variant decides how Values is laid out. Button numbers start at position 5 when a link is
  // proposed, as positions 2 to 4 then hold the folder to link to, the place of the link and the
  // new BilderPfad; otherwise they start at position 2.
  const bool link = f.Variant == core::kFolderFromRootLink;
  std::vector<std::int32_t> slots;
  for (std::size_t i = link ? 5 : 2; i < f.Values.size(); ++i)
    slots.push_back(std::stoi(f.Values[i]));
  // The number of buttons, not of folders, chooses between singular and plural. It is not printed
  // itself, as SectionsText names the buttons.
  std::string text = Fill(::ngettext("the picture folder {1} does not exist: the picture of {2} "
                                     "is not found, and its button stays blank, without a "
                                     "message.",
                                     "the picture folder {1} does not exist: the pictures of {2} "
                                     "are not found, and their buttons stay blank, without a "
                                     "message.",
                                     static_cast<unsigned long>(slots.size())),
                          {Plain(Value(f, 0)), SectionsText(slots)});
  // The remark about where BilderPfad lies is left out for kFolderBelow and added for every other
  // variant, the link proposal included.
  if (f.Variant != core::kFolderBelow) {
    text += std::string(" ") +
            _("BilderPfad lies below the launcher's folder even when it begins with \"/\".");
  }
  if (link) {
    text += " " + Fill(_("To take the pictures from {1}, link it there: ln -s {1} {2} and write "
                         "BilderPfad={3}"),
                       {Plain(Value(f, 2)), Plain(Value(f, 3)), Plain(Value(f, 4))});
  }
  return text;
}

// The variant picks only the explanation. All four texts use {1} for the button and {2} for the
// piece of the command in question, so one Fill at the end serves them all, followed by the
// proposed exec line from the third value.
std::string ShellSyntaxText(const TCheckFinding& f) {
  const char* text = nullptr;
  switch (f.Variant) {
    case core::kShellOperator:
      text =
          _("{1}: {2} is shell syntax, but the launcher runs the program without a shell and "
            "passes {2} on to it as it stands.");
      break;
    case core::kShellTilde:
      text =
          _("{1}: {2} is passed on as it stands: without a shell, \"~\" is not the home "
            "folder.");
      break;
    case core::kShellVariable:
      text =
          _("{1}: {2} is passed on as it stands: without a shell, no variable or command "
            "output takes its place.");
      break;
    default:
      text =
          _("{1}: {2} is passed on as it stands: without a shell, \"*\" and \"?\" match no "
            "file names.");
      break;
  }
  return Fill(text, {Value(f, 0), Quoted(Value(f, 1))}) + " " +
         Fill(_("To have a shell run the command, write: exec={1}"), {Plain(Value(f, 2))});
}

}  // namespace

// Replaces {1} to {9} by the values in their order; a mark may occur more than once or in another
// order. A mark without a value stays in the text, and so does "{10}", as only one digit is read.
// Inserted values are not searched again, so a "{2}" in a button's name or path comes out as
// written.
std::string Fill(std::string_view text, std::initializer_list<std::string> values) {
  std::string out;
  out.reserve(text.size());
  const std::vector<std::string> v(values);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      // The digit gives the index: '1' becomes 0, '3' becomes 2.
      const std::size_t k = std::size_t(text[i + 1] - '1');
      if (k < v.size()) {
        out += v[k];
        // Skips the digit and the closing brace; the loop's own step skips the opening one.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Counts characters, not bytes, so that translated labels line up: "ä" has two bytes and counts as
// one. Each character counts as one column, also one that a terminal draws wider.
std::size_t TextWidth(std::string_view text) {
  // Bytes that continue a UTF-8 character take no column of their own.
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the top bits 10: 0xA4 & 0xC0 is 0x80 and is not counted, while the
    // lead byte 0xC3 gives 0xC0 and is.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Words one finding, without its line number or a line break, which FormatSettingsCheck adds. The
// positions used in each case are an agreement with the code that fills Values: a change of order
// there must be made here too. `check` is needed where the wording depends on the settings or
// names the file.
std::string FindingText(const TCheckFinding& f, const TSettingsCheck& check) {
  const auto v = [&](std::size_t i) { return Value(f, i); };
  switch (f.Kind) {
    case TCheckKind::BeforeFirstSection:
      return Fill(_("{1} stands before the first section header: it is ignored."), {Quoted(v(0))});
    case TCheckKind::BrokenHeader:
      // The second value is the section that was open before the broken line. When it is empty
      // there was none, so the lines that follow belong to no section.
      return v(1).empty()
                 ? Fill(_("{1} is no section header, as it does not end in \"]\": the lines "
                          "after it are ignored up to the next header."),
                        {Quoted(v(0))})
                 : Fill(_("{1} is no section header, as it does not end in \"]\": the lines "
                          "after it still belong to {2}."),
                        {Quoted(v(0)), v(1)});
    case TCheckKind::SectionBlanks:
      return Fill(_("{1} is not {2}: blanks inside the brackets count, so the launcher never "
                    "reads this section."),
                  {Quoted(v(0)), v(1)});
    case TCheckKind::UnknownSection:
      // For a button section the suggestion is optional and depends on there being a second value.
      // The other variants append it without a test, so they must bring one.
      if (f.Variant == 1) {
        return Fill(_("{1} is never read: button sections are numbered from [Button1] to "
                      "[Button20], without leading zeros."),
                    {Quoted(v(0))}) +
               (f.Values.size() > 1 ? DidYouMean(v(1)) : "");
      }
      return Fill(_("{1} is never read: the launcher reads no such section."), {Quoted(v(0))}) +
             DidYouMean(v(1));
    case TCheckKind::DuplicateSection:
      return Fill(_("{1} was given before, at line {2}: this later one is ignored as a whole."),
                  {v(0), v(1)});
    case TCheckKind::NoEquals:
      return Fill(_("{1} in {2} has no \"=\": it is ignored."), {Quoted(v(0)), v(1)}) +
             (f.Variant == 1 ? CommentHint() : "");
    case TCheckKind::EmptyKey:
      return Fill(_("{1} in {2} has no key before \"=\": it is ignored."), {Quoted(v(0)), v(1)});
    case TCheckKind::DuplicateKey:
      return Fill(_("{1} in {2} was given before, at line {3}: only that first one counts."),
                  {v(0), v(1), v(2)});
    case TCheckKind::UnknownKey: {
      std::string text =
          Fill(_("{1} has no key {2}: the launcher never reads it."), {v(0), Quoted(v(1))});
      // At most one of these additions applies, and the third value changes its meaning with them:
      // the key that belongs in another section for variant 1, the similar key for variant 3.
      if (f.Variant == 1) text += " " + Fill(_("{1} belongs in {2}."), {v(2), v(3)});
      if (f.Variant == 2) text += CommentHint();
      if (f.Variant == 3) text += DidYouMean(v(2));
      return text;
    }
    case TCheckKind::BadNumber:
      return BadNumberText(f, check);
    // For example 256 is 0x100: the number is not 0, but its lowest 8 bits are. SwitchNotOne below
    // is the stricter rule, where a 2 is off as well.
    case TCheckKind::FlagLowByteZero:
      return Fill(_("{1}={2} is off: only its lowest 8 bits count, and they are 0. Write 1."),
                  {KeyName(f), v(2)});
    case TCheckKind::SwitchNotOne:
      return Fill(_("{1}={2} is off: only 1 turns it on."), {KeyName(f), v(2)});
    case TCheckKind::UnknownBorderStyle:
      return Fill(_("BorderStyle {1} is none of none, single, sizeable, dialog, toolwindow and "
                    "sizetoolwin: the bars get the style dialog."),
                  {Quoted(v(0))});
    case TCheckKind::TooManyButtons:
      return Fill(_("ButtonAnzahl={1} is above 20: there are 20 buttons, [Button1] to [Button20]."),
                  {v(0)});
    case TCheckKind::SectionNotRead:
      // Variant 1 is a section beyond ButtonAnzahl, which raising that number could bring into
      // use. The other text is for sections that no setting can reach.
      if (f.Variant == 1) return Fill(_("{1} is never read: ButtonAnzahl is {2}."), {v(0), v(1)});
      return Fill(_("{1} is never read: there are at most 20 buttons, [Button1] to [Button20]."),
                  {Quoted(v(0))});
    case TCheckKind::SectionMissing:
      return SectionMissingText(f, check);
    case TCheckKind::EmptyCommand:
      return Fill(_("{1} exec is empty: a click gives the message {2}"), {v(0), kEmptyMessage});
    case TCheckKind::ProgramNotFound: {
      const std::string what =
          f.Variant == 1 ? Fill(_("{1} has no exec, so it runs \"???\", which is not found in the "
                                  "working folder ({2}) nor along PATH"),
                                {v(0), Plain(v(2))})
                         : Fill(_("{1}: the program {2} is not found in the working folder ({3}) "
                                  "nor along PATH"),
                                {v(0), Quoted(v(1)), Plain(v(2))});
      // The quote added at the end closes the one that kNotFoundMessage opens, so the message
      // reads as the launcher shows it.
      return what + ": " + _("a click gives the message") + " " + kNotFoundMessage +
             CommandText(v(1)) + "\".";
    }
    case TCheckKind::ProgramNotRunnable:
      return Fill(_("{1}: the program {2} is {3}, {4}: a click runs nothing and reports nothing."),
                  {v(0), Quoted(v(1)), Plain(v(2)), NotRunnableText(f.Variant)});
    case TCheckKind::PictureUnset:
      return Fill(f.Variant == 1
                      ? _("{1} has no picture (GrafikName is empty): its button stays blank.")
                      : _("{1} has no picture (GrafikName is not set): its button stays blank."),
                  {v(0)});
    case TCheckKind::PictureMissing:
      return Fill(_("{1}: the picture {2} does not exist: its button stays blank, without a "
                    "message."),
                  {v(0), Plain(v(1))});
    case TCheckKind::PictureFolderMissing:
      return PictureFolderText(f);
    case TCheckKind::PictureBad:
      // AlleBildschirme at 1 asks for a second bar, which loads the same pictures, so the message
      // can come more than once.
      return Fill(check.Settings.Bar.AlleBildschirme == 1
                      ? _("{1}: the picture {2} cannot be loaded: {3}. The launcher reports {4}, "
                          "once for each bar, and the button stays blank.")
                      : _("{1}: the picture {2} cannot be loaded: {3}. The launcher reports {4}, "
                          "and the button stays blank."),
                  {v(0), Plain(v(1)), PictureFaultText(f), kPictureMessage});
    case TCheckKind::PictureUnused:
      return Fill(_("{1} GrafikName is not read: BilderButtons is off, so the buttons show their "
                    "Name as text."),
                  {v(0)});
    case TCheckKind::ShellSyntax:
      return ShellSyntaxText(f);
    case TCheckKind::NotUtf8:
      // The three bytes in the text are the UTF-8 form of U+FFFD, the replacement character.
      return Fill(_("the file is not UTF-8: this is the first line with other bytes, which the "
                    "bars show as \"\xEF\xBF\xBD\". Convert it, for example with: iconv -f latin1 "
                    "-t utf-8 {1} > {1}.new"),
                  {Plain(check.File)});
    case TCheckKind::VisibleQuotes:
      if (f.Variant == 0) {
        return Fill(_("{1} Name={2}: the single quotes stay visible: only double quotes around "
                      "the whole value are taken off."),
                    {v(0), Plain(v(1))});
      }
      // A fourth value is there only when the name can be written without its outer quotes. It is
      // then shown twice, as the wanted text and as the line to write.
      if (f.Values.size() > 3) {
        return Fill(_("{1} Name={2}: only the double quote at the start is taken off, as more "
                      "follow. To show {3}, write it without the quotes around it: Name={3}"),
                    {v(0), Plain(v(1)), Plain(v(3))});
      }
      return Fill(_("{1} Name={2}: only the double quote at the start is taken off, as more "
                    "follow; the rest is shown as written."),
                  {v(0), Plain(v(1))});
    case TCheckKind::QuotesShown:
      return Fill(_("{1} Name={2}: shown as written, double quotes included."),
                  {v(0), Plain(v(1))});
    case TCheckKind::LongText:
      // The second value is the length found and the third the limit that applies; the variant
      // only tells a bar's title from a button's text.
      return Fill(f.Variant == core::kLongTitle
                      ? _("{1} Name has {2} characters: a bar's title shows the first {3}.")
                      : _("{1} Name has {2} characters: its button shows the first {3}."),
                  {v(0), v(1), v(2)});
    case TCheckKind::PictureTooLarge:
      return Fill(_("{1}: the picture {2} is {3} x {4}, larger than its button (BWidth x BHeight "
                    "= {5} x {6}): it is cut off."),
                  {v(0), Plain(v(1)), v(2), v(3), v(4), v(5)});
    case TCheckKind::PackageLinkReplaced:
      // The order of the two commands matters: ln -s does not replace an existing file, so the
      // settings must first be moved to the link's target. The && keeps the link from being made
      // when the move failed.
      return Fill(_("{1} is a plain file where the package put a link to {2}: a package update "
                    "puts the link back, and the settings in this file are lost. To keep them: "
                    "mv {1} {2} && ln -s {2} {1}"),
                  {Plain(v(0)), Plain(v(1))});
  }
  // Reached only by a kind that has no case above. The switch has no default, so compilers can
  // warn when a new kind is left out.
  return "?";
}

namespace {

// Pads to `width` columns, then one blank.
std::string Padded(std::string text, std::size_t width) {
  // Measured in columns because size() counts bytes: "Größe" has 7 bytes but 5 columns, so a width
  // of 8 adds 3 blanks, then the separating one. A text wider than the column is not cut; it
  // pushes what follows to the right.
  const std::size_t columns = TextWidth(text);
  if (columns < width) text.append(width - columns, ' ');
  return text + " ";
}

std::string OriginText(const core::TValueOrigin& origin) {
  if (origin.Line == 0) return _("(default)");
  if (!origin.Taken) return Fill(_("(default: line {1} is no number)"), {Number(origin.Line)});
  return Fill(_("(line {1})"), {Number(origin.Line)});
}

// An empty origin ends the row right after the value, which avoids trailing blanks. With an origin
// the value is padded to 28 columns, so the origins stand below each other unless a value is
// longer.
std::string Row(std::string_view label, std::size_t label_width, const std::string& value,
                const std::string& origin) {
  std::string row = "  " + Padded(std::string(label), label_width);
  if (origin.empty()) return row + value + "\n";
  return row + Padded(value, 28) + origin + "\n";
}

// Column widths are measured at run time, as the labels are translated and differ in length from
// language to language.
std::size_t Widest(std::initializer_list<const char*> labels) {
  std::size_t width = 0;
  for (const char* label : labels) width = std::max(width, TextWidth(label));
  return width;
}

// A bar's left (top) edge, from the near or the far edge of its own monitor. From the far edge,
// a bar with a title bar stands there with its frame, whose size only the window manager knows.
std::string PlaceText(std::int32_t pos, std::int32_t size, const char* near, const char* far,
                      const char* frame_size) {
  // Positions from 1 up count from the near edge; 0 and below count from the far edge and also
  // leave room for the bar itself. With a size of 165, 20 gives "near + 20", 0 gives "far - 165"
  // and -10 gives "far - 175".
  if (pos >= 1) return std::string(near) + " + " + Number(pos);
  // Taken in 64 bits because subtracting the lowest 32-bit position would overflow. The result is
  // negative only for a negative size, and both callers hand in sizes of at least 0.
  const std::int64_t inside = std::int64_t{size} - pos;
  std::string text =
      std::string(far) + (inside >= 0 ? " - " : " + ") + Number(inside >= 0 ? inside : -inside);
  if (frame_size != nullptr) text += std::string(" - ") + frame_size;
  return text;
}

// Each word has its own quotes, so a blank inside a word can be told from the blank between two
// words.
std::string WordsText(const std::vector<std::string>& words) {
  if (words.empty()) return _("(none)");
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += Quoted(word);
  }
  return text;
}

}  // namespace

// An empty link_target means that the settings file is not reported as a link, and its row is left
// out. The result ends with a line break in every case.
std::string FormatSettingsCheck(const TSettingsCheck& r, const std::string& link_target) {
  const core::TSettingsFile& s = r.Settings;
  const core::TBarSettings& bar = s.Bar;
  const bool pictures = bar.BilderButtons != 0;
  std::string out;

  const char* file_label = _("Settings file:");
  const char* folder_label = _("Launcher folder:");
  const char* programs_label = _("Programs from:");
  // The three labels are fetched before the first row is written, because the width of the column
  // depends on the longest of them.
  const std::size_t head = Widest({file_label, folder_label, programs_label});
  out += Padded(file_label, head) + Plain(r.File) + "\n";
  if (!link_target.empty()) {
    out += Padded("", head) +
           Fill(_("a link to {1}: that is the file to edit"), {Plain(link_target)}) + "\n";
  }
  out += Padded(folder_label, head) +
         Fill(_("{1} (pictures lie below it)"), {Plain(r.Places.ProgramDir)}) + "\n";
  out += Padded(programs_label, head) +
         Fill(_("{1}, then along PATH"), {Plain(r.Places.WorkingDirName)}) + "\n";

  out += "\n" +
         (r.ProgrammLine != 0 ? Fill(_("[Programm] at line {1}"), {Number(r.ProgrammLine)})
                              : std::string(_("[Programm] is not in the file"))) +
         "\n";
  // Byte counts will do here: the setting names are plain ASCII and are not translated.
  std::size_t key_width = 0;
  for (const core::TSettingKey& key : core::kGeneralKeys)
    key_width = std::max(key_width, key.Key.size());
  // r.General runs parallel to core::kGeneralKeys: entry k tells where the value of key k came
  // from. Both must keep the same order and length.
  for (std::size_t k = 0; k < std::size(core::kGeneralKeys); ++k) {
    out += Row(core::kGeneralKeys[k].Key, key_width, ValueText(s, core::kGeneralKeys[k].Key),
               OriginText(r.General[k]));
  }

  out += std::string("\n") + _("Bars") + "\n";
  const char* l_buttons = _("buttons");
  const char* l_size = _("size");
  const char* l_place = _("place");
  const char* l_border = _("border");
  const char* l_first = _("first bar");
  const char* l_second = _("second bar");
  const char* l_pinned = _("pinned");
  const std::size_t bars =
      Widest({l_buttons, l_size, l_place, l_border, l_first, l_second, l_pinned});
  const std::int32_t count = bar.ButtonAnzahl;
  // ngettext takes an unsigned number, and a negative count would turn into a huge one. Only the
  // choice of the plural form uses this; the text shows the number as it is.
  const auto n = [](std::int64_t value) {
    return static_cast<unsigned long>(std::max<std::int64_t>(value, 0));
  };
  std::string buttons;
  if (!pictures) {
    buttons = count <= 0 ? std::string(_("no text buttons"))
                         : Fill(::ngettext("{1} text button", "{1} text buttons", n(count)),
                                {Number(count)});
    if (count > 1) buttons += _(", one below the other");
  } else {
    buttons = count <= 0 ? std::string(_("no picture buttons"))
                         : Fill(::ngettext("{1} picture button", "{1} picture buttons", n(count)),
                                {Number(count)});
    buttons +=
        ", " +
        Fill(::ngettext("{1} column", "{1} columns", n(bar.Spalten)), {Number(bar.Spalten)}) +
        ", " + Fill(::ngettext("{1} row", "{1} rows", n(r.Rows)), {Number(r.Rows)});
  }
  out += Row(l_buttons, bars, buttons, "");
  // The raw sizes can be negative, for example through a negative ButtonAnzahl. The clamped ones
  // are shown and used for the place; the raw ones are tested again below to say that this
  // happened.
  const std::int32_t width = std::max(r.BarWidth, 0);
  const std::int32_t height = std::max(r.BarHeight, 0);
  std::string size = Number(width) + " x " + Number(height);
  if (!pictures) {
    // Only the formula is written here; the sizes themselves come ready in r, so a change to
    // either must be made to both. Five text buttons give 30 x 5 + 15 = 165; four columns of
    // pictures 32 wide give (32 + 5) x 4 + 15 = 163.
    size += " (Width; 30 x " + Number(count) + " + 15)";
  } else {
    size += " ((BWidth + 5) x " + Number(bar.Spalten) + " + 15; (BHeight + 5) x " + Number(r.Rows) +
            " + 15)";
  }
  if (r.BarWidth < 0 || r.BarHeight < 0) size += _(", below 0 taken as 0");
  out += Row(l_size, bars, size, "");
  // Any style but "none" counts as framed, an unknown one too, since such a bar gets the style
  // dialog. The border row below names that style, while the table of [Programm] values keeps the
  // text from the file.
  const bool framed = bar.BorderStyle != "none";
  out +=
      Row(l_place, bars,
          PlaceText(bar.xpos, width, _("x = monitor's left edge"), _("x = monitor's right edge"),
                    framed ? _("the frame's width") : nullptr) +
              ", " +
              PlaceText(bar.ypos, height, _("y = monitor's top edge"),
                        _("y = monitor's bottom edge"), framed ? _("the frame's height") : nullptr),
          "");
  out += Row(l_border, bars, core::IsKnownBorderStyle(bar.BorderStyle) ? bar.BorderStyle : "dialog",
             "");
  out += Row(l_first, bars, Fill(_("{1} on the first monitor"), {ShownText(r.Caption1, 200)}), "");
  out += Row(l_second, bars,
             r.Caption2 ? Fill(_("{1} on a second monitor to the right of the first, when there "
                                 "is one"),
                               {ShownText(*r.Caption2, 200)})
                        : std::string(_("none (AlleBildschirme is not 1)")),
             "");
  out += Row(l_pinned, bars,
             bar.FixedPosition != 0
                 ? _("yes: the bars go back to their places every second, and closing one ends "
                     "Tastrum")
                 : _("no: the bars can be moved, and closing one only hides it"),
             "");

  const char* l_caption = _("caption");
  const char* l_command = _("command");
  const char* l_words = _("words");
  const char* l_program = _("program");
  const char* l_output = _("output");
  const char* l_picture = _("picture");
  // The extra 1 and the blank from Padded leave two blanks after the longest label.
  const std::size_t labels =
      Widest({l_caption, l_command, l_words, l_program, l_output, l_picture}) + 1;
  for (const core::TButtonCheck& b : r.Buttons) {
    // Buttons are numbered from 1 and the array from 0, so slot 1 is entry 0. A slot of 0 would
    // wrap to a huge index.
    const core::TButtonSettings& slot = s.Buttons[std::size_t(b.Slot - 1)];
    // Appended piece by piece: "\n" + a temporary string trips a false -Wrestrict in GCC 12 at -O3.
    out += "\n";
    out += b.SectionLine != 0
               ? Fill(_("Button {1}: {2} at line {3}"),
                      {Number(b.Slot), SectionOf(b.Slot), Number(b.SectionLine)})
               : Fill(_("Button {1}: {2} is not in the file"), {Number(b.Slot), SectionOf(b.Slot)});
    out += "\n";
    if (pictures)
      out += Row(l_caption, labels, _("none: a picture button"), "");
    else
      out += Row(l_caption, labels, Quoted(slot.Name), OriginText(b.Name));
    out += Row(l_command, labels, CommandText(slot.exec), OriginText(b.Exec));
    out += Row(l_words, labels, WordsText(b.Words), "");
    // An empty command is told apart from a program that was looked for and not found, as only the
    // latter is a matter of folders and PATH.
    out += Row(l_program, labels,
               b.Program           ? Plain(*b.Program)
               : slot.exec.empty() ? std::string(_("none: the command is empty"))
                                   : std::string(_("not found")),
               "");
    out += Row(l_output, labels, slot.BefehlsAusgabeAnzeigen == 1 ? _("shown") : _("not shown"),
               OriginText(b.Output));
    // Picture buttons being off comes first, since a GrafikName has no effect then. A missing path
    // still shows its origin, which tells a key left empty on some line from one that is not in
    // the file.
    if (!pictures)
      out += Row(l_picture, labels, _("none: text buttons"), "");
    else if (b.PicturePath.empty())
      out += Row(l_picture, labels, _("none"), OriginText(b.Picture));
    else
      out += Row(l_picture, labels, Plain(b.PicturePath), OriginText(b.Picture));
  }

  // Warnings first, then notes, each by line.
  const auto listed = [&](bool notes) {
    // Nothing is sorted here: the order by line is the order in r.Findings. The list is gone
    // through once for warnings and once for notes, and findings without a line say so.
    std::string list;
    for (const TCheckFinding& f : r.Findings) {
      if (core::IsNote(f.Kind) != notes) continue;
      list += "  " +
              (f.Line != 0 ? Fill(_("line {1}"), {Number(std::int64_t(f.Line))})
                           : std::string(_("no line"))) +
              ": " + FindingText(f, r) + "\n";
    }
    return list;
  };
  const std::string warnings = listed(false);
  const std::string notes = listed(true);
  // Findings left out count as warnings, so the heading also appears when none of them is listed
  // one by one.
  if (!warnings.empty() || r.FindingsLeftOut != 0) {
    out += std::string("\n") + _("Warnings") + "\n" + warnings;
    if (r.FindingsLeftOut != 0) {
      out += "  " +
             Fill(_("... and {1} more about single lines, not listed."),
                  {Number(std::int64_t(r.FindingsLeftOut))}) +
             "\n";
    }
  }
  if (!notes.empty()) out += std::string("\n") + _("Notes") + "\n" + notes;
  // Notes are not counted, findings left out are: 3 warnings, 2 notes and 10 left out give 13. A
  // report can therefore list notes and still end with "No warnings."
  const std::uint64_t total =
      std::uint64_t(std::count_if(r.Findings.begin(), r.Findings.end(),
                                  [](const TCheckFinding& f) { return !core::IsNote(f.Kind); })) +
      r.FindingsLeftOut;
  if (total == 0) return out + "\n" + _("No warnings.") + "\n";
  out += "\n" +
         Fill(::ngettext("{1} warning.", "{1} warnings.", static_cast<unsigned long>(total)),
              {Number(std::int64_t(total))}) +
         "\n";
  return out;
}

}  // namespace check_text
