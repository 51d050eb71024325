"""Reloading: SIGUSR1 starts the launcher afresh in the same process, with the settings as they are
now. Never in the user's way: not while a command runs, nor while a message box is open; several
signals meanwhile give one reload. No signal ends it, however soon after a start or a reload it
comes. tastrum-check --reload checks the file first and sends it, only to a launcher that the
signal cannot end. A reload hands its windows back to the window manager before it starts anew.

A reload makes new windows (the new process has a new X connection); X may give them the IDs of
the old ones, so the tests mark a bar and wait for one without the mark.
"""

from __future__ import annotations

import os
import re
import shutil
import signal
import time
import unittest
from pathlib import Path

from xharness import (HELD_COMMAND, ProgramRun, ProgramTestCase, assert_holds, helper_program,
                      run_check, run_tool, settings, text_button_center, vitals, wait_until)
from xharness.check import check_binary
from xharness.vitals import Vitals, maps_library

# A reload takes a fraction of a second; this leaves room on a busy machine.
RELOAD = 10.0
# Long enough for a reload to have come, to show that none does.
HOLD = 1.5
ONE_BAR = settings("""
    [Programm]
    AlleBildschirme=0
    ButtonAnzahl=1
""")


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


def check_copy(program: ProgramRun) -> Path:
    """A copy of tastrum-check beside the program, where it finds the program to tell."""
    check = program.dir / "tastrum-check"
    shutil.copy2(check_binary(), check)
    return check


def reload_by_check(program: ProgramRun, check: Path) -> str:
    result = run_check(["--reload"], program.dir, binary=check)
    return result.stdout + result.stderr


def told(program: ProgramRun) -> str:
    return (f"Told 1 running Tastrum from {program.dir}/tastrum to read the file again "
            f"(process {program.pid}). It does so at once; while a message box of its bars is "
            "open, or a command of a button runs, only once the box is closed or the command has "
            "ended.")


class ReloadCase(ProgramTestCase):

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

    def assert_alive_with_bar(self, program: ProgramRun, title: str) -> None:
        """The launcher runs, with one bar of this title shown (and marked)."""
        try:
            self.bar_window(title)
        finally:
            program.assert_running()


class ReloadTest(ReloadCase):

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

    def test_check_reload_says_an_open_message_box_delays_it(self) -> None:
        # As the check says: told at once, read once the box is closed. Twice in a row.
        def bar_named(name: str) -> bytes:
            return settings(f"""
                [Programm]
                Name={name}
                ButtonAnzahl=1
                AlleBildschirme=0
                [Button1]
                exec=echo Ausgabe
                BefehlsAusgabeAnzeigen=1
            """)

        program = self.start(bar_named("Eins"))
        window = self.bar_window("Eins")
        check = check_copy(program)
        for before, after in (("Eins", "Zwei"), ("Zwei", "Drei")):
            g = self.display.geometry(window)
            self.display.click(*text_button_center(g.x, g.y, g.width, 1))
            box = self.dialog_window(program)
            (program.dir / "tastrum.cfg").write_bytes(bar_named(after))
            self.assertIn(told(program), reload_by_check(program, check))
            self.assert_not_reloaded(program, before)
            self.display.key("Escape", window=box)
            window = self.wait_reloaded(after)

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

    def test_a_program_file_that_cannot_run_is_reported_and_the_bars_stay(self) -> None:
        # An update may leave it so for a moment. Nothing is taken down for a reload that
        # cannot start.
        program = self.start(ONE_BAR)
        self.bar_window("Tastrum")
        path = program.dir / "tastrum"
        path.chmod(0o644)
        os.kill(program.pid, signal.SIGUSR1)
        dialog = self.bus.wait_for_dialog(program.pid, timeout=RELOAD)
        self.assertTrue(dialog.text.startswith(f'Cannot start "{path}" again: Permission denied.'),
                        dialog.text)
        self.bus.click_button(program.pid, "OK")
        self.assert_not_reloaded(program, "Tastrum")
        # Once it can run, the next signal reloads.
        path.chmod(0o755)
        os.kill(program.pid, signal.SIGUSR1)
        self.wait_reloaded("Tastrum")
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
        self.assertIn(told(program), said)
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


class NoSignalEndsItTest(ReloadCase):
    """The reload signal in bursts and at the worst moments: at once after a start, during a
    reload, and hundreds in a row. The launcher lives on with its bar after each."""

    ACCESSIBILITY = False

    def test_a_start_and_at_once_a_check(self) -> None:
        for round_ in range(10):
            with ProgramRun(self.env, ONE_BAR) as program:
                check = check_copy(program)
                said = reload_by_check(program, check)
                self.assertIn(told(program), said, f"round {round_}")
                self.assert_alive_with_bar(program, "Tastrum")
                program.assert_running()

    def test_two_checks_back_to_back(self) -> None:
        program = self.start(ONE_BAR)
        self.bar_window("Tastrum")
        check = check_copy(program)
        for round_ in range(10):
            for _ in range(2):
                self.assertIn(told(program), reload_by_check(program, check), f"round {round_}")
            self.wait_reloaded("Tastrum")
            program.assert_running()
        self.assert_alive_with_bar(program, "Tastrum")

    def test_a_signal_every_20_ms(self) -> None:
        program = self.start(ONE_BAR)
        self.bar_window("Tastrum")
        for _ in range(200):
            os.kill(program.pid, signal.SIGUSR1)
            time.sleep(0.02)  # the user's spacing, not a wait for a state
        program.assert_running()
        self.wait_reloaded("Tastrum")
        self.assert_alive_with_bar(program, "Tastrum")

    def test_300_reloads_leave_the_window_manager_no_dead_window(self) -> None:
        program = self.start(ONE_BAR)
        self.bar_window("Tastrum")
        if maps_library(program.pid, "libasan"):
            self.skipTest("300 reloads take too long under the sanitizers")
        for _ in range(300):
            os.kill(program.pid, signal.SIGUSR1)
            time.sleep(0.1)  # the user's spacing, not a wait for a state
        self.wait_reloaded("Tastrum")
        program.assert_running()
        # Every window the window manager still lists exists.
        dead = [w for w in self.display.client_list() if not self.display.exists(w)]
        self.assertEqual(dead, [], [f"{w:#x}" for w in dead])
        program.stop()
        # And a fresh start, which may get the same window IDs, maps its bar.
        with ProgramRun(self.env, ONE_BAR):
            self.display.wait_for_window("Tastrum")

    def test_check_where_the_system_refuses_process_handles(self) -> None:
        # A kernel before 5.3, or a seccomp profile: the signal goes by process ID.
        program = self.start(ONE_BAR)
        self.bar_window("Tastrum")
        check = check_copy(program)
        for round_ in range(3):
            result = run_tool([helper_program("without_pidfd"), str(check), "--reload"],
                              {**os.environ, "LC_ALL": "C.UTF-8", "LANGUAGE": ""},
                              check=False, cwd=program.dir)
            self.assertIn(told(program), result.stdout + result.stderr, f"round {round_}")
            self.wait_reloaded("Tastrum")
            program.assert_running()

    def test_check_sends_nothing_to_a_program_that_the_signal_would_end(self) -> None:
        # A program by the launcher's name that neither blocks nor catches the signal.
        other = self.start(ONE_BAR, binary=helper_program("wait_bare"))
        said = reload_by_check(other, check_copy(other))
        self.assertIn(f"Not reloaded: process {other.pid} from {other.dir}/tastrum neither "
                      "blocked nor caught SIGUSR1 within a second, so the signal would have "
                      "ended it; nothing was sent.", said)
        self.assertNotIn("to read the file again", said)
        other.assert_running()


if __name__ == "__main__":
    unittest.main()
