"""Hygiene under load: hundreds of clicks of every kind of command, then the launcher must hold
what it held before: descriptors, children and resident memory. The commands record the
descriptors they were started with.

The clicks go straight to the buttons' known places (text buttons: 10 pixels in, 30 apart) as XTest
events on one X connection; each click is paced by its command's record line or by its dialog.
"""

from __future__ import annotations

import dataclasses
import random
import time
import unittest

from xharness import (ProgramRun, ProgramTestCase, XvfbDisplay, button_sections, click_command,
                      idle, settings, text_button_center, vitals, wait_until)
from xharness.vitals import maps_library
from xharness.xinput import FastInput

MIB = 1 << 20


def hygiene_settings(buttons: list[tuple[str, int]]) -> bytes:
    """A text bar named Hygiene with one button per (exec, BefehlsAusgabeAnzeigen)."""
    return settings(f"""
        [Programm]
        Name=Hygiene
        AlleBildschirme=0
        FixedPosition=0
        xpos=20
        ypos=20
        ButtonAnzahl={len(buttons)}
    """) + button_sections(buttons).encode()


class Clicker:
    """Clicks the buttons of one running bar and waits for what each click brings."""

    def __init__(self, display: XvfbDisplay, input: FastInput, program: ProgramRun) -> None:
        self.display = display
        self.input = input
        self.program = program
        self.log = program.dir / "records"  # written by click_command
        self.bar = display.wait_for_window("Hygiene")
        g = display.geometry(self.bar)
        self.origin = (g.x, g.y, g.width)
        self.records = 0

    def record_lines(self) -> list[str]:
        try:
            return self.log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def click(self, slot: int, records: bool, dialog: bool) -> None:
        """Clicks a button; waits for its command's record line, and for its dialog, which it
        closes with Return (OK is the default button); then for the command's end, since a
        click made while a command runs is dropped."""
        self.input.click(*text_button_center(*self.origin, slot))
        if records:
            self.records += 1
            wait_until(lambda: len(self.record_lines()) >= self.records, 20.0, 0.002,
                       f"the command of button {slot} to start", seen=self.program.stderr)
        if dialog:
            window = wait_until(self.dialog, 20.0, 0.002, f"a dialog after button {slot}",
                                seen=self.display.describe_visible)
            self.input.key("Return", window=window)
            wait_until(lambda: self.dialog() is None, 20.0, 0.002, "the dialog to close",
                       seen=self.display.describe_visible)
        wait_until(lambda: not vitals(self.program.pid).children, 20.0, 0.002,
                   f"the command of button {slot} to end")

    def dialog(self) -> int | None:
        others = [w for w in self.input.windows_of_pid(self.program.pid) if w != self.bar]
        return others[0] if len(others) == 1 else None


@dataclasses.dataclass(frozen=True)
class Kind:
    command: str
    show: int = 0  # BefehlsAusgabeAnzeigen
    records: bool = True  # the command is click_command, which records itself
    dialog: bool = False  # the click brings a dialog (an output box or the error dialog)


class HygieneTest(ProgramTestCase):
    ACCESSIBILITY = False

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.input = cls.enterClassContext(FastInput(cls.display.name))

    def run_load(self, kinds: dict[str, Kind], clicks: int) -> None:
        """Clicks the kinds in a fixed mixed order and compares the launcher's vitals."""
        names = list(kinds)
        program = self.start(hygiene_settings([(kinds[n].command, kinds[n].show) for n in names]))
        clicker = Clicker(self.display, self.input, program)
        sanitized = maps_library(program.pid, "libasan")

        def click(name: str) -> None:
            kind, slot = kinds[name], names.index(name) + 1
            clicker.click(slot, kind.records, kind.dialog)

        # The toolkit loads what its first dialog needs (classes, icons, fonts: about 1 MiB of
        # memory and 0.8 MiB of mapped files) once, on first use; the baseline is taken after
        # one click of each kind.
        first = vitals(program.pid)
        for name in names:
            click(name)
        before = wait_until(lambda: idle(program.pid, first), 10.0, 0.01, "the first clicks")
        order = [names[i % len(names)] for i in range(clicks)]
        random.Random(clicks).shuffle(order)
        started = time.monotonic()
        for name in order:
            click(name)
        took = time.monotonic() - started

        # Polled: the last command may still be ending when its record is there.
        after = wait_until(lambda: idle(program.pid, before), 10.0, 0.01,
                           "the launcher to hold what it held before",
                           seen=lambda: (vitals(program.pid), before))
        print(f"\n{clicks} clicks in {took:.1f} s\n  before the first click: {first}\n"
              f"  after one of each kind: {before}\n  after the {clicks} clicks: {after}")

        records = clicker.record_lines()
        for line in records:
            pid, fds = line.split()
            self.assertEqual(fds, "0,1,2", f"command {pid} was started with descriptors {fds}")
        self.assertEqual(len(records), sum(kinds[n].records for n in names + order))
        if sanitized:
            print("  memory not compared: the sanitizers keep freed memory in quarantine")
        else:
            self.assertLessEqual(abs(after.rss_kib - before.rss_kib), 1024,
                                 f"before: {before}; after: {after}")
        program.assert_running()

    def test_500_mixed_clicks(self) -> None:
        self.run_load({
            "missing": Kind("/nonexistent/tool -x", records=False, dialog=True),
            "empty": Kind("", records=False, dialog=True),
            "big": Kind(click_command("big", MIB)),
            "holder": Kind(click_command("holder")),
            "killed": Kind(click_command("signal", 9)),
            "crashed": Kind(click_command("signal", 11)),
            "stdin": Kind(click_command("stdin")),
            "early-close": Kind(click_command("early-close", 20)),
        }, 500)

    def test_100_output_boxes(self) -> None:
        self.run_load({
            "small": Kind(click_command("stdin"), show=1, dialog=True),
            "scrolled": Kind(click_command("big", 64 * 1024), show=1, dialog=True),
        }, 100)


if __name__ == "__main__":
    unittest.main()
