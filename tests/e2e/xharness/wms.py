"""The window managers that people run, each started headless on a display of ours.

Each is ready once the root window has _NET_SUPPORTING_WM_CHECK and it manages a window mapped
after that (a probe, reparented into a frame and then closed), so nothing waits a fixed time.
"""

from __future__ import annotations

import dataclasses
import os
import shlex
import subprocess
from pathlib import Path
from typing import TYPE_CHECKING, Callable

from .procs import START_TIMEOUT, SetupError, ToolError, tail, wait_until

if TYPE_CHECKING:
    from .xservers import Display

OPENBOX_CONFIG = "/etc/xdg/openbox/rc.xml"
I3_CONFIG = "# i3 config file (v4)\nfont pango:monospace 8\n"


@dataclasses.dataclass(frozen=True)
class WindowManager:
    name: str
    package: str
    # A bar asks for no minimise button; these minimise it all the same (from the title bar's
    # menu, a key, or a request such as xdotool's).
    minimises: bool
    # Says what frame a window will get before it is first shown (_NET_REQUEST_FRAME_EXTENTS).
    answers_frame_request: bool = True
    # A Wayland compositor with its Xwayland, on two outputs (compositors.WaylandDisplay).
    wayland: bool = False
    # Unpinned titled places (xpos, ypos) known to come out wrong, each with the reason, until
    # that is mended: the check must fail there, and says so when it passes.
    unpinned_faults: tuple[tuple[tuple[int, int], str], ...] = ()
    # Answers the frame request, but on a loaded machine at times only after the bar is placed:
    # an unpinned titled bar that stands off then is skipped with this reason, until that is
    # mended.
    late_frame_answer: str = ""


WINDOW_MANAGERS = {wm.name: wm for wm in (
    WindowManager("openbox", "openbox", minimises=True),
    WindowManager("xfwm4", "xfwm4", minimises=True),
    WindowManager("metacity", "metacity", minimises=True),
    WindowManager("mutter", "mutter", minimises=False),
    # It lists _NET_REQUEST_FRAME_EXTENTS as supported, but leaves it unanswered.
    WindowManager("fluxbox", "fluxbox", minimises=True, answers_frame_request=False),
    WindowManager("icewm", "icewm", minimises=False),
    WindowManager("i3", "i3-wm", minimises=False),
    # GNOME on Wayland.
    WindowManager("mutter-wayland", "mutter", minimises=False, wayland=True, late_frame_answer=(
        "mutter on Wayland answered the frame request after the bar was placed (more than a "
        "second, on a loaded machine): placed without its frame; it holds once a bar's place "
        "is corrected when _NET_FRAME_EXTENTS arrives")),
    # KDE Plasma on Wayland.
    WindowManager("kwin-wayland", "kwin-wayland", minimises=True, wayland=True,
                  unpinned_faults=(((-20, -30), (
                      "KWin never answers the frame request: the bar is placed without its "
                      "frame and pushed back by KWin; it holds once a bar's place is corrected "
                      "when _NET_FRAME_EXTENTS arrives")),)),
    # Places X11 windows through its IPC only, and floats the bars.
    WindowManager("sway", "sway", minimises=False, wayland=True, unpinned_faults=tuple(
        (place, "sway says what frame it draws only once it shows the bar, which is then placed "
                "without it; it holds once a bar's place is corrected when its frame arrives")
        for place in ((0, 0), (-20, -30)))),
)}


def _command(name: str, workdir: Path) -> list[str]:
    if name == "openbox":
        # The system configuration, not one in the home folder: same theme and placement anywhere.
        config = ["--config-file", OPENBOX_CONFIG] if os.path.exists(OPENBOX_CONFIG) else []
        # Openbox runs the --startup command just before its event loop; a window mapped earlier
        # (even after _NET_SUPPORTING_WM_CHECK is set) can be lost and stay unmapped for good.
        return ["openbox", "--sm-disable", *config,
                "--startup", shlex.join(["touch", str(workdir / "openbox-ready")])]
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


def start_window_manager(display: Display, name: str,
                         launch: Callable[[str, list[str], dict[str, str]], subprocess.Popen],
                         log: Callable[[str], Path]) -> None:
    """Starts the window manager on the display and waits until it manages windows."""
    assert display.workdir is not None
    workdir = display.workdir
    # Their caches, settings and logs go to the display's scratch folder, not to ~.
    env = dict(display.env, HOME=str(workdir), XDG_CACHE_HOME=str(workdir / "cache"),
               XDG_CONFIG_HOME=str(workdir / "config"), XDG_DATA_HOME=str(workdir / "data"))
    popen = launch(name, _command(name, workdir), env)

    def alive() -> None:
        if popen.poll() is not None:
            raise SetupError(f"{name} exited with {popen.returncode}: {tail(log(name))}")

    def checked() -> bool:
        alive()
        return "window id #" in display.xprop_root("_NET_SUPPORTING_WM_CHECK")

    wait_until(checked, START_TIMEOUT, 0.02, f"{name} on {display.name}")
    if name == "openbox":
        wait_until(lambda: alive() or (workdir / "openbox-ready").exists(), START_TIMEOUT, 0.02,
                   f"openbox's event loop on {display.name}")
        return
    _wait_until_it_manages(display, name, alive)


def _wait_until_it_manages(display: Display, name: str, alive: Callable[[], None]) -> None:
    probe = subprocess.Popen(["xmessage", "-name", "wm-probe", "-title", "wm-probe", "probe"],
                             env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    try:
        def framed() -> bool:
            alive()
            windows = display.find_windows("wm-probe")
            return len(windows) == 1 and display.parent(windows[0]) != display.root()

        wait_until(framed, START_TIMEOUT, 0.02, f"{name} managing a window",
                   seen=display.describe_visible)
    finally:
        probe.kill()
        probe.wait()
    try:
        display.wait_no_window("wm-probe", timeout=5.0)
    except AssertionError as error:
        raise ToolError(str(error)) from error
