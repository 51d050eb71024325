"""Reading X windows back (geometry, properties, hints, pixels) and driving input on a display."""

from __future__ import annotations

import contextlib
import dataclasses
import os
import re
import subprocess
from pathlib import Path
from typing import Callable, Iterable, Iterator, Sequence

from .procs import TOOL_TIMEOUT, ToolError, run_tool, spawn, stop, wait_until


# ---------------------------------------------------------------------------------------------
# Window data


@dataclasses.dataclass(frozen=True)
class XEvent:
    """One event as xev prints it: its name and its fields ("parent": "0x4a", ...)."""
    name: str
    fields: dict[str, str]

    @classmethod
    def parse(cls, text: str) -> list[XEvent]:
        """The events in xev's output; one that xev is still writing may be left out."""
        events = []
        for block in re.split(r"\n\s*\n", text):
            head = re.match(r"(\w+) event, (.*)", block.strip(), re.S)
            if head:
                fields = dict(re.findall(r"(\w+) (0x[0-9a-f]+|\(-?\d+,-?\d+\)|\w+)",
                                         head.group(2)))
                events.append(cls(head.group(1), fields))
        return events


@dataclasses.dataclass(frozen=True)
class Geometry:
    """A window's place on the screen (absolute, client area without frame) and map state."""
    x: int
    y: int
    width: int
    height: int
    map_state: str  # "IsViewable", "IsUnMapped" or "IsUnviewable"

    @property
    def viewable(self) -> bool:
        return self.map_state == "IsViewable"


@dataclasses.dataclass(frozen=True)
class FrameExtents:
    """Window manager frame around a client: _NET_FRAME_EXTENTS (all 0 when there is none)."""
    left: int = 0
    right: int = 0
    top: int = 0
    bottom: int = 0


_MWM_FUNCTIONS = ("all", "resize", "move", "minimize", "maximize", "close")
_MWM_DECORATIONS = ("all", "border", "resizeh", "title", "menu", "minimize", "maximize")


@dataclasses.dataclass(frozen=True)
class MotifHints:
    """_MOTIF_WM_HINTS decoded; functions/decorations are None when their flag bit is not set.

    By the Motif convention, when "all" is in a set the other names listed are the ones taken away.
    """
    raw: tuple[int, ...]
    functions: frozenset[str] | None
    decorations: frozenset[str] | None

    @classmethod
    def decode(cls, values: Sequence[int]) -> MotifHints:
        values = tuple(values) + (0,) * (5 - len(values))

        def names(bits: int, table: Sequence[str]) -> frozenset[str]:
            return frozenset(n for i, n in enumerate(table) if bits & (1 << i))

        flags = values[0]
        return cls(raw=values,
                   functions=names(values[1], _MWM_FUNCTIONS) if flags & 1 else None,
                   decorations=names(values[2], _MWM_DECORATIONS) if flags & 2 else None)


@dataclasses.dataclass(frozen=True)
class SizeHints:
    """WM_NORMAL_HINTS decoded; a field is None when its flag is not set."""
    user_position: bool
    program_position: bool
    min_size: tuple[int, int] | None
    max_size: tuple[int, int] | None
    base_size: tuple[int, int] | None
    gravity: int | None  # X gravity number: 1 NorthWest ... 10 Static

    @classmethod
    def decode(cls, v: Sequence[int]) -> SizeHints:
        v = tuple(v) + (0,) * (18 - len(v))
        flags = v[0]
        return cls(user_position=bool(flags & 1), program_position=bool(flags & 4),
                   min_size=(v[5], v[6]) if flags & 16 else None,
                   max_size=(v[7], v[8]) if flags & 32 else None,
                   base_size=(v[15], v[16]) if flags & 256 else None,
                   gravity=v[17] if flags & 512 else None)


def ere_escape(text: str) -> str:
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)



# ---------------------------------------------------------------------------------------------
# Queries and input


class WindowTools:
    """X queries and input for a display; needs `env` (with DISPLAY), `workdir` and
    `window_manager` on the class that mixes it in."""

    env: dict[str, str]
    workdir: Path | None
    window_manager: bool

    # -- raw tools

    def tool(self, *args: str, timeout: float = TOOL_TIMEOUT, check: bool = True,
             ok_codes: Iterable[int] = (0,)) -> subprocess.CompletedProcess:
        """Runs an X tool on this display."""
        return run_tool(args, self.env, timeout, check, ok_codes)

    def xprop_root(self, *names: str) -> str:
        return self.tool("xprop", "-root", *names).stdout

    def _prop_typed(self, window: int, name: str, fmt: str) -> tuple[str, list[str]] | None:
        """(type, values) of one property read in an xprop format ("32i", "8c"); None if absent."""
        where = ["-root"] if window == 0 else ["-id", str(window)]
        # The explicit display format also lists WM_SIZE_HINTS as plain numbers.
        out = self.tool("xprop", *where, "-f", name, fmt, " = $0+", name).stdout.strip()
        m = re.match(r"[^(=:]+\(([^)]*)\)\s*=(.*)$", out, re.S)
        if not m:  # "NAME:  not found." or "NAME:  no such atom on any window."
            return None
        values = m.group(2).strip()
        return m.group(1), [v.strip() for v in values.split(",")] if values else []

    def _prop_values(self, window: int, name: str, fmt: str) -> list[str] | None:
        typed = self._prop_typed(window, name, fmt)
        return None if typed is None else typed[1]

    def _prop_ints(self, window: int, name: str) -> list[int] | None:
        values = self._prop_values(window, name, "32i")
        return None if values is None else [int(v, 0) & 0xFFFFFFFF for v in values]

    def _prop_text(self, window: int, name: str) -> str | None:
        typed = self._prop_typed(window, name, "8c")
        if typed is None:
            return None
        raw = bytes(int(v, 0) for v in typed[1])
        # STRING is Latin-1; UTF8_STRING and the ASCII part of COMPOUND_TEXT read as UTF-8.
        return raw.decode("latin-1") if typed[0] == "STRING" else raw.decode("utf-8", "replace")

    def _prop_atoms(self, window: int, name: str) -> list[str] | None:
        return self._prop_values(window, name, "32a")

    # -- finding windows

    def _search(self, *criteria: str) -> list[int]:
        out = self.tool("xdotool", "search", *criteria, ok_codes=(0, 1)).stdout
        return [int(w) for w in out.split()]

    def find_windows(self, title: str, visible_only: bool = True) -> list[int]:
        """Windows whose title is exactly `title` (xdotool matches without case; checked here)."""
        pattern = "^" + ere_escape(title) + "$"
        found = self._search(*(["--onlyvisible"] if visible_only else []), "--name", pattern)
        return [w for w in found if self._title_if_alive(w) == title]

    def wait_for_window(self, title: str, timeout: float = 10.0) -> int:
        """Waits until exactly one visible window has this title and returns its id."""
        return self.wait_for_windows(title, 1, timeout)[0]

    def wait_for_windows(self, title: str, count: int, timeout: float = 10.0) -> list[int]:
        """Waits until exactly `count` visible windows have this title; ids sorted left to right."""
        def found() -> list[int] | None:
            ids = self.find_windows(title)
            if len(ids) != count:
                return None
            return sorted(ids, key=lambda w: dataclasses.astuple(self.geometry(w))[:2])

        def seen() -> list[str]:
            # A window made but never shown tells a lost map from a slow start.
            unmapped = []
            for w in self.find_windows(title, visible_only=False):
                with contextlib.suppress(ToolError):
                    if not self.is_viewable(w):
                        unmapped.append(f"{w:#x} {title!r} unmapped")
            return self.describe_visible() + unmapped

        what = "one visible window" if count == 1 else f"{count} visible windows"
        return wait_until(found, timeout, what=f"{what} titled {title!r}", seen=seen)

    def wait_no_window(self, title: str, timeout: float = 10.0) -> None:
        """Waits until no visible window has this title."""
        wait_until(lambda: not self.find_windows(title), timeout,
                   what=f"no visible window titled {title!r}",
                   seen=self.describe_visible)

    def windows_of_pid(self, pid: int, visible_only: bool = True) -> list[int]:
        """Windows that carry _NET_WM_PID = pid (GTK also sets it on hidden helper windows)."""
        return self._search(*(["--onlyvisible"] if visible_only else []), "--pid", str(pid))

    def visible_windows(self) -> list[int]:
        """Viewable windows that have a title property (clients, not frames)."""
        return [w for w in self._search("--onlyvisible", "--name", "")
                if self._title_if_alive(w) is not None]

    def describe_visible(self) -> list[str]:
        """Short text per visible client window, for failure messages."""
        lines = []
        for w in self.visible_windows():
            with contextlib.suppress(ToolError):
                g = self.geometry(w)
                lines.append(f"{w:#x} {self._title_or_none(w)!r} {g.width}x{g.height}"
                             f"+{g.x}+{g.y}")
        return lines

    # -- reading windows

    def geometry(self, window: int) -> Geometry:
        """Absolute position and size of the client area, and the map state (xwininfo)."""
        out = self.tool("xwininfo", "-id", str(window)).stdout

        def field(label: str) -> str:
            m = re.search(rf"^\s*{label}:\s*(\S+)", out, re.M)
            if not m:
                raise ToolError(f"xwininfo of {window:#x} has no {label!r}: {out!r}")
            return m.group(1)

        return Geometry(int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                        int(field("Width")), int(field("Height")), field("Map State"))

    def is_viewable(self, window: int) -> bool:
        """True when mapped with all its ancestors; False also when the window is gone."""
        try:
            return self.geometry(window).viewable
        except ToolError:
            return False

    def frame_extents(self, window: int) -> FrameExtents:
        values = self._prop_ints(window, "_NET_FRAME_EXTENTS")
        return FrameExtents(*values[:4]) if values and len(values) >= 4 else FrameExtents()

    def reports_frame(self, window: int) -> bool:
        """True when the window carries _NET_FRAME_EXTENTS: the window manager has framed it,
        or it has asked what frame it will get."""
        return self._prop_ints(window, "_NET_FRAME_EXTENTS") is not None

    def ever_managed(self, window: int) -> bool:
        """True when openbox has managed the window at some time (it was mapped).

        Openbox sets _OB_APP_TYPE on every client it manages and leaves it there after the client
        is unmapped, so a window without it has never been shown. (It also sets _NET_FRAME_EXTENTS
        and others on a window that only asked what frame it will get.)
        """
        return self._prop_text(window, "_OB_APP_TYPE") is not None

    def frame_position(self, window: int) -> tuple[int, int]:
        """Top left corner of the window manager frame: client position minus frame extents."""
        g, e = self.geometry(window), self.frame_extents(window)
        return g.x - e.left, g.y - e.top

    def outer_edges(self, window: int) -> tuple[int, int, int, int]:
        """Left, top, right and bottom edge of the window with the frame that the window manager
        says it draws (_NET_FRAME_EXTENTS), as the user sees it; right and bottom one past the
        last pixel. (The frame window itself may be larger, with invisible borders.)"""
        g, e = self.geometry(window), self.frame_extents(window)
        return (g.x - e.left, g.y - e.top, g.x + g.width + e.right, g.y + g.height + e.bottom)

    def client_list(self) -> list[int]:
        """The windows that the window manager lists as its clients (_NET_CLIENT_LIST)."""
        return self._prop_ints(0, "_NET_CLIENT_LIST") or []

    def exists(self, window: int) -> bool:
        return self.tool("xwininfo", "-id", str(window), check=False).returncode == 0

    def wait_for_gone_windows_let_go(self, timeout: float = 5.0) -> None:
        """Waits until the window manager lists no window that no longer exists. The X server
        hands an ended client's window IDs to the next one: a window manager that has not yet let
        go of the old window takes the new one's map request for one it already has. openbox at
        times keeps a gone window listed for good: that is not waited for past the timeout."""
        try:
            wait_until(lambda: all(self.exists(w) for w in self.client_list()), timeout,
                       what="the window manager letting go of windows that are gone",
                       seen=self.client_list)
        except AssertionError:
            pass

    def work_area(self) -> tuple[int, int, int, int]:
        """x, y, width and height of the window manager's work area (_NET_WORKAREA of the
        first desktop): the screen less its panels."""
        values = self._prop_ints(0, "_NET_WORKAREA")
        if not values or len(values) < 4:
            raise ToolError("the window manager reports no work area")
        return values[0], values[1], values[2], values[3]

    def outermost_rect(self, window: int) -> tuple[int, int, int, int]:
        """x, y, width and height of the window just below the root that holds this one: the
        window manager's frame, or the window itself where it has none."""
        root = self.root()
        while (parent := self.parent(window)) != root:
            window = parent
        g = self.geometry(window)
        return g.x, g.y, g.width, g.height

    def parent(self, window: int) -> int:
        """The window's parent: the root, or the window manager's frame around it."""
        out = self.tool("xwininfo", "-children", "-id", str(window)).stdout
        m = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
        if not m:
            raise ToolError(f"xwininfo of {window:#x} names no parent: {out!r}")
        return int(m.group(1), 16)

    def root(self) -> int:
        out = self.tool("xwininfo", "-root").stdout
        m = re.search(r"Window id: (0x[0-9a-f]+)", out)
        if not m:
            raise ToolError(f"xwininfo names no root window: {out!r}")
        return int(m.group(1), 16)

    def title(self, window: int) -> str:
        """_NET_WM_NAME, else WM_NAME, else ""."""
        return self._title_or_none(window) or ""

    def _title_or_none(self, window: int) -> str | None:
        name = self._prop_text(window, "_NET_WM_NAME")
        return name if name is not None else self._prop_text(window, "WM_NAME")

    def _title_if_alive(self, window: int) -> str | None:
        try:
            return self._title_or_none(window)
        except ToolError:
            return None  # destroyed since it was listed

    def net_wm_state(self, window: int) -> frozenset[str]:
        """Atoms in _NET_WM_STATE, such as "_NET_WM_STATE_SKIP_TASKBAR"."""
        return frozenset(self._prop_atoms(window, "_NET_WM_STATE") or ())

    def skips_taskbar(self, window: int) -> bool:
        return "_NET_WM_STATE_SKIP_TASKBAR" in self.net_wm_state(window)

    def modal_window(self, pid: int) -> int | None:
        """The one visible modal window (a dialog) of the program with this pid; None when it
        shows none or more than one."""
        windows = [w for w in self.windows_of_pid(pid)
                   if "_NET_WM_STATE_MODAL" in self.net_wm_state(w)]
        return windows[0] if len(windows) == 1 else None

    def icons(self, window: int) -> list[tuple[int, int, list[int]]]:
        """The pictures of the window's _NET_WM_ICON: width, height and ARGB pixels, row by row;
        [] when it has none."""
        values = self._prop_ints(window, "_NET_WM_ICON") or []
        icons, i = [], 0
        while i + 2 <= len(values):
            width, height = values[i], values[i + 1]
            icons.append((width, height, values[i + 2:i + 2 + width * height]))
            i += 2 + width * height
        if i != len(values):
            raise ToolError(f"_NET_WM_ICON of {window:#x}: {len(values)} values do not add up")
        return icons

    def motif_hints(self, window: int) -> MotifHints | None:
        values = self._prop_ints(window, "_MOTIF_WM_HINTS")
        return None if values is None else MotifHints.decode(values)

    def size_hints(self, window: int) -> SizeHints | None:
        values = self._prop_ints(window, "WM_NORMAL_HINTS")
        return None if values is None else SizeHints.decode(values)

    def describe(self, window: int) -> str:
        """A one-line summary of a window, for failure messages."""
        try:
            g, e = self.geometry(window), self.frame_extents(window)
            return (f"{window:#x} {self._title_or_none(window)!r} {g.width}x{g.height}+{g.x}+{g.y}"
                    f" {g.map_state} frame={dataclasses.astuple(e)}"
                    f" state={sorted(self.net_wm_state(window))}")
        except ToolError as error:
            return f"{window:#x}: {error}"

    # -- input

    def pointer(self) -> tuple[int, int]:
        out = self.tool("xdotool", "getmouselocation", "--shell").stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def move_pointer(self, x: int, y: int) -> None:
        # mousemove --sync waits for a motion event and hangs if the pointer is already there.
        if self.pointer() != (x, y):
            self.tool("xdotool", "mousemove", "--sync", str(x), str(y))
        # A pointer that the server holds back would click something else (TwoMonitorDisplay).
        if (at := self.pointer()) != (x, y):
            raise ToolError(f"the pointer went to {at} instead of {(x, y)}")

    def click(self, x: int, y: int, button: int = 1) -> None:
        """Moves the pointer to absolute (x, y) and clicks the button (1 left, 3 right)."""
        self.move_pointer(x, y)
        self.tool("xdotool", "click", str(button))

    def drag(self, window: int, grab: tuple[int, int], by: tuple[int, int], modifier: str = "",
             steps: int = 4, while_held: Callable[[], object] | None = None) -> bool:
        """Drags the window with the mouse as a user does: presses the left button at grab (the
        title bar, or anywhere on the window with a modifier key held, such as "alt"), moves the
        pointer by `by` in steps, runs while_held with the button still down, and lets go.
        True when the window stood elsewhere than where it started before it was let go."""
        def place() -> tuple[int, int]:
            g = self.geometry(window)
            return g.x, g.y

        start = place()
        x, y = grab
        # The pointer comes to the grab point over the window, as a hand moves it: mutter's title
        # bars take a press only where the pointer has moved.
        self.tool("xdotool", "mousemove", str(x - 2), str(y), "mousemove", str(x), str(y),
                  *(("keydown", modifier) if modifier else ()), "mousedown", "1")
        moved = False
        try:
            # One step at a time, looking where the window is after each: motion that comes all
            # at once can reach a window manager as one (openbox then starts no move).
            for step in range(1, steps + 1):
                self.tool("xdotool", "mousemove", "--sync", str(x + by[0] * step // steps),
                          str(y + by[1] * step // steps))
                with contextlib.suppress(ToolError):
                    moved = moved or place() != start
            if not moved:
                # A window manager may follow the pointer late (mutter).
                with contextlib.suppress(AssertionError):
                    moved = wait_until(lambda: place() != start, 2.0, what=f"{window:#x} dragged")
            if while_held is not None:
                while_held()
        finally:
            self.tool("xdotool", "mouseup", "1", *(("keyup", modifier) if modifier else ()))
        return moved

    def key(self, *keys: str, window: int | None = None) -> None:
        """Types key names ("Return", "Escape", "alt+F4") to the focus, or to window after giving
        it the focus: GTK 3 takes no synthetic key events, which a key sent to a window would be.
        """
        if window is None:
            self.tool("xdotool", "key", *keys)
            return
        result = self.tool("xdotool", "windowfocus", "--sync", str(window), "key", *keys,
                           check=False)
        # A dialog closed by the key press is gone before the release is sent: that is success.
        if result.returncode != 0 and "BadWindow" not in result.stderr:
            raise ToolError(f"xdotool key to {window:#x} failed: {result.stderr.strip()}")

    def activate(self, window: int) -> None:
        """Asks the window manager to raise and focus the window, and waits for the focus."""
        self.tool("xdotool", "windowactivate", str(window), check=False)
        wait_until(lambda: self.active_window() == window, 5.0,
                   what=f"focus on {window:#x}", seen=self.active_window)

    def active_window(self) -> int | None:
        values = self._prop_ints(0, "_NET_ACTIVE_WINDOW")
        return values[0] if values else None

    def close_window(self, window: int) -> None:
        """The window manager's close request (as the title bar's close button); needs a WM."""
        if not self.window_manager:
            raise ToolError("a close request needs a window manager on this display")
        self.tool("wmctrl", "-i", "-c", hex(window))

    @contextlib.contextmanager
    def structure_events(self, window: int) -> Iterator[Callable[[], list[XEvent]]]:
        """Watches the window's structure events (map, unmap, reparent, configure, destroy) while
        the block runs; the block gets a function that returns those so far, oldest first."""
        assert self.workdir is not None
        log = self.workdir / f"xev-{window:#x}.txt"
        log.unlink(missing_ok=True)
        watcher = spawn(["xev", "-id", str(window), "-event", "structure", "-event", "property"],
                        self.env, self.workdir / "xev-errors.txt", stdout_path=log)
        try:
            # A property of our own, set until xev reports it: then it watches.
            def watching() -> bool:
                self.tool("xprop", "-id", str(window), "-f", "_TASTRUM_TEST_PROBE", "8s",
                          "-set", "_TASTRUM_TEST_PROBE", "1")
                return "_TASTRUM_TEST_PROBE" in log.read_text(errors="replace")

            wait_until(watching, 5.0, 0.1, what=f"xev watching {window:#x}")
            start = len(XEvent.parse(log.read_text(errors="replace")))
            yield lambda: XEvent.parse(log.read_text(errors="replace"))[start:]
        finally:
            stop(watcher)

    @contextlib.contextmanager
    def configure_events(self, window: int) -> Iterator[Callable[[], int]]:
        """Counts the configure events (moves, resizes, refused places) that the window gets
        while the block runs; the block gets the count so far."""
        with self.structure_events(window) as events:
            yield lambda: sum(e.name == "ConfigureNotify" for e in events())

    def mark(self, window: int) -> None:
        """Puts a mark of the tests on the window: a window made anew (X may give it the same
        ID) has none."""
        self.tool("xprop", "-id", str(window), "-f", "_TASTRUM_TEST_MARK", "8s",
                  "-set", "_TASTRUM_TEST_MARK", "1")

    def marked(self, window: int) -> bool:
        return self._prop_text(window, "_TASTRUM_TEST_MARK") is not None

    def minimise(self, window: int) -> None:
        """Asks the window manager to minimise the window (as a title bar's button or key)."""
        self.tool("xdotool", "windowminimize", str(window))

    def move_window(self, window: int, x: int, y: int) -> None:
        """Asks to move the window; with openbox (x, y) is where its frame's corner goes."""
        self.tool("xdotool", "windowmove", str(window), str(x), str(y))

    def resize_window(self, window: int, width: int, height: int) -> None:
        """Asks to resize the window's client area, as the user does with the frame's edges."""
        self.tool("xdotool", "windowsize", str(window), str(width), str(height))

    # -- looking

    def save_screenshot(self, path: str | Path) -> None:
        """Saves the whole screen as a picture; the format follows the file name (.png)."""
        self.tool("import", "-window", "root", str(path), timeout=30)

    def keep_screenshot(self, name: str) -> Path | None:
        """Saves the screen as <name>.png in $TASTRUM_E2E_SHOTS when that is set (to look at)."""
        folder = os.environ.get("TASTRUM_E2E_SHOTS")
        if not folder:
            return None
        path = Path(folder) / f"{name}.png"
        path.parent.mkdir(parents=True, exist_ok=True)
        self.save_screenshot(path)
        return path

    def screenshot(self) -> Screenshot:
        """The whole screen as RGB pixels."""
        assert self.workdir is not None
        path = self.workdir / "shot.ppm"
        self.tool("import", "-window", "root", "-depth", "8", f"ppm:{path}", timeout=30)
        try:
            return Screenshot.from_ppm(path.read_bytes())
        finally:
            path.unlink(missing_ok=True)


@dataclasses.dataclass(frozen=True)
class Screenshot:
    """RGB pixels of a screen, 8 bits per channel."""
    width: int
    height: int
    data: bytes

    @classmethod
    def from_ppm(cls, blob: bytes) -> Screenshot:
        tokens: list[bytes] = []
        pos = 0
        while len(tokens) < 4:  # magic, width, height, maxval; '#' comments allowed
            m = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(blob, pos)
            if not m:
                raise ToolError("screenshot is not a PPM picture")
            tokens.append(m.group(2))
            pos = m.end()
        if tokens[0] != b"P6" or tokens[3] != b"255":
            raise ToolError(f"unexpected PPM header {tokens!r}")
        width, height = int(tokens[1]), int(tokens[2])
        return cls(width, height, blob[pos + 1:pos + 1 + width * height * 3])

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside {self.width}x{self.height}")
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def bright_box(self, area: tuple[int, int, int, int]) -> tuple[int, int, int, int] | None:
        """The left, top, right and bottom (exclusive) of what is drawn brightly in area (x, y,
        width, height) against a dark background, as a bar on a compositor's empty output; None
        where nothing is. Bright is a channel above the middle."""
        x0, y0, width, height = area
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x0 + width), min(self.height, y0 + height)
        if x0 >= x1 or y0 >= y1:
            return None
        bright = re.compile(rb"[\x81-\xff]")
        box = None
        for y in range(y0, y1):
            row = self.data[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
            first = bright.search(row)
            if first is None:
                continue
            last = len(row) - 1 - bright.search(row[::-1]).start()
            left, right = x0 + first.start() // 3, x0 + last // 3 + 1
            box = ((left, y, right, y + 1) if box is None else
                   (min(box[0], left), box[1], max(box[2], right), y + 1))
        return box

    def text_lines(self, area: tuple[int, int, int, int]) -> list[tuple[int, int, int, int]]:
        """The lines of text drawn in area (x, y, width, height), top to bottom: each as the
        left, top, right and bottom of its ink. Ink is what differs clearly from the colour in
        the area's top left corner, and a line is a run of pixel rows that hold ink."""
        x0, y0, width, height = area
        background = self.pixel(x0, y0)
        lines: list[tuple[int, int, int, int]] = []
        top = None
        left = right = 0
        for y in range(y0, y0 + height + 1):
            inked = [] if y == y0 + height else [
                x for x in range(x0, x0 + width)
                if max(abs(a - b) for a, b in zip(self.pixel(x, y), background)) > 96]
            if inked and top is None:
                top, left, right = y, inked[0], inked[-1]
            elif inked:
                left, right = min(left, inked[0]), max(right, inked[-1])
            elif top is not None:
                lines.append((left, top, right, y - 1))
                top = None
        return lines

