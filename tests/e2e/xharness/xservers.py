"""Private X servers: one monitor (Xvfb); two side by side, and monitors that change (Xorg with
the dummy driver); each with openbox or another window manager, or none."""

from __future__ import annotations

import contextlib
import subprocess
from pathlib import Path
from typing import Iterator, Mapping, Sequence

from .procs import Session, SetupError, base_env, spawn, spawn_reporting, stop
from .windows import WindowTools
from .wms import launch_window_manager, start_window_manager


class Display(Session, WindowTools):
    """An X display of our own, with the X queries and input; use XvfbDisplay, TwoMonitorDisplay
    or XorgDummyDisplay.

    name is the DISPLAY string, env the environment for programs on it. window_manager names the
    window manager (one of wms.WINDOW_MANAGERS); True is openbox, False none.
    """

    WORKDIR_PREFIX = "tastrum-x-"

    def __init__(self, window_manager: bool | str) -> None:
        super().__init__()
        self.window_manager = "openbox" if window_manager is True else window_manager or None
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
        self.env = dict(base_env(), DISPLAY=self.name, XDG_RUNTIME_DIR=str(runtime))

    def _log(self, key: str) -> Path:
        assert self.workdir is not None
        log = self._logs[key] = self.workdir / f"{key}.log"
        return log

    def _launch(self, key: str, args: Sequence[str], env: Mapping[str, str]) -> subprocess.Popen:
        popen = spawn(args, env, self._log(key))
        self._stack.callback(stop, popen)
        return popen

    def _start_server(self, key: str, args: Sequence[str], env: Mapping[str, str]) -> str:
        """Starts an X server on a free display number (-displayfd) and returns its name."""
        _, number = spawn_reporting(self._stack, lambda fd: [*args, "-displayfd", str(fd)], env,
                                     self._log(key))
        if not number.isdigit():
            raise SetupError(f"{args[0]} reported display {number!r}")
        return ":" + number

    def _start_window_manager(self) -> None:
        if self.window_manager:
            start_window_manager(self, self.window_manager, self._launch, self._log)

    def start_window_manager(self, name: str) -> None:
        """Starts a window manager on a display that has none yet, as a session does after its
        autostarts; it is ended with the display."""
        assert not self.window_manager, f"{self.name} has {self.window_manager} already"
        self.window_manager = name
        self._start_window_manager()

    @contextlib.contextmanager
    def window_manager_starting(self, name: str) -> Iterator[subprocess.Popen]:
        """Starts a window manager on a display that has none, without waiting for it to be
        ready, as a session starts it together with its autostarts; ends it on leaving."""
        assert not self.window_manager, f"{self.name} has {self.window_manager} already"
        popen = launch_window_manager(
            self, name, lambda key, args, env: spawn(args, env, self._log(key)))
        try:
            yield popen
        finally:
            stop(popen)


class XvfbDisplay(Display):
    """One monitor: Xvfb on a free display number, with openbox unless window_manager says other."""

    def __init__(self, width: int = 1920, height: int = 1080, depth: int = 24,
                 window_manager: bool | str = True) -> None:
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
                     "-noreset"], base_env())
        self._set_env()
        self._start_window_manager()


XORG = "/usr/lib/xorg/Xorg"

# The dummy video driver: a real RandR 1.2 server without hardware. Devices are not added on
# their own; keyboard and mouse are the server's virtual core devices.
DUMMY_CONFIG = """\
Section "ServerFlags"
    Option "AutoAddDevices" "false"
EndSection
Section "Device"
    Identifier "dev"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "mon"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "scr"
    Device "dev"
    Monitor "mon"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "{width}x{height}"
    EndSubSection
EndSection
"""


class XorgDummyDisplay(Display):
    """Monitors that change at run time: Xorg with the dummy video driver, changed with xrandr.

    Output DUMMY0 is the first monitor from the start; DUMMY1 is a second monitor that is
    plugged in and out. GDK sees each change within a few milliseconds. `monitors` lists the
    monitors as the methods below have set them; `screen_size` the whole screen.
    """

    FIRST, SECOND = "DUMMY0", "DUMMY1"

    def __init__(self, width: int = 1920, height: int = 1080,
                 window_manager: bool | str = True) -> None:
        super().__init__(window_manager)
        self.screen_size = (width, height)
        self.monitors = [(0, 0, width, height)]
        self._added_modes: set[tuple[str, str]] = set()

    def __enter__(self) -> XorgDummyDisplay:
        return super().__enter__()  # type: ignore[return-value]

    def _start(self) -> None:
        assert self.workdir is not None
        width, height = self.screen_size
        config = self.workdir / "xorg.conf"
        config.write_text(DUMMY_CONFIG.format(width=width, height=height))
        # Run as root without a terminal (CI): keep the terminal settings and the virtual
        # terminal alone, and take no input devices.
        self.name = self._start_server(
            "xorg", [XORG, "-config", str(config), "-logfile", str(self.workdir / "Xorg.log"),
                     "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", "-keeptty"],
            base_env())
        self._set_env()
        self._set_up_monitors()
        self._start_window_manager()

    def _set_up_monitors(self) -> None:
        """The monitors that the display has before its window manager starts."""

    def _xrandr(self, *args: str) -> None:
        self.tool("xrandr", *args)
        if args[0] == "--output":
            # A query probes the outputs: only then does the dummy driver report an output that
            # was switched on as connected, as a real monitor is, and GDK counts only those.
            self.tool("xrandr")

    def _mode(self, output: str, width: int, height: int) -> str:
        mode = f"{width}x{height}"
        # The built-in modes are known to the server; an output takes one after --addmode.
        if output != self.FIRST and (output, mode) not in self._added_modes:
            self._xrandr("--addmode", output, mode)
            self._added_modes.add((output, mode))
        return mode

    def _update(self, second: tuple[int, int, int, int] | None,
                first: tuple[int, int] | None = None) -> None:
        w, h = first or self.monitors[0][2:]
        self.monitors = [(0, 0, w, h)] + ([second] if second else [])
        self.screen_size = (max(m[0] + m[2] for m in self.monitors),
                            max(m[1] + m[3] for m in self.monitors))

    def plug_in(self, width: int = 1280, height: int = 1024) -> None:
        """A second monitor to the right of the first."""
        self._xrandr("--output", self.SECOND, "--mode", self._mode(self.SECOND, width, height),
                     "--right-of", self.FIRST)
        self._update((self.monitors[0][2], 0, width, height))

    def plug_in_below(self, width: int = 1280, height: int = 1024) -> None:
        """A second monitor below the first: the screen gets taller, not wider."""
        self._xrandr("--output", self.SECOND, "--mode", self._mode(self.SECOND, width, height),
                     "--below", self.FIRST)
        self._update((0, self.monitors[0][3], width, height))

    def plug_out(self) -> None:
        """Takes the second monitor away; the screen shrinks back to the first."""
        self._xrandr("--output", self.SECOND, "--off")
        self._update(None)

    def set_mode(self, width: int, height: int) -> None:
        """A new resolution for the first monitor; a second one right of it moves along."""
        args = ["--output", self.FIRST, "--mode", self._mode(self.FIRST, width, height)]
        second = self.monitors[1] if len(self.monitors) > 1 else None
        if second is not None and second[1] == 0 and second[0] > 0:
            args += ["--output", self.SECOND, "--right-of", self.FIRST]
            second = (width, 0, second[2], second[3])
        self._xrandr(*args)
        self._update(second, (width, height))


class TwoMonitorDisplay(XorgDummyDisplay):
    """Two monitors side by side from the start, as RandR reports them to GDK: the dummy Xorg with
    its second output right of the first before the window manager starts. The pointer crosses
    freely between them."""

    def __init__(self, left: tuple[int, int] = (1920, 1080), right: tuple[int, int] = (1280, 1024),
                 window_manager: bool | str = True) -> None:
        super().__init__(*left, window_manager=window_manager)
        self._right = right

    def __enter__(self) -> TwoMonitorDisplay:
        return super().__enter__()  # type: ignore[return-value]

    def _set_up_monitors(self) -> None:
        self.plug_in(*self._right)

    def _start(self) -> None:
        super()._start()
        # Some window managers lay the monitors out anew as they start (mutter gives each its
        # preferred mode): what counts is what they left.
        self.monitors = self.monitors_now()
        self.screen_size = (max(m[0] + m[2] for m in self.monitors),
                            max(m[1] + m[3] for m in self.monitors))

    def monitors_now(self) -> list[tuple[int, int, int, int]]:
        """The active monitors as RandR lists them, in its order: (x, y, width, height)."""
        found = []
        for line in self.tool("xrandr", "--listmonitors").stdout.splitlines()[1:]:
            geometry = line.split()[2]  # 1920/508x1080/286+0+0
            size, x, y = geometry.split("+")
            width, height = (int(part.split("/")[0]) for part in size.split("x"))
            found.append((int(x), int(y), width, height))
        return found
