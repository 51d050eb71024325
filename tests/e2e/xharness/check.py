"""The settings check tastrum-check: run beside a copy of the program, its report read back."""

from __future__ import annotations

import dataclasses
import os
import re
import shutil
import subprocess
from pathlib import Path
from typing import Mapping, Sequence

from .procs import SetupError, run_tool
from .program import sanitizer_report

# Rows of the report: "  key  value  (origin)" and "  label  text".
_VALUE_ROW = re.compile(r"^  (.{19}) (.*?)\s+\((default|line \d+|default: line \d+ is no number)\)$")
_ORIGIN = re.compile(r"\s+\((default|line \d+)\)$")  # after a button's value
_QUOTED = re.compile(r'^"(.*)"')
_PLACE = re.compile(r"^(x|y) = monitor's (left|top|right|bottom) edge ([-+]) (\d+)$")


def check_binary() -> str:
    """$TASTRUM_CHECK_BINARY, else tastrum-check beside $TASTRUM_BINARY."""
    binary = os.environ.get("TASTRUM_CHECK_BINARY") or str(
        Path(os.environ.get("TASTRUM_BINARY", "")).parent / "tastrum-check")
    if not os.path.isfile(binary):
        raise SetupError(f"settings check not found: TASTRUM_CHECK_BINARY={binary!r}")
    return binary


def unquote(shown: str) -> str:
    """A text as the report shows it, back as the text: quotes off, \\xNN as that byte."""
    match = _QUOTED.match(shown)
    if not match:
        raise ValueError(f"not a quoted text: {shown!r}")
    raw = re.sub(rb"\\x([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]),
                 match.group(1).encode())
    return raw.decode("utf-8", "surrogateescape")


@dataclasses.dataclass(frozen=True)
class Place:
    """One coordinate of a bar's corner: this far from the monitor's near or far edge."""
    from_far_edge: bool
    offset: int  # added to that edge

    def on(self, start: int, extent: int) -> int:
        return (start + extent if self.from_far_edge else start) + self.offset


@dataclasses.dataclass
class CheckedButton:
    slot: int
    caption: str  # "" for a picture button
    picture: str | None


@dataclasses.dataclass
class CheckReport:
    status: int
    text: str
    values: dict[str, tuple[str, str]]  # key of [Programm]: (value as shown, origin)
    size: tuple[int, int]
    x: Place
    y: Place
    caption1: str
    caption2: str | None  # None: no second bar
    buttons: list[CheckedButton]

    def place_on(self, monitor: tuple[int, int, int, int]) -> tuple[int, int]:
        """Where the bar stands on a monitor given as (x, y, width, height)."""
        mx, _, width, height = monitor
        # Both monitors start at y = 0 for the launcher.
        return self.x.on(mx, width), self.y.on(0, height)


def parse_report(status: int, text: str) -> CheckReport:
    values: dict[str, tuple[str, str]] = {}
    bars: dict[str, str] = {}
    buttons: list[CheckedButton] = []
    block = ""
    for line in text.splitlines():
        if not line.startswith("  "):
            block = line
            if line.startswith("Button "):
                buttons.append(CheckedButton(int(line.split()[1].rstrip(":")), "", None))
            continue
        if block.startswith("[Programm]"):
            match = _VALUE_ROW.match(line)
            if not match:
                raise ValueError(f"unexpected row: {line!r}")
            values[match.group(1).strip()] = (match.group(2), match.group(3))
        elif block == "Bars":
            bars[line[2:13].strip()] = line[13:]
        elif block.startswith("Button "):
            label, _, rest = line[2:].partition(" ")
            value = _ORIGIN.sub("", rest.strip())
            if label == "caption" and value.startswith('"'):
                buttons[-1].caption = unquote(value)
            if label == "picture" and value.startswith("/"):
                buttons[-1].picture = value
    width, height = (int(n) for n in re.match(r"(-?\d+) x (-?\d+)", bars["size"]).groups())
    places = []
    for part in bars["place"].split(", "):
        match = _PLACE.match(part)
        if not match:
            raise ValueError(f"unexpected place: {bars['place']!r}")
        _, edge, sign, amount = match.groups()
        places.append(Place(edge in ("right", "bottom"), int(amount) * (1 if sign == "+" else -1)))
    caption1 = unquote(bars["first bar"].rsplit(" on the first monitor", 1)[0])
    second = bars["second bar"]
    caption2 = (None if second.startswith("none")
                else unquote(second.rsplit(" on a second monitor", 1)[0]))
    return CheckReport(status, text, values, (width, height), places[0], places[1], caption1,
                       caption2, buttons)


def run_check(args: list[str], cwd: str | Path, env: Mapping[str, str] | None = None,
              binary: str | Path | None = None,
              closed: Sequence[int] = ()) -> subprocess.CompletedProcess:
    """Runs tastrum-check (or a copy of it) with these arguments in cwd, to its end; fails on a
    sanitizer report. closed: standard descriptors it finds closed."""
    # The report is read back in English unless a test asks for a locale.
    if env is None:
        env = {**os.environ, "LC_ALL": "C.UTF-8", "LANGUAGE": ""}
    result = run_tool([str(binary or check_binary()), *args], env, check=False, cwd=cwd,
                      closed=closed)
    report = sanitizer_report(result.stderr)
    if report is not None:
        raise AssertionError(f"tastrum-check reported an error:\n{report}")
    return result


def check_beside(program_dir: str | Path, env: Mapping[str, str] | None = None) -> CheckReport:
    """Puts a copy of tastrum-check beside the program in program_dir and runs it there with no
    argument, so that it finds the settings as that program does; programs are looked for from
    that folder, the program's working folder in ProgramRun."""
    copy = Path(program_dir) / "tastrum-check"
    shutil.copy2(check_binary(), copy)
    result = run_check([], program_dir, env, copy)
    if result.returncode not in (0, 1):
        raise AssertionError(f"tastrum-check exited with {result.returncode}: {result.stderr}")
    return parse_report(result.returncode, result.stdout)
