#!/usr/bin/env python3
"""parvane-host on clips that ffmpeg writes, in ffmpeg's own layout.

    ffmpeg_clips.py --wine-run W --exe parvane-host.exe --dll parvane.dll --work DIR CASE

ffmpeg writes each chroma row of 10- and 12-bit 4:2:0 and 4:2:2 at an odd width a byte
short (the last sample's high byte is left out). The tool reads such clips, in a file and
through a pipe, and writes full rows, which ffmpeg reads back. Exit 0 on success, 77 when
ffmpeg is missing.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import cases_of, check, main, need_program  # noqa: E402
from lib.fields import is_destination, settings, source_frame  # noqa: E402
from lib.tool import Tool  # noqa: E402
from lib.y4m import Clip, laid_over  # noqa: E402

# yuvtestsrc's chroma changes slowly along each row, so the left-out high byte is found
# again exactly: the whole picture can be compared with ffmpeg's own full planes.
SOURCE = "yuvtestsrc=size=161x121:rate=25"
FRAMES = 6
FORMATS = [("yuv420p10le", "420p10"), ("yuv422p10le", "422p10"),
           ("yuv420p12le", "420p12"), ("yuv422p12le", "422p12")]


def ffmpeg(tool, *argv):
    p = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *argv], cwd=tool.work,
                       capture_output=True, timeout=120)
    check(p.returncode == 0, f"ffmpeg {' '.join(argv)}: {p.stderr.decode(errors='replace')}")
    return p.stdout


def short_rows(planes, clip):
    """Full planes with each chroma row's last byte left out, as ffmpeg writes them."""
    luma = clip.width * clip.height * 2
    row = clip.cw * 2
    chroma = planes[luma:]
    return planes[:luma] + b"".join(chroma[r:r + row - 1] for r in range(0, len(chroma), row))


def case_odd_width_deep_chroma(tool):
    need_program("ffmpeg")
    s = settings(src_start=0, src_end=1, area_left=10, area_top=20, area_right=90,
                 area_bottom=80, dst_start=5, dst_end=3, dst_left=70, dst_top=40)
    for pix_fmt, layout in FORMATS:
        ffmpeg(tool, "-f", "lavfi", "-i", SOURCE, "-frames:v", str(FRAMES), "-pix_fmt", pix_fmt,
               "-strict", "-1", "-f", "yuv4mpegpipe", "odd.y4m")
        truth = ffmpeg(tool, "-f", "lavfi", "-i", SOURCE, "-frames:v", str(FRAMES),
                       "-pix_fmt", pix_fmt, "-f", "rawvideo", "-")
        with open(tool.path("odd.y4m"), "rb") as f:
            written = f.read()
        header = written[:written.index(b"\n")]
        full = Clip(header + b"\n", "header")
        size = len(truth) // FRAMES
        ffmpegs = Clip(written, "ffmpeg's clip", size - 2 * full.ch).frames
        check(ffmpegs == [short_rows(truth[k * size:(k + 1) * size], full) for k in range(FRAMES)],
              f"{layout}: ffmpeg no longer writes chroma rows a byte short")

        # Nothing to do: full rows, every byte that ffmpeg wrote in its place, from a file
        # and a pipe alike.
        tool.write_settings("zero.txt", {})
        tool.run("apply", "--settings", "zero.txt", "--quiet", "odd.y4m", "out.y4m")
        tool.run("apply", "--settings", "zero.txt", "--quiet", "-", "-", piped_from="odd.y4m")
        with open(tool.path("out.y4m"), "rb") as f:
            out = f.read()
        with open(tool.path("piped.out"), "rb") as f:
            check(f.read() == out, f"{layout}: piped output differs from the file's")
        head = Clip(out[:out.index(b"\n") + 1], "out.y4m")
        check((head.width, head.height, head.chroma) == (full.width, full.height, full.chroma),
              f"{layout}: header {head.header} for {header}")
        check(b"".join(Clip(out, "the output", size).frames) == truth,
              f"{layout}: the planes differ from ffmpeg's full planes")
        back = ffmpeg(tool, "-i", "out.y4m", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-")
        check(back == truth, f"{layout}: ffmpeg reads back {len(back)} bytes, not {len(truth)}")

        # A copy: the plug-in's frames are the full ones.
        clip = Clip(out, "out.y4m")
        got = tool.apply(s, "odd.y4m", "copy.y4m")
        w, h = s["area_right"] - s["area_left"], s["area_bottom"] - s["area_top"]
        for f in range(FRAMES):
            expect = clip.frames[f]
            if is_destination(s, f):
                patch = b""
                for i, (plane, pw, _) in enumerate(clip.planes(source_frame(s, f))):
                    sx, sy = (0, 0) if i == 0 else (clip.sx, clip.sy)
                    for y in range(s["area_top"] >> sy, (s["area_top"] >> sy) + (h >> sy)):
                        at = (y * pw + (s["area_left"] >> sx)) * 2
                        patch += plane[at:at + (w >> sx) * 2]
                expect = laid_over(clip, f, patch, w, h, s["dst_left"], s["dst_top"])
                check(expect != clip.frames[f], f"{layout}: frame {f}: nothing changed")
            check(got.frames[f] == expect, f"{layout}: frame {f} of the copy")
        print(f"ok: {layout} at 161x121 from ffmpeg: read with short chroma rows, written "
              f"with full ones that ffmpeg reads back, copied as the full frames")


CASES = cases_of(globals())

if __name__ == "__main__":
    sys.exit(main(CASES, Tool))
