#!/usr/bin/env python3
"""Draws the button pictures of the image example as Windows bitmaps (24 bits, 40 x 40).

    python3 tools/draw_pictures.py            writes examples/bilder/Bilder/*.bmp
    python3 tools/draw_pictures.py --check    fails when a committed picture differs
    python3 tools/draw_pictures.py DIR        writes them into DIR

Only the standard library: each picture is a stack of simple shapes, sampled 4 x 4 times per
pixel for smooth edges, written out as a bitmap by hand. The output is the same on every run.
"""

from __future__ import annotations

import math
import struct
import sys
from pathlib import Path
from typing import Callable, Sequence

SIZE = 40
SAMPLES = 4  # per pixel and axis
FOLDER = Path(__file__).resolve().parent.parent / "examples" / "bilder" / "Bilder"

Rgb = tuple[int, int, int]
Shape = Callable[[float, float], bool]
Layer = tuple[Shape, Rgb]

WHITE = (255, 255, 255)
INK = (44, 50, 58)


# -- shapes: functions of a point (x, y) in pixels from the top left corner

def rect(x0: float, y0: float, x1: float, y1: float, radius: float = 0.0) -> Shape:
    def inside(x: float, y: float) -> bool:
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        # Rounded corners: outside the quarter circles in the corner squares.
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 + 1e-9
    return inside


def disc(cx: float, cy: float, r: float) -> Shape:
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx: float, cy: float, r: float, width: float) -> Shape:
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def line(x0: float, y0: float, x1: float, y1: float, width: float) -> Shape:
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x: float, y: float) -> bool:
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def polygon(points: Sequence[tuple[float, float]]) -> Shape:
    def inside(x: float, y: float) -> bool:
        hit = False
        for (xa, ya), (xb, yb) in zip(points, [*points[1:], points[0]]):
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                hit = not hit
        return hit
    return inside


def sector(cx: float, cy: float, r: float, start: float, end: float) -> Shape:
    """A pie slice; angles in degrees, clockwise from twelve o'clock."""
    def inside(x: float, y: float) -> bool:
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return False
        angle = math.degrees(math.atan2(x - cx, cy - y)) % 360
        return start <= angle <= end
    return inside


# -- the tile behind every picture: a colour that darkens towards the bottom, and a thin edge

def tile(top: Rgb, bottom: Rgb) -> Callable[[float, float], Rgb]:
    def colour(x: float, y: float) -> Rgb:
        if x < 1 or y < 1 or x > SIZE - 1 or y > SIZE - 1:
            return tuple(int(c * 0.7) for c in bottom)  # type: ignore[return-value]
        t = y / SIZE
        return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))  # type: ignore
    return colour


def render(background: Callable[[float, float], Rgb], layers: Sequence[Layer]) -> list[list[Rgb]]:
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = background(x, y)
                    for shape, fill in layers:
                        if shape(x, y):
                            colour = fill
                    for i in range(3):
                        total[i] += colour[i]
            row.append(tuple(round(t / SAMPLES ** 2) for t in total))  # type: ignore[misc]
        rows.append(row)
    return rows


def bmp(rows: list[list[Rgb]]) -> bytes:
    """A bottom-up 24-bit Windows bitmap."""
    height, width = len(rows), len(rows[0])
    pad = b"\0" * (-width * 3 % 4)
    pixels = b"".join(b"".join(bytes((b, g, r)) for r, g, b in row) + pad
                      for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pixels


# -- the pictures

def calendar() -> list[list[Rgb]]:
    red = (200, 52, 44)
    layers: list[Layer] = [
        (rect(8, 9, 32, 33, 3), WHITE),
        (rect(8, 9, 32, 16, 3), red),
        (rect(8, 13, 32, 16), red),
        (rect(13, 6, 15, 12, 1), INK),
        (rect(25, 6, 27, 12, 1), INK),
    ]
    for row in range(3):
        for col in range(4):
            x, y = 11 + col * 5, 19 + row * 4.5
            layers.append((rect(x, y, x + 3, y + 2.5), red if (row, col) == (1, 2) else INK))
    return render(tile((236, 112, 99), (176, 58, 46)), layers)


def system_info() -> list[list[Rgb]]:
    blue = (52, 73, 94)
    return render(tile((93, 109, 126), (44, 62, 80)), [
        (disc(20, 20, 13.5), WHITE),
        (disc(20, 13, 2.4), blue),
        (rect(18, 17, 22, 28, 1), blue),
        (rect(16, 17, 22, 19), blue),
        (rect(16, 26.5, 24, 28.5), blue),
    ])


def disk_usage() -> list[list[Rgb]]:
    return render(tile((88, 214, 141), (30, 132, 73)), [
        (disc(20, 20, 13.5), WHITE),
        (sector(20, 20, 11.5, 0, 250), (30, 132, 73)),
        (disc(20, 20, 4), WHITE),
    ])


def clock() -> list[list[Rgb]]:
    layers: list[Layer] = [(disc(20, 20, 14), WHITE), (ring(20, 20, 14, 1.6), INK)]
    for hour in range(12):
        a = math.radians(hour * 30)
        inner = 10.0 if hour % 3 == 0 else 11.2
        layers.append((line(20 + inner * math.sin(a), 20 - inner * math.cos(a),
                            20 + 12 * math.sin(a), 20 - 12 * math.cos(a), 1.4), INK))
    layers += [
        (line(20, 20, 20, 9.5, 2.2), INK),
        (line(20, 20, 27, 23, 2.6), INK),
        (disc(20, 20, 2), (211, 84, 0)),
    ]
    return render(tile((245, 176, 65), (202, 111, 30)), layers)


def memory() -> list[list[Rgb]]:
    green = (30, 110, 60)
    gold = (241, 196, 15)
    layers: list[Layer] = [(rect(5, 13, 35, 27, 1.5), green)]
    for i in range(3):
        x = 8 + i * 9
        layers.append((rect(x, 15.5, x + 6, 22), INK))
    for i in range(9):
        x = 7 + i * 3
        layers.append((rect(x, 24, x + 1.6, 27), gold))
    layers.append((rect(19, 24, 21, 27.5), (142, 68, 173)))  # the notch
    return render(tile((187, 143, 206), (125, 60, 152)), layers)


def folder() -> list[list[Rgb]]:
    back = (212, 160, 23)
    front = (247, 202, 24)
    return render(tile((93, 173, 226), (36, 113, 163)), [
        (polygon([(6, 12), (15, 12), (18, 15), (34, 15), (34, 31), (6, 31)]), back),
        (polygon([(6, 18), (34, 18), (34, 31), (6, 31)]), front),
        (rect(6, 18, 34, 19), (255, 224, 102)),
    ])


PICTURES: dict[str, Callable[[], list[list[Rgb]]]] = {
    "datum.bmp": calendar,
    "system.bmp": system_info,
    "speicherplatz.bmp": disk_usage,
    "laufzeit.bmp": clock,
    "arbeitsspeicher.bmp": memory,
    "ordner.bmp": folder,
}


def main(argv: list[str]) -> int:
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    folder_path = Path(args[0]) if args else FOLDER
    differing = []
    for name, draw in PICTURES.items():
        data = bmp(draw())
        path = folder_path / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                differing.append(str(path))
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    if differing:
        print("differ from what tools/draw_pictures.py draws:", *differing, sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
