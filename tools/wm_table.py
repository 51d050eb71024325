#!/usr/bin/env python3
"""Prints how the bars fare on the Wayland desktops, started headless: one column per desktop,
one row per check, each cell measured now ("ok", or what was seen instead).

    TASTRUM_BINARY=build/tastrum TASTRUM_HELPER_DIR=build/tests/helpers \
        /usr/bin/python3 tools/wm_table.py [--runs N] [DESKTOP ...]

DESKTOP is mutter-wayland, kwin-wayland, sway or weston (default: all four, one after another;
about three minutes). The program gets the session's Wayland display: where the compositor
offers the layer shell, the default bars are its surfaces, measured in screenshots; titled bars
are X11 windows on its Xwayland everywhere. --runs gives the number of starts timed for the last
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
    def __init__(self, display: WaylandDisplay) -> None:
        self.display = display
        self.env = dict(display.env)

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

    def surfaces_misplaced(self, xpos: int, ypos: int, timeout: float) -> list[str]:
        """The layer surfaces that do not stand at their places within the time."""
        expected = []
        for x, y, w, h in self.display.monitors:
            left = x + xpos if xpos >= 1 else x + w + xpos - 300
            top = y + ypos if ypos >= 1 else y + h + ypos - 75
            expected.append((left, top, left + 300, top + 75))
        try:
            wait_until(lambda: self.display.surface_boxes() == expected, timeout)
            return []
        except AssertionError:
            seen = self.display.surface_boxes()
        return [f"B{i + 1} " + ("not shown" if got is None else "%d,%d instead of %d,%d"
                                % (got[0], got[1], want[0], want[1]))
                for i, (got, want) in enumerate(zip(seen, expected)) if got != want]

    # -- the rows

    def default_kind(self) -> str:
        return "layer surfaces" if self.display.layer_shell else "X11 windows (Xwayland)"

    def default_places(self) -> str:
        with self.run(None):
            wrong = (self.surfaces_misplaced(-20, 20, 5.0) if self.display.layer_shell
                     else self.misplaced(-20, 20, 5.0))
        return "ok" if not wrong else "; ".join(wrong)

    def anchored(self) -> str:
        if not self.display.layer_shell:
            return "-"
        wrong = []
        for xpos, ypos in ((100, 100), (-20, -30)):
            with self.run(settings(f"[Programm]\nxpos={xpos}\nypos={ypos}\n")):
                wrong += self.surfaces_misplaced(xpos, ypos, 5.0)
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
        if self.display.layer_shell:
            return "no close offered (layer surfaces)"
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
    ("default bars (no title bar) stand as", lambda d, _: d.default_kind()),
    ("default bars' places, every output", lambda d, _: d.default_places()),
    ("layer surfaces at (100, 100) and (-20, -30)", lambda d, _: d.anchored()),
    ("`dialog` at (0, 0), pinned: outer edges; idle: 0 configure events",
     lambda d, _: d.pinned_flush()),
    ("`dialog` at (-20, -30), unpinned", lambda d, _: d.unpinned()),
    ("dragged bar back", lambda d, _: d.dragged_back()),
    ("minimised bar back", lambda d, _: d.minimised_back()),
    ("close ends with status 0", lambda d, _: d.close()),
    ("titled bar start (unpinned `dialog` at (-20, -30))", lambda d, runs: d.titled_start(runs)),
]


def column(name: str, runs: int) -> list[str]:
    cells = []
    with WaylandDisplay(window_manager=name) as display:
        desktop = Desktop(display)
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
    args = parser.parse_args()
    if not os.environ.get("TASTRUM_BINARY"):
        parser.error("set TASTRUM_BINARY to the program (build/tastrum)")
    if unknown := sorted(set(args.desktops) - set(DESKTOPS)):
        parser.error(f"unknown desktops {unknown}; known: {list(DESKTOPS)}")
    names = args.desktops or list(DESKTOPS)
    columns = [column(name, args.runs) for name in names]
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
