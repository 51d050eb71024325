"""The bars under the window managers that people run, on one monitor and on two.

The same checks for each window manager: the default bars' places, measured by their client,
bars of every titled style flush with the monitors' edges as the user sees them (frame
included) from their first map on, no configure traffic on an idle bar, moved and minimised
bars back in place, bars dragged with the mouse (xdotool: press, move in steps, let go) back within
a tick and a half, 20 drags in a row on two monitors, and closing a bar ends the program with
status 0.
The Wayland desktops (GNOME's mutter, KDE's KWin, sway) run the same checks on their Xwayland,
but where the compositor offers the layer shell (KWin, sway): there the default bars are its
surfaces, measured in screenshots, which no one can close; and sway places titled bars, X11
windows, itself. test_layer_shell looks at those surfaces more closely.

TASTRUM_WINDOW_MANAGERS picks the window managers (comma-separated names of wms.WINDOW_MANAGERS);
without it, all of them run. CTest runs one test per window manager, side by side.
"""

from __future__ import annotations

import contextlib
import os
import signal
import time
import unittest

from xharness import (ProgramRun, ProgramTestCase, TwoMonitorDisplay, XvfbDisplay, settings,
                      wait_until)
from xharness.compositors import WaylandDisplay
from xharness.wms import WINDOW_MANAGERS

# A tick comes once a second: a change is followed within two of them.
TICKS = 2.5
# Longer than a tick interval: a keeper that sent something on every tick is never this quiet.
QUIET = 2.2
# A bar let go after a drag is back by the next tick, and the window manager has moved it.
BACK = 1.5
# Longer than the toolkit waits to show mnemonics after Alt is pressed (0.3 s).
DRAWN = 0.5
# In every this many rounds of drags, the second holds a bar until a tick: each bar in turn.
HELD_EVERY = 5
# Mouse drags in a row, by the number of monitors. Each costs about a tick: the two monitors,
# where drags went astray, get 20; one monitor only a few, to keep the table short.
DRAGS = {1: 4, 2: 20}


# Every style with a title bar.
TITLED_STYLES = ("dialog", "single", "sizeable", "toolwindow", "sizetoolwin")
RESIZABLE_STYLES = {"sizeable", "sizetoolwin"}


def titled(xpos: int, ypos: int, pinned: bool = True, style: str = "dialog") -> bytes:
    return settings(f"""
        [Programm]
        BorderStyle={style}
        xpos={xpos}
        ypos={ypos}
        FixedPosition={int(pinned)}
    """)


class WindowManagerCase(ProgramTestCase):
    """Set WINDOW_MANAGER to a name, DISPLAY to the monitors and CORNER to the (xpos, ypos) that
    the titled styles are tried at."""

    ACCESSIBILITY = False
    CORNER: tuple[int, int]

    def bars(self) -> list[int]:
        """The bars, one per monitor, left to right, once shown (the second bar is built on one
        monitor too, and stays hidden)."""
        titles = ["Tastrum (B1)", "Tastrum (B2)"][:len(self.display.monitors)]
        return [self.display.wait_for_window(title) for title in titles]

    def expected_edges(self, bar: int, monitor: int, xpos: int, ypos: int
                       ) -> set[tuple[int, int, int, int]]:
        """Where the bar belongs on that monitor with its frame: counted from the near edges for
        positions of 1 or more, from the far edges otherwise. Where the window manager keeps a
        moved window's client in its work area (icewm, off its taskbar), a bar that has moved
        into place once framed may stand there instead."""
        mx, my, mw, mh = self.display.monitors[monitor]
        left, top, right, bottom = self.display.outer_edges(bar)
        width, height = right - left, bottom - top
        x = mx + xpos if xpos >= 1 else mx + mw + xpos - width
        y = my + ypos if ypos >= 1 else my + mh + ypos - height
        places = {(x, y)}
        if WINDOW_MANAGERS[self.WINDOW_MANAGER].keeps_moves_in_work_area:
            ax, ay, aw, ah = self.display.work_area()
            frame = self.display.frame_extents(bar)
            places.add((min(x, ax + aw + frame.right - width),
                        min(y, ay + ah + frame.bottom - height)))
        return {(x, y, x + width, y + height) for x, y in places}

    def wait_in_place(self, bar: int, monitor: int, xpos: int, ypos: int,
                      timeout: float = TICKS) -> None:
        def in_place() -> bool:
            return (self.display.is_viewable(bar) and self.display.outer_edges(bar)
                    in self.expected_edges(bar, monitor, xpos, ypos))

        wait_until(in_place, timeout, what=f"bar {bar:#x} at ({xpos}, {ypos}) on monitor {monitor}",
                   seen=lambda: self.display.describe(bar))

    def skip_titled_under_sway(self) -> None:
        if self.WINDOW_MANAGER == "sway":
            self.skipTest("sway places titled bars, X11 windows, where it likes and ignores "
                          "their moves")

    def wait_for_surfaces(self, expected: list[tuple[int, int, int, int]]) -> None:
        wait_until(lambda: self.display.surface_boxes() == expected, 10.0,
                   what=f"layer surfaces at {expected}", seen=self.display.surface_boxes)

    def test_default_bars_in_place(self) -> None:
        self.start(None)
        if getattr(self.display, "layer_shell", False):
            # Layer surfaces, 300 x 75, right edge 20 in from their output's and top 20 down.
            self.wait_for_surfaces([(x + w - 320, y + 20, x + w - 20, y + 95)
                                    for x, y, w, _ in self.display.monitors])
            self.display.keep_screenshot(f"wm-{self.WINDOW_MANAGER}-layer")
            return
        for monitor, bar in enumerate(self.bars()):
            # The default style has no decorations: the bar is its client, 300 x 75, its right
            # edge 20 in from the monitor's and its top 20 down, and the window manager puts
            # nothing around it. Whatever frame it reports is not looked at.
            x, y, width, _ = self.display.monitors[monitor]
            client = (x + width - 20 - 300, y + 20, 300, 75)

            def in_place() -> bool:
                g = self.display.geometry(bar)
                return ((g.x, g.y, g.width, g.height) == client
                        and self.display.outermost_rect(bar) == client)

            wait_until(in_place, 10.0, what=f"bar {bar:#x} at {client}",
                       seen=lambda: (self.display.describe(bar),
                                     self.display.outermost_rect(bar)))

    def test_titled_bars_flush_with_their_edges(self) -> None:
        # Unpinned, no keeper puts the bars right: they stand flush from their first map, or
        # once the window manager has told their frame, where it tells it only then.
        self.skip_titled_under_sway()
        wm = WINDOW_MANAGERS[self.WINDOW_MANAGER]
        xpos, ypos = self.CORNER
        fault = dict(wm.unpinned_faults).get(self.CORNER)
        for style in TITLED_STYLES:
            if style in RESIZABLE_STYLES and wm.tiles_resizable:
                continue  # tiled: the place is the window manager's
            self.display.wait_for_gone_windows_let_go()
            with self.subTest(style=style), \
                    ProgramRun(self.env, titled(xpos, ypos, pinned=False, style=style),
                               user=getattr(self.display, "user", None)), \
                    (self.assertRaises(AssertionError, msg=f"mended? {fault}") if fault
                     else contextlib.nullcontext()):
                try:
                    for monitor, bar in enumerate(self.bars()):
                        self.wait_in_place(bar, monitor, xpos, ypos, timeout=10)
                except AssertionError:
                    if wm.late_first_placement and not fault:
                        self.skipTest(wm.late_first_placement)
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
        self.skip_titled_under_sway()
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

    def drag_targets(self, monitor: int) -> list[tuple[int, int]]:
        """Where the pointer drags the bar of that monitor to, in turn: within its monitor, onto
        the other one and across it to its far side; on one monitor, to places within it."""
        mx, my, mw, mh = self.display.monitors[monitor]
        targets = [(mx + mw * 2 // 5, my + mh // 2)]
        for ox, oy, ow, oh in self.display.monitors[:monitor] + self.display.monitors[monitor + 1:]:
            far = ox + ow - 150 if ox > mx else ox + 150
            targets += [(ox + ow // 2, oy + oh // 3), (far, oy + oh * 4 // 5)]
        if len(targets) == 1:
            targets += [(mx + mw // 10, my + mh // 5), (mx + mw * 7 // 10, my + mh * 3 // 4)]
        return targets

    def test_bars_dragged_with_the_mouse_come_back(self) -> None:
        # The mouse drags the bars in rounds, the first drag right after the start: on two
        # monitors the default bars, by any point with the window manager's key held, each in
        # turn within its monitor, onto the other and across it; on one monitor a titled bar by
        # its title bar (mutter's with the key). Every few rounds, the first drag (of each bar in
        # turn) holds the bar still until the keeper has had a tick, and lets go only then:
        # xfwm4 drops a move asked meanwhile and tells nothing, metacity and mutter refuse it.
        # (openbox and fluxbox tell a bar where it is only once it is let go: nothing to hold
        # for.) A round's bars come back together, each within BACK of being let go.
        wm = WINDOW_MANAGERS[self.WINDOW_MANAGER]
        if wm.no_drags:
            self.skipTest(wm.no_drags)
        plain = len(self.display.monitors) > 1
        program = self.start(None if plain else titled(-20, -30))
        bars = self.bars()
        homes = []
        for monitor, bar in enumerate(bars):
            if plain:
                x, y, width, _ = self.display.monitors[monitor]
                home = (x + width - 320, y + 20, x + width - 20, y + 95)
                wait_until(lambda: self.display.outer_edges(bar) == home, 10.0,
                           what=f"bar {bar:#x} at {home}", seen=lambda: self.display.describe(bar))
            else:
                self.wait_in_place(bar, monitor, -20, -30, timeout=10)
            homes.append(self.display.outer_edges(bar))
        # Where each bar is taken: its title bar's middle, else its own with the key held.
        by_title = [frame.top > 0 and wm.drags_by_title
                    for frame in map(self.display.frame_extents, bars)]
        grabs = []
        for bar, (left, top, right, _), title in zip(bars, homes, by_title):
            client = self.display.geometry(bar)
            grabs.append(((left + right) // 2, (top + client.y) // 2 if title
                          else client.y + client.height // 2))

        def until_a_tick(bar: int, home: tuple[int, int, int, int]) -> None:
            # The program draws the bar anew as it gets the focus and, a moment after Alt, to
            # show its mnemonics; then nothing until a tick finds the bar moved and asks it back.
            # A window manager that moves a window during a drag has it back at once.
            program.wait_quiet(DRAWN)
            written = program.write_calls()
            wait_until(lambda: (program.write_calls() != written
                                or self.display.outer_edges(bar) == home), TICKS,
                       what=f"a tick asking bar {bar:#x} back to {home} while it is held",
                       seen=lambda: self.display.describe(bar))

        for round in range(DRAGS[len(bars)] // len(bars)):
            held = round % HELD_EVERY == 1 and wm.tells_drags
            first = round // HELD_EVERY % len(bars) if held else 0
            let_go = []
            for monitor in [*range(first, len(bars)), *range(first)]:
                bar, home, grab = bars[monitor], homes[monitor], grabs[monitor]
                targets = self.drag_targets(monitor)
                target = targets[round % len(targets)]
                what = (f"drag {round * len(bars) + len(let_go) + 1} of bar {bar:#x} from "
                        f"{grab} to {target}")
                moved = self.display.drag(
                    bar, grab, (target[0] - grab[0], target[1] - grab[1]),
                    modifier="" if by_title[monitor] else wm.drag_modifier,
                    while_held=(lambda: until_a_tick(bar, home)) if held and not let_go
                    else None)
                let_go.append((bar, home, time.monotonic(), what))
                self.assertTrue(moved, f"{what} did not move it: {self.display.describe(bar)}")
            for bar, home, at, what in let_go:
                wait_until(lambda: self.display.outer_edges(bar) == home,
                           max(0.0, at + BACK - time.monotonic()),
                           what=f"bar {bar:#x} back at {home} after {what}",
                           seen=lambda: self.display.describe(bar))

    def test_sizeable_bars_keep_their_size(self) -> None:
        # A compositor that tiles a resizable window at first (sway) gives it the tile's size
        # when it floats. (On X11, test_startup looks at every style under openbox.)
        if not WINDOW_MANAGERS[self.WINDOW_MANAGER].wayland:
            self.skipTest("for the Wayland desktops")
        self.skip_titled_under_sway()
        self.start(titled(0, 0, style="sizeable"))
        for monitor, bar in enumerate(self.bars()):
            self.wait_in_place(bar, monitor, 0, 0, timeout=10)
            g = self.display.geometry(bar)
            self.assertEqual((g.width, g.height), (300, 75), self.display.describe(bar))

    def test_reloaded_bars_in_place(self) -> None:
        # A reload starts afresh in the same process, where it decides again how the bars stand:
        # layer surfaces that take their new place.
        if not getattr(self.display, "layer_shell", False):
            self.skipTest("for the desktops with layer surfaces (test_reload covers X11)")
        program = self.start(None)
        self.wait_for_surfaces([(x + w - 320, y + 20, x + w - 20, y + 95)
                                for x, y, w, _ in self.display.monitors])
        (program.dir / "tastrum.cfg").write_bytes(settings("""
            [Programm]
            xpos=100
            ypos=-30
        """))
        os.kill(program.pid, signal.SIGUSR1)
        self.wait_for_surfaces([(x + 100, y + h - 105, x + 400, y + h - 30)
                                for x, y, _, h in self.display.monitors])
        program.assert_running()

    def test_closing_a_bar_ends_the_program(self) -> None:
        if getattr(self.display, "layer_shell", False):
            self.skipTest("a layer surface offers no close: the bars end with the session, or "
                          "a signal")
        program = self.start(None)
        self.display.close_window(self.bars()[-1])
        self.assertEqual(program.wait_exit(TICKS), 0)


def _selected() -> list[str]:
    names = [n for n in os.environ.get("TASTRUM_WINDOW_MANAGERS", "").split(",") if n]
    unknown = sorted(set(names) - set(WINDOW_MANAGERS))
    if unknown:
        raise ValueError(f"TASTRUM_WINDOW_MANAGERS names unknown window managers: {unknown}")
    return names or list(WINDOW_MANAGERS)


# Each titled style is tried flush with the far edges on one monitor and 20, 30 in from them on
# two (and on a Wayland desktop's two outputs): one start per style and display.
for _name in _selected():
    # A Wayland compositor is the display itself, with two outputs.
    _displays = (((WaylandDisplay, "TwoOutputs", (-20, -30)),) if WINDOW_MANAGERS[_name].wayland
                 else ((XvfbDisplay, "OneMonitor", (0, 0)),
                       (TwoMonitorDisplay, "TwoMonitors", (-20, -30))))
    for _display, _monitors, _corner in _displays:
        _case = type("".join(p.capitalize() for p in _name.split("-")) + f"{_monitors}Test",
                     (WindowManagerCase,),
                     {"DISPLAY": _display, "WINDOW_MANAGER": _name, "CORNER": _corner})
        globals()[_case.__name__] = _case
# Only the classes above run.
del WindowManagerCase, _case, _name, _display, _displays, _monitors, _corner

if __name__ == "__main__":
    unittest.main()
