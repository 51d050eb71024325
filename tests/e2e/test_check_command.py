"""tastrum-check on its command line, without a display: which file it checks, where it looks for
pictures and programs, and its exit status when the file cannot be checked."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from xharness import run_check
from xharness.bmp import solid_bmp
from xharness.check import check_binary
from xharness.procs import TOOL_TIMEOUT


class CommandLineTest(unittest.TestCase):

    def setUp(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="tastrum-check-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def write(self, relative: str, data: bytes, mode: int = 0o644) -> Path:
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        path.chmod(mode)
        return path

    def test_help(self) -> None:
        result = run_check(["--help"], self.root)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("Usage: tastrum-check [--cwd FOLDER] [FILE]\n"))
        self.assertIn("pictures are\nlooked for below FILE's folder", result.stdout)

    def test_files_it_cannot_check(self) -> None:
        (self.root / "folder.cfg").mkdir()
        cases = [
            (["missing.cfg"], "tastrum-check: missing.cfg does not exist.\n"
                              "Tastrum would start with every setting at its default: a bar "
                              'titled "Tastrum (B1)", and "Tastrum (B2)" on a second monitor to '
                              "the right of the first, each with two text buttons, 1 and 2, that "
                              'both run "???".\n'),
            (["folder.cfg"], "tastrum-check: folder.cfg cannot be read"),
            (["--bogus"], "tastrum-check: unknown option --bogus\n"),
            (["a.cfg", "b.cfg"], "tastrum-check: one settings file at a time\n"),
            (["--cwd"], "tastrum-check: --cwd needs a folder\n"),
            (["--cwd", "nowhere", "a.cfg"], "tastrum-check: --cwd nowhere: "),
        ]
        for args, message in cases:
            with self.subTest(args):
                result = run_check(args, self.root)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertTrue(result.stderr.startswith(message), result.stderr)

    def test_a_report_that_cannot_be_written_is_no_success(self) -> None:
        self.write("ok.cfg", b"[Programm]\nButtonAnzahl=0\n")
        with open("/dev/full", "wb") as full:
            result = subprocess.run([check_binary(), "ok.cfg"], cwd=self.root, stdout=full,
                                    stderr=subprocess.PIPE, text=True, timeout=TOOL_TIMEOUT)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr,
                         "tastrum-check: the report cannot be written: No space left on device\n")

    def test_a_file_is_checked_as_if_the_launcher_stood_beside_it(self) -> None:
        # Given by a relative path from elsewhere: its pictures are found below its own folder,
        # and "--" ends the options before a name that starts with "-".
        self.write("app/Bilder/eins.bmp", solid_bmp((255, 0, 0), 8, 8))
        self.write("app/-leiste.cfg", b"[Programm]\nBilderButtons=1\nButtonAnzahl=1\n"
                                      b"[Button1]\nexec=/bin/true\nGrafikName=eins.bmp\n")
        (self.root / "elsewhere").mkdir()
        result = run_check(["--", "../app/-leiste.cfg"], self.root / "elsewhere")
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
        real = Path(os.path.realpath(self.root))
        self.assertIn(f"Launcher folder: {real}/app/ (pictures lie below it)\n", result.stdout)
        self.assertIn(f"  picture  {real}/app/Bilder/eins.bmp ", result.stdout)

    def test_programs_are_looked_for_in_the_working_folder_first(self) -> None:
        self.write("home/werkzeug", b"#!/bin/sh\n", 0o755)
        self.write("tastrum.cfg", b"[Programm]\nButtonAnzahl=1\n[Button1]\nexec=werkzeug -x\n")
        found = run_check(["--cwd", "home", "tastrum.cfg"], self.root)
        self.assertEqual(found.returncode, 0, found.stdout)
        real = Path(os.path.realpath(self.root))
        self.assertIn(f"Programs from:   {real}/home, then along PATH\n", found.stdout)
        self.assertIn(f"  program  {real}/home/werkzeug\n", found.stdout)
        missing = run_check(["tastrum.cfg"], self.root)
        self.assertEqual(missing.returncode, 1, missing.stdout)
        self.assertIn('line 4: [Button1]: the program "werkzeug" is not found in the working '
                      f"folder ({real}) nor along PATH", missing.stdout)


if __name__ == "__main__":
    unittest.main()
