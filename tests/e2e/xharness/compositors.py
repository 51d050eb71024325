"""Wayland desktops, started headless with two outputs side by side: the compositor is the
window manager, and X11 programs talk to its Xwayland. Programs get the session's Wayland
display too (WAYLAND_DISPLAY, as a path): where the compositor offers the layer shell (sway,
KWin), bars without a title bar stand as its layer surfaces, which no X tool sees. Those are
measured in screenshots (grim under sway; KWin's screenshot interface on its session bus) and
clicked through a pointer of a client's own under sway (tests/helpers/wayland/virtual_pointer).

- GNOME: mutter --headless --wayland, as root. Its log names the X display; the cookie is a file
  in its runtime folder.
- KDE Plasma: kwin_wayland --virtual --xwayland, as root. The installed file carries a file
  capability that fails as root: a plain copy of it runs. It starts a command of ours once its
  Xwayland is up, which tells the X display. Both outputs are 1920 x 1080.
- weston: one output only; it offers no way to place an X11 window (for the table of
  tools/wm_table.py, not for the tests).
- sway: refuses root, so it runs as an ordinary user, and so does the program under test: only
  that user may connect to its Xwayland (root is let in for the X tools of the tests). The second
  output is made at run time. It places X11 windows only through its IPC socket, so moving,
  closing and reading a window's outer box go through swaymsg. With one_output, the second
  output is plugged in only when asked; the headless outputs of this sway cannot be switched off
  again (wlroots 0.15 refuses: "Unsupported output state fields").
"""

from __future__ import annotations

import json
import os
import pwd
import re
import shutil
import subprocess
from pathlib import Path
from typing import Any, Callable, Mapping, Sequence

from .procs import (START_TIMEOUT, SetupError, ToolError, base_env, group_of, run_tool, spawn,
                    stop, tail, wait_until)
from .windows import Screenshot
from .xservers import Display

X11_SOCKETS = Path("/tmp/.X11-unix")
# sway's user, where the tests run as root.
SWAY_USER = "nobody"
SWAY_CONFIG = """\
xwayland enable
seat * hide_cursor 100
output HEADLESS-1 resolution {left[0]}x{left[1]} position 0 0
output HEADLESS-2 resolution {right[0]}x{right[1]} position {left[0]} 0
exec sh -c 'echo "$DISPLAY" > {display_file}.new && mv {display_file}.new {display_file}'
"""
# Where the tests' helper programs are: beside the program under test in its build folder.
HELPERS = Path(os.environ.get("TASTRUM_HELPER_DIR") or
               Path(os.environ.get("TASTRUM_BINARY", "")).parent / "tests" / "helpers")
# The desktops that offer the layer shell.
LAYER_SHELL = ("sway", "kwin-wayland")


class WaylandDisplay(Display):
    """A Wayland compositor (mutter-wayland, kwin-wayland, sway; weston with one output) with two
    outputs side by side, and its Xwayland as the display. user: who the program under test runs
    as (None: as we)."""

    WORKDIR_PREFIX = "tastrum-wl-"

    def __init__(self, window_manager: bool | str = "mutter-wayland",
                 left: tuple[int, int] = (1920, 1080),
                 right: tuple[int, int] = (1280, 1024), one_output: bool = False) -> None:
        if window_manager not in ("mutter-wayland", "kwin-wayland", "sway", "weston"):
            raise SetupError(f"no Wayland compositor named {window_manager!r}")
        super().__init__(window_manager)
        if window_manager == "kwin-wayland":
            right = left  # --width and --height hold for every output
        self.screen_size = (left[0] + right[0], max(left[1], right[1]))
        self.monitors = [(0, 0, *left), (left[0], 0, *right)]
        if window_manager == "weston":
            self.screen_size = left
            self.monitors = [(0, 0, *left)]
        self.user: str | None = None
        self.one_output = one_output and window_manager == "sway"
        self._right = right
        if self.one_output:
            self.screen_size = left
            self.monitors = [(0, 0, *left)]
        self.wayland_socket: Path | None = None
        self._sway_env: dict[str, str] = {}
        self._kwin_bus = ""
        self._pointer: subprocess.Popen | None = None
        self._alive: Callable[[], None] = lambda: None  # raises once the compositor has ended

    def __enter__(self) -> WaylandDisplay:
        return super().__enter__()  # type: ignore[return-value]

    # -- life cycle

    def _start(self) -> None:
        assert self.workdir is not None
        # A compositor that is not root makes the folder of X sockets its own if it is missing,
        # and then every other X server's start fails: it is made as X servers expect it.
        if not X11_SOCKETS.exists():
            X11_SOCKETS.mkdir(mode=0o1777, exist_ok=True)
            os.chmod(X11_SOCKETS, 0o1777)
        runtime = self.workdir / "runtime"
        runtime.mkdir(mode=0o700)
        env = dict(base_env(), XDG_RUNTIME_DIR=str(runtime), HOME=str(self.workdir),
                   XDG_CONFIG_HOME=str(self.workdir / "config"),
                   XDG_CACHE_HOME=str(self.workdir / "cache"))
        {"mutter-wayland": self._start_mutter, "kwin-wayland": self._start_kwin,
         "sway": self._start_sway, "weston": self._start_weston}[self.window_manager](runtime, env)
        self._wait_until_it_manages()

    def _launch_logged(self, key: str, args: Sequence[str], env: Mapping[str, str],
                       user: str | None = None) -> subprocess.Popen:
        popen = spawn(args, env, self._log(key), user=user)
        self._stack.callback(stop, popen)

        def alive() -> None:
            if popen.poll() is not None:
                raise SetupError(f"{key} exited with {popen.returncode}: "
                                 f"{tail(self._logs[key])}")
        self._alive = alive
        return popen

    def _start_mutter(self, runtime: Path, env: dict[str, str]) -> None:
        self._launch_logged("mutter", [
            "dbus-run-session", "--", "mutter", "--headless", "--wayland",
            *(arg for w, h in (m[2:] for m in self.monitors)
              for arg in ("--virtual-monitor", f"{w}x{h}")),
            "--wayland-display", "wayland-tastrum"], env)
        log = self._logs["mutter"]

        def display() -> str | None:
            self._alive()
            m = re.search(r"Using public X11 display (:\d+)", tail(log, 1 << 16))
            return m.group(1) if m else None

        self.name = wait_until(display, START_TIMEOUT, 0.05, "mutter's X display")
        cookies = sorted(runtime.glob(".mutter-Xwaylandauth.*"))
        if not cookies:
            raise SetupError(f"mutter left no X cookie in {runtime}")
        self.wayland_socket = runtime / "wayland-tastrum"
        self.env = dict(base_env(), DISPLAY=self.name, XAUTHORITY=str(cookies[0]),
                        WAYLAND_DISPLAY=str(self.wayland_socket),
                        XDG_RUNTIME_DIR=str(self._program_runtime()))

    def _start_kwin(self, runtime: Path, env: dict[str, str]) -> None:
        assert self.workdir is not None
        kwin = self.workdir / "kwin_wayland"
        shutil.copyfile("/usr/bin/kwin_wayland", kwin)
        kwin.chmod(0o755)
        display_file = self.workdir / "display"
        bus_file = self.workdir / "bus"
        w, h = self.monitors[0][2:]
        # Screenshots through its interface, for the tests only.
        env = dict(env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
        self._launch_logged("kwin", [
            "dbus-run-session", "--", str(kwin), "--virtual", "--xwayland", "--output-count", "2",
            "--width", str(w), "--height", str(h), "--socket", "wayland-tastrum",
            "--no-lockscreen",
            f"sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > {bus_file} && "
            f"echo \"$DISPLAY\" > {display_file}.new && mv {display_file}.new "
            f"{display_file}'"], env)
        self.name = self._read_display_file(display_file, "kwin's X display")
        self._kwin_bus = bus_file.read_text().strip()
        self.wayland_socket = runtime / "wayland-tastrum"
        self.env = dict(base_env(), DISPLAY=self.name, WAYLAND_DISPLAY=str(self.wayland_socket),
                        XDG_RUNTIME_DIR=str(self._program_runtime()))

    def _start_sway(self, runtime: Path, env: dict[str, str]) -> None:
        assert self.workdir is not None
        user = SWAY_USER if os.geteuid() == 0 else None
        display_file = self.workdir / "display"
        config = self.workdir / "sway.config"
        config.write_text(SWAY_CONFIG.format(left=self.monitors[0][2:], right=self._right,
                                             display_file=display_file))
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        if user is not None:
            for folder in (self.workdir, runtime):
                self._give_to(user, folder)
        self._launch_logged("sway", ["sway", "-c", str(config)], env, user)
        self.name = self._read_display_file(display_file, "sway's X display")
        sockets = list(runtime.glob("sway-ipc.*.sock"))
        if len(sockets) != 1:
            raise SetupError(f"sway's IPC socket not found in {runtime}: {sockets}")
        self._sway_env = dict(base_env(), SWAYSOCK=str(sockets[0]))
        if not self.one_output:
            self.swaymsg("create_output")
        self.user = user
        waylands = [p for p in runtime.glob("wayland-*") if not p.name.endswith(".lock")]
        if len(waylands) != 1:
            raise SetupError(f"sway's Wayland socket not found in {runtime}: {waylands}")
        self.wayland_socket = waylands[0]
        program_env = dict(base_env(), DISPLAY=self.name, SWAYSOCK=str(sockets[0]),
                           WAYLAND_DISPLAY=str(self.wayland_socket),
                           XDG_RUNTIME_DIR=str(self._program_runtime()))
        if user is not None:
            # Only sway's user may connect to its Xwayland; the X tools of the tests run as root.
            run_tool(["setpriv", f"--reuid={user}", f"--regid={group_of(user)}",
                      "--clear-groups", "xhost", "+si:localuser:root"], program_env,
                     timeout=START_TIMEOUT)
        self.env = program_env

        def two_outputs() -> bool:
            self._alive()
            outputs = self.swaymsg_json("-t", "get_outputs")
            return sorted((o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"])
                          for o in outputs if o.get("active")) == self.monitors

        wait_until(two_outputs, START_TIMEOUT, 0.05, "sway's outputs",
                   seen=lambda: self.swaymsg_json("-t", "get_outputs"))
        self._start_pointer()

    def _start_pointer(self) -> None:
        """A pointer of a client of ours, made before any program under test starts, so that
        each one finds it on the seat from its start; its clicks are the tests'."""
        width, height = self.screen_size
        pointer = subprocess.Popen(
            [str(HELPERS / "virtual_pointer"), str(width), str(height)], env=self.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            user=self.user, start_new_session=True)
        self._stack.callback(stop, pointer)
        for stream in (pointer.stdin, pointer.stdout):
            if stream is not None:
                self._stack.callback(stream.close)
        if pointer.stdout is None or pointer.stdout.readline().strip() != "ready":
            raise SetupError(f"the virtual pointer did not start ({pointer.poll()})")
        self._pointer = pointer

    def plug_in_output(self) -> None:
        """The second output, right of the first, where the display began with one."""
        assert self.one_output, "the display has its second output already"
        self.swaymsg("create_output")
        self.swaymsg("output", "HEADLESS-2", "resolution", "{}x{}".format(*self._right),
                     "position", str(self.monitors[0][2]), "0")
        self.one_output = False
        self.monitors = [self.monitors[0], (self.monitors[0][2], 0, *self._right)]
        self.screen_size = (self.monitors[0][2] + self._right[0],
                            max(self.monitors[0][3], self._right[1]))

        def plugged() -> bool:
            return len(self.outputs()) == 2

        wait_until(plugged, START_TIMEOUT, 0.05, "sway's second output",
                   seen=lambda: self.swaymsg_json("-t", "get_outputs"))

    def _start_weston(self, runtime: Path, env: dict[str, str]) -> None:
        w, h = self.monitors[0][2:]
        self._launch_logged("weston", [
            "weston", "--backend=headless-backend.so", "--use-pixman", "--xwayland",
            "--socket=wayland-tastrum", f"--width={w}", f"--height={h}"], env)
        log = self._logs["weston"]

        def display() -> str | None:
            self._alive()
            m = re.search(r"xserver listening on display (:\d+)", tail(log, 1 << 16))
            return m.group(1) if m else None

        self.name = wait_until(display, START_TIMEOUT, 0.05, "weston's X display")
        self.wayland_socket = runtime / "wayland-tastrum"
        self.env = dict(base_env(), DISPLAY=self.name, WAYLAND_DISPLAY=str(self.wayland_socket),
                        XDG_RUNTIME_DIR=str(self._program_runtime()))

    def _program_runtime(self) -> Path:
        """A runtime folder for the program under test, its own as in a session."""
        assert self.workdir is not None
        folder = self.workdir / "program-runtime"
        folder.mkdir(mode=0o700, exist_ok=True)
        if self.window_manager == "sway" and os.geteuid() == 0:
            self._give_to(SWAY_USER, folder)
        return folder

    @staticmethod
    def _give_to(user: str, folder: Path) -> None:
        entry = pwd.getpwnam(user)
        os.chown(folder, entry.pw_uid, entry.pw_gid)

    def _read_display_file(self, path: Path, what: str) -> str:
        def display() -> str | None:
            self._alive()
            text = path.read_text().strip() if path.exists() else ""
            return text if re.fullmatch(r":\d+", text) else None

        return wait_until(display, START_TIMEOUT, 0.05, what)

    def _wait_until_it_manages(self) -> None:
        """Ready once a window mapped now is managed: framed by mutter and KWin, in sway's
        tree."""
        probe = subprocess.Popen(
            ["xmessage", "-name", "wm-probe", "-title", "wm-probe", "probe"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            user=self.user)
        try:
            def managed() -> bool:
                self._alive()
                windows = self.find_windows("wm-probe")
                if len(windows) != 1:
                    return False
                if self.window_manager == "sway":
                    return self.sway_node(windows[0]) is not None
                return self.parent(windows[0]) != self.root()

            wait_until(managed, START_TIMEOUT, 0.05, f"{self.window_manager} managing a window",
                       seen=self.describe_visible)
        finally:
            probe.kill()
            probe.wait()
        try:
            self.wait_no_window("wm-probe", timeout=5.0)
        except AssertionError as error:
            raise ToolError(str(error)) from error

    # -- layer surfaces

    @property
    def layer_shell(self) -> bool:
        """Whether the compositor offers the layer shell: bars without a title bar are its."""
        return self.window_manager in LAYER_SHELL

    def outputs(self) -> list[tuple[int, int, int, int]]:
        """The outputs that show something, left to right: (x, y, width, height)."""
        if self.window_manager != "sway":
            return list(self.monitors)
        return sorted((o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"])
                      for o in self.swaymsg_json("-t", "get_outputs") if o.get("active"))

    def surface_boxes(self) -> list[tuple[int, int, int, int] | None]:
        """Per output, left to right, the (left, top, right, bottom) of what is drawn on it,
        none where nothing is: on an empty headless output, the bar and nothing else."""
        shot = self.screenshot()
        return [shot.bright_box(output) for output in self.outputs()]

    def click_surface(self, x: int, y: int, button: int = 1) -> None:
        """A click on whatever the compositor shows there, Wayland surfaces included (sway)."""
        if self._pointer is None or self._pointer.stdin is None or self._pointer.stdout is None:
            raise ToolError(f"no pointer of ours on {self.window_manager}")
        self._pointer.stdin.write(f"{x} {y} {button}\n")
        self._pointer.stdin.flush()
        if self._pointer.stdout.readline().strip() != "clicked":
            raise ToolError(f"the virtual pointer ended ({self._pointer.poll()})")

    def wayland_views(self, app_id: str) -> list[dict[str, Any]]:
        """sway's containers of Wayland windows (not X11 ones, not layer surfaces) of a program."""
        found, pending = [], [self.swaymsg_json("-t", "get_tree")]
        while pending:
            node = pending.pop()
            if node.get("app_id") == app_id:
                found.append(node)
            pending += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def _kwin_screenshot(self) -> Screenshot:
        """The whole desktop through KWin's screenshot interface, as RGB."""
        import gi  # pylint: disable=import-outside-toplevel
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib  # pylint: disable=import-outside-toplevel

        bus = Gio.DBusConnection.new_for_address_sync(
            self._kwin_bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        width, height = self.screen_size
        read_end, write_end = os.pipe()
        try:
            fds = Gio.UnixFDList.new_from_array([write_end])
            write_end = -1  # the list has it now
            reply, _ = bus.call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                "CaptureArea", GLib.Variant("(iiuua{sv}h)", (
                    0, 0, width, height, {"native-resolution": GLib.Variant("b", True)}, 0)),
                GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
            del fds
            info = reply.unpack()[0]
            chunks = []
            while chunk := os.read(read_end, 1 << 20):
                chunks.append(chunk)
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        raw = b"".join(chunks)
        w, h, stride = info["width"], info["height"], info["stride"]
        rgb = bytearray(w * h * 3)
        for y in range(h):
            row = raw[y * stride:y * stride + w * 4]
            # Little-endian ARGB32: blue, green, red, alpha in memory.
            rgb[y * w * 3:(y + 1) * w * 3:3] = row[2::4]
            rgb[y * w * 3 + 1:(y + 1) * w * 3:3] = row[1::4]
            rgb[y * w * 3 + 2:(y + 1) * w * 3:3] = row[0::4]
        return Screenshot(w, h, bytes(rgb))

    # -- sway's interface

    def swaymsg(self, *args: str) -> str:
        return run_tool(["swaymsg", *args], self._sway_env).stdout

    def swaymsg_json(self, *args: str) -> Any:
        return json.loads(run_tool(["swaymsg", "-r", *args], self._sway_env).stdout)

    def sway_node(self, window: int) -> dict[str, Any] | None:
        """The container of this X window in sway's tree, or None."""
        pending = [self.swaymsg_json("-t", "get_tree")]
        while pending:
            node = pending.pop()
            if node.get("window") == window:
                return node
            pending += node.get("nodes", []) + node.get("floating_nodes", [])
        return None

    # -- what differs from an X11 window manager

    def outer_edges(self, window: int) -> tuple[int, int, int, int]:
        if self.window_manager != "sway":
            return super().outer_edges(window)
        # sway publishes no frame on the window: its tree has the title bar and the border.
        node = self.sway_node(window)
        if node is None:
            raise ToolError(f"{window:#x} is not in sway's tree")
        rect, title = node["rect"], node["deco_rect"]
        return (rect["x"], rect["y"] - title["height"], rect["x"] + rect["width"],
                rect["y"] + rect["height"])

    def frame_position(self, window: int) -> tuple[int, int]:
        if self.window_manager != "sway":
            return super().frame_position(window)
        return self.outer_edges(window)[:2]

    def move_window(self, window: int, x: int, y: int) -> None:
        if self.window_manager != "sway":
            return super().move_window(window, x, y)
        # What a drag with the mouse does; sway ignores an X11 window's own moves.
        self.swaymsg(f"[id={window}]", "move", "absolute", "position", str(x), str(y))

    def close_window(self, window: int) -> None:
        if self.window_manager != "sway":
            return super().close_window(window)
        # sway takes no close request from another X client (wmctrl -c).
        self.swaymsg(f"[id={window}]", "kill")

    def screenshot(self) -> Screenshot:
        if self.window_manager == "kwin-wayland":
            return self._kwin_screenshot()
        if self.window_manager != "sway":
            return super().screenshot()
        assert self.workdir is not None
        path = self.workdir / "shot.ppm"
        self.save_screenshot(path)
        try:
            return Screenshot.from_ppm(path.read_bytes())
        finally:
            path.unlink(missing_ok=True)

    def save_screenshot(self, path: str | Path) -> None:
        if self.window_manager == "kwin-wayland":
            shot = self._kwin_screenshot()
            ppm = Path(str(path) + ".ppm")
            ppm.write_bytes(b"P6\n%d %d\n255\n" % (shot.width, shot.height) + shot.data)
            try:
                run_tool(["convert", str(ppm), str(path)], base_env(), timeout=30)
            finally:
                ppm.unlink(missing_ok=True)
            return None
        if self.window_manager != "sway":
            return super().save_screenshot(path)
        # Xwayland has no root window to take a picture of: sway's outputs are taken.
        assert self.wayland_socket is not None
        kind = ["-t", "ppm"] if str(path).endswith(".ppm") else []
        run_tool(["grim", *kind, str(path)], dict(self._sway_env,
                                                  XDG_RUNTIME_DIR=str(self.wayland_socket.parent),
                                                  WAYLAND_DISPLAY=self.wayland_socket.name),
                 timeout=30)
