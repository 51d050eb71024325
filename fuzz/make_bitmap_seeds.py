"""Writes the seed pictures of the bitmap fuzz target: small Windows bitmaps of every kind that
the program shows, each a few dozen bytes.

    python3 fuzz/make_bitmap_seeds.py FOLDER
"""

from __future__ import annotations

import struct
import sys
from pathlib import Path


def bitmap(width: int, height: int, bits: int, pixels: bytes, palette: bytes = b"",
           compression: int = 0, info_size: int = 40, masks: bytes = b"") -> bytes:
    """A bitmap file; a negative height is a top-down picture."""
    colors = len(palette) // 4
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bits, compression,
                       len(pixels), 2835, 2835, colors, 0)
    if info_size > 40:
        # V4/V5 headers: the masks sit inside the header, then colour space fields.
        info += (masks or b"\0" * 16).ljust(16, b"\0") + b"\0" * (info_size - 56)
        masks = b""
    offset = 14 + len(info) + len(masks) + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + masks
            + palette + pixels)


def rows(width: int, height: int, bits: int, byte: int) -> bytes:
    stride = (width * bits + 31) // 32 * 4
    return bytes([byte]) * stride * height


def seeds() -> dict[str, bytes]:
    grey = b"".join(bytes([v, v, v, 0]) for v in (0, 255))
    sixteen = b"".join(bytes([v * 16, v * 8, v * 4, 0]) for v in range(16))
    return {
        "rgb24": bitmap(3, 2, 24, rows(3, 2, 24, 0x80)),
        "rgb32_top_down": bitmap(2, -2, 32, rows(2, 2, 32, 0x40)),
        "mono": bitmap(9, 2, 1, rows(9, 2, 1, 0xA5), grey),
        "pal4": bitmap(5, 3, 4, rows(5, 3, 4, 0x1F), sixteen),
        "pal8": bitmap(4, 2, 8, rows(4, 2, 8, 1), grey),
        # Runs: 4 pixels of colour 1, end of line, absolute run of 2, end of picture.
        "rle8": bitmap(4, 2, 8, bytes([4, 1, 0, 0, 0, 2, 0, 1, 0, 1]), grey, compression=1),
        "rle8_delta": bitmap(4, 3, 8, bytes([2, 1, 0, 2, 0, 1, 2, 1, 0, 1]), grey,
                             compression=1),
        "rle4": bitmap(4, 1, 4, bytes([4, 0x12, 0, 1]), sixteen, compression=2),
        "bitfields16": bitmap(2, 2, 16, rows(2, 2, 16, 0x3C), compression=3,
                              masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
        "v5_bitfields32": bitmap(2, 1, 32, rows(2, 1, 32, 0x77), compression=3, info_size=124,
                                 masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "core_header": b"BM" + struct.pack("<IHHI", 14 + 12 + 8, 0, 0, 26)
        + struct.pack("<IHHHH", 12, 2, 1, 1, 24) + rows(2, 1, 24, 9),
    }


def main() -> None:
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds().items():
        (folder / f"{name}.bmp").write_bytes(data)


if __name__ == "__main__":
    main()
