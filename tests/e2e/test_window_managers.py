"""The bars under the window managers that people run, on one monitor and on two.

The same checks for each window manager: the default bars' places, titled bars flush with the
monitors' edges as the user sees them (frame included), no configure traffic on an idle bar,
dragged and minimised bars back in place, and closing a bar ends the program with status 0.
The Wayland desktops (GNOME's mutter, KDE's KWin, sway) run the same checks on their Xwayland.

TASTRUM_WINDOW_MANAGERS picks the window managers (comma-separated names of wms.WINDOW_MANAGERS);
without it, all of them run. CTest runs one test per window manager, side by side.
"""

from __future__ import annotations

import contextlib
import os
import signal
import unittest

from xharness import (ProgramRun, ProgramTestCase, TwoMonitorDisplay, XvfbDisplay, settings,
                      wait_until)
from xharness.compositors import WaylandDisplay
from xharness.wms import WINDOW_MANAGERS

# A tick comes once a second: a change is followed within two of them.
TICKS = 2.5
# Longer than a tick interval: a keeper that sent something on every tick is never this quiet.
QUIET = 2.2


def titled(xpos: int, ypos: int, pinned: bool = True, style: str = "dialog") -> bytes:
    return settings(f"""
        [Programm]
        BorderStyle={style}
        xpos={xpos}
        ypos={ypos}
        FixedPosition={int(pinned)}
    """)


class WindowManagerCase(ProgramTestCase):
    """Set WINDOW_MANAGER to a name and DISPLAY to the monitors."""

    ACCESSIBILITY = False

    def bars(self) -> list[int]:
        """The bars, one per monitor, left to right, once shown (the second bar is built on one
        monitor too, and stays hidden)."""
        titles = ["Tastrum (B1)", "Tastrum (B2)"][:len(self.display.monitors)]
        return [self.display.wait_for_window(title) for title in titles]

    def expected_edges(self, monitor: int, xpos: int, ypos: int, edges: tuple[int, int, int, int]
                       ) -> tuple[int, int, int, int]:
        """Where a bar of these outer edges belongs on that monitor: counted from the near edges
        for positions of 1 or more, from the far edges (frame included) otherwise."""
        mx, my, mw, mh = self.display.monitors[monitor]
        left, top, right, bottom = edges
        width, height = right - left, bottom - top
        x = mx + xpos if xpos >= 1 else mx + mw + xpos - width
        y = my + ypos if ypos >= 1 else my + mh + ypos - height
        return x, y, x + width, y + height

    def wait_in_place(self, bar: int, monitor: int, xpos: int, ypos: int,
                      timeout: float = TICKS) -> None:
        def in_place() -> bool:
            edges = self.display.outer_edges(bar)
            return (self.display.is_viewable(bar)
                    and edges == self.expected_edges(monitor, xpos, ypos, edges))

        wait_until(in_place, timeout, what=f"bar {bar:#x} at ({xpos}, {ypos}) on monitor {monitor}",
                   seen=lambda: self.display.describe(bar))

    def test_default_bars_in_place(self) -> None:
        self.start(None)
        for monitor, bar in enumerate(self.bars()):
            # In the default style the bar is placed without a frame: 300 x 75, its corner 20
            # from the edges (i3 frames it all the same; the frame then adds to the right).
            x, y, width, _ = self.display.monitors[monitor]
            place = (x + width - 20 - 300, y + 20)

            def in_place() -> bool:
                g = self.display.geometry(bar)
                return (g.width, g.height) == (300, 75) and self.display.frame_position(bar) == place

            wait_until(in_place, 10.0, what=f"bar {bar:#x} at {place}",
                       seen=lambda: self.display.describe(bar))

    def test_titled_bars_flush_with_their_edges(self) -> None:
        # Unpinned, nothing moves the bars after they are shown: their first place is exact
        # where the window manager said beforehand what frame they get.
        wm = WINDOW_MANAGERS[self.WINDOW_MANAGER]
        if wm.answers_frame_request or wm.unpinned_faults:
            faults = dict(wm.unpinned_faults)
            for xpos, ypos in ((0, 0), (-20, -30)):
                with self.subTest(xpos=xpos, ypos=ypos), \
                        ProgramRun(self.env, titled(xpos, ypos, pinned=False),
                                   user=getattr(self.display, "user", None)):
                    fault = faults.get((xpos, ypos))
                    with self.assertRaises(AssertionError, msg=f"mended? {fault}") if fault \
                            else contextlib.nullcontext():
                        try:
                            for monitor, bar in enumerate(self.bars()):
                                self.wait_in_place(bar, monitor, xpos, ypos, timeout=10)
                        except AssertionError:
                            if wm.late_frame_answer and not fault:
                                self.skipTest(wm.late_frame_answer)
                            raise
        # Pinned, the keeper comes to rest: an idle bar gets no configure event.
        program = self.start(titled(0, 0))
        bars = self.bars()
        for monitor, bar in enumerate(bars):
            self.wait_in_place(bar, monitor, 0, 0, timeout=10)
        program.wait_quiet(QUIET)
        with self.display.configure_events(bars[-1]) as configured:
            program.wait_quiet(QUIET)
            self.assertEqual(configured(), 0, self.display.describe(bars[-1]))
        self.display.keep_screenshot(f"wm-{self.WINDOW_MANAGER}-{len(bars)}-flush")

    def test_dragged_and_minimised_bars_come_back(self) -> None:
        self.start(titled(-20, -30))
        wm = WINDOW_MANAGERS[self.WINDOW_MANAGER]
        for monitor, bar in enumerate(self.bars()):
            self.wait_in_place(bar, monitor, -20, -30, timeout=10)
            x, y = self.display.monitors[monitor][:2]
            self.display.move_window(bar, x + 300, y + 400)
            self.wait_in_place(bar, monitor, -20, -30)
            self.display.minimise(bar)
            if wm.minimises:
                # Gone from the screen first; a bar that never went proves nothing.
                wait_until(lambda: not self.display.is_viewable(bar), 5.0,
                           what=f"bar {bar:#x} minimised", seen=lambda: self.display.describe(bar))
            self.wait_in_place(bar, monitor, -20, -30)

    def test_sizeable_bars_keep_their_size(self) -> None:
        # A compositor that tiles a resizable window at first (sway) gives it the tile's size
        # when it floats. (On X11, test_startup looks at every style under openbox.)
        if not WINDOW_MANAGERS[self.WINDOW_MANAGER].wayland:
            self.skipTest("for the Wayland desktops")
        self.start(titled(0, 0, style="sizeable"))
        for monitor, bar in enumerate(self.bars()):
            self.wait_in_place(bar, monitor, 0, 0, timeout=10)
            g = self.display.geometry(bar)
            self.assertEqual((g.width, g.height), (300, 75), self.display.describe(bar))

    def test_reloaded_bars_in_place(self) -> None:
        # A reload starts afresh in the same process: sway's socket is opened again, and the new
        # bars are placed through it as at a start.
        if self.WINDOW_MANAGER != "sway":
            self.skipTest("for sway, whose bars are placed through its IPC")
        program = self.start(titled(-20, -30))
        for monitor, bar in enumerate(self.bars()):
            self.wait_in_place(bar, monitor, -20, -30, timeout=10)
            self.display.mark(bar)
        os.kill(program.pid, signal.SIGUSR1)

        def new_bars() -> list[int] | None:
            bars = [self.display.find_windows(f"Tastrum (B{n})") for n in (1, 2)]
            if any(len(found) != 1 or self.display.marked(found[0]) for found in bars):
                return None
            return [found[0] for found in bars]

        bars = wait_until(new_bars, 10.0, what="the bars of the reload",
                          seen=self.display.describe_visible)
        for monitor, bar in enumerate(bars):
            self.wait_in_place(bar, monitor, -20, -30, timeout=10)

    def test_closing_a_bar_ends_the_program(self) -> None:
        program = self.start(None)
        self.display.close_window(self.bars()[-1])
        self.assertEqual(program.wait_exit(TICKS), 0)


def _selected() -> list[str]:
    names = [n for n in os.environ.get("TASTRUM_WINDOW_MANAGERS", "").split(",") if n]
    unknown = sorted(set(names) - set(WINDOW_MANAGERS))
    if unknown:
        raise ValueError(f"TASTRUM_WINDOW_MANAGERS names unknown window managers: {unknown}")
    return names or list(WINDOW_MANAGERS)


for _name in _selected():
    # A Wayland compositor is the display itself, with two outputs.
    _displays = (((WaylandDisplay, "TwoOutputs"),) if WINDOW_MANAGERS[_name].wayland
                 else ((XvfbDisplay, "OneMonitor"), (TwoMonitorDisplay, "TwoMonitors")))
    for _display, _monitors in _displays:
        _case = type("".join(p.capitalize() for p in _name.split("-")) + f"{_monitors}Test",
                     (WindowManagerCase,), {"DISPLAY": _display, "WINDOW_MANAGER": _name})
        globals()[_case.__name__] = _case
# Only the classes above run.
del WindowManagerCase, _case, _name, _display, _displays, _monitors

if __name__ == "__main__":
    unittest.main()
