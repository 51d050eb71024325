"""Bars as layer surfaces on the Wayland desktops that offer the layer shell: sway and KWin.

Each desktop runs headless with two outputs side by side (KWin's both 1920 x 1080, sway's
1920 x 1080 and 1280 x 1024). The bars are measured in screenshots, where each is the one
bright thing on its empty output. Under sway, clicks go through a pointer of our own; KWin offers
no such thing. Titled bars and GDK_BACKEND=x11 keep the bars X11 windows on Xwayland.
"""

from __future__ import annotations

import unittest

from xharness import (ProgramRun, ProgramTestCase, assert_holds, settings, text_button_center,
                      wait_until)
from xharness.compositors import WaylandDisplay
from xharness.vitals import vitals

# A tick comes once a second: a change is followed within two of them.
TICKS = 2.5

Box = tuple[int, int, int, int]


def placed(xpos: int, ypos: int, output: tuple[int, int, int, int], width: int = 300,
           height: int = 75) -> Box:
    """Where the placement rule puts a bar on an output, as (left, top, right, bottom)."""
    x, y, w, h = output
    left = x + xpos if xpos >= 1 else x + w + xpos - width
    top = y + ypos if ypos >= 1 else y + h + ypos - height
    return left, top, left + width, top + height


class LayerShellCase(ProgramTestCase):
    """Set WINDOW_MANAGER to sway or kwin-wayland."""

    DISPLAY = WaylandDisplay
    ACCESSIBILITY = False

    def wait_for_bars(self, expected: list[Box | None], timeout: float = 10.0) -> None:
        wait_until(lambda: self.display.surface_boxes() == expected, timeout,
                   what=f"bars at {expected}", seen=self.display.surface_boxes)

    def test_anchored_to_the_edges_of_each_output(self) -> None:
        # xpos 100 anchors a bar to its output's left edge, -20 to its right one; ypos the same
        # with the top and bottom edges. Both bars, each on its own output.
        for xpos, ypos in ((100, 100), (-20, -30), (0, 0)):
            config = settings(f"""
                [Programm]
                xpos={xpos}
                ypos={ypos}
            """)
            with self.subTest(xpos=xpos, ypos=ypos):
                program = self.start(config)
                self.wait_for_bars([placed(xpos, ypos, o) for o in self.display.monitors])
                self.display.keep_screenshot(f"layer-{self.WINDOW_MANAGER}-{xpos}-{ypos}")
                program.stop()

    def test_titled_bars_are_x11_windows(self) -> None:
        # A title bar is a window manager's frame: such bars go through Xwayland, whatever the
        # compositor offers, and stand as X11 windows with their titles.
        self.start(settings("""
            [Programm]
            BorderStyle=dialog
        """))
        for title in ("Tastrum (B1)", "Tastrum (B2)"):
            self.display.wait_for_window(title)


class KwinWaylandTest(LayerShellCase):
    WINDOW_MANAGER = "kwin-wayland"


class SwayTest(LayerShellCase):
    WINDOW_MANAGER = "sway"

    def test_a_click_runs_its_command_and_shows_its_output(self) -> None:
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=3
            [Button1]
            exec=echo Ausgabe
            BefehlsAusgabeAnzeigen=1
            [Button3]
            exec=touch drei
        """))
        first, second = self.display.monitors
        bars = [placed(-20, 20, first, height=105), placed(-20, 20, second, height=105)]
        self.wait_for_bars(bars)
        # The first bar's first button: its output box, an ordinary window, whose OK closes it.
        self.display.click_surface(*text_button_center(bars[0][0], bars[0][1], 300, 1))
        (box,) = wait_until(lambda: self.display.wayland_views("tastrum") or None, 10.0,
                            what="the output box")
        rect = box["rect"]
        self.display.keep_screenshot("layer-sway-output-box")
        # OK fills the foot of the box. A box shown a moment ago may not take a click yet (a slow
        # start, as under the sanitizers): clicked again until it closes.
        def closed_by_ok() -> bool:
            self.display.click_surface(rect["x"] + rect["width"] // 2,
                                       rect["y"] + rect["height"] - 12)
            try:
                wait_until(lambda: not self.display.wayland_views("tastrum"), 2.0)
                return True
            except AssertionError:
                return False

        wait_until(closed_by_ok, 15.0, what="the output box closed by OK",
                   seen=lambda: self.display.wayland_views("tastrum"))
        # The second bar's third button runs the same command as the first bar's.
        self.display.click_surface(*text_button_center(bars[1][0], bars[1][1], 300, 3))
        wait_until(lambda: (program.dir / "drei").exists(), 10.0, what="the third command")
        program.assert_running()

    def test_clicks_while_a_command_runs_are_dropped(self) -> None:
        # As on X11, by the events' own times: the compositor's clock. The command ends a moment
        # after its release, clear of the 10 ms in which a click counts as one after the end.
        log_of = lambda: (program.dir / "log").read_text() if (program.dir / "log").exists() \
            else ""  # noqa: E731
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=2
            AlleBildschirme=0
            [Button1]
            exec=sh -c "echo eins >> log; while [ ! -e release ]; do sleep 0.05; done; sleep 0.2"
            [Button2]
            exec=sh -c "echo zwei >> log"
        """))
        bar = placed(-20, 20, self.display.monitors[0], height=75)
        self.wait_for_bars([bar, None])
        first, second = (text_button_center(bar[0], bar[1], 300, n) for n in (1, 2))
        self.display.click_surface(*first)
        wait_until(lambda: log_of() == "eins\n", 10.0, what="the first command", seen=log_of)
        self.display.click_surface(*second)
        self.display.click_surface(*first)
        (program.dir / "release").touch()
        # The command has ended, and the bar handles events again, once it has no child.
        wait_until(lambda: not vitals(program.pid).children, 10.0, what="the command's end")
        self.display.click_surface(*second)
        wait_until(lambda: log_of() == "eins\nzwei\n", 10.0, what="one click after the end",
                   seen=log_of)
        assert_holds(lambda: log_of() == "eins\nzwei\n", 1.0, what="nothing more", seen=log_of)

    def test_gdk_backend_x11_keeps_the_bars_x11_windows(self) -> None:
        program = self.enterContext(ProgramRun(dict(self.env, GDK_BACKEND="x11"), None,
                                               user=self.display.user))
        for title in ("Tastrum (B1)", "Tastrum (B2)"):
            self.display.wait_for_window(title)
        program.assert_running()


class SwayOneOutputTest(ProgramTestCase):
    """sway with one output first; the second is plugged in while the bars run."""

    ACCESSIBILITY = False

    @classmethod
    def setUpClass(cls) -> None:
        cls.display = cls.enterClassContext(WaylandDisplay("sway", one_output=True))

    def test_second_bar_comes_with_its_output(self) -> None:
        self.start(None)
        first = self.display.monitors[0]
        wait_until(lambda: self.display.surface_boxes() == [placed(-20, 20, first)], 10.0,
                   what="the first bar", seen=self.display.surface_boxes)
        self.display.plug_in_output()
        expected = [placed(-20, 20, output) for output in self.display.monitors]
        wait_until(lambda: self.display.surface_boxes() == expected, 2 * TICKS,
                   what=f"both bars at {expected}", seen=self.display.surface_boxes)


del LayerShellCase

if __name__ == "__main__":
    unittest.main()
