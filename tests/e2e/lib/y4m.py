"""The one Y4M reader of the end-to-end tests, and the sizes of the layouts' planes."""
import re

from lib.cases import check

HEADER = re.compile(rb"YUV4MPEG2 [^\n]*\n")


def chroma_plane(width, height, chroma):
    """Bytes a sample, and the width and height of a chroma plane (0 x 0 for grey), for a
    Y4M colour tag: 420jpeg, 422, 420p10, 444p12, mono ..."""
    sample = 2 if chroma.endswith(("p10", "p12")) else 1
    if chroma == "mono":
        return sample, 0, 0
    cw = width if chroma.startswith("444") else (width + 1) // 2
    ch = (height + 1) // 2 if chroma.startswith("420") else height
    return sample, cw, ch


def frame_size(width, height, chroma):
    """Bytes of one frame's planes for a Y4M colour tag."""
    sample, cw, ch = chroma_plane(width, height, chroma)
    return sample * (width * height + 2 * cw * ch)


class Clip:
    """A Y4M stream read whole (small clips only): its header's fields and the planes of
    each frame. `size` gives the bytes of a frame where they are not the header's (ffmpeg's
    short chroma rows); `cut` allows a stream that ends anywhere, for a count of its whole
    frames (`whole`), where a stream must otherwise end with a whole frame."""

    def __init__(self, data, name, size=None, cut=False):
        m = HEADER.match(data)
        if cut and m is None:
            check(data == b"" or b"YUV4MPEG2 ".startswith(data[:10]),
                  f"{name}: does not start as Y4M")
        else:
            check(m is not None, f"{name}: not a YUV4MPEG2 stream")
        head = data[:m.end() - 1] if m else b""
        self.header = head
        self.width = self.height = 0
        self.chroma = "420jpeg"
        for t in head.split(b" ")[1:]:
            if t[:1] == b"W":
                self.width = int(t[1:])
            elif t[:1] == b"H":
                self.height = int(t[1:])
            elif t[:1] == b"C":
                self.chroma = t[1:].decode()
        self.sx = 0 if self.chroma.startswith("444") or self.chroma == "mono" else 1
        self.sy = 1 if self.chroma.startswith("420") else 0
        self.sample, self.cw, self.ch = chroma_plane(self.width, self.height, self.chroma)
        size = frame_size(self.width, self.height, self.chroma) if size is None else size
        self.frames = []
        self.whole = 0
        pos = m.end() if m else len(data)
        while pos < len(data):
            line = data[pos:pos + 6]
            if cut:
                check(line == b"FRAME\n"[:len(line)],
                      f"{name}: something else than video at byte {pos}: {data[pos:pos + 40]!r}")
                if pos + 6 + size <= len(data):
                    self.whole += 1
                pos += 6 + size
                continue
            end = data.find(b"\n", pos)
            check(line[:5] == b"FRAME" and end >= 0, f"{name}: frame {len(self.frames)} has no FRAME")
            self.frames.append(data[end + 1:end + 1 + size])
            check(len(self.frames[-1]) == size, f"{name}: frame {len(self.frames) - 1} is short")
            pos = end + 1 + size
        if not cut:
            self.whole = len(self.frames)

    def pixel(self, frame, x, y):
        """(Y, Cb, Cr) bytes of a 4:4:4 clip."""
        f = self.frames[frame]
        n = self.width * self.height
        i = y * self.width + x
        return f[i], f[n + i], f[2 * n + i]

    def planes(self, frame):
        """The planes of a frame as (bytes, width, height) in samples; one plane for grey."""
        f, b = self.frames[frame], self.sample
        n, c = self.width * self.height * b, self.cw * self.ch * b
        out = [(f[:n], self.width, self.height)]
        if self.cw:
            out += [(f[n:n + c], self.cw, self.ch), (f[n + c:n + 2 * c], self.cw, self.ch)]
        return out


def laid_over(clip, f, patch, w, h, left, top):
    """Frame f with the planar patch (w x h, even offsets) laid at (left, top)."""
    out, at, b = b"", 0, clip.sample
    for i, (plane, pw, ph) in enumerate(clip.planes(f)):
        sx, sy = (0, 0) if i == 0 else (clip.sx, clip.sy)
        qw, qh, ql, qt = w >> sx, h >> sy, left >> sx, top >> sy
        rows = [plane[y * pw * b:(y + 1) * pw * b] for y in range(ph)]
        for y in range(qh):
            src = patch[at + y * qw * b:at + (y + 1) * qw * b]
            row = rows[qt + y]
            rows[qt + y] = row[:ql * b] + src + row[(ql + qw) * b:]
        at += qw * qh * b
        out += b"".join(rows)
    return out


def read_clip(path, size=None):
    with open(path, "rb") as f:
        return Clip(f.read(), path, size)


def y4m_frames(path, chroma):
    """The planes of each frame of a Y4M file whose colour tag is `chroma` (420 for any
    4:2:0 of 8 bits, 420p10 ...)."""
    clip = read_clip(path)
    check(clip.chroma.startswith(chroma) and ("p1" in clip.chroma) == ("p1" in chroma),
          f"{path}: not {chroma} ({clip.header!r})")
    return clip.frames


def whole_frames(what, data):
    """The whole frames of a Y4M stream cut off anywhere; fails on anything but a header,
    FRAME lines and planes."""
    return Clip(data, what, cut=True).whole


def raw_frames(path, width, height, chroma="422"):
    """The frames of a file of raw planes, one layout for all."""
    with open(path, "rb") as f:
        data = f.read()
    size = frame_size(width, height, chroma)
    check(len(data) % size == 0, f"{path}: {len(data)} bytes, not whole frames")
    return [data[i:i + size] for i in range(0, len(data), size)]
