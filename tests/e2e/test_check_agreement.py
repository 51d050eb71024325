"""The settings check and the launcher agree: for a few settings files, the bars the launcher
builds have the size, the place on their monitors, the titles and the button captions that
tastrum-check reports for the same file.

tastrum-check runs as a copy beside the copy of the launcher, with no argument, so it finds the
settings file as the launcher does. Its path comes from $TASTRUM_CHECK_BINARY.
"""

from __future__ import annotations

import unittest

from xharness import (CheckReport, ProgramRun, ProgramTestCase, TwoMonitorDisplay, check_beside,
                      settings, wait_until)


class AgreementTestCase(ProgramTestCase):

    def assert_bar_as_reported(self, program: ProgramRun, report: CheckReport, title: str,
                               monitor: tuple[int, int, int, int]) -> None:
        """The shown bar titled `title` stands where the report puts it on `monitor`, with the
        reported size and button captions (borderless bars: the client area is the bar)."""
        window = self.display.wait_for_window(title)
        expected = (*report.place_on(monitor), *report.size)

        def place() -> tuple[int, int, int, int]:
            g = self.display.geometry(window)
            return g.x, g.y, g.width, g.height

        wait_until(lambda: place() == expected, 10.0, what=f"{title!r} at {expected}",
                   seen=lambda: (place(), report.text))
        self.assertEqual(self.bar(program, title).button_names,
                         [b.caption for b in report.buttons], report.text)


class OneMonitorTest(AgreementTestCase):

    def test_bars_as_the_check_reports_them(self) -> None:
        cases = [
            ("own name, a place from the left and the bottom", settings("""
                [Programm]
                Name=Werkzeuge
                xpos=25
                ypos=-10
                Width=220
                ButtonAnzahl=3
                AlleBildschirme=0
                [Button1]
                Name="Post eingang"
                exec=true
                [Button2]
                exec=true
                [Button3]
                Name=Drei
                exec=true
             """), 0),
            ("values read otherwise than they seem", settings("""
                [ Programm ]
                Name=Falsch
                [programm]
                xpos=5 ; links
                ypos="7"
                Width=$C8
                ButtonAnzahl=25
                FixedPosition=256
                AlleBildschirme=2
                [Button20]
                Name=Letzter
                [Button21]
                Name=Zuviel
             """), 1),
            ("a header with a comment after it", settings("""
                [Programm]
                Name=Kommentar
                ButtonAnzahl=2
                AlleBildschirme=0
                [Button1]
                exec=true
                [Button2] ; zwei
                Name=Zwei
             """), 1),
            ("picture grid flush bottom right", settings("""
                [Programm]
                BilderButtons=1
                ButtonAnzahl=5
                Spalten=2
                BWidth=40
                BHeight=30
                xpos=0
                ypos=0
                AlleBildschirme=0
             """), 1),
        ]
        for what, config, status in cases:
            with self.subTest(what), ProgramRun(self.env, config) as program:
                report = check_beside(program.dir)
                self.assertEqual(report.status, status, report.text)
                self.assertIsNone(report.caption2)
                self.assert_bar_as_reported(program, report, report.caption1,
                                            self.display.monitors[0])
                self.assertEqual([w.name for w in self.bus.frames(program.pid)],
                                 [report.caption1])
                self.display.keep_screenshot("check-agreement-" + what.split(",")[0].replace(" ", "-"))


class TwoMonitorTest(AgreementTestCase):
    """Monitors (0, 0, 1920x1080) and (1920, 0, 1280x1024)."""

    DISPLAY = TwoMonitorDisplay

    def test_both_bars_as_the_check_reports_them(self) -> None:
        config = settings("""
            [Programm]
            xpos=1
            ypos=0
            ButtonAnzahl=1
            [Button1]
            Name=Eins
            exec=true
        """)
        with ProgramRun(self.env, config) as program:
            report = check_beside(program.dir)
            self.assertEqual(report.status, 0, report.text)
            self.assertIsNotNone(report.caption2)
            first, second = self.display.monitors
            self.assert_bar_as_reported(program, report, report.caption1, first)
            self.assert_bar_as_reported(program, report, report.caption2, second)
            self.display.keep_screenshot("check-agreement-two-monitors")


if __name__ == "__main__":
    unittest.main()
