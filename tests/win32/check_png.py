#!/usr/bin/env python3
"""Decodes a PNG written by the stand-in host (8-bit RGB, no interlace) and checks its size
and that something was drawn on it: the CRCs, the zlib stream and every row filter are read
and undone.

    check_png.py <png file> <width> <height>"""

import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height):
    """The pixel rows, three bytes a pixel, or None when a row's filter type is unknown."""
    stride, previous, rows = 3 * width, bytearray(3 * width), []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, up_left = previous[i], previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, up_left)) & 0xFF
            elif kind != 0:
                return None
        rows.append(bytes(line))
        previous = line
    return rows


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        print("%s: not a PNG" % path)
        return 1
    offset, chunks = 8, {}
    while offset < len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8:offset + 8 + length]
        crc = struct.unpack_from(">I", data, offset + 8 + length)[0]
        if zlib.crc32(kind + body) != crc:
            print("%s: bad CRC in %s" % (path, kind))
            return 1
        chunks.setdefault(kind, b"")
        chunks[kind] += body
        offset += 12 + length
    w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if (w, h, depth, colour, interlace) != (width, height, 8, 2, 0):
        print("%s: %dx%d depth %d colour %d interlace %d, expected %dx%d RGB"
              % (path, w, h, depth, colour, interlace, width, height))
        return 1
    raw = zlib.decompress(chunks[b"IDAT"])
    rows = unfilter(raw, w, h) if len(raw) == (3 * w + 1) * h else None
    if rows is None:
        print("%s: rows do not match the header" % path)
        return 1
    colours = {row[3 * x:3 * x + 3] for row in rows for x in range(w)}
    if len(colours) < 8:
        print("%s: only %d colours, nothing drawn" % (path, len(colours)))
        return 1
    print("%s: %dx%d, %d colours" % (path, w, h, len(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
