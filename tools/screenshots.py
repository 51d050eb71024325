#!/usr/bin/env python3
"""Makes the README's screenshots in docs/ from the real program on private X displays, with
Tastrum's icon as an install gives it.

    /usr/bin/python3 tools/screenshots.py [PROGRAM]

PROGRAM defaults to build/tastrum, of a build with the tests (TASTRUM_TESTS=ON): sway's display
starts their helper build/tests/helpers/virtual_pointer. It needs what `bash tools/test.sh`
installs (Xvfb, Xorg with the dummy driver for two monitors, openbox, xdotool, ImageMagick,
x11-xserver-utils; sway and grim for the shot under sway, run as root). Each shot is cropped to
the part that matters and written as a PNG without time stamps.
"""

from __future__ import annotations

import contextlib
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
# sway's display starts the tests' pointer, a helper of the tests' build.
os.environ.setdefault("TASTRUM_HELPER_DIR", str(ROOT / "build" / "tests" / "helpers"))

from xharness import (Display, ProgramRun, TwoMonitorDisplay, XvfbDisplay,  # noqa: E402
                      run_tool, text_button_center, wait_until)
from xharness.compositors import WaylandDisplay  # noqa: E402

DOCS = ROOT / "docs"
# What "Speicherplatz" shows in the output box: the same table on every machine.
DISK_USAGE = """\
Filesystem      Size  Used Avail Use% Mounted on
udev            3.9G     0  3.9G   0% /dev
tmpfs           795M  1.6M  793M   1% /run
/dev/vda1        48G   19G   27G  42% /
tmpfs           3.9G     0  3.9G   0% /dev/shm
tmpfs           5.0M  4.0K  5.0M   1% /run/lock
/dev/vda15      124M   12M  113M  10% /boot/efi
/dev/vdb1       916G  604G  266G  70% /home
tmpfs           795M   68K  795M   1% /run/user/1000
"""
DESKTOP = "#4f6d8a"  # the root window's colour behind the bars
MARGIN = 14
STYLES = ["none", "single", "dialog", "toolwindow", "sizeable", "sizetoolwin"]


def example(path: str, **changes: str) -> bytes:
    """An example settings file with some keys of [Programm] changed (each key set once)."""
    lines = (ROOT / path).read_text().splitlines()
    out = []
    for line in lines:
        key = line.split("=", 1)[0]
        out.append(f"{key}={changes.pop(key)}" if "=" in line and key in changes else line)
    assert not changes, f"keys not in {path}: {changes}"
    return ("\n".join(out) + "\n").encode()


def pictures() -> dict[str, bytes]:
    folder = ROOT / "examples/bilder/Bilder"
    return {f"Bilder/{p.name}": p.read_bytes() for p in folder.iterdir()}


def frame_box(display: Display, window: int) -> tuple[int, int, int, int]:
    """(x, y, width, height) of a window with its window manager frame."""
    g, e = display.geometry(window), display.frame_extents(window)
    return g.x - e.left, g.y - e.top, g.width + e.left + e.right, g.height + e.top + e.bottom


def union(*boxes: tuple[int, int, int, int]) -> tuple[int, int, int, int]:
    x0 = min(b[0] for b in boxes)
    y0 = min(b[1] for b in boxes)
    x1 = max(b[0] + b[2] for b in boxes)
    y1 = max(b[1] + b[3] for b in boxes)
    return x0, y0, x1 - x0, y1 - y0


def grow(box: tuple[int, int, int, int], margin: int, screen: tuple[int, int]
         ) -> tuple[int, int, int, int]:
    x0, y0 = max(0, box[0] - margin), max(0, box[1] - margin)
    x1 = min(screen[0], box[0] + box[2] + margin)
    y1 = min(screen[1], box[1] + box[3] + margin)
    return x0, y0, x1 - x0, y1 - y0


def settle(display: Display, box: tuple[int, int, int, int]) -> None:
    """Waits until the area looks the same in two shots in a row: everything is drawn."""
    x, y, w, h = box
    last: list[bytes | None] = [None]

    def same() -> bool:
        shot = display.screenshot()
        rows = b"".join(shot.data[((y + r) * shot.width + x) * 3:((y + r) * shot.width + x + w) * 3]
                        for r in range(h))
        steady = rows == last[0]
        last[0] = rows
        return steady

    wait_until(same, 10.0, 0.25, "a steady picture")


def save(display: Display, name: str, box: tuple[int, int, int, int], scale: int = 100,
         marks: list[str] | None = None) -> None:
    """Crops the screen to box and writes docs/<name>.png."""
    settle(display, box)
    x, y, w, h = box
    with tempfile.TemporaryDirectory() as scratch:
        raw = Path(scratch) / "screen.png"
        display.save_screenshot(raw)
        args = ["convert", str(raw), "-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        if scale != 100:
            args += ["-resize", f"{scale}%"]
        args += marks or []
        out = DOCS / f"{name}.png"
        run_tool([*args, "-strip", "-define", "png:exclude-chunks=date,time", str(out)],
                 timeout=60)
    print(f"{out.relative_to(ROOT)}: {w}x{h} at {scale}%, {out.stat().st_size} bytes")


def installed(display: Display, config: bytes, binary: Path,
              files: dict[str, bytes] | None = None, user: str | None = None) -> ProgramRun:
    """The program in lib/tastrum/ of an install with its icon beside it, where an install puts
    it: the windows show the icon as they do installed."""
    icon = (ROOT / "packaging/icons/tastrum.png").read_bytes()
    return ProgramRun(display.env, config, binary=binary, folder="lib/tastrum", user=user,
                      files={"../../share/icons/hicolor/48x48/apps/tastrum.png": icon,
                             **(files or {})})


def desktop(display: Display) -> None:
    display.tool("xsetroot", "-solid", DESKTOP)


def bar_shots(binary: Path) -> None:
    with XvfbDisplay(1024, 600) as display:
        desktop(display)
        screen = display.screen_size
        config = example("examples/tastrum.cfg", AlleBildschirme="0", FixedPosition="0")
        assert b"exec=df -h /\n" in config
        config = config.replace(b"exec=df -h /\n", b"exec=cat df-h.txt\n")
        with installed(display, config, binary,
                       files={"df-h.txt": DISK_USAGE.encode()}) as program:
            bar = display.wait_for_window("Tastrum")
            save(display, "bar-text", grow(frame_box(display, bar), MARGIN, screen))

            # The output box of "Speicherplatz", the third button: it stands in the middle.
            g = display.geometry(bar)
            display.click(*text_button_center(g.x, g.y, g.width, 3))
            box = wait_until(lambda: display.modal_window(program.pid), 10.0,
                             what="the output box", seen=display.describe_visible)
            wait_until(lambda: display.frame_extents(box).top > 0, 10.0, what="its frame")
            save(display, "output-box", grow(frame_box(display, box), MARGIN, screen))

        config = example("examples/bilder/tastrum.cfg", AlleBildschirme="0", FixedPosition="0")
        with installed(display, config, binary, files=pictures()):
            bar = display.wait_for_window("Tastrum")
            save(display, "bar-pictures", grow(frame_box(display, bar), MARGIN, screen))


def border_styles(binary: Path) -> None:
    width, gap, row = 190, 30, 100
    with contextlib.ExitStack() as stack:
        display = stack.enter_context(XvfbDisplay(3 * (width + gap) + gap, 2 * row + 40))
        desktop(display)
        for i, style in enumerate(STYLES):
            x, y = gap + i % 3 * (width + gap), 30 + i // 3 * row
            config = (f"[Programm]\nName={style}\nBorderStyle={style}\nxpos={x}\nypos={y}\n"
                      f"Width={width}\nButtonAnzahl=1\nAlleBildschirme=0\nFixedPosition=0\n"
                      f"[Button1]\nName={style}\nexec=true\n").encode()
            stack.enter_context(installed(display, config, binary))
        windows = [display.wait_for_window(style) for style in STYLES]
        wait_until(lambda: all(display.frame_extents(w).top > 0 for w in windows[1:]), 10.0,
                   what="title bars")
        # The bar without a title bar takes the focus, so that all title bars look alike.
        display.activate(windows[0])
        save(display, "border-styles",
             grow(union(*(frame_box(display, w) for w in windows)), MARGIN, display.screen_size))


def two_monitors(binary: Path) -> None:
    # The dummy driver offers the standard modes up to the first monitor's size: a smaller
    # second monitor, as many desks have.
    left, right = (960, 540), (720, 405)
    with TwoMonitorDisplay(left, right) as display:
        desktop(display)
        config = example("examples/tastrum.cfg", FixedPosition="0")
        with installed(display, config, binary):
            display.wait_for_window("Tastrum (B1)")
            display.wait_for_window("Tastrum (B2)")
            # Half size: a line where the monitors meet, no desktop below the smaller one, and
            # their names.
            half = left[0] // 2
            marks = ["-fill", "black", "-draw", f"rectangle {half},{right[1] // 2} "
                     f"{(left[0] + right[0]) // 2},{left[1] // 2}",
                     "-fill", "white", "-draw", f"rectangle {half - 1},0 {half},{left[1] // 2}",
                     "-font", "DejaVu-Sans", "-pointsize", "14",
                     "-annotate", f"+10+{left[1] // 2 - 10}", "Monitor 1",
                     "-annotate", f"+{half + 10}+{right[1] // 2 - 10}", "Monitor 2"]
            save(display, "two-monitors", (0, 0, left[0] + right[0], left[1]), scale=50,
                 marks=marks)


def sway(binary: Path) -> None:
    """Both bars under sway, taken with grim: native layer surfaces, one on each output, each
    anchored 20 pixels from its output's right and top edges."""
    with WaylandDisplay("sway", left=(960, 540), right=(720, 540)) as display:
        # The example's bars without a title bar: 220 wide, four buttons.
        config = example("examples/tastrum.cfg", BorderStyle="none")
        width, height = 220, 4 * 30 + 15
        with installed(display, config, binary, user=display.user):
            # Each bar is the one bright thing on its output while the desktop is black.
            expected = [(x + w - 20 - width, y + 20, x + w - 20, y + 20 + height)
                        for x, y, w, _ in display.monitors]
            wait_until(lambda: display.surface_boxes() == expected, 10.0,
                       what=f"both bars at {expected}", seen=display.surface_boxes)
            display.swaymsg("output", "*", "bg", DESKTOP, "solid_color")
            left = display.monitors[0][2:]
            marks = ["-fill", "white", "-draw", f"rectangle {left[0] // 2 - 1},0 "
                     f"{left[0] // 2},{left[1] // 2}",
                     "-font", "DejaVu-Sans", "-pointsize", "14",
                     "-annotate", f"+10+{left[1] // 2 - 10}", "Output 1",
                     "-annotate", f"+{left[0] // 2 + 10}+{left[1] // 2 - 10}", "Output 2"]
            save(display, "sway", (0, 0, *display.screen_size), scale=50, marks=marks)


def main(argv: list[str]) -> int:
    binary = Path(argv[0] if argv else ROOT / "build/tastrum").resolve()
    if not os.access(binary, os.X_OK):
        print(f"no program at {binary}; build it first", file=sys.stderr)
        return 1
    start = time.monotonic()
    bar_shots(binary)
    border_styles(binary)
    two_monitors(binary)
    sway(binary)
    print(f"done in {time.monotonic() - start:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
