"""The window managers that people run, each started headless on a display of ours.

Each is ready once it manages a window mapped now: a probe is reparented into a frame, then
closed, and the window manager has let go of it again. Nothing waits a fixed time.

A window manager that has taken over the root window but has not yet reached its event loop can
drop a map request: the window then stays unmapped for good (openbox does so with every window
mapped in that span). So _NET_SUPPORTING_WM_CHECK alone proves nothing, and a probe that is not
framed soon is mapped again, instead of being waited for longer.
"""

from __future__ import annotations

import dataclasses
import os
import subprocess
import sys
import time
from pathlib import Path
from typing import TYPE_CHECKING, Callable

from .procs import START_TIMEOUT, SetupError, ToolError, tail, wait_until

if TYPE_CHECKING:
    from .xservers import Display

OPENBOX_CONFIG = "/etc/xdg/openbox/rc.xml"
# Alt and a drag move a floating window, as the configuration that i3 writes for a user has it.
I3_CONFIG = "# i3 config file (v4)\nfont pango:monospace 8\nfloating_modifier Mod1\n"
# A probe not framed by then is mapped again: far longer than any window manager takes to frame
# a window, and short beside the time to start one.
REMAP_AFTER = 0.5


@dataclasses.dataclass(frozen=True)
class WindowManager:
    name: str
    package: str
    # A bar asks for no minimise button; these minimise it all the same (from the title bar's
    # menu, a key, or a request such as xdotool's).
    minimises: bool
    # Tiles a window that may be resized, instead of letting it float where it asks to be.
    tiles_resizable: bool = False
    # Keeps a window that it has mapped inside its work area (off its taskbar) when the window
    # moves; only a window's first place may lie outside.
    keeps_moves_in_work_area: bool = False
    # A Wayland compositor with its Xwayland, on two outputs (compositors.WaylandDisplay).
    wayland: bool = False
    # Unpinned titled places (xpos, ypos) known to come out wrong, each with the reason, until
    # that is mended: the check must fail there, and says so when it passes.
    unpinned_faults: tuple[tuple[tuple[int, int], str], ...] = ()
    # On a loaded machine at times places a bar by its own first placement after the bar's move
    # into place: an unpinned titled bar that stands off then is skipped with this reason.
    late_first_placement: str = ""
    # The key that, held, lets the mouse drag a window by any point of it (xdotool's name).
    drag_modifier: str = "alt"
    # Whether a drag by the title bar is taken at once; where it is not, the tests drag titled
    # windows with the key above too.
    drags_by_title: bool = True
    # Tells a window that is dragged where it is while the drag goes on, not only at its end: a
    # bar held still elsewhere cannot know it before it is let go where this is False.
    tells_drags: bool = True
    # Why the tests cannot drag a bar with the mouse here, where they cannot.
    no_drags: str = ""


XTEST_STAYS_IN_XWAYLAND = ("the compositor's pointer follows its own input devices: a drag sent "
                           "with XTest stays inside Xwayland")

WINDOW_MANAGERS = {wm.name: wm for wm in (
    WindowManager("openbox", "openbox", minimises=True, tells_drags=False),
    WindowManager("xfwm4", "xfwm4", minimises=True),
    WindowManager("metacity", "metacity", minimises=True, drag_modifier="super"),
    # A press on a title bar in the first moments of its session starts no drag, at times (an
    # xmessage's too).
    WindowManager("mutter", "mutter", minimises=False, drag_modifier="super",
                  drags_by_title=False),
    # It lists _NET_REQUEST_FRAME_EXTENTS as supported, but leaves it unanswered.
    WindowManager("fluxbox", "fluxbox", minimises=True, tells_drags=False),
    WindowManager("icewm", "icewm", minimises=False, keeps_moves_in_work_area=True),
    # It answers _NET_REQUEST_FRAME_EXTENTS without listing it as supported.
    WindowManager("i3", "i3-wm", minimises=False, tiles_resizable=True),
    # GNOME on Wayland.
    WindowManager("mutter-wayland", "mutter", minimises=False, wayland=True,
                  no_drags=XTEST_STAYS_IN_XWAYLAND, late_first_placement=(
                      "mutter on Wayland, loaded, kept the bar on the screen by the place it "
                      "was first shown at, after the bar had moved into place: without "
                      "FixedPosition nothing moves it again")),
    # KDE Plasma on Wayland.
    # It never answers _NET_REQUEST_FRAME_EXTENTS: a titled bar is put right when its frame comes.
    WindowManager("kwin-wayland", "kwin-wayland", minimises=True, wayland=True,
                  no_drags=XTEST_STAYS_IN_XWAYLAND),
    # Shows bars without a title bar as layer surfaces, and places X11 windows itself.
    WindowManager("sway", "sway", minimises=False, wayland=True,
                  no_drags="a layer surface cannot be dragged, and sway ignores the moves of "
                           "titled bars"),
)}


def _command(name: str, workdir: Path) -> list[str]:
    if name == "openbox":
        # The system configuration, not one in the home folder: same theme and placement anywhere.
        config = ["--config-file", OPENBOX_CONFIG] if os.path.exists(OPENBOX_CONFIG) else []
        return ["openbox", "--sm-disable", *config]
    if name == "xfwm4":
        return ["xfwm4", "--compositor=off", "--sm-client-disable"]
    if name == "metacity":
        return ["metacity", "--sm-disable", "--replace"]
    if name == "mutter":
        return ["mutter", "--x11", "--replace", "--sm-disable"]
    if name == "fluxbox":
        # Its style's wallpaper needs an image viewer; without one a message box complains.
        (workdir / ".fluxbox").mkdir(exist_ok=True)
        (workdir / ".fluxbox" / "overlay").write_text("background: none\n")
        return ["fluxbox"]
    if name == "icewm":
        return ["icewm"]
    if name == "i3":
        config = workdir / "i3.config"
        config.write_text(I3_CONFIG)
        return ["i3", "-c", str(config)]
    raise SetupError(f"unknown window manager {name!r}")


def launch_window_manager(display: Display, name: str,
                          launch: Callable[[str, list[str], dict[str, str]], subprocess.Popen]
                          ) -> subprocess.Popen:
    """Starts the window manager on the display and returns at once."""
    assert display.workdir is not None
    workdir = display.workdir
    # Their caches, settings and logs go to the display's scratch folder, not to ~.
    env = dict(display.env, HOME=str(workdir), XDG_CACHE_HOME=str(workdir / "cache"),
               XDG_CONFIG_HOME=str(workdir / "config"), XDG_DATA_HOME=str(workdir / "data"))
    return launch(name, _command(name, workdir), env)


class WindowManagerEnded(SetupError):
    """The window manager exited before it managed windows."""


def start_window_manager(display: Display, name: str,
                         launch: Callable[[str, list[str], dict[str, str]], subprocess.Popen],
                         log: Callable[[str], Path]) -> None:
    """Starts the window manager on the display and waits until it manages windows.

    Once in some hundred starts on the dummy Xorg, fluxbox lost its connection in its first
    moments while the server ran on ("XIO: fatal IO error"): before anything of ours runs, so
    such a window manager is started once more, and said so.
    """
    try:
        _start_and_wait(display, name, launch, log)
    except WindowManagerEnded as error:
        try:
            display.xprop_root("_NET_SUPPORTING_WM_CHECK")
        except ToolError:
            raise error from None  # the server is gone too
        print(f"{display.name}: {error}; started once more", file=sys.stderr)
        _start_and_wait(display, name, launch, log)


def _start_and_wait(display: Display, name: str,
                    launch: Callable[[str, list[str], dict[str, str]], subprocess.Popen],
                    log: Callable[[str], Path]) -> None:
    popen = launch_window_manager(display, name, launch)

    def alive() -> None:
        if popen.poll() is not None:
            raise WindowManagerEnded(
                f"{name} exited with {popen.returncode}: {tail(log(name))}")

    def checked() -> bool:
        alive()
        return "window id #" in display.xprop_root("_NET_SUPPORTING_WM_CHECK")

    wait_until(checked, START_TIMEOUT, 0.02, f"{name} on {display.name}")
    _wait_until_it_manages(display, name, alive)


def _wait_until_it_manages(display: Display, name: str, alive: Callable[[], None]) -> None:
    probe = subprocess.Popen(["xmessage", "-name", "wm-probe", "-title", "wm-probe", "probe"],
                             env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    window = None
    try:
        mapped_at = [time.monotonic()]

        def framed() -> bool:
            nonlocal window
            alive()
            windows = display.find_windows("wm-probe", visible_only=False)
            if len(windows) != 1:
                return False
            window = windows[0]
            if display.parent(window) != display.root():
                return True
            # A map request dropped while the window manager was starting is never answered.
            if time.monotonic() - mapped_at[0] > REMAP_AFTER:
                display.tool("xdotool", "windowmap", str(window), check=False)
                mapped_at[0] = time.monotonic()
            return False

        wait_until(framed, START_TIMEOUT, 0.02, f"{name} managing a window",
                   seen=display.describe_visible)
    finally:
        probe.kill()
        probe.wait()
    # The next client may get the probe's window IDs: the window manager must be done with it.
    try:
        wait_until(lambda: window not in display.client_list(), 5.0,
                   what=f"{name} letting go of the probe", seen=display.client_list)
    except AssertionError as error:
        raise ToolError(str(error)) from error
