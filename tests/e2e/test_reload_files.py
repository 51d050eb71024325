"""What a reload meets in its files while an update, a rebuild or an editor writes them.

The program file: one that cannot start (not a program, cut short, busy, gone) leaves the bars
with an error dialog that says what was found, in the same process; the next good one, put in
place by rename, is picked up. The settings file: one saved in place (truncated, then written)
while the reload reads it is read whole.
"""

from __future__ import annotations

import contextlib
import os
import re
import signal
import sys
import unittest
from pathlib import Path
from typing import BinaryIO, Callable

from test_reload import RELOAD, ReloadCase
from xharness import A11yWindow, ProgramRun, settings, wait_until
from xharness.procs import spawn, stop

HALT = settings("""
    [Programm]
    Name=Halt
    AlleBildschirme=0
    ButtonAnzahl=1
""")


def put_in_place(path: Path, data: bytes) -> None:
    """A new program file, written beside and renamed over the old one, as an update does."""
    new = path.with_name(path.name + ".new")
    new.write_bytes(data)
    new.chmod(0o755)
    os.rename(new, path)


class ProgramFileTest(ReloadCase):

    def error_dialog(self, program: ProgramRun) -> A11yWindow:
        """The program's one dialog; fails at once when the program has ended."""
        def found() -> A11yWindow | None:
            program.assert_running()
            dialogs = self.bus.dialogs(program.pid)
            return dialogs[0] if len(dialogs) == 1 else None

        return wait_until(found, RELOAD, 0.1, what="the error dialog")

    def test_a_program_file_that_cannot_start_leaves_the_bars_and_says_why(self) -> None:
        program = self.start(HALT)
        self.bar_window("Halt")
        path = program.dir / "tastrum"
        good = path.read_bytes()
        cannot = f'Cannot start "{path}" again: '
        writers: list[BinaryIO] = []

        def busy() -> None:
            # A copy that its writer still holds open: only the start finds that out.
            put_in_place(path, good)
            writers.append(open(path, "r+b"))  # closed after the round

        def close_writers() -> None:
            while writers:
                writers.pop().close()

        # What lies at the program file, what the dialog says, and whether the bars were taken
        # down (and come back from the running image) or stayed.
        cases: list[tuple[str, Callable[[], None], str, bool]] = [
            ("a text file made runnable", lambda: put_in_place(path, b"Hallo, Welt\n"),
             re.escape(cannot + "not an executable for this machine: not an ELF program."),
             False),
            ("the first 200 KB of the program", lambda: put_in_place(path, good[:200_000]),
             re.escape(cannot + "cut short: load segment ") + r"\d+ of \d+ ends at byte \d+, "
             + re.escape("past the end of the file (200000 bytes)."), False),
            ("gone", lambda: path.unlink(missing_ok=True),
             re.escape(cannot + "No such file or directory."), False),
            ("a fresh copy still open for writing", busy,
             re.escape(cannot + "Text file busy."), True),
        ]
        for what, make, said, taken_down in cases:
            for round_ in range(5):
                with self.subTest(what, round=round_), contextlib.ExitStack() as after:
                    after.callback(close_writers)
                    make()
                    os.kill(program.pid, signal.SIGUSR1)
                    dialog = self.error_dialog(program)
                    self.assertRegex(dialog.text.split("\n")[0], "^" + said + "$")
                    if taken_down:
                        # Shown once the bars are up again, read from the program's folder.
                        self.wait_reloaded("Halt")
                    self.bus.click_button(program.pid, "OK")
                    program.assert_running()
                    # The bar as it was, or the new one.
                    bars = self.display.find_windows("Halt")
                    self.assertEqual(len(bars), 1, self.display.describe_visible())
                    self.assertTrue(self.display.marked(bars[0]))
                    # Named as before, though the image started as /proc/self/exe.
                    self.assertEqual(Path(f"/proc/{program.pid}/comm").read_text(), "tastrum\n")

        put_in_place(path, good)
        os.kill(program.pid, signal.SIGUSR1)
        self.wait_reloaded("Halt")
        program.assert_running()
        # The new file runs, in the same process.
        self.assertEqual(os.readlink(f"/proc/{program.pid}/exe"), str(path))
        self.assertEqual(os.stat(f"/proc/{program.pid}/exe").st_ino, path.stat().st_ino)
        self.assertEqual(self.bus.dialogs(program.pid), [])


# Rewrites the file in place again and again, as an editor does on a slow disk: truncated, then
# written in pieces of 4 KiB 2 ms apart; the next save at a random moment up to 250 ms later.
SAVER = """
import os, random, sys, time
path, text = sys.argv[1], open(sys.argv[2], "rb").read()
random.seed(30)
while True:
    fd = os.open(path, os.O_WRONLY | os.O_TRUNC)
    for at in range(0, len(text), 4096):
        os.write(fd, text[at:at + 4096])
        time.sleep(0.002)
    os.close(fd)
    time.sleep(random.uniform(0, 0.25))
"""


class SettingsFileTest(ReloadCase):

    ACCESSIBILITY = False

    def test_reloads_while_the_file_is_saved_in_place_read_it_whole(self) -> None:
        # The bar's name stands at the end, after 16 KiB: a part of the file shows another bar.
        whole = settings("""
            [Programm]
            AlleBildschirme=0
            ButtonAnzahl=1
        """) + b"".join(b"; %05d " % n + b"-" * 72 + b"\n" for n in range(200)) + b"Name=Voll\n"
        program = self.start(whole)
        self.bar_window("Voll")
        (program.dir / "whole.cfg").write_bytes(whole)
        saver = spawn([sys.executable, "-c", SAVER, str(program.dir / "tastrum.cfg"),
                       str(program.dir / "whole.cfg")], self.env, program.dir / "saver.log")
        try:
            for round_ in range(100):
                os.kill(program.pid, signal.SIGUSR1)
                bar = wait_until(lambda: (ws := self.display.windows_of_pid(program.pid))
                                 and len(ws) == 1 and not self.display.marked(ws[0]) and ws[0],
                                 RELOAD, what=f"a new bar after reload {round_}",
                                 seen=self.display.describe_visible)
                self.display.mark(bar)
                self.assertEqual(self.display.title(bar), "Voll", f"reload {round_}")
            self.assertIsNone(saver.poll(), (program.dir / "saver.log").read_text())
        finally:
            stop(saver)
        program.assert_running()


if __name__ == "__main__":
    unittest.main()
