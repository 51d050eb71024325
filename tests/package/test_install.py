"""The installed program: cmake --install into a folder, started through its link in bin/.

Run alone: cd tests/package && PYTHONPATH=../e2e python3 -m unittest -v test_install

The program finds the example settings and pictures beside its real file, a second install keeps
the user's settings, and the menu entry names the installed program. The settings check, started
through its own link, checks the same file and finds nothing to warn about in either example.
"""

from __future__ import annotations

import os
import shutil
import tempfile
import unittest
from pathlib import Path

from xharness import Screenshot, XvfbDisplay, run_tool
from xharness.bmp import read_bmp24
from xharness.packages import BUILD_DIR, TEXT_BAR, InstalledRun, cmake_install, wait_for_bar

# The tests change the examples' names, to tell their settings from the examples' own.
# The picture example: three columns of 52 x 52 buttons, two rows.
PICTURE_BAR = (1920 - 20, 20, 3 * 57 + 15, 2 * 57 + 15)
PICTURES = ["datum", "system", "speicherplatz", "laufzeit", "arbeitsspeicher", "ordner"]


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


if __name__ == "__main__":
    unittest.main()
