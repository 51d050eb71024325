"""The installed program: cmake --install into a folder, started through its link in bin/.

Run alone: cd tests/package && PYTHONPATH=../e2e python3 -m unittest -v test_install

The program finds the example settings and pictures beside its real file, a second install keeps
the user's settings, and the menu entry names the installed program. The settings check, started
through its own link, checks the same file and finds nothing to warn about in either example.
Its bars and dialogs carry the icon it installed in the icon theme; run from the build tree,
none.
"""

from __future__ import annotations

import os
import shutil
import struct
import sys
import tempfile
import unittest
from pathlib import Path

from xharness import (ProgramRun, Screenshot, XvfbDisplay, run_tool, settings,
                      text_button_center, wait_until)
from xharness.bmp import read_bmp24
from xharness.packages import BUILD_DIR, TEXT_BAR, InstalledRun, cmake_install, wait_for_bar

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import draw_icon  # noqa: E402

# The tests change the examples' names, to tell their settings from the examples' own.
# The picture example: three columns of 52 x 52 buttons, two rows.
PICTURE_BAR = (1920 - 20, 20, 3 * 57 + 15, 2 * 57 + 15)
PICTURES = ["datum", "system", "speicherplatz", "laufzeit", "arbeitsspeicher", "ordner"]


def png_argb(path: Path) -> tuple[int, int, list[int]]:
    """Width, height and ARGB pixels of a PNG that tools/draw_icon.py wrote: 8-bit RGBA, each
    row unfiltered."""
    data = path.read_bytes()
    width, height = struct.unpack(">II", data[16:24])
    rows = draw_icon.png_scanlines(data)
    assert rows is not None and len(rows) == height * (1 + 4 * width), path
    pixels = []
    for y in range(height):
        row = rows[y * (1 + 4 * width):(y + 1) * (1 + 4 * width)]
        assert row[0] == 0, f"{path}: row {y} is filtered"
        pixels += [a << 24 | r << 16 | g << 8 | b
                   for r, g, b, a in zip(*(iter(row[1:]),) * 4)]
    return width, height, pixels


ICON_48 = png_argb(ROOT / "packaging/icons/tastrum.png")


def find_picture(shot: Screenshot, picture: list[list[tuple[int, int, int]]],
                 area: tuple[int, int, int, int]) -> tuple[int, int] | None:
    """Where the picture stands whole and unchanged inside area (x, y, width, height)."""
    x0, y0, width, height = area
    h, w = len(picture), len(picture[0])
    for dy in range(height - h + 1):
        for dx in range(width - w + 1):
            if all(shot.pixel(x0 + dx + x, y0 + dy + y) == picture[y][x]
                   for y in range(h) for x in range(w)):
                return dx, dy
    return None


@unittest.skipUnless(shutil.which("cmake"), "cmake is missing")
class InstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls) -> None:
        cls.display = cls.enterClassContext(XvfbDisplay())
        # A blank in the path: the menu entry must quote it.
        cls.root = Path(tempfile.mkdtemp(prefix="tastrum-install-"))
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        cls.prefix = cmake_install(BUILD_DIR, cls.root / "mein Ordner")
        cls.settings = cls.prefix / "lib/tastrum/tastrum.cfg"

    def check_settings(self) -> str:
        """Runs bin/tastrum-check from another folder; returns its report, which must be clean."""
        result = run_tool([str(self.prefix / "bin/tastrum-check")], check=False)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
        self.assertIn(f"Settings file:   {self.settings}\n", result.stdout)
        return result.stdout

    def test_layout(self) -> None:
        p = self.prefix
        for program in ("tastrum", "tastrum-check"):
            self.assertEqual(os.readlink(p / "bin" / program), f"../lib/tastrum/{program}")
            self.assertTrue(os.access(p / "lib/tastrum" / program, os.X_OK))
        self.assertEqual(sorted(f.stem for f in (p / "lib/tastrum/Bilder").iterdir()),
                         sorted(PICTURES))
        for shared in ("man/man1/tastrum.1.gz", "man/man1/tastrum-check.1.gz",
                       "man/man5/tastrum.cfg.5.gz", "doc/tastrum/copyright",
                       "doc/tastrum/changelog.gz", "icons/hicolor/scalable/apps/tastrum.svg",
                       "icons/hicolor/48x48/apps/tastrum.png"):
            self.assertTrue((p / "share" / shared).is_file(), shared)
        entry = (p / "share/applications/tastrum.desktop").read_text()
        self.assertIn(f'\nExec="{p}/bin/tastrum"\n', entry)
        self.assertIn("\nIcon=tastrum\n", entry)
        self.assertEqual((p / "share/doc/tastrum/examples/autostart/tastrum.desktop").read_text(),
                         entry)
        if shutil.which("desktop-file-validate"):
            run_tool(["desktop-file-validate", str(p / "share/applications/tastrum.desktop")])
        self.assertIn("  buttons    4 text buttons, one below the other\n", self.check_settings())

    def test_settings_kept_and_found_through_the_link(self) -> None:
        edited = self.settings.read_text().replace("Name=Tastrum", "Name=Meine Leiste", 1)
        self.settings.write_text(edited)
        cmake_install(BUILD_DIR, self.prefix)
        self.assertEqual(self.settings.read_text(), edited)
        # Started through bin/tastrum from another folder, it reads the settings beside
        # lib/tastrum/tastrum. The name is not "Tastrum", so the title has no "(B1)".
        with InstalledRun(self.display.env, self.prefix / "bin/tastrum"):
            wait_for_bar(self.display, "Meine Leiste", TEXT_BAR)

    def test_picture_example(self) -> None:
        example = self.prefix / "share/doc/tastrum/examples/bilder/tastrum.cfg"
        saved = self.settings.read_bytes()
        self.addCleanup(self.settings.write_bytes, saved)
        self.settings.write_text(example.read_text().replace("Name=Tastrum", "Name=Bilder", 1))
        # The pictures beside the real program file are found through the link too.
        report = self.check_settings()
        for name in PICTURES:
            self.assertIn(f"  picture  {self.prefix / 'lib/tastrum/Bilder' / name}.bmp ", report)
        with InstalledRun(self.display.env, self.prefix / "bin/tastrum") as program:
            window = wait_for_bar(self.display, "Bilder", PICTURE_BAR)
            # No picture failed: a message box would be a second window of the program.
            self.assertEqual(self.display.windows_of_pid(program.pid), [window])
            g = self.display.geometry(window)
            shot = self.display.screenshot()
            for i, name in enumerate(PICTURES):
                picture = read_bmp24((self.prefix / f"lib/tastrum/Bilder/{name}.bmp").read_bytes())
                button = (g.x + 10 + i % 3 * 57, g.y + 10 + i // 3 * 57, 52, 52)
                with self.subTest(name):
                    self.assertEqual(find_picture(shot, picture, button), (6, 6))

    def test_icon_on_bars_and_dialogs(self) -> None:
        # A bar, its output box and the error dialog for a missing command.
        config = settings("""
            [Programm]
            Name=Symbol
            AlleBildschirme=0
            ButtonAnzahl=2
            [Button1]
            exec=echo hallo
            BefehlsAusgabeAnzeigen=1
        """)
        saved = self.settings.read_bytes()
        self.addCleanup(self.settings.write_bytes, saved)
        self.settings.write_bytes(config)
        # No window manager: openbox gives a window without an icon one of its own.
        display = self.enterContext(XvfbDisplay(window_manager=False))
        # The icon theme of a session whose data folder is the prefix's, as for an install into
        # ~/.local. The build tree's run has empty data folders, so that a package that another
        # test installs meanwhile does not count.
        installed = dict(display.env, XDG_DATA_HOME=str(self.prefix / "share"))
        empty = Path(tempfile.mkdtemp(prefix="tastrum-no-icons-"))
        self.addCleanup(shutil.rmtree, empty, True)
        build_tree = dict(display.env, XDG_DATA_HOME=str(empty), XDG_DATA_DIRS=str(empty))
        runs = [("installed", InstalledRun(installed, self.prefix / "bin/tastrum"), True),
                ("build tree", ProgramRun(build_tree, config, binary=BUILD_DIR / "tastrum"),
                 False)]
        for name, run, with_icon in runs:
            with self.subTest(name), run as program:
                bar = display.wait_for_window("Symbol")
                g = display.geometry(bar)
                # The bar gets its icon once it is shown.
                if with_icon:
                    wait_until(lambda: display.icons(bar), 5.0, what="the bar's icon")
                seen: list[tuple[str, list]] = []
                for slot, kind in ((1, "output box"), (2, "error dialog"), (1, "output box")):
                    display.click(*text_button_center(g.x, g.y, g.width, slot))
                    box = wait_until(lambda: display.modal_window(program.pid), 10.0,
                                     what=kind, seen=display.describe_visible)
                    seen.append((kind, display.icons(box)))
                    display.key("Escape", window=box)
                    wait_until(lambda: display.modal_window(program.pid) is None, 10.0,
                               what=f"{kind} closed", seen=display.describe_visible)
                seen.insert(0, ("bar", display.icons(bar)))
                for window, icons in seen:
                    # With the icon: the installed picture of 48 pixels among the window's,
                    # unchanged. Without: no picture at all.
                    self.assertEqual((ICON_48 in icons, bool(icons)), (with_icon, with_icon),
                                     f"{window}: pictures of {[i[:2] for i in icons]}")


if __name__ == "__main__":
    unittest.main()
