"""One scenario under valgrind's memcheck: start, clicks with an output box and an error dialog,
the about message, closing the bar, the end. No invalid read or write anywhere, and no definite
leak allocated by our code.

Slow (GTK under valgrind takes its time), so it runs only when asked:
    TASTRUM_VALGRIND=1 python3 -m unittest -v test_valgrind      (or: bash tools/valgrind.sh)
TASTRUM_VALGRIND_XML=PATH keeps valgrind's report there.
"""

from __future__ import annotations

import collections
import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from xharness import AccessibilityBus, ProgramRun, XvfbDisplay, settings, wait_until
from xharness.vitals import vitals

# Findings that are not faults, each explained there.
SUPPRESSIONS = Path(__file__).resolve().parents[1] / "sanitizers" / "valgrind.supp"
# valgrind's error kinds that are faults wherever they happen.
MEMORY_ERRORS = ("InvalidRead", "InvalidWrite", "InvalidFree", "MismatchedFree", "Overlap",
                 "InvalidMemPool")
# Frames of the allocators, skipped to find who asked for the memory.
ALLOCATOR_FUNCTIONS = ("malloc", "calloc", "realloc", "memalign", "posix_memalign",
                       "operator new", "operator new[]", "g_malloc", "g_malloc0", "g_realloc",
                       "g_try_malloc", "g_try_malloc0", "g_try_realloc", "g_malloc_n",
                       "g_malloc0_n", "g_realloc_n", "g_slice_alloc", "g_slice_alloc0",
                       "g_strdup", "g_strndup", "g_memdup", "g_memdup2")


def frames(error: ET.Element) -> list[tuple[str, str]]:
    """(object file, function) of the first stack of an error, innermost first."""
    stack = error.find("stack")
    if stack is None:
        return []
    return [(f.findtext("obj", ""), f.findtext("fn", "")) for f in stack.findall("frame")]


def describe(error: ET.Element) -> str:
    what = error.findtext("what") or error.findtext("xwhat/text") or error.findtext("kind", "")
    stack = "\n".join(f"    {fn or '?'} ({Path(obj).name})" for obj, fn in frames(error)[:12])
    return f"{what}\n{stack}"


def allocated_by(error: ET.Element) -> str:
    """The object file of the first frame that is not an allocator."""
    for obj, fn in frames(error):
        name = fn.split("(")[0]
        if name in ALLOCATOR_FUNCTIONS or "vgpreload" in obj or name.startswith("operator new"):
            continue
        return obj
    return ""


@unittest.skipUnless(os.environ.get("TASTRUM_VALGRIND") == "1",
                     "slow; runs when TASTRUM_VALGRIND=1 is set (bash tools/valgrind.sh)")
class ValgrindTest(unittest.TestCase):

    def test_scenario_under_memcheck(self) -> None:
        if shutil.which("valgrind") is None:
            self.fail("valgrind is not installed")
        display = self.enterContext(XvfbDisplay())
        bus = self.enterContext(AccessibilityBus(display))
        folder = Path(self.enterContext(tempfile.TemporaryDirectory(prefix="tastrum-vg-")))
        xml = Path(os.environ.get("TASTRUM_VALGRIND_XML") or folder / "memcheck.xml")
        wrapper = ["valgrind", "--tool=memcheck", "--leak-check=full",
                   "--show-leak-kinds=definite", "--num-callers=40", "--xml=yes",
                   f"--xml-file={xml}", f"--suppressions={SUPPRESSIONS}"]
        config = settings("""
            [Programm]
            Name=Valgrind
            AlleBildschirme=0
            ButtonAnzahl=3
            [Button1]
            exec=printf 'eins\\r\\nzwei\\n'
            BefehlsAusgabeAnzeigen=1
            [Button2]
            exec=/nonexistent/tool
            [Button3]
            exec=sh -c "head -c 300000 /dev/zero; echo x >&2"
        """)
        with ProgramRun(bus.env, config, wrapper=wrapper) as program:
            bar_window = display.wait_for_window("Valgrind", timeout=120.0)
            bar = wait_until(lambda: [f for f in bus.frames(program.pid, timeout=30.0)
                                      if f.name == "Valgrind" and f.buttons], 120.0, 0.5,
                             "the bar on the accessibility bus")[0]
            for index, kind in ((0, "Information"), (1, "Error"), (2, None)):
                display.click(*bar.buttons[index].center)
                if kind is not None:
                    bus.wait_for_dialog(program.pid, timeout=120.0, where=lambda d: d.name == kind)
                    bus.click_button(program.pid, "OK", timeout=60.0)
                    bus.wait_no_dialog(program.pid, timeout=60.0)
            # A click made while a command runs is dropped: the next one waits for its end.
            wait_until(lambda: not vitals(program.pid).children, 120.0, 0.1, "the last command")
            # The about message: a right press on the bar beside its buttons.
            g = display.geometry(bar_window)
            display.click(g.x + 3, g.y + 3, button=3)
            bus.wait_for_dialog(program.pid, timeout=120.0, where=lambda d: d.name == "Information")
            bus.click_button(program.pid, "OK", timeout=60.0)
            bus.wait_no_dialog(program.pid, timeout=60.0)
            # With pinning on, the next tick after the close ends the program normally, and
            # valgrind writes its leak report.
            display.close_window(bar_window)
            self.assertEqual(program.wait_exit(timeout=120.0), 0)
            wait_until(lambda: xml.exists() and "</valgrindoutput>" in xml.read_text(), 120.0,
                       0.5, "valgrind's report")

        errors = ET.parse(xml).getroot().findall("error")
        kinds = collections.Counter(error.findtext("kind", "") for error in errors)
        print(f"valgrind's findings by kind: {dict(kinds)}")
        faults = [describe(e) for e in errors if e.findtext("kind") in MEMORY_ERRORS]
        ours = [describe(e) for e in errors if e.findtext("kind") == "Leak_DefinitelyLost"
                and Path(allocated_by(e)).name == "tastrum"]
        self.assertEqual(faults, [], "invalid memory accesses")
        self.assertEqual(ours, [], "definite leaks allocated by our code")


if __name__ == "__main__":
    unittest.main()
