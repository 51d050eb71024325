"""One bar per program file and display: a second start of the same program file tells the
running launcher to read its settings again and ends with status 0; another program file, a
crashed launcher and another user never stop a start."""

from __future__ import annotations

import os
import signal
import subprocess
import unittest

from xharness import ProgramRun, ProgramTestCase, assert_holds, settings, wait_until
from xharness.procs import group_of

SECOND_START = 10.0  # a start that only tells the running one ends at once


def named(name: str) -> bytes:
    return settings(f"""
        [Programm]
        Name={name}
        AlleBildschirme=0
        ButtonAnzahl=1
    """)


class SecondStartTest(ProgramTestCase):
    ACCESSIBILITY = False

    def start_again(self, program: ProgramRun, env: dict[str, str] | None = None,
                    user: str | None = None) -> subprocess.CompletedProcess:
        """The same program file started once more, as a user would, and ended."""
        return subprocess.run([str(program.dir / "tastrum")], env=env or self.env,
                              cwd=program.dir, capture_output=True, text=True,
                              timeout=SECOND_START, user=user,
                              group=group_of(user) if user else None, stdin=subprocess.DEVNULL)

    def test_a_second_start_reloads_the_first(self) -> None:
        program = self.start(named("Eins"))
        self.display.wait_for_window("Eins")
        for before, name in (("Eins", "Zwei"), ("Zwei", "Drei")):  # twice in a row
            (program.dir / "tastrum.cfg").write_bytes(named(name))
            again = self.start_again(program)
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertIn(f"runs already on this display (process {program.pid})", again.stderr)
            # The running launcher's bar takes the new settings; no second bar comes.
            wait_until(lambda: (len(self.display.find_windows(name)) == 1
                                and not self.display.find_windows(before)), 10.0,
                       what=f"one bar {name!r}", seen=self.display.describe_visible)
        program.assert_running()

    def test_a_second_start_at_once_after_the_first(self) -> None:
        # Started twice in the same moment, as a double click on a menu entry does: whichever
        # comes first runs the bar, the other tells it and ends.
        program = self.start(named("Eins"))
        again = subprocess.Popen([str(program.dir / "tastrum")], env=self.env, cwd=program.dir,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                 stdin=subprocess.DEVNULL)
        self.addCleanup(again.kill)
        wait_until(lambda: len(self.display.find_windows("Eins")) == 1, 10.0, what="one bar",
                   seen=self.display.describe_visible)

        def states() -> list[int | None]:
            return sorted([program.returncode, again.poll()], key=lambda r: r is None)

        wait_until(lambda: states() == [0, None], 10.0, what="one start ended, one running",
                   seen=states)
        assert_holds(lambda: states() == [0, None] and
                     len(self.display.find_windows("Eins")) == 1, 1.0,
                     what="one bar, of the start that runs", seen=self.display.describe_visible)

    def test_a_burst_of_starts_leaves_one_bar(self) -> None:
        program = self.start(named("Eins"))
        self.display.wait_for_window("Eins")
        starts = [subprocess.Popen([str(program.dir / "tastrum")], env=self.env, cwd=program.dir,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   stdin=subprocess.DEVNULL) for _ in range(5)]
        for start in starts:
            _, stderr = start.communicate(timeout=SECOND_START)
            self.assertEqual(start.returncode, 0, stderr)
        # Once the reloads have settled, there is one bar, the running launcher's.
        wait_until(lambda: len(self.display.find_windows("Eins")) == 1, 10.0,
                   what="one bar", seen=self.display.describe_visible)
        program.assert_running()

    def test_other_program_files_and_users_run_side_by_side(self) -> None:
        # Two installs: each its own bar.
        first = self.start(named("Links"))
        second = self.start(named("Rechts"))
        for title in ("Links", "Rechts"):
            self.display.wait_for_window(title)
        first.assert_running()
        second.assert_running()
        # Another user's start of the first program file: a bar of that user's own.
        for folder in (first.dir, first.dir.parent):
            folder.chmod(0o755)
        other = subprocess.Popen([str(first.dir / "tastrum")], env=self.env, cwd="/",
                                 user="nobody", group=group_of("nobody"),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.DEVNULL)
        try:
            wait_until(lambda: len(self.display.find_windows("Links")) == 2, 10.0,
                       what="the other user's bar", seen=self.display.describe_visible)
            self.assertIsNone(other.poll())
        finally:
            other.terminate()
            other.wait(10)

    def test_a_crashed_launcher_never_blocks_a_start(self) -> None:
        program = self.start(named("Eins"))
        self.display.wait_for_window("Eins")
        os.kill(program.pid, signal.SIGKILL)
        program.wait_exit()
        restart = subprocess.Popen([str(program.dir / "tastrum")], env=self.env,
                                   cwd=program.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            self.display.wait_for_window("Eins")
            self.assertIsNone(restart.poll())
        finally:
            restart.terminate()
            restart.wait(10)


if __name__ == "__main__":
    unittest.main()
