"""The user documentation against the program: manual pages without roff warnings, every settings
key documented, links that lead somewhere, the example pictures and the icon as their scripts
draw them, the example settings and the README's first bar without a warning from tastrum-check
($TASTRUM_CHECK_BINARY), and the check's German catalogue with every one of its texts
translated."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

try:
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
except (ImportError, ValueError):
    GdkPixbuf = None

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = [ROOT / "examples/tastrum.cfg", ROOT / "examples/bilder/tastrum.cfg"]
ICONS = ROOT / "packaging/icons"
MAN_PAGES = [ROOT / "docs/man/tastrum.1", ROOT / "docs/man/tastrum-check.1",
             ROOT / "docs/man/tastrum.cfg.5"]
# Markdown documents whose links are followed.
DOCUMENTS = [ROOT / "README.md", ROOT / "HACKING.md", ROOT / "docs/settings.md"]


def anchors(markdown: str) -> set[str]:
    """The anchors that a Markdown renderer such as GitHub's gives the headings: lower case,
    punctuation dropped, blanks as hyphens."""
    text = re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S)
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
            for heading in re.findall(r"^#+ (.*)$", text, re.M)}


def readme_first_bar() -> str:
    """The settings of the README's "Your first bar"."""
    readme = (ROOT / "README.md").read_text()
    part = readme[readme.index("\n## Your first bar\n"):]
    return part[part.index("```ini\n") + 7:part.index("```", part.index("```ini\n") + 7)]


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
        reference = (ROOT / "docs/settings.md").read_text()
        page = (ROOT / "docs/man/tastrum.cfg.5").read_text()
        for key in dict.fromkeys(keys):
            with self.subTest(key):
                self.assertTrue(f"`{key}`" in readme, f"{key} is not in README.md")
                # A row of its own in the reference's tables.
                self.assertRegex(reference, rf"(?m)^\| `{re.escape(key)}` \|",
                                 f"{key} is not in docs/settings.md")
                # Set in bold on a line of its own: ".B key", ".BR key ..." or ".BR a ", " key".
                bold = rf'^\.(?:B|BR|RB) .*(?<![\w-]){re.escape(key)}(?![\w-])'
                self.assertTrue(re.search(bold, page, re.M), f"{key} is not in tastrum.cfg.5")

    def test_links_lead_somewhere(self) -> None:
        # Files by their path from the document, headings by their anchors: a section renamed
        # or moved leaves no dead link behind.
        for document in DOCUMENTS:
            text = document.read_text()
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue  # a web address
                path, _, anchor = target.partition("#")
                linked = (document.parent / path).resolve() if path else document
                with self.subTest(document=document.name, link=target):
                    self.assertTrue(linked.exists(), f"{linked} does not exist")
                    if anchor:
                        self.assertIn(anchor, anchors(linked.read_text()))

    def test_pictures_and_icon_are_drawn_by_their_scripts(self) -> None:
        for script in ("tools/draw_pictures.py", "tools/draw_icon.py"):
            with self.subTest(script):
                result = subprocess.run([sys.executable, str(ROOT / script), "--check"],
                                        capture_output=True, text=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(GdkPixbuf, "GdkPixbuf's Python bindings are missing")
    def test_icon_png_is_its_svg_at_48_pixels(self) -> None:
        # The SVG as the desktop's own SVG renderer draws it (librsvg's loader of GdkPixbuf).
        svg = GdkPixbuf.Pixbuf.new_from_file_at_size(str(ICONS / "tastrum.svg"), 48, 48)
        png = GdkPixbuf.Pixbuf.new_from_file(str(ICONS / "tastrum.png"))
        shape = [(p.get_width(), p.get_height(), p.get_n_channels()) for p in (svg, png)]
        self.assertEqual(shape, [(48, 48, 4)] * 2)
        a, b = svg.get_pixels(), png.get_pixels()
        # Colours weighted by their alpha: the renderers smooth the round corners a little
        # differently, and a transparent pixel's colour does not count.
        differences = []
        for y in range(48):
            for x in range(48):
                pa = a[y * svg.get_rowstride() + 4 * x:][:4]
                pb = b[y * png.get_rowstride() + 4 * x:][:4]
                differences.append(max(abs(pa[3] - pb[3]), *(
                    abs(pa[i] * pa[3] - pb[i] * pb[3]) // 255 for i in range(3))))
        self.assertLessEqual(max(differences), 24)
        self.assertLessEqual(sum(differences) / len(differences), 1.0)

    @unittest.skipUnless(os.environ.get("TASTRUM_CHECK_BINARY"), "TASTRUM_CHECK_BINARY is not set")
    def test_examples_give_no_warning(self) -> None:
        # Each as if the program stood beside it: the picture example's pictures are found.
        with tempfile.TemporaryDirectory() as folder:
            first_bar = Path(folder) / "tastrum.cfg"
            first_bar.write_text(readme_first_bar())
            for example in [*EXAMPLES, first_bar]:
                with self.subTest(example.name if example == first_bar
                                  else example.relative_to(ROOT)):
                    result = subprocess.run([os.environ["TASTRUM_CHECK_BINARY"], str(example)],
                                            capture_output=True, text=True, timeout=30, cwd=ROOT,
                                            env={**os.environ, "LC_ALL": "C.UTF-8",
                                                 "LANGUAGE": ""})
                    self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
                    self.assertTrue(result.stdout.endswith("\nNo warnings.\n"), result.stdout)

    @unittest.skipUnless(shutil.which("xgettext") and shutil.which("msgcmp"), "gettext is missing")
    def test_the_german_catalogue_translates_every_text(self) -> None:
        # A text changed in the code and not in po/ would stand in English in a German report.
        # tools/update_po.sh gathers them the same way.
        with tempfile.TemporaryDirectory() as folder:
            pot = Path(folder) / "tastrum.pot"
            subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=_",
                            "--keyword=N_", "--keyword=ngettext:1,2", "-o", str(pot),
                            *map(str, sorted((ROOT / "src/check").glob("*.cpp")))],
                           check=True, timeout=60)
            result = subprocess.run(["msgcmp", str(ROOT / "po/de.po"), str(pot)],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
