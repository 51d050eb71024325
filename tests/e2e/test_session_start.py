"""The bars of a session that starts the window manager and the launcher at the same moment.

A window manager that has taken over the root window but is not ready yet may drop the map
request of a window mapped in that span (openbox does): the bar must be shown all the same. A
bar that the user has minimised at once after the start stays so.
"""

from __future__ import annotations

import unittest

from xharness import ProgramRun, ProgramTestCase, assert_holds, settings, wait_until

# Starts per setting. Without a second map, openbox lost the bar in about one start of four on a
# quiet machine and in most on a loaded one.
STARTS = 10
# Covers the program's first look whether a shown bar was mapped, and its second.
SHOWN_WITHIN = 5.0
# Covers the program's first look whether a shown bar was mapped.
HOLD = 2.5


def unpinned_or_pinned(fixed: int) -> bytes:
    return settings(f"""
        [Programm]
        AlleBildschirme=0
        FixedPosition={fixed}
    """)


class StartedWithTheWindowManagerTest(ProgramTestCase):
    """One display, on which each start starts openbox and the program together."""

    WINDOW_MANAGER = False
    ACCESSIBILITY = False

    def place(self, window: int) -> tuple[int, int]:
        g = self.display.geometry(window)
        return g.x, g.y

    def test_the_bar_is_shown_in_every_start(self) -> None:
        for fixed in (0, 1):
            lost = []
            for start in range(1, STARTS + 1):
                with self.display.window_manager_starting("openbox") as openbox, \
                        ProgramRun(self.display.env, unpinned_or_pinned(fixed)) as program:
                    try:
                        bar = self.display.wait_for_window("Tastrum", SHOWN_WITHIN)
                        wait_until(lambda: self.place(bar) == (1600, 20), 5.0,
                                   what="the bar in its place",
                                   seen=lambda: self.display.describe(bar))
                    except AssertionError as error:
                        lost.append(f"start {start}: {error}")
                    program.assert_running()
                    self.assertIsNone(openbox.poll(), "openbox ended")
            with self.subTest(FixedPosition=fixed):
                if lost:
                    self.fail(f"no bar in its place in {len(lost)} of {STARTS} starts:\n"
                              + "\n".join(lost))


class MinimisedAtOnceTest(ProgramTestCase):

    ACCESSIBILITY = False

    def test_a_bar_minimised_at_once_stays_minimised(self) -> None:
        self.start(unpinned_or_pinned(0))
        bar = self.display.wait_for_window("Tastrum")
        self.display.minimise(bar)
        wait_until(lambda: not self.display.is_viewable(bar), 5.0, what="the bar minimised",
                   seen=lambda: self.display.describe(bar))
        assert_holds(lambda: not self.display.is_viewable(bar), HOLD,
                     what="the bar minimised", seen=lambda: self.display.describe(bar))


if __name__ == "__main__":
    unittest.main()
