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
from xharness.procs import TOOL_TIMEOUT, wait_until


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
        # Standard output closed, as `tastrum-check ok.cfg >&-` leaves it: the report went to
        # the /dev/null the check opens there. Twice, and with a file that has warnings.
        self.write("warned.cfg", b"[Programm]\nButtonAnzahl=0\nxpos=links\n")
        for name in ("ok.cfg", "ok.cfg", "warned.cfg"):
            with self.subTest(name):
                result = run_check([name], self.root, closed=(1,))
                self.assertEqual((result.returncode, result.stderr),
                                 (2, "tastrum-check: the report cannot be written: standard "
                                     "output is closed\n"))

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


    @unittest.skipUnless(os.geteuid() == 0, "needs root to start a process as another user")
    def test_reload_names_the_users_whose_tastrum_runs(self) -> None:
        # A stand-in for the launcher, run by nobody: sleep ends on SIGUSR1, so that it still
        # runs shows that root's reload signalled nothing of another user.
        self.root.chmod(0o755)
        shutil.copy("/bin/sleep", self.root / "tastrum")
        shutil.copy(check_binary(), self.root / "tastrum-check")
        self.write("tastrum.cfg", b"[Programm]\nButtonAnzahl=0\n")
        bar = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                str(self.root / "tastrum"), "60"])
        self.addCleanup(bar.wait)
        self.addCleanup(bar.kill)
        real = Path(os.path.realpath(self.root))
        # The way to become that user that the system has, found along PATH: sudo, else for
        # root runuser, else su, which every Debian has.
        for tools in ("sudo", "runuser", "sudo runuser", ""):
            self.write(f"path-{tools}/keep", b"")
            for tool in tools.split():
                self.write(f"path-{tools}/{tool}", b"#!/bin/sh\nexit 1\n", 0o755)
        command = f"{real}/tastrum-check --reload"
        cases = [("sudo", f"sudo -u nobody {command}"), ("sudo runuser", f"sudo -u nobody {command}"),
                 ("runuser", f"runuser -u nobody -- {command}"), ("", f"su nobody -c '{command}'")]
        # Once it runs from there, as users try: twice in a row.
        wait_until(lambda: os.path.realpath(f"/proc/{bar.pid}/exe") == str(real / "tastrum"),
                   what="the stand-in running as nobody")
        for tools, advice in [cases[0], *cases]:
            with self.subTest(tools or "neither"):
                env = {**os.environ, "LC_ALL": "C.UTF-8", "LANGUAGE": "",
                       "PATH": str(self.root / f"path-{tools}")}
                result = run_check(["--reload"], self.root, env, binary=self.root / "tastrum-check")
                self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
                self.assertTrue(result.stdout.endswith(
                    f"\nNo Tastrum runs from {real}/tastrum: nothing to reload.\n"
                    "It runs there as nobody: run tastrum-check --reload as that user, for "
                    f"example: {advice}\n"), result.stdout)
                self.assertIsNone(bar.poll())


FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "mistakes"


def in_locale(name: str) -> dict[str, str]:
    """The environment of a user whose locale is name; LANGUAGE would outrank it."""
    return {**os.environ, "LC_ALL": name, "LANG": name, "LANGUAGE": ""}


class LanguageTest(unittest.TestCase):
    """The report in German under a German locale, in English otherwise."""

    def setUp(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="tastrum-check-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout
        if "de_DE.utf8" not in locales.split():
            self.fail("the locale de_DE.UTF-8 is missing: tools/test.sh generates it")

    def test_the_same_file_in_german_and_english(self) -> None:
        shutil.copytree(FIXTURES, self.root / "app")
        reports = {}
        for name in ("de_DE.UTF-8", "C.UTF-8"):
            result = run_check(["tastrum.cfg"], self.root / "app", in_locale(name))
            self.assertEqual((result.returncode, result.stderr), (1, ""), result.stdout)
            reports[name] = result.stdout
        german, english = reports["de_DE.UTF-8"], reports["C.UTF-8"]
        for part in ("Einstellungsdatei:", "\nLeisten\n", "\nWarnungen\n", "\n8 Warnungen.\n",
                     "  Zeile 9: [Button1]: \"|\" ist Shell-Syntax",
                     "schreiben Sie: exec=sh -c \"df -h | grep vda\"",
                     "  Zeile 3: die Datei ist nicht UTF-8", "\nHinweise\n",
                     "iconv -f latin1 -t utf-8 tastrum.cfg > tastrum.cfg.new"):
            self.assertIn(part, german)
        for part in ("Settings file:", "\nBars\n", "\nWarnings\n", "\n8 warnings.\n",
                     '  line 9: [Button1]: "|" is shell syntax',
                     'write: exec=sh -c "df -h | grep vda"',
                     "  line 16: [Button3]: \"~/Dokumente\" is passed on as it stands",
                     "  line 20: [Button4]: \"$HOME\" is passed on as it stands",
                     "  line 24: [Button5]: \"*.txt\" is passed on as it stands",
                     "  line 8: [Button1] Name='System': the single quotes stay visible",
                     "  line 27: [Button6] Name=\"5\" Disk\": only the double quote at the start "
                     "is taken off, as more follow. To show 5\" Disk, write it without the quotes "
                     "around it: Name=5\" Disk\n",
                     "\nNotes\n  line 15: [Button3] Name=Meine \"Dokumente\": shown as written, "
                     "double quotes included.\n"):
            self.assertIn(part, english)
        # The same lines, each worded once in each language.
        self.assertEqual(len(german.splitlines()), len(english.splitlines()))
        # Without a catalogue for the language: English.
        other = run_check(["tastrum.cfg"], self.root / "app", in_locale("fr_FR.UTF-8"))
        self.assertEqual(other.stdout, english)

    def test_an_umlaut_keeps_the_columns(self) -> None:
        self.write_cfg("[Programm]\nName=Grüße aus Köln\nButtonAnzahl=2\n"
                       "[Button1]\nName=Grüße\nexec=/bin/true\n"
                       "[Button2]\nName=Gruss\nexec=/bin/true\n")
        for name in ("de_DE.UTF-8", "C.UTF-8"):
            with self.subTest(name):
                report = run_check(["tastrum.cfg"], self.root, in_locale(name)).stdout
                rows = [row for row in report.splitlines() if "\"Gr" in row and "(" in row]
                self.assertEqual(len(rows), 3, report)
                # The origin in parentheses starts in the same column, counted in characters.
                columns = {row.index("(", row.index("\"Gr")) for row in rows[1:]}
                self.assertEqual(len(columns), 1, "\n".join(rows))
                title = rows[0]
                self.assertEqual(title.index("(", title.index("\"Gr")),
                                 title.index('"') + 29, title)

    def test_a_link_names_the_file_to_edit(self) -> None:
        self.write_cfg("[Programm]\nButtonAnzahl=0\n", "real/settings.cfg")
        (self.root / "tastrum.cfg").symlink_to("real/settings.cfg")
        real = Path(os.path.realpath(self.root)) / "real" / "settings.cfg"
        for name, text in (("C.UTF-8", f"Settings file:   tastrum.cfg\n"
                                        f"                 a link to {real}: that is the file "
                                        f"to edit\n"),
                           ("de_DE.UTF-8", f"Einstellungsdatei:   tastrum.cfg\n"
                                           f"                     ein Verweis auf {real}: das "
                                           f"ist die Datei zum Bearbeiten\n")):
            with self.subTest(name):
                result = run_check(["tastrum.cfg"], self.root, in_locale(name))
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(result.stdout.startswith(text), result.stdout)
        plain = run_check([str(real)], self.root, in_locale("C.UTF-8")).stdout
        self.assertNotIn("a link to", plain)

    def write_cfg(self, text: str, relative: str = "tastrum.cfg") -> None:
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    unittest.main()
