"""Private X displays, an accessibility bus and the program under test, for end-to-end tests.

Every class here is a context manager that starts only its own processes and ends exactly those,
by pid, on exit (also when the body fails). Every external command runs with a time limit, and every
wait polls for a state with a time limit instead of sleeping.

    with XvfbDisplay() as display, AccessibilityBus(display) as bus:
        with ProgramRun(bus.env, config=b"[Programm]\\n") as program:
            bar = display.wait_for_window("Tastrum (B1)")
            print(display.geometry(bar), bus.frames(program.pid))

Standard library only; pyatspi is imported in a helper process (this file run as a script), so that
each test gets its own accessibility bus and a blocked program cannot hang the test.
"""

from __future__ import annotations

import contextlib
import ctypes
import dataclasses
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Any, Callable, Iterable, Mapping, Sequence

TOOL_TIMEOUT = 10.0  # seconds for one X tool call
START_TIMEOUT = 20.0  # seconds for a server, window manager or bus to come up
STOP_GRACE = 3.0  # seconds between SIGTERM and SIGKILL
SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter that has pyatspi
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
OPENBOX_CONFIG = "/etc/xdg/openbox/rc.xml"

# Passed as ProgramRun(config=...) to put a directory where the settings file would be.
CONFIG_AS_DIRECTORY = object()


class ToolError(RuntimeError):
    """An external command failed or did not finish in time."""


class SetupError(RuntimeError):
    """A server, window manager, bus or the program could not be started."""


# ---------------------------------------------------------------------------------------------
# Waiting and commands


def wait_until(
    predicate: Callable[[], Any],
    timeout: float = 10.0,
    interval: float = 0.05,
    what: str = "the condition",
    seen: Callable[[], Any] | None = None,
) -> Any:
    """Polls predicate until it returns a truthy value, and returns that value.

    A ToolError from the predicate counts as "not yet" (windows come and go while polled).
    On timeout raises AssertionError naming `what` and the last state: seen() when given,
    else the predicate's last result or error.
    """
    deadline = time.monotonic() + timeout
    last: Any = None
    while True:
        try:
            last = predicate()
            if last:
                return last
        except ToolError as error:
            last = error
        if time.monotonic() >= deadline:
            break
        time.sleep(interval)
    if seen is not None:
        try:
            last = seen()
        except ToolError as error:
            last = error
    raise AssertionError(f"timed out after {timeout:g} s waiting for {what}; last seen: {last!r}")


def run_tool(
    args: Sequence[str],
    env: Mapping[str, str] | None = None,
    timeout: float = TOOL_TIMEOUT,
    check: bool = True,
    ok_codes: Iterable[int] = (0,),
) -> subprocess.CompletedProcess:
    """Runs a command to its end with a time limit; output as text. Raises ToolError on failure."""
    try:
        result = subprocess.run(
            list(args), env=dict(env) if env is not None else None, stdin=subprocess.DEVNULL,
            capture_output=True, timeout=timeout, text=True, errors="replace")
    except subprocess.TimeoutExpired as error:
        raise ToolError(f"{_quote(args)} did not finish within {timeout:g} s") from error
    except OSError as error:
        raise ToolError(f"{_quote(args)} could not be started: {error}") from error
    if check and result.returncode not in tuple(ok_codes):
        raise ToolError(f"{_quote(args)} exited with {result.returncode}: "
                        f"{(result.stderr or result.stdout).strip()[-500:]}")
    return result


def wait_for_exit(popen: subprocess.Popen, timeout: float, what: str = "the process") -> int:
    """Waits for a child process to end and returns its exit status (negative: killed by signal)."""
    try:
        return popen.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(
            f"{what} (pid {popen.pid}) still running after {timeout:g} s") from None


def _quote(args: Sequence[str]) -> str:
    return shlex.join(list(args))


# ---------------------------------------------------------------------------------------------
# Processes: started by us, ended by pid

_libc = None


def _die_with_parent() -> None:
    # Runs in the child between fork and exec: a test runner killed hard takes its servers along.
    if _libc is not None:
        _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _spawn(args: Sequence[str], env: Mapping[str, str], log: Path, cwd: str | Path | None = None,
           pass_fds: Sequence[int] = (), stdout_path: Path | None = None) -> subprocess.Popen:
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
    with open(log, "ab") as err, open(stdout_path or log, "ab") as out:
        try:
            return subprocess.Popen(
                list(args), env=dict(env), cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                stderr=err, pass_fds=tuple(pass_fds), start_new_session=True,
                preexec_fn=_die_with_parent)
        except OSError as error:
            raise SetupError(f"cannot start {_quote(args)}: {error}") from error


def _proc_stat(pid: int) -> tuple[int, str, int, int] | None:
    """(ppid, state, session id, start time) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return None
    fields = text[text.rfind(")") + 2:].split()
    return int(fields[1]), fields[0], int(fields[3]), int(fields[19])


def _descendants(pid: int, tree_too: bool) -> list[tuple[int, int]]:
    """(pid, start time) of the processes that pid started, to be ended in this order.

    Our children lead their own sessions, so whatever they started (also a double-forked D-Bus
    service, or a command left behind by a program that has ended) is found by its session id; the
    kernel does not reuse a pid while a session of that id exists. With tree_too (only while pid is
    not yet reaped) the process tree is added, children before parents.
    """
    children: dict[int, list[tuple[int, int]]] = {}
    in_session = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != pid:
            stat = _proc_stat(int(entry))
            if stat is not None:
                children.setdefault(stat[0], []).append((int(entry), stat[3]))
                if stat[2] == pid:
                    in_session.append((int(entry), stat[3]))
    tree, queue = [], [pid] if tree_too else []
    while queue:
        for child in children.get(queue.pop(0), []):
            tree.append(child)
            queue.append(child[0])
    return [p for p in in_session if p not in tree] + tree[::-1]


def _same_process(pid: int, start_time: int) -> bool:
    stat = _proc_stat(pid)
    return stat is not None and stat[3] == start_time


def _end_descendant(pid: int, start_time: int) -> None:
    """Ends a process that we started indirectly: SIGTERM, then SIGKILL.

    Waits until its parent has reaped it too, so that no zombie is left behind; an orphan that
    init still has to reap is accepted after the grace time.
    """
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not _same_process(pid, start_time):
            return
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, sig)
        deadline = time.monotonic() + STOP_GRACE
        while time.monotonic() < deadline:
            stat = _proc_stat(pid)
            if stat is None or stat[3] != start_time or (stat[1] == "Z" and stat[0] == 1):
                return
            time.sleep(0.01)
        if (stat := _proc_stat(pid)) is not None and stat[1] == "Z":
            return  # dead; its parent does not reap it


def _stop(popen: subprocess.Popen | None) -> None:
    """Ends a child and everything it started, deepest first so that each parent reaps its own.

    SIGTERM, then SIGKILL after a grace time; the child itself is reaped here.
    """
    if popen is None:
        return
    # returncode None: not reaped yet, so the pid is still ours and its tree can be read.
    for pid, start_time in _descendants(popen.pid, tree_too=popen.returncode is None):
        _end_descendant(pid, start_time)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if popen.poll() is not None:
            break
        with contextlib.suppress(ProcessLookupError):
            popen.send_signal(sig)
        with contextlib.suppress(subprocess.TimeoutExpired):
            popen.wait(timeout=STOP_GRACE)
    with contextlib.suppress(subprocess.TimeoutExpired):
        popen.wait(timeout=STOP_GRACE)


def _tail(path: Path, size: int = 1500) -> str:
    try:
        data = path.read_bytes()
    except OSError:
        return ""
    return data[-size:].decode("utf-8", "replace")


def _spawn_reporting(stack: contextlib.ExitStack, make_args: Callable[[int], list[str]],
                     env: Mapping[str, str], log: Path) -> tuple[subprocess.Popen, str]:
    """Starts a server that writes one line (display number, bus address) to a pipe once it is up.

    make_args gets the pipe's descriptor for the command line. The server's stop goes on stack
    before the wait, so a server that does not come up is ended too. Returns it and the line.
    """
    read_fd, write_fd = os.pipe()
    try:
        args = make_args(write_fd)
        popen = _spawn(args, env, log, pass_fds=(write_fd,))
        stack.callback(_stop, popen)
        os.close(write_fd)
        write_fd = -1
        data = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not data.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([read_fd], [], [], 0.2)[0]:
                chunk = os.read(read_fd, 512)
                if not chunk:
                    break
                data += chunk
            elif popen.poll() is not None:
                break
    finally:
        os.close(read_fd)
        if write_fd >= 0:
            os.close(write_fd)
    if not data.endswith(b"\n"):
        raise SetupError(f"{args[0]} did not come up within {START_TIMEOUT:g} s "
                         f"(status {popen.poll()}); log: {_tail(log)}")
    return popen, data.decode().strip()


def _base_env() -> dict[str, str]:
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                 "AT_SPI_BUS_ADDRESS", "GTK_MODULES", "GNOME_ACCESSIBILITY", "NO_AT_BRIDGE"):
        env.pop(name, None)
    return env


# ---------------------------------------------------------------------------------------------
# Window data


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


def _ere_escape(text: str) -> str:
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


# ---------------------------------------------------------------------------------------------
# Displays


class _Session:
    """A context manager owning a scratch folder and everything that its _start sets up.

    Whatever _start registers on self._stack is undone on exit, and also when _start fails.
    """

    WORKDIR_PREFIX = "tastrum-"

    def __init__(self) -> None:
        self.workdir: Path | None = None
        self._stack = contextlib.ExitStack()

    def __enter__(self):
        try:
            self.workdir = Path(tempfile.mkdtemp(prefix=self.WORKDIR_PREFIX))
            self._stack.callback(shutil.rmtree, self.workdir, True)
            self._start()
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc: object) -> None:
        self._stack.close()

    def _start(self) -> None:
        raise NotImplementedError


class Display(_Session):
    """An X display of our own, with the X queries and input; use XvfbDisplay or TwoMonitorDisplay.

    name is the DISPLAY string, env the environment for programs on it.
    """

    WORKDIR_PREFIX = "tastrum-xenv-"

    def __init__(self, window_manager: bool) -> None:
        super().__init__()
        self.window_manager = window_manager
        self.name = ""  # DISPLAY string, such as ":3"
        self.env: dict[str, str] = {}  # environment for children on this display
        self.screen_size = (0, 0)
        self.monitors: list[tuple[int, int, int, int]] = []  # (x, y, width, height) as GDK sees
        self._logs: dict[str, Path] = {}

    # -- life cycle

    def _set_env(self) -> None:
        # A private runtime folder: GTK's accessibility sockets and dconf go here, not to ~/.cache.
        assert self.workdir is not None
        runtime = self.workdir / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(_base_env(), DISPLAY=self.name, XDG_RUNTIME_DIR=str(runtime))

    def _log(self, key: str) -> Path:
        assert self.workdir is not None
        log = self._logs[key] = self.workdir / f"{key}.log"
        return log

    def _launch(self, key: str, args: Sequence[str], env: Mapping[str, str]) -> subprocess.Popen:
        popen = _spawn(args, env, self._log(key))
        self._stack.callback(_stop, popen)
        return popen

    def _start_server(self, key: str, args: Sequence[str], env: Mapping[str, str]) -> str:
        """Starts an X server on a free display number (-displayfd) and returns its name."""
        _, number = _spawn_reporting(self._stack, lambda fd: [*args, "-displayfd", str(fd)], env,
                                     self._log(key))
        if not number.isdigit():
            raise SetupError(f"{args[0]} reported display {number!r}")
        return ":" + number

    def _start_openbox(self) -> None:
        # Openbox runs the --startup command just before its event loop; a window mapped earlier
        # (even after _NET_SUPPORTING_WM_CHECK is set) can be lost and stay unmapped for good.
        assert self.workdir is not None
        ready = self.workdir / "openbox-ready"
        # The system configuration, not one in the home folder: same theme and placement anywhere.
        config = ["--config-file", OPENBOX_CONFIG] if os.path.exists(OPENBOX_CONFIG) else []
        popen = self._launch("openbox", ["openbox", "--sm-disable", *config, "--startup",
                                         shlex.join(["touch", str(ready)])],
                             dict(self.env, XDG_CACHE_HOME=str(self.workdir)))  # its log

        def up() -> bool:
            if popen.poll() is not None:
                raise SetupError(f"openbox exited with {popen.returncode}: "
                                 f"{_tail(self._logs['openbox'])}")
            return ready.exists() and "window id #" in self.xprop_root("_NET_SUPPORTING_WM_CHECK")

        wait_until(up, START_TIMEOUT, 0.02, f"openbox on {self.name}")

    def log_tail(self) -> str:
        """The ends of the server and window manager logs, for failure messages."""
        return "\n".join(f"--- {k}:\n{_tail(p)}" for k, p in self._logs.items())

    # -- raw tools

    def tool(self, *args: str, timeout: float = TOOL_TIMEOUT, check: bool = True,
             ok_codes: Iterable[int] = (0,)) -> subprocess.CompletedProcess:
        """Runs an X tool on this display."""
        return run_tool(args, self.env, timeout, check, ok_codes)

    def xprop(self, window: int, *names: str) -> str:
        """Raw xprop text of a window (all properties, or the named ones)."""
        return self.tool("xprop", "-id", str(window), *names).stdout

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
        pattern = "^" + _ere_escape(title) + "$"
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

        what = "one visible window" if count == 1 else f"{count} visible windows"
        return wait_until(found, timeout, what=f"{what} titled {title!r}",
                          seen=self.describe_visible)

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

    def ever_managed(self, window: int) -> bool:
        """True when the window manager has managed the window at some time (it was mapped).

        Openbox sets _NET_FRAME_EXTENTS on every client it manages and leaves it there after the
        client is unmapped, so a window without it has never been shown.
        """
        return self._prop_ints(window, "_NET_FRAME_EXTENTS") is not None

    def frame_position(self, window: int) -> tuple[int, int]:
        """Top left corner of the window manager frame: client position minus frame extents."""
        g, e = self.geometry(window), self.frame_extents(window)
        return g.x - e.left, g.y - e.top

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

    def names(self, window: int) -> tuple[str | None, str | None]:
        """(WM_NAME, _NET_WM_NAME), None where the property is absent."""
        return self._prop_text(window, "WM_NAME"), self._prop_text(window, "_NET_WM_NAME")

    def net_wm_state(self, window: int) -> frozenset[str]:
        """Atoms in _NET_WM_STATE, such as "_NET_WM_STATE_SKIP_TASKBAR"."""
        return frozenset(self._prop_atoms(window, "_NET_WM_STATE") or ())

    def skips_taskbar(self, window: int) -> bool:
        return "_NET_WM_STATE_SKIP_TASKBAR" in self.net_wm_state(window)

    def window_types(self, window: int) -> list[str]:
        """Atoms in _NET_WM_WINDOW_TYPE, such as "_NET_WM_WINDOW_TYPE_DIALOG"."""
        return self._prop_atoms(window, "_NET_WM_WINDOW_TYPE") or []

    def motif_hints(self, window: int) -> MotifHints | None:
        values = self._prop_ints(window, "_MOTIF_WM_HINTS")
        return None if values is None else MotifHints.decode(values)

    def size_hints(self, window: int) -> SizeHints | None:
        values = self._prop_ints(window, "WM_NORMAL_HINTS")
        return None if values is None else SizeHints.decode(values)

    def transient_for(self, window: int) -> int | None:
        values = self._prop_ints(window, "WM_TRANSIENT_FOR")
        return values[0] if values else None

    def children(self, window: int) -> list[int]:
        """Direct child windows, top of the stack first (xwininfo -children)."""
        out = self.tool("xwininfo", "-children", "-id", str(window)).stdout
        return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]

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

    def mouse_down(self, x: int, y: int, button: int = 1) -> None:
        """Moves the pointer to (x, y) and presses the button without releasing it."""
        self.move_pointer(x, y)
        self.tool("xdotool", "mousedown", str(button))

    def mouse_up(self, button: int = 1) -> None:
        self.tool("xdotool", "mouseup", str(button))

    def key(self, *keys: str, window: int | None = None) -> None:
        """Types key names ("Return", "Escape", "alt+F4") to the focus, or sends them to window.

        Sending to a window uses synthetic events; GTK 2 takes them.
        """
        if window is None:
            self.tool("xdotool", "key", *keys)
            return
        result = self.tool("xdotool", "key", "--window", str(window), *keys, check=False)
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

    def move_window(self, window: int, x: int, y: int) -> None:
        """Asks to move the window; with openbox (x, y) is where its frame's corner goes."""
        self.tool("xdotool", "windowmove", str(window), str(x), str(y))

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

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """The colour of one screen pixel as (r, g, b), 0 to 255."""
        out = self.tool("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                        "txt:-").stdout
        m = re.search(r"^\d+,\d+:\s*\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)", out, re.M)
        if not m:
            raise ToolError(f"no pixel at ({x}, {y}) in {out!r}")
        r, g, b = (round(float(v)) for v in m.groups())
        return r, g, b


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


class XvfbDisplay(Display):
    """One monitor: Xvfb on a free display number, with openbox unless window_manager=False."""

    def __init__(self, width: int = 1920, height: int = 1080, depth: int = 24,
                 window_manager: bool = True) -> None:
        super().__init__(window_manager)
        self.screen_size = (width, height)
        self.monitors = [(0, 0, width, height)]
        self._depth = depth

    def __enter__(self) -> XvfbDisplay:
        return super().__enter__()  # type: ignore[return-value]

    def _start(self) -> None:
        w, h = self.screen_size
        self.name = self._start_server(
            "xvfb", ["Xvfb", "-screen", "0", f"{w}x{h}x{self._depth}", "-nolisten", "tcp",
                     "-noreset"], _base_env())
        self._set_env()
        if self.window_manager:
            self._start_openbox()


class TwoMonitorDisplay(Display):
    """Two monitors side by side as GDK 2 sees them: Xephyr with Xinerama (RandR off).

    The Xephyr server runs inside a private Xvfb; openbox runs inside the Xephyr.
    With openbox, once a window on the right monitor has been clicked, Xephyr keeps the pointer
    left of x = right width on the left monitor (move_pointer then fails): tests that click on
    both monitors use window_manager=False.
    """

    def __init__(self, left: tuple[int, int] = (1920, 1080), right: tuple[int, int] = (1280, 1024),
                 window_manager: bool = True) -> None:
        super().__init__(window_manager)
        self.screen_size = (left[0] + right[0], max(left[1], right[1]))
        self.monitors = [(0, 0, *left), (left[0], 0, *right)]
        self.host_name = ""  # the Xvfb that holds the Xephyr windows

    def __enter__(self) -> TwoMonitorDisplay:
        return super().__enter__()  # type: ignore[return-value]

    def _start(self) -> None:
        (_, _, lw, lh), (_, _, rw, rh) = self.monitors
        # Xephyr opens one host window per screen; the host only has to be big enough.
        host_size = f"{lw + rw + 200}x{max(lh, rh) + 120}x24"
        self.host_name = self._start_server(
            "xvfb", ["Xvfb", "-screen", "0", host_size, "-nolisten", "tcp", "-noreset"],
            _base_env())
        self.name = self._start_server(
            "xephyr", ["Xephyr", "+xinerama", "-extension", "RANDR", "-screen", f"{lw}x{lh}",
                       "-screen", f"{rw}x{rh}", "-nolisten", "tcp", "-noreset"],
            dict(_base_env(), DISPLAY=self.host_name))
        self._set_env()
        if self.window_manager:
            self._start_openbox()


# ---------------------------------------------------------------------------------------------
# Accessibility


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
class A11yWindow:
    """A top-level window of an application, as the accessibility tree shows it."""
    role: str  # "frame", "alert" (message dialog), "dialog", "window"
    name: str  # a frame's title; a message dialog is named by its kind: "Information", "Error"
    showing: bool
    buttons: tuple[A11yButton, ...]  # push buttons, in tree order
    labels: tuple[str, ...]  # texts of the labels in tree order, empty ones included
    texts: tuple[str, ...] = ()  # contents of text views (a scrolled message), in tree order

    @property
    def button_names(self) -> list[str]:
        return [b.name for b in self.buttons]

    @property
    def text(self) -> str:
        """The non-empty labels' texts joined by line feeds."""
        return "\n".join(label for label in self.labels if label)


DIALOG_ROLES = ("alert", "dialog")


class AccessibilityBus(_Session):
    """A D-Bus session bus and an AT-SPI bus for a display (one per display).

    Programs started with env (GTK_MODULES=gail:atk-bridge) show their texts on it.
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
        _, address = _spawn_reporting(
            self._stack, lambda fd: ["dbus-daemon", "--session", "--nofork", "--nosyslog",
                                     f"--print-address={fd}"], _base_env(), log)
        # The launcher puts its bus socket in the display's private XDG_RUNTIME_DIR.
        bus_env = dict(self.display.env, DBUS_SESSION_BUS_ADDRESS=address)
        launcher = _spawn([AT_SPI_BUS_LAUNCHER, "--launch-immediately"], bus_env, log)
        self._stack.callback(_stop, launcher)

        def up() -> bool:
            if launcher.poll() is not None:
                raise SetupError(f"at-spi-bus-launcher exited: {_tail(log)}")
            return "AT_SPI_BUS(STRING)" in self.display.xprop_root("AT_SPI_BUS")

        # The launcher publishes the accessibility bus on the root window once it is up.
        wait_until(up, START_TIMEOUT, 0.02, "the accessibility bus", seen=lambda: _tail(log))
        self.env = dict(bus_env, GTK_MODULES="gail:atk-bridge")

    # -- queries (each in a helper process that has pyatspi)

    def _ask(self, request: dict, timeout: float) -> Any:
        timeout = max(timeout, 1.0)
        # Each call into the program may take call_timeout; the helper's start-up takes ~0.3 s.
        request = dict(request, call_timeout=max(0.5, min(3.0, timeout - 0.5)))
        args = [SYSTEM_PYTHON if os.path.exists(SYSTEM_PYTHON) else sys.executable,
                os.path.abspath(__file__), "--atspi", json.dumps(request)]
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
                           tuple(w["texts"]))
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

    def wait_for_app(self, pid: int, timeout: float = 15.0) -> list[A11yWindow]:
        """Waits until the application is on the bus with a showing window; returns its windows."""
        return self._wait(pid, timeout, f"pid {pid} on the accessibility bus",
                          lambda ws: ws if any(w.showing for w in ws) else None)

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


def _atspi_main(request: dict) -> Any:
    """Runs in the helper process: answers one request about the accessibility tree."""
    import pyatspi  # pylint: disable=import-outside-toplevel

    # A blocked program fails a call instead of stalling it; the start-up allowance is the same,
    # else a program started moments ago gets minutes.
    call_ms = int(request.get("call_timeout", 3.0) * 1000)
    pyatspi.setTimeout(call_ms, call_ms)

    def application(pid: int) -> Any:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # pylint: disable=broad-except
                continue  # an application that went away meanwhile
        return None

    def child_count(acc: Any) -> int:
        # pyatspi reports a failed call as -1 children: a program that does not answer.
        count = acc.childCount
        if count < 0:
            raise TimeoutError(f"pid {request['pid']} does not answer (its event loop is busy?)")
        return count

    def walk(acc: Any, depth: int = 0) -> Iterable[Any]:
        if depth > 40:
            return
        for i in range(child_count(acc)):
            child = acc.getChildAtIndex(i)
            if child is not None:
                yield child
                yield from walk(child, depth + 1)

    def button_info(acc: Any) -> dict:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        st = acc.getState()
        return {"name": acc.name or "", "x": box.x, "y": box.y, "width": box.width,
                "height": box.height, "showing": st.contains(pyatspi.STATE_SHOWING),
                "sensitive": st.contains(pyatspi.STATE_SENSITIVE)}

    def label_text(acc: Any) -> str:
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return acc.name or ""

    def top_windows(app: Any) -> Iterable[Any]:
        for i in range(child_count(app)):
            win = app.getChildAtIndex(i)
            if win is not None:
                yield win

    app = application(request["pid"])
    if request["op"] == "dump":
        if app is None:
            return None
        result = []
        for win in top_windows(app):
            buttons, labels, texts = [], [], []
            for acc in walk(win):
                role = acc.getRoleName()
                if role == "push button":
                    buttons.append(button_info(acc))
                elif role == "label":
                    labels.append(label_text(acc))
                elif role == "text":
                    texts.append(label_text(acc))
            result.append({"role": win.getRoleName(), "name": win.name or "",
                           "showing": win.getState().contains(pyatspi.STATE_SHOWING),
                           "buttons": buttons, "labels": labels, "texts": texts})
        return result
    if request["op"] == "click":
        if app is None:
            raise LookupError(f"no application with pid {request['pid']} on the bus")
        roles = request["roles"]
        candidates, seen = [], []
        for win in sorted(top_windows(app), key=lambda w: roles.index(w.getRoleName())
                          if w.getRoleName() in roles else len(roles)):
            role = win.getRoleName()
            if role not in roles or not win.getState().contains(pyatspi.STATE_SHOWING):
                continue
            if request["window"] is not None and (win.name or "") != request["window"]:
                continue
            for acc in walk(win):
                if acc.getRoleName() == "push button":
                    seen.append(f"{role} {win.name!r}: {acc.name!r}")
                    if (acc.name or "") == request["button"] and acc.getState().contains(
                            pyatspi.STATE_SHOWING):
                        candidates.append(acc)
            if candidates:
                break  # the first window of the preferred role that has the button
        if len(candidates) != 1:
            raise LookupError(f"{len(candidates)} showing buttons named {request['button']!r}; "
                              f"buttons seen: {seen}")
        action = candidates[0].queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "click":
                action.doAction(i)
                return True
        raise LookupError(f"button {request['button']!r} has no click action")
    raise ValueError(f"unknown request {request['op']!r}")


# ---------------------------------------------------------------------------------------------
# The program under test


class ProgramRun:
    """Runs a copy of the program in a fresh directory, with a settings file beside it.

    config: bytes for tastrum.cfg, CONFIG_AS_DIRECTORY for a directory of that name, or None for
    no settings file. files: extra files by path relative to the program's directory (pictures).
    cwd: working directory (default: the program's directory). binary: default $TASTRUM_BINARY.
    name: the copy's file name; folder: the name of its directory (spaces, UTF-8 allowed).
    via_symlink: start it through a symbolic link in another directory.
    """

    CONFIG_NAME = "tastrum.cfg"

    def __init__(self, env: Mapping[str, str], config: bytes | object | None, *,
                 files: Mapping[str, bytes] | None = None, cwd: str | Path | None = None,
                 binary: str | Path | None = None, name: str = "tastrum", folder: str = "app",
                 via_symlink: bool = False) -> None:
        self._env = dict(env)
        self._config = config
        self._files = dict(files or {})
        self._cwd = cwd
        self._binary = binary
        self._name = name
        self._folder = folder
        self._via_symlink = via_symlink
        self.dir: Path = Path()  # the program's directory
        self.popen: subprocess.Popen | None = None
        self._root: Path | None = None

    @property
    def pid(self) -> int:
        assert self.popen is not None, "the program was not started"
        return self.popen.pid

    @property
    def returncode(self) -> int | None:
        """Exit status once ended (negative: killed by that signal), else None."""
        return None if self.popen is None else self.popen.poll()

    def __enter__(self) -> ProgramRun:
        try:
            self._start()
        except BaseException:
            self._close()
            raise
        return self

    def __exit__(self, *exc: object) -> None:
        self._close()

    def _start(self) -> None:
        binary = self._binary or os.environ.get("TASTRUM_BINARY")
        if not binary or not os.path.isfile(binary):
            raise SetupError(f"program under test not found: TASTRUM_BINARY={binary!r}")
        self._root = Path(tempfile.mkdtemp(prefix="tastrum-run-"))
        self.dir = self._root / self._folder
        self.dir.mkdir()
        program = self.dir / self._name
        shutil.copy2(binary, program)
        config_path = self.dir / self.CONFIG_NAME
        if self._config is CONFIG_AS_DIRECTORY:
            config_path.mkdir()
        elif isinstance(self._config, (bytes, bytearray)):
            config_path.write_bytes(self._config)
        elif self._config is not None:
            raise TypeError("config must be bytes, CONFIG_AS_DIRECTORY or None")
        for rel, data in self._files.items():
            path = self.dir / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        start = program
        if self._via_symlink:
            (self._root / "link").mkdir()
            start = self._root / "link" / self._name
            start.symlink_to(program)
        cwd = Path(self._cwd) if self._cwd is not None else self.dir
        self.popen = _spawn([str(start)], self._env, self._root / "stderr.txt", cwd=cwd,
                            stdout_path=self._root / "stdout.txt")

    def _close(self) -> None:
        try:
            _stop(self.popen)
        finally:
            if self._root is not None:
                shutil.rmtree(self._root, ignore_errors=True)

    def stop(self) -> int | None:
        """Ends the program (SIGTERM, then SIGKILL) and what it started; returns its status."""
        _stop(self.popen)
        return self.returncode

    def wait_exit(self, timeout: float = 10.0) -> int:
        """Waits for the program to end by itself and returns its exit status."""
        assert self.popen is not None
        return wait_for_exit(self.popen, timeout, f"program {self._name}")

    def assert_running(self) -> None:
        """Fails with the program's error output when it has ended."""
        if self.returncode is not None:
            raise AssertionError(f"program ended with status {self.returncode}; "
                                 f"stderr: {self.stderr()[-1500:]!r}")

    def stdout(self) -> str:
        return _tail(self._root / "stdout.txt", 1 << 20) if self._root else ""

    def stderr(self) -> str:
        return _tail(self._root / "stderr.txt", 1 << 20) if self._root else ""


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "--atspi":
    try:
        print(json.dumps({"result": _atspi_main(json.loads(sys.argv[2]))}))
    except Exception as err:  # pylint: disable=broad-except
        print(json.dumps({"error": f"{type(err).__name__}: {err}"}))
