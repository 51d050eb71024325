#!/usr/bin/env python3
"""Prints how the bars fare on the Wayland desktops, started headless: one column per desktop,
one row per check, each cell measured now ("ok", or what was seen instead).

    TASTRUM_BINARY=build/tastrum /usr/bin/python3 tools/wm_table.py [--runs N] [--no-sway-ipc]
        [DESKTOP ...]

DESKTOP is mutter-wayland, kwin-wayland, sway or weston (default: all four, one after another;
about three minutes). --no-sway-ipc starts the program under sway without SWAYSOCK, as a
program that knows nothing of sway's IPC. --runs gives the number of starts timed for the last
row (default 5). Needs root for sway's user (see tests/e2e/xharness/compositors.py) and what
tools/test.sh installs.
"""

from __future__ import annotations

import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from xharness import ProgramRun, ToolError, settings, wait_until  # noqa: E402
from xharness.compositors import WaylandDisplay  # noqa: E402

# name: (desktop, compositor, its package)
DESKTOPS = {
    "mutter-wayland": ("GNOME", "mutter", "mutter"),
    "kwin-wayland": ("KDE Plasma", "KWin", "kwin-wayland"),
    "sway": ("sway", "sway", "sway"),
    "weston": ("weston", "weston", "weston"),
}
TICKS = 2.5
QUIET = 2.2


def version(package: str) -> str:
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                             capture_output=True, text=True, timeout=10).stdout
    except OSError:
        return "?"
    m = re.search(r"(?:\d+:)?(\d+(?:\.\d+)?)", out)
    return m.group(1) if m else "?"


def titled(xpos: int, ypos: int, pinned: bool) -> bytes:
    return settings(f"""
        [Programm]
        BorderStyle=dialog
        xpos={xpos}
        ypos={ypos}
        FixedPosition={int(pinned)}
    """)


class Desktop:
    def __init__(self, display: WaylandDisplay, sway_ipc: bool) -> None:
        self.display = display
        self.env = dict(display.env)
        if not sway_ipc:
            self.env.pop("SWAYSOCK", None)

    def run(self, config: bytes | None) -> ProgramRun:
        return ProgramRun(self.env, config, user=self.display.user)

    def bars(self) -> list[int]:
        titles = ["Tastrum (B1)", "Tastrum (B2)"][:len(self.display.monitors)]
        return [self.display.wait_for_window(t) for t in titles]

    def expected(self, monitor: int, xpos: int, ypos: int, bar: int) -> tuple[int, int]:
        mx, my, mw, mh = self.display.monitors[monitor]
        left, top, right, bottom = self.display.outer_edges(bar)
        x = mx + xpos if xpos >= 1 else mx + mw + xpos - (right - left)
        y = my + ypos if ypos >= 1 else my + mh + ypos - (bottom - top)
        return x, y

    def misplaced(self, xpos: int, ypos: int, timeout: float) -> list[str]:
        """The bars that do not come to their places within the time, with where they are."""
        wrong = []
        for monitor, bar in enumerate(self.bars()):
            def at() -> tuple[int, int]:
                return self.display.outer_edges(bar)[:2]
            try:
                wait_until(lambda: self.display.is_viewable(bar)
                           and at() == self.expected(monitor, xpos, ypos, bar), timeout)
            except AssertionError:
                where = "not shown" if not self.display.is_viewable(bar) else \
                    "%d,%d instead of %d,%d" % (*at(), *self.expected(monitor, xpos, ypos, bar))
                wrong.append(f"B{monitor + 1} {where}")
        return wrong

    # -- the rows

    def default_places(self) -> str:
        with self.run(None):
            wrong = self.misplaced(-20, 20, 5.0)
        return "ok" if not wrong else "; ".join(wrong)

    def pinned_flush(self) -> str:
        with self.run(titled(0, 0, True)) as program:
            wrong = self.misplaced(0, 0, 5.0)
            bar = self.bars()[-1]
            try:
                program.wait_quiet(QUIET)
                with self.display.configure_events(bar) as configured:
                    program.wait_quiet(QUIET)
                    events = configured()
            except AssertionError:
                events = -1
        idle = ("never idle" if events < 0 else
                "" if events == 0 else f"{events} configure events idle")
        return "; ".join([*wrong, *([idle] if idle else [])]) or "ok"

    def unpinned(self) -> str:
        with self.run(titled(-20, -30, False)):
            wrong = self.misplaced(-20, -30, 5.0)
        return "ok" if not wrong else "; ".join(wrong)

    def dragged_back(self) -> str:
        with self.run(titled(-20, -30, True)):
            if wrong := self.misplaced(-20, -30, 5.0):
                return "not in place: " + "; ".join(wrong)
            bar = self.bars()[0]
            before = self.display.geometry(bar)
            self.display.move_window(bar, 300, 400)
            try:
                # The keeper may bring it back within a few milliseconds: looked at quickly.
                wait_until(lambda: self.display.geometry(bar) != before, 2.0, 0.002)
            except AssertionError:
                return "moves ignored"
            wrong = self.misplaced(-20, -30, TICKS)
        return "ok" if not wrong else "; ".join(wrong)

    def minimised_back(self) -> str:
        with self.run(titled(-20, -30, True)):
            if wrong := self.misplaced(-20, -30, 5.0):
                return "not in place: " + "; ".join(wrong)
            bar = self.bars()[0]
            self.display.minimise(bar)
            try:
                wait_until(lambda: not self.display.is_viewable(bar), 2.0)
            except AssertionError:
                return "no minimise"
            wrong = self.misplaced(-20, -30, TICKS)
        return "ok" if not wrong else "; ".join(wrong)

    def close(self) -> str:
        with self.run(None) as program:
            self.display.close_window(self.bars()[-1])
            try:
                status = program.wait_exit(TICKS)
            except AssertionError:
                return "not closed"
        return "ok" if status == 0 else f"status {status}"

    def titled_start(self, runs: int) -> str:
        """Seconds from the start to the first bar shown, fastest to slowest run."""
        times = []
        for _ in range(runs):
            with self.run(titled(-20, -30, False)):
                start = time.monotonic()
                wait_until(lambda: self.display.find_windows("Tastrum (B1)"), 10.0, 0.005)
                times.append(time.monotonic() - start)
        return f"{min(times):.2f} to {max(times):.2f} s"


ROWS: list[tuple[str, Callable[[Desktop, int], str]]] = [
    ("default bars' places, every output", lambda d, _: d.default_places()),
    ("`dialog` at (0, 0), pinned: outer edges; idle: 0 configure events",
     lambda d, _: d.pinned_flush()),
    ("`dialog` at (-20, -30), unpinned", lambda d, _: d.unpinned()),
    ("dragged bar back", lambda d, _: d.dragged_back()),
    ("minimised bar back", lambda d, _: d.minimised_back()),
    ("close ends with status 0", lambda d, _: d.close()),
    ("titled bar start (unpinned `dialog` at (-20, -30))", lambda d, runs: d.titled_start(runs)),
]


def column(name: str, runs: int, sway_ipc: bool) -> list[str]:
    cells = []
    with WaylandDisplay(window_manager=name) as display:
        desktop = Desktop(display, sway_ipc)
        for what, check in ROWS:
            try:
                cells.append(check(desktop, runs))
            except (AssertionError, ToolError) as error:
                cells.append("failed: " + str(error).splitlines()[0][:80])
            print(f"  {name}: {what}: {cells[-1]}", file=sys.stderr)
    return cells


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("desktops", nargs="*", metavar="DESKTOP")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-sway-ipc", action="store_true")
    args = parser.parse_args()
    if not os.environ.get("TASTRUM_BINARY"):
        parser.error("set TASTRUM_BINARY to the program (build/tastrum)")
    if unknown := sorted(set(args.desktops) - set(DESKTOPS)):
        parser.error(f"unknown desktops {unknown}; known: {list(DESKTOPS)}")
    names = args.desktops or list(DESKTOPS)
    columns = [column(name, args.runs, not args.no_sway_ipc) for name in names]
    heads = []
    for name in names:
        desktop, compositor, package = DESKTOPS[name]
        outputs = len(WaylandDisplay(name).monitors)
        heads.append(f"{desktop} ({compositor} {version(package)}, {outputs} "
                     f"output{'s' if outputs > 1 else ''})")
    print("| check | " + " | ".join(heads) + " |")
    print("|---" * (len(names) + 1) + "|")
    for i, (what, _) in enumerate(ROWS):
        print(f"| {what} | " + " | ".join(c[i] for c in columns) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
