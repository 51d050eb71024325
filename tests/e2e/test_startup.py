"""Start-up end to end: settings file, bar building and placement, the unreadable settings file.

Each test starts the real program beside its own settings file on a private display and reads the
windows back: geometry and window manager hints from X, titles and button captions from the
accessibility bus.
"""

from __future__ import annotations

import tempfile
import unittest

from xharness import (CONFIG_AS_DIRECTORY, FrameExtents, ProgramRun, ProgramTestCase,
                      TwoMonitorDisplay, settings, wait_until)
from xharness.bmp import solid_bmp

# (caption, left, top, width, height) of a button, relative to its bar's client area.
Button = tuple[str, int, int, int, int]


def text_buttons(captions: list[str], width: int = 300) -> list[Button]:
    return [(c, 10, 30 * i - 20, width - 20, 25) for i, c in enumerate(captions, 1)]


class BarTestCase(ProgramTestCase):

    def assert_bar(self, program: ProgramRun, title: str, place: tuple[int, int, int, int],
                   buttons: list[Button]) -> int:
        """Checks a shown bar's client place and size and its buttons; returns its window."""
        window = self.display.wait_for_window(title)
        g = self.display.geometry(window)
        self.assertEqual((g.x, g.y, g.width, g.height), place, self.display.describe(window))
        frame = self.bar(program, title, with_buttons=False)
        self.assertEqual([(b.name, b.x - g.x, b.y - g.y, b.width, b.height)
                          for b in frame.buttons], buttons)
        return window

    def assert_undecorated(self, window: int) -> None:
        self.assertEqual(self.display.frame_extents(window), FrameExtents())
        self.assertEqual(self.display.motif_hints(window).decorations, frozenset())


def effective(names: frozenset[str] | None, table: tuple[str, ...]) -> frozenset[str]:
    """Motif function or decoration names in force ("all" turns the listed ones into removals)."""
    names = names or frozenset()
    return frozenset(table) - names - {"all"} if "all" in names else names


class OneMonitorTest(BarTestCase):

    def test_default_settings_without_file(self) -> None:
        program = self.start(None)
        bar = self.assert_bar(program, "Tastrum (B1)", (1600, 20, 300, 75),
                              text_buttons(["1", "2"]))
        self.assert_undecorated(bar)
        self.assertFalse(self.display.skips_taskbar(bar))
        self.display.keep_screenshot("startup-default")
        # The second bar is built for a second monitor that is not there; the main window only
        # carries the settings and is hidden before it is ever mapped. Neither asks for a frame.
        for title in ("Tastrum (B2)", "Tastrum"):
            windows = self.display.find_windows(title, visible_only=False)
            self.assertEqual(len(windows), 1, title)
            self.assertFalse(self.display.ever_managed(windows[0]),
                             self.display.describe(windows[0]))
            self.assertFalse(self.display.reports_frame(windows[0]), title)
        self.assertEqual([w.name for w in self.bus.frames(program.pid)], ["Tastrum (B1)"])

    def test_layouts(self) -> None:
        cases = [
            ("image grid: 5 buttons in 2 columns, 3 rows", settings("""
                [Programm]
                BilderButtons=1
                ButtonAnzahl=5
                Spalten=2
                BWidth=40
                BHeight=30
                AlleBildschirme=0
             """), "Tastrum", (1920 - 20 - 105, 20, 105, 120),
             [("", x, y, 40, 30) for x, y in ((10, 10), (55, 10), (10, 45), (55, 45), (10, 80))]),
            ("own name, flush bottom right, 25 buttons capped at 20", settings("""
                [Programm]
                Name="Werkzeuge"
                xpos=0
                ypos=0
                ButtonAnzahl=25
                [Button20]
                Name=Letzter
                [Button21]
                Name=Zuviel
             """), "Werkzeuge", (1920 - 300, 1080 - 615, 300, 615),
             text_buttons([str(i) for i in range(1, 20)] + ["Letzter"])),
            ("byte order mark and carriage-return line ends",
             b"\xef\xbb\xbf[Programm]\rName=Mit BOM\rxpos=100\rypos=0\rWidth=200\rButtonAnzahl=1\r"
             b"AlleBildschirme=0\r[Button1]\rName=Eins\r",
             "Mit BOM", (100, 1080 - 45, 200, 45), text_buttons(["Eins"], 200)),
        ]
        for what, config, title, place, buttons in cases:
            with self.subTest(what), ProgramRun(self.bus.env, config) as program:
                bar = self.assert_bar(program, title, place, buttons)
                self.assert_undecorated(bar)

    def test_sizes_under_any_theme(self) -> None:
        # Buttons exactly as large as they are made and bars exactly Width wide, whatever the
        # theme's own minimum sizes and padding. A caption longer than its button is cut and a
        # picture larger than its button clipped: neither widens the button or the bar.
        caption = "Ein viel zu langer Name, der auf keinen Knopf passt, " * 4 + "Ende"
        text = settings(f"""
            [Programm]
            AlleBildschirme=0
            [Button1]
            Name={caption}
            [Button2]
            Name=Kurz
        """)
        pictures = settings("""
            [Programm]
            AlleBildschirme=0
            BilderButtons=1
            Spalten=2
            BWidth=24
            BHeight=20
            [Button1]
            GrafikName=gross.bmp
        """)
        for theme in ("Adwaita", "HighContrast"):
            env = dict(self.bus.env, GTK_THEME=theme)
            with self.subTest(theme=theme, buttons="text"), ProgramRun(env, text) as program:
                self.assert_bar(program, "Tastrum", (1600, 20, 300, 75),
                                text_buttons([caption, "Kurz"]))
                self.display.keep_screenshot(f"startup-theme-{theme}")
            with self.subTest(theme=theme, buttons="pictures"), \
                    ProgramRun(env, pictures,
                               files={"Bilder/gross.bmp": solid_bmp((200, 0, 0), 64, 64)}) as program:
                self.assert_bar(program, "Tastrum", (1920 - 20 - 73, 20, 73, 40),
                                [("", 10, 10, 24, 20), ("", 39, 10, 24, 20)])

    def test_scaled_twice(self) -> None:
        # GDK_SCALE=2 doubles every size in the screen's pixels, and the placement rule works in
        # the halved ones: on 1920 x 1080 the monitor is 960 x 540.
        env = dict(self.bus.env, GDK_SCALE="2")
        for xpos, ypos, place in ((-20, 20, (960 - 20 - 300, 20)), (0, 0, (960 - 300, 540 - 75))):
            config = settings(f"""
                [Programm]
                AlleBildschirme=0
                xpos={xpos}
                ypos={ypos}
            """)
            with self.subTest(xpos=xpos, ypos=ypos), ProgramRun(env, config):
                bar = self.display.wait_for_window("Tastrum")

                def doubled() -> bool:
                    g = self.display.geometry(bar)
                    return (g.x, g.y, g.width, g.height) == (2 * place[0], 2 * place[1], 600, 150)

                wait_until(doubled, 5.0, what="the bar at twice its place and size",
                           seen=lambda: self.display.describe(bar))

    def test_titled_border_styles(self) -> None:
        # (BorderStyle text, resizable); text that names no style gives the dialog style.
        cases = [('"Single"', False), ("sizeable", True), ("SizeToolWin", True),
                 ("Quatsch", False)]
        for style, resizable in cases:
            config = settings(f"""
                [Programm]
                BorderStyle={style}
                AlleBildschirme=0
            """)
            with self.subTest(style), ProgramRun(self.bus.env, config) as program:
                bar = self.display.wait_for_window("Tastrum")
                extents = wait_until(lambda: self.display.frame_extents(bar).top > 0, 5.0,
                                     what="a title bar", seen=lambda: self.display.describe(bar))
                self.assertTrue(extents)
                # xpos -20 puts the frame's right edge 20 pixels in from the monitor's; ypos 20
                # its top edge 20 down. The size is the client area's.
                wait_until(lambda: self.display.outer_edges(bar)[1:3] == (20, 1900), 5.0,
                           what="the frame 20 pixels from the edges",
                           seen=lambda: self.display.describe(bar))
                g = self.display.geometry(bar)
                self.assertEqual((g.width, g.height), (300, 75))
                hints = self.display.motif_hints(bar)
                functions = effective(hints.functions, ("all", "resize", "move", "minimize",
                                                        "maximize", "close"))
                decorations = effective(hints.decorations, ("all", "border", "resizeh", "title",
                                                            "menu", "minimize", "maximize"))
                self.assertLessEqual({"close", "move"}, functions)
                self.assertIn("title", decorations)
                self.assertEqual("resize" in functions, resizable, hints)
                size = self.display.size_hints(bar)
                fixed = size.min_size == size.max_size == (300, 75)
                self.assertEqual(fixed, not resizable, size)
                if not resizable:
                    self.assertFalse({"minimize", "maximize"} & functions, hints)
                self.assertEqual(self.bar(program, "Tastrum", with_buttons=False).button_names, ["1", "2"])
                # Only the shown bar asks for its frame: not the main window, which carries the
                # same title and is never shown, nor the second bar, which is not built.
                others = [w for w in self.display.find_windows("Tastrum", visible_only=False)
                          + self.display.find_windows("Monitor 2", visible_only=False) if w != bar]
                self.assertEqual(len(others), 2)
                self.assertEqual([w for w in others if self.display.reports_frame(w)], [])

    def test_unreadable_settings_file(self) -> None:
        # A directory in the file's place: root reads every file, so this is the unreadable one.
        # The title is the program file's name without its extension; one that is not UTF-8 is
        # shown cleaned, as every other text.
        for name, choice in (("tastrum", "Abort"), ("leiste.bin", "OK"), ("m\udcfcll.x", "Abort")):
            with self.subTest(choice=choice), ProgramRun(self.bus.env, CONFIG_AS_DIRECTORY,
                                                         name=name) as program:
                dialog = self.bus.wait_for_dialog(program.pid)
                self.assertEqual(dialog.text,
                                 f'Unable to open file "{program.dir}/tastrum.cfg".\n\n'
                                 "Press OK to ignore and risk data corruption.\n"
                                 "Press Abort to kill the program.")
                self.assertEqual(sorted(dialog.button_names), ["Abort", "OK"])
                title = name.split(".")[0].encode(errors="surrogateescape").decode(errors="replace")
                self.display.wait_for_window(title)
                self.assertNotIn("-CRITICAL", program.stderr())
                if choice == "Abort":
                    self.bus.click_button(program.pid, "Abort")
                    self.assertEqual(program.wait_exit(), 0)
                    continue
                self.display.keep_screenshot("startup-unreadable-settings")
                self.bus.click_button(program.pid, "OK")
                # Start values: no buttons, width 0 (1 pixel in X), height 15, no second bar, the
                # dialog style, and xpos = ypos = 0 put the frame flush with the monitor's bottom
                # right corner: a bare frame, as wide as its borders and one pixel.
                bar = self.display.wait_for_window("Tastrum")
                g = self.display.geometry(bar)
                self.assertEqual((g.width, g.height), (1, 15))
                extents = wait_until(lambda: self.display.frame_extents(bar).top > 0 and
                                     self.display.frame_extents(bar), 5.0,
                                     what="a title bar", seen=lambda: self.display.describe(bar))
                self.assertEqual(self.display.outer_edges(bar)[2:], (1920 + 1, 1080))
                self.assertEqual(self.display.frame_position(bar),
                                 (1920 - extents.left - extents.right,
                                  1080 - 15 - extents.top - extents.bottom))
                self.assertEqual(self.bar(program, "Tastrum", with_buttons=False).buttons, ())
                self.bus.wait_no_dialog(program.pid)
                program.assert_running()

    def test_settings_beside_the_real_program_file(self) -> None:
        # Started through a link in another folder, from a third folder.
        elsewhere = self.enterContext(tempfile.TemporaryDirectory())
        program = self.start(settings("""
            [Programm]
            Name=Verlinkt
            ButtonAnzahl=1
        """), via_symlink=True, cwd=elsewhere)
        self.assert_bar(program, "Verlinkt", (1600, 20, 300, 45), text_buttons(["1"]))


class WindowManagerAfterTheBarsTest(BarTestCase):
    """A bar started before the window manager, as an autostart may start it."""

    WINDOW_MANAGER = False
    ACCESSIBILITY = False

    def test_titled_bar_is_put_flush_once_it_is_framed(self) -> None:
        self.start(settings("""
            [Programm]
            BorderStyle=dialog
            xpos=0
            ypos=0
            AlleBildschirme=0
            FixedPosition=0
        """))
        bar = self.display.wait_for_window("Tastrum")
        # No window manager, no frame: the client itself stands in the corner, at once.
        g = self.display.geometry(bar)
        self.assertEqual((g.x, g.y, g.width, g.height), (1620, 1005, 300, 75))
        # The window manager frames it; unpinned, the bar puts itself flush again by its frame.
        self.display.start_window_manager("openbox")
        wait_until(lambda: self.display.frame_extents(bar).top > 0
                   and self.display.outer_edges(bar)[2:] == (1920, 1080), 10.0,
                   what="the framed bar flush with the corner",
                   seen=lambda: self.display.describe(bar))


class TwoMonitorTest(BarTestCase):
    """Monitors (0, 0, 1920x1080) and (1920, 0, 1280x1024)."""

    DISPLAY = TwoMonitorDisplay

    def test_second_bar(self) -> None:
        # (settings, first bar's place, second bar's place or None when it is not built)
        cases = [
            (b"", "Tastrum (B1)", (1600, 20), "Tastrum (B2)", (1920 + 1280 - 20 - 300, 20)),
            (b"[Programm]\nxpos=1\nypos=0\n", "Tastrum (B1)", (1, 1080 - 75),
             "Tastrum (B2)", (1920 + 1, 1024 - 75)),
            (b"[Programm]\nAlleBildschirme=2\n", "Tastrum", (1600, 20), None, None),
        ]
        for config, title1, place1, title2, place2 in cases:
            with self.subTest(config=config), ProgramRun(self.bus.env, config) as program:
                buttons = text_buttons(["1", "2"])
                bar1 = self.assert_bar(program, title1, (*place1, 300, 75), buttons)
                self.assertFalse(self.display.skips_taskbar(bar1))
                if title2 is None:
                    self.assertEqual([w.name for w in self.bus.frames(program.pid)], [title1])
                    self.assertEqual(self.display.windows_of_pid(program.pid), [bar1])
                    continue
                bar2 = self.assert_bar(program, title2, (*place2, 300, 75), buttons)
                self.assert_undecorated(bar2)
                self.assertTrue(wait_until(lambda: self.display.skips_taskbar(bar2), 5.0,
                                           what="second bar out of the taskbar"))
                if not config:
                    self.display.keep_screenshot("startup-two-monitors")


if __name__ == "__main__":
    unittest.main()
