"""Pictures for the image buttons: Windows bitmaps written here, and a PNG to be refused.

Colours are (r, g, b) tuples, 0 to 255. Rows are given from the top down.
"""

from __future__ import annotations

import struct
import zlib
from typing import Sequence

Rgb = tuple[int, int, int]


def _file(info: bytes, palette: bytes, pixels: bytes) -> bytes:
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def _info(width: int, height: int, bits: int, colors: int = 0) -> bytes:
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, colors, 0)


def _pad(row: bytes) -> bytes:
    return row + b"\0" * (-len(row) % 4)


def bmp(rows: Sequence[Sequence[Rgb]], bits: int = 24) -> bytes:
    """A bottom-up bitmap of these pixels, in 24 or 32 bits, or 8 bits with a palette."""
    height, width = len(rows), len(rows[0])
    stored = list(reversed(rows))
    if bits == 24:
        data = b"".join(_pad(b"".join(bytes((b, g, r)) for r, g, b in row)) for row in stored)
        return _file(_info(width, height, 24), b"", data)
    if bits == 32:
        data = b"".join(b"".join(bytes((b, g, r, 255)) for r, g, b in row) for row in stored)
        return _file(_info(width, height, 32), b"", data)
    if bits == 8:
        colors = sorted({c for row in rows for c in row})
        if len(colors) > 256:
            raise ValueError("more than 256 colours for 8 bits")
        index = {c: i for i, c in enumerate(colors)}
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colors)
        data = b"".join(_pad(bytes(index[c] for c in row)) for row in stored)
        return _file(_info(width, height, 8, len(colors)), palette, data)
    raise ValueError(f"no writer for {bits} bits")


def solid_bmp(rgb: Rgb, width: int, height: int, bits: int = 24) -> bytes:
    return bmp([[rgb] * width for _ in range(height)], bits)


def huge_header_bmp(width: int = 100000, height: int = 100000) -> bytes:
    """The headers of a 24-bit picture far too large to hold, with four pixels behind them."""
    return _file(_info(width, height, 24), b"", b"\0" * 16)


def png(rgb: Rgb, width: int, height: int) -> bytes:
    """A PNG picture of one colour."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_bmp24(data: bytes) -> list[list[Rgb]]:
    """The pixels of a 24-bit bitmap without compression, rows from the top down."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise ValueError(f"not a plain 24-bit bitmap: {bits} bits, compression {compression}")
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for r in range(abs(height)):
        start = offset + r * stride
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x])
                     for x in range(width)])
    return rows if height < 0 else rows[::-1]
