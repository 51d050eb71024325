"""The accessibility bus: reads a running GTK 2 program's captions and dialog texts from outside.

pyatspi is imported in a helper process (this file run as a script), so that each test gets its
own bus and a blocked program cannot hang the test.
"""

from __future__ import annotations

import dataclasses
import json
import os
import sys
import time
from typing import Any, Callable, Sequence

from .procs import START_TIMEOUT, Session, SetupError, ToolError, base_env, run_tool, spawn, \
    spawn_reporting, stop, tail, wait_until
from .xservers import Display

SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter that has pyatspi
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"




@dataclasses.dataclass(frozen=True)
class A11yButton:
    name: str
    x: int  # extents in screen coordinates
    y: int
    width: int
    height: int
    showing: bool
    sensitive: bool

    @property
    def center(self) -> tuple[int, int]:
        return self.x + self.width // 2, self.y + self.height // 2


@dataclasses.dataclass(frozen=True)
class A11yArea:
    """Where a label or text view with text stands on the screen: labels[index] or
    texts[index] of its window."""
    role: str  # "label" or "text"
    index: int
    x: int
    y: int
    width: int
    height: int


@dataclasses.dataclass(frozen=True)
class A11yWindow:
    """A top-level window of an application, as the accessibility tree shows it."""
    role: str  # "frame", "alert" (message dialog), "dialog", "window"
    name: str  # a frame's title; a message dialog is named by its kind: "Information", "Error"
    showing: bool
    buttons: tuple[A11yButton, ...]  # push buttons, in tree order
    labels: tuple[str, ...]  # texts of the labels in tree order, empty ones included
    texts: tuple[str, ...] = ()  # contents of text views (a scrolled message), in tree order
    areas: tuple[A11yArea, ...] = ()  # the labels and text views that hold text, in tree order

    @property
    def button_names(self) -> list[str]:
        return [b.name for b in self.buttons]

    @property
    def text(self) -> str:
        """The non-empty labels' texts joined by line feeds."""
        return "\n".join(label for label in self.labels if label)

    def area(self, text: str) -> A11yArea:
        """Where the one label or text view that holds exactly this text stands."""
        found = [a for a in self.areas
                 if (self.labels if a.role == "label" else self.texts)[a.index] == text]
        if len(found) != 1:
            raise LookupError(f"{len(found)} labels or text views hold {text[:60]!r}")
        return found[0]


DIALOG_ROLES = ("alert", "dialog")


class AccessibilityBus(Session):
    """A D-Bus session bus and an AT-SPI bus for a display (one per display).

    Programs started with env show their texts on it: GTK 3 joins the bus by itself.
    """

    WORKDIR_PREFIX = "tastrum-a11y-"

    def __init__(self, display: Display) -> None:
        super().__init__()
        self.display = display
        self.env: dict[str, str] = {}

    def _start(self) -> None:
        assert self.workdir is not None
        log = self.workdir / "bus.log"
        # dbus-daemon itself rather than dbus-launch: it stays our child, so it is ended by pid
        # and reaped here, and no X11 autolaunch state is left behind.
        _, address = spawn_reporting(
            self._stack, lambda fd: ["dbus-daemon", "--session", "--nofork", "--nosyslog",
                                     f"--print-address={fd}"], base_env(), log)
        # The launcher puts its bus socket in the display's private XDG_RUNTIME_DIR.
        bus_env = dict(self.display.env, DBUS_SESSION_BUS_ADDRESS=address)
        launcher = spawn([AT_SPI_BUS_LAUNCHER, "--launch-immediately"], bus_env, log)
        self._stack.callback(stop, launcher)

        def up() -> bool:
            if launcher.poll() is not None:
                raise SetupError(f"at-spi-bus-launcher exited: {tail(log)}")
            return "AT_SPI_BUS(STRING)" in self.display.xprop_root("AT_SPI_BUS")

        # The launcher publishes the accessibility bus on the root window once it is up.
        wait_until(up, START_TIMEOUT, 0.02, "the accessibility bus", seen=lambda: tail(log))
        self.env = bus_env

    # -- queries (each in a helper process that has pyatspi)

    def _ask(self, request: dict, timeout: float) -> Any:
        timeout = max(timeout, 1.0)
        # Each call into the program may take call_timeout; the helper's start-up takes ~0.3 s.
        request = dict(request, call_timeout=max(0.5, min(3.0, timeout - 0.5)))
        args = [SYSTEM_PYTHON if os.path.exists(SYSTEM_PYTHON) else sys.executable,
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_query.py"), "--atspi", json.dumps(request)]
        result = run_tool(args, self.env, timeout=timeout, check=False)
        lines = result.stdout.strip().splitlines()
        if result.returncode != 0 or not lines:
            raise ToolError(f"AT-SPI {request['op']} failed ({result.returncode}): "
                            f"{result.stderr.strip()[-800:]}")
        answer = json.loads(lines[-1])
        if "error" in answer:
            raise ToolError(f"AT-SPI {request['op']}: {answer['error']}")
        return answer["result"]

    def windows(self, pid: int, timeout: float = 10.0) -> list[A11yWindow] | None:
        """Top-level windows of the application with this pid; None when it is not on the bus.

        A window that was never shown is not listed. A program whose event loop is blocked does
        not answer: then this raises ToolError, after at most `timeout`.
        """
        data = self._ask({"op": "dump", "pid": pid}, timeout)
        if data is None:
            return None
        return [A11yWindow(w["role"], w["name"], w["showing"],
                           tuple(A11yButton(**b) for b in w["buttons"]), tuple(w["labels"]),
                           tuple(w["texts"]), tuple(A11yArea(**a) for a in w["areas"]))
                for w in data]

    def frames(self, pid: int, showing_only: bool = True, timeout: float = 10.0
               ) -> list[A11yWindow]:
        """The application's frames (ordinary windows)."""
        return [w for w in self.windows(pid, timeout) or []
                if w.role == "frame" and (w.showing or not showing_only)]

    def dialogs(self, pid: int, timeout: float = 10.0) -> list[A11yWindow]:
        """The application's showing message dialogs and dialogs."""
        return [w for w in self.windows(pid, timeout) or []
                if w.role in DIALOG_ROLES and w.showing]

    def _wait(self, pid: int, timeout: float, what: str,
              check: Callable[[list[A11yWindow]], Any]) -> Any:
        """Polls the application's windows until check() gives a truthy value, within timeout."""
        deadline = time.monotonic() + timeout
        last: list[A11yWindow] | None | ToolError = None

        def poll() -> Any:
            nonlocal last
            try:
                last = self.windows(pid, deadline - time.monotonic())
            except ToolError as error:
                last = error  # the program may be busy; ask again
                return None
            return check(last) if last is not None else None

        return wait_until(poll, timeout, 0.1, what, seen=lambda: last)

    def responds(self, pid: int, timeout: float = 3.0) -> bool:
        """True when the application is on the bus and answers (its event loop runs)."""
        try:
            return self.windows(pid, timeout) is not None
        except ToolError:
            return False

    def wait_for_dialog(self, pid: int, timeout: float = 10.0,
                        where: Callable[[A11yWindow], bool] = lambda d: True) -> A11yWindow:
        """Waits until exactly one showing dialog of the application satisfies `where`."""
        def one(ws: list[A11yWindow]) -> A11yWindow | None:
            found = [w for w in ws if w.role in DIALOG_ROLES and w.showing and where(w)]
            return found[0] if len(found) == 1 else None

        return self._wait(pid, timeout, f"one dialog of pid {pid}", one)

    def wait_no_dialog(self, pid: int, timeout: float = 10.0) -> None:
        """Waits until the application shows no dialog."""
        self._wait(pid, timeout, f"no dialog of pid {pid}",
                   lambda ws: not any(w.role in DIALOG_ROLES and w.showing for w in ws))

    def character_extents(self, pid: int, text: str,
                          timeout: float = 10.0) -> list[tuple[int, int, int, int]]:
        """Where each character of the label or text view that holds exactly this text stands
        on the screen, as the program lays it out: (x, y, width, height)."""
        return [tuple(box) for box in  # type: ignore[misc]
                self._ask({"op": "character_extents", "pid": pid, "text": text}, timeout)]

    def character_widths(self, pid: int, text: str, timeout: float = 10.0) -> list[int]:
        """The width in pixels of each character of the label or text view that holds exactly
        this text."""
        return [box[2] for box in self.character_extents(pid, text, timeout)]

    def click_button(self, pid: int, button: str, window: str | None = None,
                     roles: Sequence[str] = DIALOG_ROLES + ("frame",),
                     timeout: float = 10.0) -> None:
        """Does the "click" action of the showing push button named `button`.

        Looks in the showing windows of the given roles, in that order (dialogs first), optionally
        only in those whose accessible name is `window`. Raises ToolError when the first window
        that has such a button has more than one, or none has one.
        """
        self._ask({"op": "click", "pid": pid, "button": button, "window": window,
                   "roles": list(roles)}, timeout)
