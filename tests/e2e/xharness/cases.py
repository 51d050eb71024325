"""The test case that most end-to-end tests share: one private display (and an accessibility bus)
for the whole class, one program per test, and the bars found by their titles."""

from __future__ import annotations

import unittest
from typing import Any

from .a11y import A11yButton, A11yWindow, AccessibilityBus
from .procs import wait_until
from .program import ProgramRun
from .xservers import XvfbDisplay


class ProgramTestCase(unittest.TestCase):
    """Set DISPLAY to the display class, WINDOW_MANAGER to run it without openbox, and
    ACCESSIBILITY to False where the test reads nothing through the accessibility bus."""

    DISPLAY: type = XvfbDisplay
    WINDOW_MANAGER = True
    ACCESSIBILITY = True

    display: Any
    bus: AccessibilityBus | None = None

    @classmethod
    def setUpClass(cls) -> None:
        cls.display = cls.enterClassContext(cls.DISPLAY(window_manager=cls.WINDOW_MANAGER))
        if cls.ACCESSIBILITY:
            cls.bus = cls.enterClassContext(AccessibilityBus(cls.display))

    @property
    def env(self) -> dict[str, str]:
        """The environment for programs on this display (and bus)."""
        return self.bus.env if self.bus is not None else self.display.env

    def start(self, config: bytes | object | None, **kwargs: Any) -> ProgramRun:
        """Starts the program beside these settings; it is ended at the end of the test. It runs
        as the display's user where the display has one (sway's)."""
        kwargs.setdefault("user", getattr(self.display, "user", None))
        if self.WINDOW_MANAGER:
            self.display.wait_for_gone_windows_let_go()
        return self.enterContext(ProgramRun(self.env, config, **kwargs))

    def bar(self, program: ProgramRun, title: str, with_buttons: bool = True,
            timeout: float = 10.0) -> A11yWindow:
        """The program's one showing frame with this title, once it is on the accessibility bus
        (with its buttons, unless with_buttons is False)."""
        assert self.bus is not None, "this test case has no accessibility bus"
        bus = self.bus

        def found() -> A11yWindow | None:
            frames = [w for w in bus.frames(program.pid) if w.name == title]
            if len(frames) != 1 or (with_buttons and not frames[0].buttons):
                return None
            return frames[0]

        return wait_until(found, timeout, 0.1, f"the bar {title!r} on the accessibility bus",
                          seen=lambda: (bus.windows(program.pid), program.stderr()[-500:]))

    def buttons(self, program: ProgramRun, title: str) -> list[A11yButton]:
        """The buttons of the bar with this title, once it is shown."""
        self.display.wait_for_window(title)
        return list(self.bar(program, title).buttons)

    def dialog_window(self, program: ProgramRun) -> int:
        """The X window of the program's one dialog, which is modal, once it is shown."""
        return wait_until(lambda: self.display.modal_window(program.pid), 10.0,
                          what="one modal window", seen=self.display.describe_visible)

    def assert_fixed_width(self, program: ProgramRun, text: str, fixed: bool = True) -> None:
        """The label or text view that holds exactly this text shows it in a fixed-width font
        (its visible characters all have one width), or, with fixed False, in another."""
        assert self.bus is not None, "this test case has no accessibility bus"
        widths = self.bus.character_widths(program.pid, text)
        seen = sorted({w for c, w in zip(text, widths) if not c.isspace()})
        self.assertEqual(len(seen) == 1, fixed, f"{text[:40]!r}: characters {seen} wide")
