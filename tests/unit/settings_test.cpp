/*
 * Turns small INI texts into a TSettingsFile and compares the fields, so the defaults, conversions
 * and limits of reading are fixed as exact values. The text goes through Read, which drops
 * sections that IsSettingsSection refuses before ReadSettings converts what is left. The tests
 * share no state. Most name the fields they expect, while Describe flattens a whole result into
 * one string, so the key list can be checked by noticing that anything changed.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

// The IniFile is a temporary that ends with the return statement, so the settings handed back have
// to own their text.
TSettingsFile Read(std::string_view text) {
  // The program reads only the sections it looks into; so do the tests.
  return ReadSettings(IniFile::FromText(text, IsSettingsSection));
}

TEST(IsSettingsSection, ExactlyTheSectionsLookedInto) {
  // Case does not matter, and the number runs from 1 to 20.
  for (const char* name : {"Programm", "programm", "PROGRAMM", "Button1", "button7", "BUTTON20"})
    EXPECT_TRUE(IsSettingsSection(name)) << name;
  // Names are compared without trimming, and the number must be in its plain form: 0 and 21 lie
  // just outside the range, while "01" and "+1" are refused although they would convert to 1.
  for (const char* name : {"", "Programm ", " Programm", "Button", "Button0", "Button01",
                           "Button21", "Button1 ", "Button+1", "Knopf1", "Button100"})
    EXPECT_FALSE(IsSettingsSection(name)) << name;
}

TEST(ReadSettings, NoFileGivesEveryDefault) {
  const TSettingsFile s = Read("");
  EXPECT_EQ(s.Name, "Tastrum");
  EXPECT_EQ(s.Hintergrundfarbe, 0x20000000);
  EXPECT_EQ(s.Bar.xpos, -20);
  EXPECT_EQ(s.Bar.ypos, 20);
  EXPECT_EQ(s.Bar.Width, 300);
  EXPECT_EQ(s.Bar.ButtonAnzahl, 2);
  EXPECT_EQ(s.Bar.BorderStyle, "none");
  EXPECT_EQ(s.Bar.FixedPosition, 1);
  EXPECT_EQ(s.Bar.TaskiconAusblenden, 0);
  EXPECT_EQ(s.Bar.BilderButtons, 0);
  EXPECT_EQ(s.Bar.BWidth, 50);
  EXPECT_EQ(s.Bar.BHeight, 50);
  EXPECT_EQ(s.Bar.BilderPfad, "Bilder");
  EXPECT_EQ(s.Bar.Spalten, 1);
  EXPECT_EQ(s.Bar.AlleBildschirme, 1);
  // The default count is 2, so two slots are filled without any section. A button's default name
  // is its number counted from 1: Buttons[0] is "1".
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.Buttons[i].Name, std::to_string(i + 1));
    EXPECT_EQ(s.Buttons[i].exec, "???");
    EXPECT_EQ(s.Buttons[i].BefehlsAusgabeAnzeigen, 0);
    EXPECT_EQ(s.Buttons[i].GrafikName, "");
  }
  EXPECT_EQ(s.Buttons[2].Name, "");  // unused slots keep their start values
  EXPECT_EQ(s.Buttons[2].exec, "");
}

TEST(ReadSettings, ReadsEveryKeyWithItsConversion) {
  // Each value here differs from its default in the test above, so a key that was not read would
  // show up. BilderButtons must be on as well, or GrafikName would stay empty.
  const TSettingsFile s = Read(
      "[Programm]\n"
      "Name=\"Werkzeuge\"\n"
      "xpos=$14\nypos=-5\nWidth=-40\nButtonAnzahl=1\n"
      "BorderStyle=  \"SizeToolWin\"  \n"
      "Hintergrundfarbe=$FF0000\n"
      "FixedPosition=0\nTaskicon ausblenden=1\nBilderButtons=3\n"
      "BWidth=40\nBHeight=30\nBilderPfad=\"my pics\"\nSpalten=0\nAlleBildschirme=-1\n"
      "[Button1]\n"
      "Name=  Mail  \nexec=\"/usr/bin/my tool\" -x\nBefehlsAusgabeAnzeigen=1\n"
      "GrafikName=\"mail.bmp\"\n");
  EXPECT_EQ(s.Name, "Werkzeuge");
  EXPECT_EQ(s.Hintergrundfarbe, 0xFF0000);
  // A leading $ marks hexadecimal: $14 is 20.
  EXPECT_EQ(s.Bar.xpos, 20);
  EXPECT_EQ(s.Bar.ypos, -5);
  EXPECT_EQ(s.Bar.Width, -40);
  EXPECT_EQ(s.Bar.ButtonAnzahl, 1);
  EXPECT_EQ(s.Bar.BorderStyle, "sizetoolwin");
  EXPECT_EQ(s.Bar.FixedPosition, 0);
  EXPECT_EQ(s.Bar.TaskiconAusblenden, 1);
  EXPECT_EQ(s.Bar.BilderButtons, 3);
  EXPECT_EQ(s.Bar.BWidth, 40);
  EXPECT_EQ(s.Bar.BHeight, 30);
  EXPECT_EQ(s.Bar.BilderPfad, "my pics");
  EXPECT_EQ(s.Bar.Spalten, 0);
  EXPECT_EQ(s.Bar.AlleBildschirme, -1);
  EXPECT_EQ(s.Buttons[0].Name, "Mail");
  // Unlike Name, BilderPfad and GrafikName, exec keeps its quotes, because here they enclose only
  // the program path and the argument -x follows them.
  EXPECT_EQ(s.Buttons[0].exec, "\"/usr/bin/my tool\" -x");
  EXPECT_EQ(s.Buttons[0].BefehlsAusgabeAnzeigen, 1);
  EXPECT_EQ(s.Buttons[0].GrafikName, "mail.bmp");
}

TEST(ReadSettings, ButtonCountIsCappedAtTwentyOnly) {
  std::string sections;
  // There are more sections than slots, so reading stops at 20 because of the cap and not because
  // sections run out.
  for (int i = 1; i <= 25; ++i) {
    sections += "[Button" + std::to_string(i) + "]\nName=B" + std::to_string(i) + "\n";
  }
  // The stored count and the slots read are separate expectations: a negative count is kept as it
  // is, yet fills no slot. -3 stays -3 with 0 slots read.
  struct Case {
    std::string count;
    std::int32_t expected;
    int slots_read;
  };
  // $80000000 wraps to the smallest 32-bit integer. It is written as -2147483647 - 1 because
  // 2147483648 does not fit an int before the minus is applied.
  const Case cases[] = {
      {"25", 20, 20},
      {"20", 20, 20},
      {"2147483647", 20, 20},
      {"3", 3, 3},
      {"0", 0, 0},
      {"-3", -3, 0},
      {"$80000000", -2147483647 - 1, 0},
  };
  for (const Case& c : cases) {
    const TSettingsFile s = Read("[Programm]\nButtonAnzahl=" + c.count + "\n" + sections);
    EXPECT_EQ(s.Bar.ButtonAnzahl, c.expected) << c.count;
    // Slots past the count are checked too. With a count of 3, slot 3 is "B3" but slot 4 has an
    // empty name, although [Button4] is in the text.
    for (int i = 0; i < kMaxButtons; ++i) {
      std::string name = std::to_string(i + 1);
      name.insert(0, 1, 'B');
      EXPECT_EQ(s.Buttons[i].Name, i < c.slots_read ? name : "") << c.count << " slot " << i + 1;
    }
  }
}

TEST(ReadSettings, GeneralSectionNameRules) {
  // A section that is not "Programm" leaves every general key at its default.
  EXPECT_EQ(Read("[programm]\nxpos=5\n").Bar.xpos, 5);
  EXPECT_EQ(Read("[PROGRAMM]\nxpos=5\n").Bar.xpos, 5);
  // Blanks inside the brackets belong to the name, so this is a different section.
  EXPECT_EQ(Read("[ Programm ]\nxpos=5\n").Bar.xpos, -20);
  // A key above the first header belongs to no section.
  EXPECT_EQ(Read("xpos=5\n[Programm]\n").Bar.xpos, -20);

  // The first key wins, and so does the first section: the second [Programm] is not merged in, so
  // ypos stays at 20 even though the first one does not set it.
  const TSettingsFile two = Read("[Programm]\nxpos=5\nxpos=6\n[Programm]\nxpos=7\nypos=8\n");
  EXPECT_EQ(two.Bar.xpos, 5);
  EXPECT_EQ(two.Bar.ypos, 20);
}

TEST(ReadSettings, IntegerValuesThatAreNoNumberGiveTheDefault) {
  struct Case {
    std::string value;
    std::int32_t xpos;
  };
  // The whole value has to be a number. A trailing remark, quotes or a minus before the $ make it
  // fail, and the default -20 is used. A plain 0 is a valid value and does not fall back.
  const Case cases[] = {
      {"5 ; links", -20}, {"\"5\"", -20}, {"", -20}, {"abc", -20},
      {"$14", 20},        {"-$14", -20},  {"0", 0},  {"$FFFFFFEC", -20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read("[Programm]\nxpos=" + c.value + "\n").Bar.xpos, c.xpos) << c.value;
  }
}

TEST(ReadSettings, ByteFlagsKeepTheLowByte) {
  struct Case {
    std::string value;
    std::uint8_t stored;
  };
  // A number is cut to its low byte: 256 is 0x100 and gives 0, 257 gives 1, -1 gives 255. "true"
  // and "false" are not numbers, so both give FixedPosition its default of 1.
  const Case cases[] = {{"true", 1}, {"false", 1}, {"256", 0}, {"-1", 255},
                        {"2", 2},    {"0", 0},     {"257", 1}, {"$FFFFFF00", 0}};
  for (const Case& c : cases) {
    const TSettingsFile s =
        Read("[Programm]\nFixedPosition=" + c.value + "\nTaskicon ausblenden=" + c.value +
             "\nBilderButtons=" + c.value + "\n");
    // The two defaults differ: FixedPosition 1, the others 0.
    const bool is_number = c.value != "true" && c.value != "false";
    EXPECT_EQ(s.Bar.FixedPosition, c.stored) << c.value;
    EXPECT_EQ(s.Bar.TaskiconAusblenden, is_number ? c.stored : 0) << c.value;
    EXPECT_EQ(s.Bar.BilderButtons, is_number ? c.stored : 0) << c.value;
  }
  // The key name holds a blank; without it nothing is found.
  EXPECT_EQ(Read("[Programm]\nTaskiconausblenden=1\n").Bar.TaskiconAusblenden, 0);
}

// These two fields are wider than a byte, so 256 stays 256 where a byte flag would become 0.
TEST(ReadSettings, WideFlagsAreStoredAsRead) {
  const TSettingsFile s =
      Read("[Programm]\nAlleBildschirme=2\n[Button1]\nBefehlsAusgabeAnzeigen=2\n");
  EXPECT_EQ(s.Bar.AlleBildschirme, 2);
  EXPECT_EQ(s.Buttons[0].BefehlsAusgabeAnzeigen, 2);
  EXPECT_EQ(Read("[Programm]\nAlleBildschirme=256\n").Bar.AlleBildschirme, 256);
}

TEST(ReadSettings, TextValues) {
  struct Case {
    std::string line;
    std::string name;    // general Name
    std::string border;  // BorderStyle
  };
  // Each row sets one key, and the other column must then show its default. A key that is present
  // but empty counts as set: "Name=" gives an empty name, not "Tastrum". Blanks survive only
  // inside quotes, and lower-casing leaves the two UTF-8 bytes of the umlaut alone.
  const Case cases[] = {
      {"Name=\"  Mail  \"", "  Mail  ", "none"},
      {"Name=  Mail  ", "Mail", "none"},
      {"Name=", "", "none"},
      {"Name='x'", "'x'", "none"},
      {"BorderStyle=\"Single\"", "Tastrum", "single"},
      {"BorderStyle=SINGLE", "Tastrum", "single"},
      {"BorderStyle=", "Tastrum", ""},
      {"BorderStyle=\"  Dialog \"", "Tastrum", "  dialog "},
      {"BorderStyle=\xC3\x84RGER", "Tastrum", "\xC3\x84rger"},
  };
  for (const Case& c : cases) {
    const TSettingsFile s = Read("[Programm]\n" + c.line + "\n");
    EXPECT_EQ(s.Name, c.name) << c.line;
    EXPECT_EQ(s.Bar.BorderStyle, c.border) << c.line;
  }
}

TEST(ReadSettings, ButtonSections) {
  const TSettingsFile s = Read(
      "[Programm]\nButtonAnzahl=4\n"
      "[Button1]\nName=\nexec=\n"
      "[button2]\nName=\"  Mail  \"\nexec=  \"a b\"  c  \n"
      "[Button03]\nName=leading zero\n"
      "[Button4]\nGrafikName=x.bmp\n");
  EXPECT_EQ(s.Buttons[0].Name, "");
  EXPECT_EQ(s.Buttons[0].exec, "");
  EXPECT_EQ(s.Buttons[1].Name, "  Mail  ");
  // Only the outer blanks go; the quotes and the double blank inside stay.
  EXPECT_EQ(s.Buttons[1].exec, "\"a b\"  c");
  EXPECT_EQ(s.Buttons[2].Name, "3");  // "Button03" is not slot 3's section
  EXPECT_EQ(s.Buttons[2].exec, "???");
  EXPECT_EQ(s.Buttons[3].GrafikName, "");  // image buttons are off
}

TEST(ReadSettings, GrafikNameOnlyWithImageButtons) {
  // No button count is given, so the default of 2 covers both sections.
  const std::string buttons = "[Button1]\nGrafikName= \"a b.bmp\" \n[Button2]\n";
  EXPECT_EQ(Read("[Programm]\nBilderButtons=0\n" + buttons).Buttons[0].GrafikName, "");
  // 256 is stored as 0, so image buttons count as off even though the number written is not zero.
  EXPECT_EQ(Read("[Programm]\nBilderButtons=256\n" + buttons).Buttons[0].GrafikName, "");
  const TSettingsFile on = Read("[Programm]\nBilderButtons=1\n" + buttons);
  EXPECT_EQ(on.Buttons[0].GrafikName, "a b.bmp");
  EXPECT_EQ(on.Buttons[1].GrafikName, "");
}

// Everything ReadSettings gives, as one text to compare.
std::string Describe(const TSettingsFile& s) {
  const TBarSettings& b = s.Bar;
  std::string text = s.Name + "|" + std::to_string(s.Hintergrundfarbe);
  // The fields have different widths, and a braced list needs one element type, so each is widened
  // to 64 bits.
  for (const std::int64_t n :
       {std::int64_t{b.xpos}, std::int64_t{b.ypos}, std::int64_t{b.Width},
        std::int64_t{b.ButtonAnzahl}, std::int64_t{b.FixedPosition},
        std::int64_t{b.TaskiconAusblenden}, std::int64_t{b.BilderButtons}, std::int64_t{b.BWidth},
        std::int64_t{b.BHeight}, std::int64_t{b.Spalten}, std::int64_t{b.AlleBildschirme}})
    text += "|" + std::to_string(n);
  text += "|" + b.BorderStyle + "|" + b.BilderPfad;
  // Unused slots are included, so a changed button count also changes the text.
  for (const TButtonSettings& slot : s.Buttons)
    text += "|" + slot.Name + "|" + slot.exec + "|" + std::to_string(slot.BefehlsAusgabeAnzeigen) +
            "|" + slot.GrafikName;
  return text;
}

TEST(SettingKeys, ListTheKeysReadSettingsReads) {
  // The settings check names these keys as the ones the launcher reads: each of them, set to
  // another value, changes what is read, and a flag of 256 reads as 0.
  // The key comes first: a later one of the same name would not count.
  const std::string head = "[Programm]\n", start = head + "BilderButtons=1\nButtonAnzahl=1\n";
  // 3 differs from the numeric defaults tested above and from the 1s set in start.
  const auto value = [](TSettingKind kind) { return kind == TSettingKind::Text ? "Probe" : "3"; };
  const std::string plain = Describe(Read(start));
  for (const TSettingKey& key : kGeneralKeys) {
    // The header is cut from start, since a second [Programm] section would be ignored and its
    // BilderButtons and ButtonAnzahl lost.
    const auto with = [&](std::string_view v) {
      return Describe(Read(head + std::string(key.Key) + "=" + std::string(v) + "\n" +
                           start.substr(head.size())));
    };
    EXPECT_NE(with(value(key.Kind)), plain) << key.Key;
    if (key.Kind == TSettingKind::Flag) {
      // Compared with an explicit 0 and not with plain, because a flag's default may be 1, as for
      // FixedPosition.
      EXPECT_EQ(with("256"), with("0")) << key.Key;
    }
  }
  // Button keys can simply follow, as start holds no [Button1] section that would win over this
  // one.
  for (const TSettingKey& key : kButtonKeys) {
    const std::string set = start + "[Button1]\n" + std::string(key.Key) + "=" + value(key.Kind);
    EXPECT_NE(Describe(Read(set)), plain) << key.Key;
  }
}

// One slash is put after the folder whatever it holds: an absolute folder does not replace the
// base, and an empty one leaves two slashes in a row.
TEST(ImagePath, JoinedAsTheyStand) {
  EXPECT_EQ(ImagePath("/opt/t/", "Bilder", "a.bmp"), "/opt/t/Bilder/a.bmp");
  EXPECT_EQ(ImagePath("/opt/t/", "/usr/share", "a.bmp"), "/opt/t//usr/share/a.bmp");
  EXPECT_EQ(ImagePath("/opt/t/", "", "sub/a.bmp"), "/opt/t//sub/a.bmp");
}

}  // namespace
}  // namespace core
