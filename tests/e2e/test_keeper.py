"""The position keeper end to end: bars put back, the second bar following its monitor, the end.

With pinning on (the default) a one-second timer puts the bars back where the settings place
them, gives them back their built heights, shows and hides the second bar as a monitor right of
the first comes and goes, and ends the program after a bar was closed. Monitors change at run
time on an Xorg server with the dummy driver; the bars are read back from X. The programs run
without an accessibility bus, so that every write they make is a request to the X server.
"""

from __future__ import annotations

import unittest

from xharness import (HELD_COMMAND, ProgramRun, ProgramTestCase, TwoMonitorDisplay,
                      XorgDummyDisplay, assert_holds, settings, text_button_center, wait_until)

# A tick comes once a second: a change is followed within two of them.
TICKS = 2.5
# Longer than a tick interval: a keeper that sent something on every tick is never this quiet.
QUIET = 2.2
# Long enough for two ticks, to show what does not happen.
HOLD = 2.5


class KeeperTestCase(ProgramTestCase):
    """Places, sizes and visibility read from X only: no accessibility bus."""

    ACCESSIBILITY = False

    def wait_place(self, window: int, place: tuple[int, int], timeout: float = TICKS) -> None:
        """Waits until the window's frame corner (its own corner without a frame) is at place."""
        wait_until(lambda: self.display.frame_position(window) == place, timeout,
                   what=f"{window:#x} at {place}", seen=lambda: self.display.describe(window))

    def wait_edges(self, window: int, top: int, right: int, timeout: float = TICKS) -> None:
        """Waits until the top and right edges of the window with its frame are there."""
        wait_until(lambda: self.display.outer_edges(window)[1:3] == (top, right), timeout,
                   what=f"{window:#x} with its top edge at {top} and its right edge at {right}",
                   seen=lambda: self.display.describe(window))

    def place_of(self, window: int) -> tuple[int, int] | None:
        """The frame corner of a shown window; None when it is hidden or gone."""
        if not self.display.is_viewable(window):
            return None
        return self.display.frame_position(window)

    def assert_size(self, window: int, size: tuple[int, int]) -> None:
        g = self.display.geometry(window)
        self.assertEqual((g.width, g.height), size, self.display.describe(window))


class TwoStaticMonitorsTest(KeeperTestCase):
    """Monitors (0, 0, 1920x1080) and (1920, 0, 1280x1024)."""

    DISPLAY = TwoMonitorDisplay

    def test_moved_bars_come_back_and_rest(self) -> None:
        # The right edge of a bar with its frame stays 20 pixels in from its monitor's, its top
        # edge 20 down. A titled bar put back must not creep by its frame from tick to tick,
        # which would never come to rest.
        for style in ("none", "single", "sizeable"):
            with self.subTest(style), ProgramRun(self.display.env, settings(f"""
                [Programm]
                BorderStyle={style}
            """)) as program:
                bars = [self.display.wait_for_window("Tastrum (B1)"),
                        self.display.wait_for_window("Tastrum (B2)")]
                rights = [1920 - 20, 1920 + 1280 - 20]
                for bar, right in zip(bars, rights):
                    self.wait_edges(bar, 20, right, timeout=10)
                # Everything in place: the ticks send nothing to the X server.
                program.wait_quiet(QUIET)
                self.display.move_window(bars[0], 300, 400)
                self.display.move_window(bars[1], 2000, 600)
                for bar, right in zip(bars, rights):
                    self.wait_edges(bar, 20, right)
                    self.assert_size(bar, (300, 75))
                if style == "single":
                    self.display.keep_screenshot("keeper-titled-bars-back")
                program.wait_quiet(QUIET)

    def test_closing_either_bar_ends_the_program(self) -> None:
        for title in ("Tastrum (B1)", "Tastrum (B2)"):
            with self.subTest(title), ProgramRun(self.display.env, None) as program:
                bars = {t: self.display.wait_for_window(t)
                        for t in ("Tastrum (B1)", "Tastrum (B2)")}
                self.display.close_window(bars[title])
                self.assertEqual(program.wait_exit(TICKS), 0)
                # The text buttons of the first bar are freed before the windows: cleanly. (Xlib
                # notes once that this server has no RandR.)
                complaints = [line for line in program.stderr().splitlines()
                              if not line.startswith('Xlib:  extension "RANDR" missing')]
                self.assertEqual(complaints, [])


class ClosingTest(KeeperTestCase):
    """Two monitors, with the accessibility bus: the buttons are read there."""

    DISPLAY = TwoMonitorDisplay
    ACCESSIBILITY = True

    def test_closing_tick_inside_the_clicked_buttons_output_box(self) -> None:
        # A bar closed, then a first-bar button clicked whose output is shown, both before the
        # next tick: that tick comes inside the output box and frees the first bar's text
        # buttons, the clicked one among them, while its click handler still runs. The program
        # ends cleanly once the box is closed (the sanitized build sees any use after free).
        config = settings("""
            [Programm]
            ButtonAnzahl=1
            [Button1]
            exec=echo Ausgabe
            BefehlsAusgabeAnzeigen=1
        """)
        for _ in range(3):  # a tick can come between the close and the click: then again
            with ProgramRun(self.env, config) as program:
                bar1 = self.display.wait_for_window("Tastrum (B1)")
                bar2 = self.display.wait_for_window("Tastrum (B2)")
                self.wait_place(bar1, (1600, 20), timeout=10)
                # Right after a tick, the most time until the next one.
                self.display.move_window(bar1, 300, 400)
                self.wait_place(bar1, (1600, 20))
                self.display.close_window(bar2)
                self.display.click(*text_button_center(1600, 20, 300, 1))
                box = wait_until(lambda: program.returncode is not None
                                 or self.display.modal_window(program.pid), 10.0,
                                 what="the output box or the end")
                if program.returncode is not None:
                    continue
                wait_until(lambda: not self.bar(program, "Tastrum (B1)", with_buttons=False).buttons,
                           TICKS, what="the first bar's button freed by a tick inside the box")
                self.display.key("Escape", window=box)
                self.assertEqual(program.wait_exit(TICKS), 0)
                return
        self.fail("a tick came between the close and the click three times")


class OneMonitorTest(KeeperTestCase):
    """One monitor of 1920x1080."""

    def test_a_closed_bar_is_not_shown_again_on_the_way_out(self) -> None:
        # The tick after the close ends the program. Whatever else it would do must not reach
        # the screen: the closed bar shown again is framed anew by openbox, a flash of a frame.
        program = self.start(settings("""
            [Programm]
            AlleBildschirme=0
            ButtonAnzahl=1
        """))
        bar = self.display.wait_for_window("Tastrum")
        root = self.display.root()
        with self.display.structure_events(bar) as events:
            self.display.close_window(bar)
            self.assertEqual(program.wait_exit(TICKS), 0)
            wait_until(lambda: any(e.name == "DestroyNotify" for e in events()), 5.0,
                       what="the bar destroyed", seen=events)
            seen = events()
        structure = [(e.name, e.fields.get("parent")) for e in seen if e.name != "PropertyNotify"]
        closed = next(i for i, e in enumerate(seen) if e.name == "UnmapNotify")
        # Let go by the window manager (back to the root window), then gone; nothing else.
        self.assertEqual([e for e in seen[closed:] if e.name in ("MapNotify", "ConfigureNotify")
                          or e.name == "ReparentNotify" and int(e.fields["parent"], 16) != root],
                         [], structure)

    def test_resized_bar_gets_its_built_height_back_and_keeps_its_width(self) -> None:
        program = self.start(settings("""
            [Programm]
            BorderStyle=sizeable
            ypos=-20
            AlleBildschirme=0
        """))
        bar = self.display.wait_for_window("Tastrum")

        def wait_edges(width: int, timeout: float) -> None:
            # The right and bottom edges of the bar with its frame, 20 pixels in from the
            # monitor's, and the client area's size.
            def placed() -> bool:
                edges, g = self.display.outer_edges(bar), self.display.geometry(bar)
                return edges[2:] == (1900, 1060) and (g.width, g.height) == (width, 75)

            wait_until(placed, timeout, what=f"{bar:#x} {width} wide in place",
                       seen=lambda: self.display.describe(bar))

        wait_edges(300, timeout=10)
        self.display.resize_window(bar, 400, 150)
        # Width 400 keeps the right edge 20 pixels in from the monitor's; the height is the
        # built one again, so the bottom edge is 20 pixels up again a tick later.
        wait_edges(400, timeout=TICKS + 1)
        program.wait_quiet(QUIET)

    def test_ticks_come_inside_a_modal_box(self) -> None:
        program = self.start(settings("""
            [Programm]
            AlleBildschirme=0
        """))
        bar = self.display.wait_for_window("Tastrum")
        self.wait_place(bar, (1600, 20), timeout=10)
        # A right-button press on the bar's own surface, below the buttons: the about box.
        self.display.click(1600 + 150, 20 + 70, button=3)
        box = self.dialog_window(program)
        self.display.move_window(bar, 300, 400)
        self.wait_place(bar, (1600, 20))
        self.assertTrue(self.display.is_viewable(box))
        self.display.key("Escape", window=box)
        wait_until(lambda: not self.display.is_viewable(box), 5.0, what="the box closed")
        program.assert_running()

    def test_no_tick_while_a_command_runs(self) -> None:
        program = self.start(settings(f"""
            [Programm]
            ButtonAnzahl=1
            AlleBildschirme=0
            [Button1]
            exec={HELD_COMMAND}
        """))
        bar = self.display.wait_for_window("Tastrum")
        self.wait_place(bar, (1600, 20), timeout=10)
        self.display.click(1600 + 150, 20 + 22)
        wait_until(lambda: (program.dir / "started").exists(), 10.0, what="the command started")
        self.display.move_window(bar, 300, 400)
        self.wait_place(bar, (300, 400), timeout=5)
        assert_holds(lambda: self.place_of(bar) == (300, 400), HOLD,
                     what="the bar moved away while the command runs",
                     seen=lambda: self.display.describe(bar))
        # The tick that fell due meanwhile comes once the command has ended.
        (program.dir / "release").touch()
        self.wait_place(bar, (1600, 20))


class ChangingMonitorsTest(KeeperTestCase):
    """Xorg with the dummy driver: monitor 0 at 1920x1080; the second one comes and goes."""

    DISPLAY = XorgDummyDisplay

    def setUp(self) -> None:
        self.addCleanup(self.one_monitor)

    def one_monitor(self) -> None:
        if len(self.display.monitors) > 1:
            self.display.plug_out()
        if self.display.monitors[0][2:] != (1920, 1080):
            self.display.set_mode(1920, 1080)

    def test_second_bar_follows_its_monitor_in_and_out(self) -> None:
        self.start(settings("""
            [Programm]
            Taskicon ausblenden=0
        """))
        bar1 = self.display.wait_for_window("Tastrum (B1)")
        self.wait_place(bar1, (1600, 20), timeout=10)
        self.assertEqual(self.display.find_windows("Tastrum (B2)"), [])
        for _ in range(2):
            self.display.plug_in(1280, 1024)
            bar2 = self.display.wait_for_window("Tastrum (B2)", timeout=TICKS)
            self.wait_place(bar2, (1920 + 1280 - 20 - 300, 20))
            self.assert_size(bar2, (300, 75))
            # Shown again by the keeper, it stays out of the taskbar every time.
            wait_until(lambda: self.display.skips_taskbar(bar2), 5.0,
                       what="the second bar out of the taskbar",
                       seen=lambda: self.display.describe(bar2))
            self.display.keep_screenshot("keeper-plugged-in")
            self.display.plug_out()
            self.display.wait_no_window("Tastrum (B2)", timeout=TICKS)
            self.assertEqual(self.place_of(bar1), (1600, 20))
        self.assertFalse(self.display.skips_taskbar(bar1))

    def test_bars_follow_a_new_resolution(self) -> None:
        # Counted from the bottom edges, so the bars' heights take part.
        self.start(settings("""
            [Programm]
            ypos=-10
        """))
        bar1 = self.display.wait_for_window("Tastrum (B1)")
        self.wait_place(bar1, (1600, 1080 - 10 - 75), timeout=10)
        self.display.plug_in(1280, 1024)
        bar2 = self.display.wait_for_window("Tastrum (B2)", timeout=TICKS)
        self.wait_place(bar2, (1920 + 1280 - 20 - 300, 1024 - 10 - 75))
        self.display.set_mode(1600, 900)
        self.wait_place(bar1, (1600 - 20 - 300, 900 - 10 - 75))
        self.wait_place(bar2, (1600 + 1280 - 20 - 300, 1024 - 10 - 75))
        # Stacked below the first, the second monitor does not widen the desktop: no bar there.
        self.display.plug_in_below(1280, 1024)
        self.display.wait_no_window("Tastrum (B2)", timeout=TICKS)
        self.assertEqual(self.place_of(bar1), (1600 - 20 - 300, 900 - 10 - 75))

    def test_nothing_is_kept_with_pinning_off(self) -> None:
        moved = self.start(settings("""
            [Programm]
            Name=Verschoben
            FixedPosition=0
        """))
        closed = self.start(settings("""
            [Programm]
            Name=Geschlossen
            FixedPosition=0
        """))
        bar = self.display.wait_for_window("Verschoben")
        self.wait_place(bar, (1600, 20), timeout=10)
        self.display.move_window(bar, 300, 400)
        self.wait_place(bar, (300, 400), timeout=5)
        self.display.close_window(self.display.wait_for_window("Geschlossen"))
        self.display.wait_no_window("Geschlossen")
        self.display.plug_in(1280, 1024)

        def nothing_kept() -> bool:
            return (self.display.find_windows("Verschoben") == [bar]
                    and self.place_of(bar) == (300, 400)
                    and self.display.find_windows("Geschlossen") == []
                    and moved.returncode is None and closed.returncode is None)

        assert_holds(nothing_kept, HOLD, what="bars left where they are",
                     seen=self.display.describe_visible)


if __name__ == "__main__":
    unittest.main()
