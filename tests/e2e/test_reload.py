"""Reloading: SIGUSR1 starts the launcher afresh in the same process, with the settings as they are
now. Never in the user's way: not while a command runs, nor while a message box is open; several
signals meanwhile give one reload. tastrum-check --reload checks the file first and sends it.

A reload makes new windows (the new process has a new X connection); X may give them the IDs of
the old ones, so the tests mark a bar and wait for one without the mark.
"""

from __future__ import annotations

import os
import re
import shutil
import signal
import unittest

from xharness import (HELD_COMMAND, ProgramRun, ProgramTestCase, assert_holds, check_beside,
                      run_check, settings, text_button_center, vitals, wait_until)
from xharness.check import check_binary
from xharness.vitals import Vitals, maps_library

# A reload takes a fraction of a second; this leaves room on a busy machine.
RELOAD = 10.0
# Long enough for a reload to have come, to show that none does.
HOLD = 1.5


def signal_state(pid: int) -> dict[str, str]:
    """The signal mask and the ignored signals of a process."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        return {k: v.strip() for k, v in (line.split(":", 1) for line in status)
                if k in ("SigBlk", "SigIgn")}


def descriptor_kinds(v: Vitals) -> list[str]:
    """The open descriptors but sockets, with the numbers of pipes and such left out: each start
    makes new ones of the same kinds. (Sockets are the toolkit's, the X connection and the
    accessibility bridge's, which come and go as it likes.)"""
    return sorted(re.sub(r"\[\d+\]", "", t) for t in v.fd_targets if ":socket:" not in t)


def sockets(v: Vitals) -> int:
    return sum(":socket:" in t for t in v.fd_targets)


class ReloadTest(ProgramTestCase):

    def bar_window(self, title: str) -> int:
        """The one visible bar with this title, marked, so that a reload shows."""
        window = self.display.wait_for_window(title)
        self.display.mark(window)
        return window

    def wait_reloaded(self, title: str, timeout: float = RELOAD) -> int:
        """Waits for a new bar with this title (one without the mark) and marks it."""
        window = wait_until(lambda: (ws := self.display.find_windows(title)) and len(ws) == 1
                            and not self.display.marked(ws[0]) and ws[0], timeout,
                            what=f"a new bar {title!r}", seen=self.display.describe_visible)
        self.display.mark(window)
        return window

    def assert_not_reloaded(self, program: ProgramRun, title: str) -> None:
        assert_holds(lambda: (ws := self.display.find_windows(title)) and len(ws) == 1
                     and self.display.marked(ws[0]), HOLD,
                     what=f"the bar {title!r} as it was", seen=self.display.describe_visible)
        program.assert_running()

    def test_new_settings_on_the_signal_in_the_same_process(self) -> None:
        program = self.start(settings("""
            [Programm]
            Name=Eins
            AlleBildschirme=0
        """))
        self.bar_window("Eins")
        started = signal_state(program.pid)
        (program.dir / "tastrum.cfg").write_bytes(settings("""
            [Programm]
            Name=Zwei
            ButtonAnzahl=3
            AlleBildschirme=0
            [Button3]
            Name=Drei
        """))
        os.kill(program.pid, signal.SIGUSR1)
        self.wait_reloaded("Zwei")
        self.assertEqual(self.bar(program, "Zwei").button_names, ["1", "2", "Drei"])
        self.assertEqual(self.display.find_windows("Eins"), [])
        program.assert_running()
        # As a fresh start: the same signal mask and ignored signals as at the first.
        self.assertEqual(signal_state(program.pid), started)

    def test_twenty_reloads_leave_nothing_behind(self) -> None:
        program = self.start(settings("""
            [Programm]
            AlleBildschirme=0
        """))
        self.bar_window("Tastrum")
        self.bar(program, "Tastrum")  # the accessibility bridge is up, with its descriptors
        before = vitals(program.pid)
        for _ in range(20):
            os.kill(program.pid, signal.SIGUSR1)
            self.wait_reloaded("Tastrum")
            self.bar(program, "Tastrum")
        after = vitals(program.pid)
        print(f"\n  before: {before}\n  after 20 reloads: {after}")
        self.assertEqual(descriptor_kinds(after), descriptor_kinds(before))
        # The bridge may have one open or not at either moment; one kept across the exec would
        # add one for each reload.
        self.assertLessEqual(sockets(after), sockets(before) + 1)
        self.assertEqual(after.children, ())
        if maps_library(program.pid, "libasan"):
            print("  memory not compared: the sanitizers' memory differs from start to start")
        else:
            self.assertLessEqual(abs(after.rss_kib - before.rss_kib), 1024)

    def test_a_running_command_is_not_interrupted(self) -> None:
        program = self.start(settings(f"""
            [Programm]
            ButtonAnzahl=1
            AlleBildschirme=0
            [Button1]
            exec={HELD_COMMAND}
        """))
        window = self.bar_window("Tastrum")
        g = self.display.geometry(window)
        self.display.click(*text_button_center(g.x, g.y, g.width, 1))
        wait_until(lambda: (program.dir / "started").exists(), 10.0, what="the command started")
        for _ in range(3):
            os.kill(program.pid, signal.SIGUSR1)
        self.assert_not_reloaded(program, "Tastrum")
        (program.dir / "release").touch()
        self.wait_reloaded("Tastrum")
        # Three signals, one reload.
        self.assert_not_reloaded(program, "Tastrum")

    def test_an_open_message_box_stays_until_it_is_closed(self) -> None:
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=1
            AlleBildschirme=0
            [Button1]
            exec=echo Ausgabe
            BefehlsAusgabeAnzeigen=1
        """))
        window = self.bar_window("Tastrum")
        g = self.display.geometry(window)
        self.display.click(*text_button_center(g.x, g.y, g.width, 1))
        box = self.dialog_window(program)
        for _ in range(3):
            os.kill(program.pid, signal.SIGUSR1)
        self.assert_not_reloaded(program, "Tastrum")
        self.assertTrue(self.display.is_viewable(box))
        self.display.key("Escape", window=box)
        self.wait_reloaded("Tastrum")
        self.assert_not_reloaded(program, "Tastrum")

    def test_an_unreadable_file_at_reload_is_reported_as_at_start(self) -> None:
        program = self.start(settings("""
            [Programm]
            AlleBildschirme=0
        """))
        self.display.wait_for_window("Tastrum")
        path = program.dir / "tastrum.cfg"
        path.unlink()
        path.mkdir()
        os.kill(program.pid, signal.SIGUSR1)
        dialog = self.bus.wait_for_dialog(program.pid, timeout=RELOAD)
        self.assertEqual(dialog.text, f'Unable to open file "{path}".\n\n'
                                      "Press OK to ignore and risk data corruption.\n"
                                      "Press Abort to kill the program.")
        self.bus.click_button(program.pid, "OK")
        # Start values then, as at a start: a bar without buttons.
        self.display.wait_for_window("Tastrum")
        self.assertEqual(self.bar(program, "Tastrum", with_buttons=False).buttons, ())
        program.assert_running()

    def test_check_reload(self) -> None:
        program = self.start(settings("""
            [Programm]
            Name=Eins
            AlleBildschirme=0
            ButtonAnzahl=0
        """))
        self.bar_window("Eins")
        check = program.dir / "tastrum-check"
        shutil.copy2(check_binary(), check)
        path = program.dir / "tastrum.cfg"

        def reload(text: bytes) -> tuple[int, str]:
            path.write_bytes(text)
            result = run_check(["--reload"], program.dir, binary=check)
            return result.returncode, result.stdout + result.stderr

        # A clean file, then one with a warning: both are taken.
        status, said = reload(b"[Programm]\nName=Zwei\nAlleBildschirme=0\nButtonAnzahl=0\n")
        self.assertEqual(status, 0, said)
        self.assertIn(f"Reloaded: told 1 running Tastrum from {program.dir}/tastrum to read the "
                      f"file again (process {program.pid}).", said)
        self.wait_reloaded("Zwei")
        status, said = reload(b"[Programm]\nName=Drei\nAlleBildschirme=0\nButtonAnzahl=0\n"
                              b"xpos=5 ; links\n")
        self.assertEqual(status, 1, said)
        self.wait_reloaded("Drei")
        # A file that cannot be read is not sent.
        path.unlink()
        path.mkdir()
        result = run_check(["--reload"], program.dir, binary=check)
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stderr.endswith("Nothing was reloaded.\n"), result.stderr)
        self.assert_not_reloaded(program, "Drei")
        path.rmdir()
        # None running: said so; the status is the check's own.
        program.stop()
        status, said = reload(b"[Programm]\nButtonAnzahl=0\n")
        self.assertEqual(status, 0, said)
        self.assertIn(f"No Tastrum runs from {program.dir}/tastrum: nothing to reload.", said)


if __name__ == "__main__":
    unittest.main()
