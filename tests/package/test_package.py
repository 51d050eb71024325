"""The Debian package: built with cpack, installed with dpkg on this machine, run, and purged.

It installs system-wide, so it runs only as root on a machine where the package is not installed
already (CI runs on a throwaway machine), and purges the package again also when it fails.
"""

from __future__ import annotations

import os
import shutil
import tempfile
import unittest
from pathlib import Path

from xharness import XvfbDisplay, run_tool
from xharness.packages import (BUILD_DIR, TEXT_BAR, DebianPackage, InstalledRun, build_deb,
                               package_status, wait_for_bar, why_not_installable)

SETTINGS = Path("/etc/tastrum/tastrum.cfg")
SYSTEM_PATHS = [Path("/etc/tastrum"), Path("/usr/lib/tastrum"), Path("/usr/bin/tastrum"),
                Path("/usr/bin/tastrum-check"), Path("/usr/share/applications/tastrum.desktop")]
NOT_INSTALLABLE = why_not_installable()


@unittest.skipIf(NOT_INSTALLABLE, NOT_INSTALLABLE)
class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = Path(tempfile.mkdtemp(prefix="tastrum-deb-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.deb = build_deb(BUILD_DIR, cls.folder)
        cls.display = cls.enterClassContext(XvfbDisplay())

    def assert_bar(self, title: str) -> None:
        """Starts /usr/bin/tastrum and waits for its bar with the text example's place and size."""
        with InstalledRun(self.display.env, "/usr/bin/tastrum"):
            wait_for_bar(self.display, title, TEXT_BAR)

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
            self.assertIn("Settings file:   /usr/lib/tastrum/tastrum.cfg\n", check.stdout)
            self.assertIn("Launcher folder: /usr/lib/tastrum/ ", check.stdout)
            self.assertIn("Exec=/usr/bin/tastrum\n",
                          Path("/usr/share/applications/tastrum.desktop").read_text())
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
