#!/usr/bin/env python3
"""Draws Tastrum's icon: a small bar with a title strip and six picture buttons.

    python3 tools/draw_icon.py            writes packaging/icons/tastrum.svg and tastrum.png
    python3 tools/draw_icon.py --check    fails when a committed file differs
    python3 tools/draw_icon.py DIR        writes them into DIR

Only the standard library. The icon is a list of rounded rectangles on a 48 x 48 grid, each
filled with a colour or a top-to-bottom gradient. The same list is written out as the scalable
SVG and sampled 8 x 8 times per pixel into the 48 x 48 PNG, so both show the same picture; the
edges lie on whole pixels, and only the rounded corners are smoothed. The output is the same on
every run.
"""

from __future__ import annotations

import dataclasses
import struct
import sys
import zlib
from pathlib import Path

SIZE = 48
SAMPLES = 8  # per pixel and axis
FOLDER = Path(__file__).resolve().parent.parent / "packaging" / "icons"

Rgb = tuple[int, int, int]

FRAME = (44, 62, 80)
CAPTION = (174, 214, 241)
# The example pictures' tile colours (tools/draw_pictures.py), top and bottom.
BUTTONS: list[tuple[Rgb, Rgb]] = [
    ((236, 112, 99), (176, 58, 46)),    # calendar
    ((88, 214, 141), (30, 132, 73)),    # disk usage
    ((245, 176, 65), (202, 111, 30)),   # clock
    ((187, 143, 206), (125, 60, 152)),  # memory
    ((93, 173, 226), (36, 113, 163)),   # folder
    ((72, 201, 176), (22, 160, 133)),
]


@dataclasses.dataclass(frozen=True)
class Box:
    """A rectangle from (x0, y0) to (x1, y1) with rounded corners of radius r, filled with top at
    y0 fading to bottom at y1 (the same colour twice for a plain fill)."""
    x0: float
    y0: float
    x1: float
    y1: float
    r: float
    top: Rgb
    bottom: Rgb

    def inside(self, x: float, y: float) -> bool:
        if not (self.x0 <= x <= self.x1 and self.y0 <= y <= self.y1):
            return False
        cx = min(max(x, self.x0 + self.r), self.x1 - self.r)
        cy = min(max(y, self.y0 + self.r), self.y1 - self.r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= self.r ** 2 + 1e-9

    def colour(self, y: float) -> Rgb:
        t = (y - self.y0) / (self.y1 - self.y0)
        return tuple(a + (b - a) * t for a, b in zip(self.top, self.bottom))  # type: ignore


def shade(colour: Rgb, factor: float) -> Rgb:
    return tuple(round(c * factor) for c in colour)  # type: ignore[return-value]


def icon() -> list[Box]:
    """The bar: a dark frame whose top is the title strip, a light inside, and 3 x 2 buttons of
    10 x 10 pixels with 3 pixels between them, each with a darker edge of one pixel."""
    boxes = [
        Box(3, 7, 45, 42, 3, FRAME, FRAME),
        Box(7, 9, 19, 11, 1, CAPTION, CAPTION),  # the title's text
        Box(4, 13, 44, 41, 2, (248, 249, 250), (213, 219, 223)),
    ]
    for i, (top, bottom) in enumerate(BUTTONS):
        x, y = 6 + i % 3 * 13, 16 + i // 3 * 13
        boxes.append(Box(x, y, x + 10, y + 10, 2, shade(bottom, 0.8), shade(bottom, 0.8)))
        boxes.append(Box(x + 1, y + 1, x + 9, y + 9, 1.2, top, bottom))
    return boxes


# -- the SVG

def hex_colour(colour: Rgb) -> str:
    return "#%02x%02x%02x" % colour


def number(value: float) -> str:
    return f"{value:g}"


def svg(boxes: list[Box]) -> bytes:
    defs, shapes = [], []
    for i, b in enumerate(boxes):
        fill = hex_colour(b.top)
        if b.top != b.bottom:
            # In the icon's own units, so that it fades over the box as the PNG does.
            defs.append(
                f'    <linearGradient id="g{i}" gradientUnits="userSpaceOnUse" x1="0" '
                f'y1="{number(b.y0)}" x2="0" y2="{number(b.y1)}">\n'
                f'      <stop offset="0" stop-color="{hex_colour(b.top)}"/>\n'
                f'      <stop offset="1" stop-color="{hex_colour(b.bottom)}"/>\n'
                f'    </linearGradient>')
            fill = f"url(#g{i})"
        shapes.append(f'  <rect x="{number(b.x0)}" y="{number(b.y0)}" '
                      f'width="{number(b.x1 - b.x0)}" height="{number(b.y1 - b.y0)}" '
                      f'rx="{number(b.r)}" fill="{fill}"/>')
    text = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}">\n'
            "  <title>Tastrum</title>\n"
            "  <defs>\n" + "\n".join(defs) + "\n  </defs>\n" + "\n".join(shapes) + "\n</svg>\n")
    return text.encode()


# -- the PNG

def pixels(boxes: list[Box]) -> list[list[tuple[int, int, int, int]]]:
    """RGBA rows: each pixel the mean of its samples, transparent where no box covers them."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total, covered = [0.0, 0.0, 0.0], 0
            for sy in range(SAMPLES):
                y = py + (sy + 0.5) / SAMPLES
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    top = next((b for b in reversed(boxes) if b.inside(x, y)), None)
                    if top is None:
                        continue
                    covered += 1
                    for i, c in enumerate(top.colour(y)):
                        total[i] += c
            if covered:
                alpha = round(255 * covered / SAMPLES ** 2)
                row.append((*(round(t / covered) for t in total), alpha))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows  # type: ignore[return-value]


def scanlines(rows: list[list[tuple[int, int, int, int]]]) -> bytes:
    """The PNG's image data before compression: each row after a filter byte of 0."""
    return b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)


def png(rows: list[list[tuple[int, int, int, int]]]) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(scanlines(rows), 9)) + chunk(b"IEND", b""))


def png_scanlines(data: bytes) -> bytes | None:
    """The image data of a PNG that this script wrote, or None for any other file. Compared
    instead of the file, which another zlib may compress otherwise."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    pos, idat = 8, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    try:
        return zlib.decompress(idat)
    except zlib.error:
        return None


def main(argv: list[str]) -> int:
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    folder = Path(args[0]) if args else FOLDER
    boxes = icon()
    rows = pixels(boxes)
    files = {"tastrum.svg": svg(boxes), "tastrum.png": png(rows)}
    if check:
        differing = []
        for name, data in files.items():
            path = folder / name
            old = path.read_bytes() if path.exists() else b""
            same = (png_scanlines(old) == scanlines(rows) if name.endswith(".png")
                    else old == data)
            if not same:
                differing.append(str(path))
        if differing:
            print("differ from what tools/draw_icon.py draws:", *differing, sep="\n  ")
            return 1
        return 0
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
