"""The Debian package: built with cpack; reviewed as a distribution does, with lintian and
hardening-check; installed with dpkg on this machine, run, and purged.

Installing is system-wide, so that test runs only as root on a machine where the package is not
installed already (CI runs on a throwaway machine), and purges the package again also when it
fails.
"""

from __future__ import annotations

import functools
import gzip
import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from xharness import XvfbDisplay, run_tool
from xharness.packages import (BUILD_DIR, TEXT_BAR, DebianPackage, InstalledRun, build_deb,
                               package_status, wait_for_bar, why_not_installable)

ROOT = Path(__file__).resolve().parents[2]
SETTINGS = Path("/etc/tastrum/tastrum.cfg")
ICONS = [Path("/usr/share/icons/hicolor/scalable/apps/tastrum.svg"),
         Path("/usr/share/icons/hicolor/48x48/apps/tastrum.png")]
CATALOGUE = Path("/usr/share/locale/de/LC_MESSAGES/tastrum.mo")
SYSTEM_PATHS = [Path("/etc/tastrum"), Path("/usr/lib/tastrum"), Path("/usr/bin/tastrum"),
                Path("/usr/bin/tastrum-check"), Path("/usr/share/applications/tastrum.desktop"),
                Path("/usr/share/doc/tastrum"), CATALOGUE, *ICONS]
LINK = Path("/usr/lib/tastrum/tastrum.cfg")
NOT_INSTALLABLE = why_not_installable()
REVIEW_TOOLS = ["cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "hardening-check"]
NO_REVIEW_TOOL = next((f"{t} is missing" for t in REVIEW_TOOLS if not shutil.which(t)), None)
# What hardening-check must find in both programs. Control-flow protection is compiled in too,
# but Debian 12's C start files (Scrt1.o, crti.o) carry no mark of it, so the linker drops it.
HARDENING = ["Position Independent Executable", "Stack protected", "Fortify Source functions",
             "Read-only relocations", "Immediate binding"]
PROGRAMS = ["usr/lib/tastrum/tastrum", "usr/lib/tastrum/tastrum-check"]


@functools.cache
def package() -> Path:
    """The .deb of the build, made once for all tests here."""
    folder = Path(tempfile.mkdtemp(prefix="tastrum-deb-"))
    unittest.addModuleCleanup(shutil.rmtree, folder, True)
    return build_deb(BUILD_DIR, folder)


@unittest.skipIf(NO_REVIEW_TOOL, NO_REVIEW_TOOL)
class PackageReviewTest(unittest.TestCase):
    """The package as a distribution's reviewer measures it; nothing is installed."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.root = Path(tempfile.mkdtemp(prefix="tastrum-deb-files-"))
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        run_tool(["dpkg-deb", "-x", str(package()), str(cls.root)], timeout=60)

    def test_lintian_finds_no_error_or_warning(self) -> None:
        # Info and pedantic tags are fixed or overridden in packaging/lintian-overrides.
        result = run_tool(["lintian", "--info", "--pedantic", str(package())], check=False,
                          timeout=240)
        # 1: tags were found; 2 and more: lintian itself failed.
        self.assertIn(result.returncode, (0, 1), result.stderr)
        self.assertEqual(re.findall(r"^[EW]: .*", result.stdout, re.M), [], result.stdout)

    def test_programs_are_hardened(self) -> None:
        for program in PROGRAMS:
            with self.subTest(program):
                report = run_tool(["hardening-check", str(self.root / program)], check=False,
                                  timeout=60).stdout
                verdicts = dict(re.findall(r"^ ([^:\n]+): (.*)$", report, re.M))
                missing = [f for f in HARDENING if not verdicts.get(f, "").startswith("yes")]
                self.assertEqual(missing, [], report)

    def test_licence_and_changelog(self) -> None:
        # The copyright file carries LICENSE's text, indented, with "." for empty lines.
        copyright_file = (self.root / "usr/share/doc/tastrum/copyright").read_text()
        licence = (ROOT / "LICENSE").read_text()
        text = copyright_file.partition("\nLicense: Expat\n")[2]
        self.assertEqual(re.sub(r"^ (\.$)?", "", text, flags=re.M),
                         licence[licence.index("Permission is hereby"):])
        self.assertIn("\nCopyright: 2026 The Tastrum developers\n", copyright_file)
        # The newest entry of the changelog is this package's version.
        version = run_tool(["dpkg-deb", "--field", str(package()), "Version"]).stdout.strip()
        changelog = gzip.decompress(
            (self.root / "usr/share/doc/tastrum/changelog.gz").read_bytes()).decode()
        self.assertEqual(changelog, (ROOT / "CHANGELOG").read_text())
        self.assertTrue(changelog.startswith(f"tastrum ({version}) "), changelog[:80])


@unittest.skipIf(NOT_INSTALLABLE, NOT_INSTALLABLE)
class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls) -> None:
        cls.deb = package()
        cls.display = cls.enterClassContext(XvfbDisplay())

    def assert_bar(self, title: str) -> None:
        """Starts /usr/bin/tastrum and waits for its bar with the text example's place and size."""
        with InstalledRun(self.display.env, "/usr/bin/tastrum"):
            wait_for_bar(self.display, title, TEXT_BAR)

    def assert_link_replaced_is_warned(self) -> None:
        """Editing the link's path with sed -i leaves a plain file there: the check says that an
        update replaces it, and the link is put back by the next install."""
        edited = LINK.read_text()
        LINK.unlink()
        LINK.write_text(edited)
        check = run_tool(["/usr/bin/tastrum-check"], check=False)
        self.assertEqual(check.returncode, 1, check.stdout)
        self.assertIn("  no line: /usr/lib/tastrum/tastrum.cfg is a plain file where the package "
                      "put a link to /etc/tastrum/tastrum.cfg: a package update puts the link "
                      "back", check.stdout)
        self.assertNotIn("a link to /etc/tastrum/tastrum.cfg: that is the file", check.stdout)
        LINK.unlink()
        LINK.symlink_to(SETTINGS)

    def test_install_edit_reinstall_purge(self) -> None:
        self.assertEqual([p for p in SYSTEM_PATHS if os.path.lexists(p)], [])
        with DebianPackage(self.deb) as package:
            package.install()
            self.assertEqual(package.conffiles(), [str(SETTINGS)])
            self.assertEqual(os.readlink("/usr/lib/tastrum/tastrum.cfg"), str(SETTINGS))
            for program in ("tastrum", "tastrum-check"):
                self.assertEqual(os.readlink(f"/usr/bin/{program}"), f"../lib/tastrum/{program}")
            # The check reads the settings the program reads: the link to /etc.
            check = run_tool(["/usr/bin/tastrum-check"], check=False)
            self.assertEqual((check.returncode, check.stderr), (0, ""), check.stdout)
            self.assertIn("Settings file:   /usr/lib/tastrum/tastrum.cfg\n"
                          "                 a link to /etc/tastrum/tastrum.cfg: that is the file "
                          "to edit\n", check.stdout)
            self.assertIn("Launcher folder: /usr/lib/tastrum/ ", check.stdout)
            german = run_tool(["/usr/bin/tastrum-check"], {**os.environ, "LC_ALL": "de_DE.UTF-8",
                                                           "LANGUAGE": ""}, check=False)
            self.assertTrue(CATALOGUE.is_file())
            self.assertIn("\nKeine Warnungen.\n", german.stdout)
            self.assert_link_replaced_is_warned()
            entry = Path("/usr/share/applications/tastrum.desktop").read_text()
            self.assertIn("\nExec=/usr/bin/tastrum\n", entry)
            self.assertIn("\nIcon=tastrum\n", entry)
            self.assertEqual([p for p in ICONS if not p.is_file()], [])
            # The example's name is "Tastrum" and its second bar is on: the title says "(B1)".
            self.assert_bar("Tastrum (B1)")

            edited = SETTINGS.read_text().replace("Name=Tastrum", "Name=Bearbeitet", 1)
            SETTINGS.write_text(edited)
            package.install()
            self.assertEqual(SETTINGS.read_text(), edited)
            self.assert_bar("Bearbeitet")

            package.purge()
            self.assertFalse(package.installed())
        self.assertEqual(package_status(), "")
        self.assertEqual([p for p in SYSTEM_PATHS if os.path.lexists(p)], [])


if __name__ == "__main__":
    unittest.main()
