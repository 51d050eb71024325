"""The user documentation against the program: manual pages without roff warnings, every settings
key documented, the example pictures as their script draws them, and the example settings without
a warning from tastrum-check ($TASTRUM_CHECK_BINARY)."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = [ROOT / "examples/tastrum.cfg", ROOT / "examples/bilder/tastrum.cfg"]
MAN_PAGES = [ROOT / "docs/man/tastrum.1", ROOT / "docs/man/tastrum-check.1",
             ROOT / "docs/man/tastrum.cfg.5"]


def settings_keys() -> list[str]:
    """The keys that the settings reader looks up, in its order."""
    source = (ROOT / "src/core/settings.cpp").read_text()
    return re.findall(r'Read(?:String|Integer)\(\w+, "([^"]+)"', source)


class DocsTest(unittest.TestCase):

    @unittest.skipUnless(shutil.which("groff"), "groff is missing")
    def test_manual_pages_have_no_warnings(self) -> None:
        for page in MAN_PAGES:
            with self.subTest(page.name):
                result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", str(page)],
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_every_settings_key_is_documented(self) -> None:
        keys = settings_keys()
        self.assertIn("Hintergrundfarbe", keys)  # the pattern still finds the keys
        readme = (ROOT / "README.md").read_text()
        page = (ROOT / "docs/man/tastrum.cfg.5").read_text()
        for key in dict.fromkeys(keys):
            with self.subTest(key):
                self.assertTrue(f"`{key}`" in readme, f"{key} is not in README.md")
                # Set in bold on a line of its own: ".B key", ".BR key ..." or ".BR a ", " key".
                bold = rf'^\.(?:B|BR|RB) .*(?<![\w-]){re.escape(key)}(?![\w-])'
                self.assertTrue(re.search(bold, page, re.M), f"{key} is not in tastrum.cfg.5")

    def test_example_pictures_are_drawn_by_the_script(self) -> None:
        result = subprocess.run([sys.executable, str(ROOT / "tools/draw_pictures.py"), "--check"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(os.environ.get("TASTRUM_CHECK_BINARY"), "TASTRUM_CHECK_BINARY is not set")
    def test_examples_give_no_warning(self) -> None:
        # Each as if the program stood beside it: the picture example's pictures are found.
        for example in EXAMPLES:
            with self.subTest(example.relative_to(ROOT)):
                result = subprocess.run([os.environ["TASTRUM_CHECK_BINARY"], str(example)],
                                        capture_output=True, text=True, timeout=30, cwd=ROOT)
                self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
                self.assertTrue(result.stdout.endswith("\nNo warnings.\n"), result.stdout)


if __name__ == "__main__":
    unittest.main()
