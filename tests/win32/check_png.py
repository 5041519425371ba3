#!/usr/bin/env python3
"""Decodes a PNG written by the stand-in host (8-bit RGB, no interlace) and checks its size
and that something was drawn on it: the CRCs, the zlib stream and every row filter are read.

    check_png.py <png file> <width> <height>"""

import struct
import sys
import zlib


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
    stride = 3 * w + 1
    if len(raw) != stride * h or any(raw[y * stride] != 0 for y in range(h)):
        print("%s: rows do not match the header" % path)
        return 1
    colours = {raw[y * stride + 1 + 3 * x:y * stride + 4 + 3 * x] for y in range(h) for x in range(w)}
    if len(colours) < 8:
        print("%s: only %d colours, nothing drawn" % (path, len(colours)))
        return 1
    print("%s: %dx%d, %d colours" % (path, w, h, len(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
