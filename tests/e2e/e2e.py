#!/usr/bin/env python3
"""parvane-host from the outside, on clips that it generates itself.

    e2e.py --wine-run W --exe parvane-host.exe --dll parvane.dll --work DIR CASE

Each CASE runs the real program (under Wine) over small clips and checks its output: the
copy against ffmpeg's own crop and overlay filters, the mask against a colour key computed
here, the preview colours, pipes against files, and every error with its one-line message.
Exit 0 on success, 1 after the line of a failure.
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import Failure, check, cases_of, main, need_program, wait_for  # noqa: E402,F401
from lib.desktop import need_display  # noqa: E402
from lib.fields import FIELDS, is_destination, is_source, settings, source_frame  # noqa: E402,F401
from lib.tool import Tool  # noqa: E402
from lib.y4m import Clip, laid_over, read_clip  # noqa: E402,F401


# ---------------------------------------------------------------------------------------
# Cases

def ffmpeg_frame(tool, clip_name, graph, pix_fmt):
    """The one frame that ffmpeg's filter graph gives at [out], as raw planes."""
    p = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", clip_name, "-filter_complex",
                        graph, "-map", "[out]", "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", pix_fmt, "-"], cwd=tool.work, capture_output=True,
                       timeout=120)
    check(p.returncode == 0, f"ffmpeg: {p.stderr.decode(errors='replace')}")
    return p.stdout


def ffmpeg_overlay(tool, clip_name, clip, s, f, pix_fmt, overlay_format):
    """Frame f with the area of its source frame laid over it, by ffmpeg's filters."""
    n = source_frame(s, f)
    w = min(s["area_right"], clip.width) - s["area_left"]
    h = min(s["area_bottom"], clip.height) - s["area_top"]
    graph = (f"[0:v]split[cur][src];"
             f"[src]trim=start_frame={n}:end_frame={n + 1},setpts=PTS-STARTPTS,"
             f"crop={w}:{h}:{s['area_left']}:{s['area_top']}[patch];"
             f"[cur]trim=start_frame={f}:end_frame={f + 1},setpts=PTS-STARTPTS[base];"
             f"[base][patch]overlay={s['dst_left']}:{s['dst_top']}:format={overlay_format}[out]")
    return ffmpeg_frame(tool, clip_name, graph, pix_fmt)


COPY_CASES = [
    # what, chroma, ffmpeg formats, settings
    ("4:4:4, reversed range, odd place, clipped at the right and bottom edges",
     "444", "yuv444p", "yuv444",
     settings(src_start=5, src_end=9, area_left=13, area_top=7, area_right=60, area_bottom=45,
              dst_start=29, dst_end=20, dst_left=131, dst_top=95)),
    ("4:4:4, longer source skipped over a short destination, area cut at the edge",
     "444", "yuv444p", "yuv444",
     settings(src_start=0, src_end=19, area_left=101, area_top=3, area_right=500,
              area_bottom=40, dst_start=30, dst_end=34, dst_left=0, dst_top=77)),
    ("4:2:0, stretched source, even place",
     "420jpeg", "yuv420p", "yuv420",
     settings(src_start=2, src_end=5, area_left=20, area_top=10, area_right=84, area_bottom=58,
              dst_start=30, dst_end=37, dst_left=50, dst_top=40)),
    # Each destination frame from three frames later: the source frame is on its way to the
    # plug-in, not yet its turn, when the destination asks for it.
    ("4:2:0, source just ahead of the destination",
     "420jpeg", "yuv420p", "yuv420",
     settings(src_start=13, src_end=22, area_left=40, area_top=20, area_right=120,
              area_bottom=80, dst_start=10, dst_end=19, dst_left=10, dst_top=30)),
]


def case_copy_matches_ffmpeg(tool):
    need_program("ffmpeg")
    for what, chroma, pix_fmt, overlay_format, s in COPY_CASES:
        name = f"clip{chroma}.y4m"
        clip = tool.generate(name, "160x120", 40, chroma)
        out = tool.apply(s, name, "out.y4m")
        check(len(out.frames) == len(clip.frames), f"{what}: frame count")
        checked = 0
        for f in range(len(clip.frames)):
            if is_destination(s, f):
                expect = ffmpeg_overlay(tool, name, clip, s, f, pix_fmt, overlay_format)
                check(expect != clip.frames[f], f"{what}: frame {f}: ffmpeg changed nothing")
                checked += 1
            else:
                expect = clip.frames[f]
            check(out.frames[f] == expect, f"{what}: frame {f} differs from ffmpeg's")
        check(checked == abs(s["dst_end"] - s["dst_start"]) + 1, f"{what}: destination count")
        print(f"ok: {what}: {checked} destination frames as ffmpeg's crop and overlay give them")


# Deep colour and grey: ffmpeg's overlay composes 8-bit and 10-bit 4:2:0 and 4:2:2 itself;
# the other layouts get ffmpeg's crop of the source frame laid over the frame here, sample
# for sample.
DEEP_CASES = [
    # layout, ffmpeg pixel format, overlay format or None
    ("420p10", "yuv420p10le", "yuv420p10"),
    ("422p10", "yuv422p10le", "yuv422p10"),
    ("444p10", "yuv444p10le", None),
    ("420p12", "yuv420p12le", None),
    ("422p12", "yuv422p12le", None),
    ("444p12", "yuv444p12le", None),
    ("mono", "gray", None),
]


def ffmpeg_crop(tool, clip_name, s, n, w, h, pix_fmt):
    graph = (f"[0:v]trim=start_frame={n}:end_frame={n + 1},setpts=PTS-STARTPTS,"
             f"crop={w}:{h}:{s['area_left']}:{s['area_top']}[out]")
    return ffmpeg_frame(tool, clip_name, graph, pix_fmt)


def case_deep_copy_matches_ffmpeg(tool):
    need_program("ffmpeg")
    # Even places and sizes, so that every layout's chroma blocks line up; the area runs
    # past the right edge of the source and is cut there.
    s = settings(src_start=2, src_end=5, area_left=100, area_top=10, area_right=400,
                 area_bottom=58, dst_start=19, dst_end=12, dst_left=30, dst_top=44)
    w, h = 160 - s["area_left"], s["area_bottom"] - s["area_top"]
    for layout, pix_fmt, overlay_format in DEEP_CASES:
        name = f"clip{layout}.y4m"
        clip = tool.generate(name, "160x120", 24, layout)
        out = tool.apply(s, name, "out.y4m")
        check(out.header == clip.header, f"{layout}: header {out.header} for {clip.header}")
        check(len(out.frames) == len(clip.frames), f"{layout}: frame count")
        for f in range(len(clip.frames)):
            if is_destination(s, f):
                if overlay_format:
                    expect = ffmpeg_overlay(tool, name, clip, s, f, pix_fmt, overlay_format)
                else:
                    patch = ffmpeg_crop(tool, name, s, source_frame(s, f), w, h, pix_fmt)
                    expect = laid_over(clip, f, patch, w, h, s["dst_left"], s["dst_top"])
                check(expect != clip.frames[f], f"{layout}: frame {f}: nothing changed")
            else:
                expect = clip.frames[f]
            check(out.frames[f] == expect, f"{layout}: frame {f} differs from ffmpeg's")
        how = "overlay" if overlay_format else "crop laid over the frame"
        print(f"ok: {layout}: every frame as ffmpeg's {how} gives it, at the clip's depth")


def key_accepts(mask, pixel):
    """The colour key on the host's sample scale: y = 16 Y, c = 16 (C - 128)."""
    y, cb, cr = pixel[0] * 16, (pixel[1] - 128) * 16, (pixel[2] - 128) * 16
    inside = True
    for use, value, half, sample, zero in (("use_y", "y_value", "y_range", y, 0),
                                           ("use_cb", "cb_value", "cb_range", cb, 128),
                                           ("use_cr", "cr_value", "cr_range", cr, 128)):
        if mask.get(use, 0):
            lo = (mask[value] - mask[half] - zero) * 16
            hi = (mask[value] + mask[half] - zero) * 16
            inside = inside and lo <= sample <= hi
    return inside != bool(mask.get("invert", 0))


MASK_CASES = [
    ("Y and Cb bands", dict(use_y=1, y_value=128, y_range=60, use_cb=1, cb_value=140,
                            cb_range=70)),
    ("Cr band, inverted", dict(use_cr=1, cr_value=100, cr_range=50, invert=1)),
    ("all three, narrow", dict(use_y=1, y_value=200, y_range=90, use_cb=1, cb_value=128,
                               cb_range=100, use_cr=1, cr_value=60, cr_range=80)),
]


def case_mask_matches_colour_key(tool):
    clip = tool.generate("clip.y4m", "160x120", 30, "444")
    geometry = dict(src_start=0, src_end=9, area_left=10, area_top=10, area_right=150,
                    area_bottom=110, dst_start=20, dst_end=29, dst_left=5, dst_top=8)
    for what, mask in MASK_CASES:
        s = settings(**geometry, **mask)
        out = tool.apply(s, "clip.y4m", "out.y4m")
        accepted = total = 0
        for f in range(20, 30):
            n = source_frame(s, f)
            for y in range(clip.height):
                for x in range(clip.width):
                    inside = 5 <= x < 145 and 8 <= y < 108
                    src = clip.pixel(n, x - 5 + 10, y - 8 + 10) if inside else None
                    take = inside and key_accepts(mask, src)
                    expect = src if take else clip.pixel(f, x, y)
                    got = out.pixel(f, x, y)
                    if got != expect:
                        raise Failure(f"{what}: frame {f} ({x}, {y}): {got}, expected {expect}")
                    accepted += take
                    total += inside
        check(0.05 < accepted / total < 0.95, f"{what}: {accepted} of {total} accepted")
        print(f"ok: {what}: {accepted} of {total} rectangle pixels taken, as the key says")


def case_preview_colours(tool):
    clip = tool.generate("clip.y4m", "160x120", 30, "444")
    white, black = (255, 128, 128), (0, 128, 128)
    mask = MASK_CASES[0][1]
    # The destination runs past the right and bottom edges, so the area is narrowed to
    # columns 100..129 and rows 50..79 of the source: only they are painted black.
    s = settings(src_start=0, src_end=9, area_left=100, area_top=50, area_right=150,
                 area_bottom=100, dst_start=20, dst_end=29, dst_left=130, dst_top=90, **mask)
    out = tool.apply(s, "clip.y4m", "out.y4m", "--preview")
    for f in range(30):
        whites = 0
        for y in range(clip.height):
            for x in range(clip.width):
                cur, got = clip.pixel(f, x, y), out.pixel(f, x, y)
                if is_destination(s, f):
                    inside = x >= 130 and y >= 90
                    src = clip.pixel(source_frame(s, f), x - 30, y - 40) if inside else None
                    expect = white if inside and key_accepts(mask, src) else cur
                    whites += expect == white
                elif is_source(s, f):
                    expect = black if 100 <= x < 130 and 50 <= y < 80 else cur
                else:
                    expect = cur
                if got != expect:
                    raise Failure(f"preview: frame {f} ({x}, {y}): {got}, expected {expect}")
        if is_destination(s, f):
            check(0 < whites < 900, f"preview: frame {f}: {whites} white pixels")
    print("ok: preview paints accepted destination pixels white, the narrowed area black")

    # Source frames past the clip's end: the host has no picture, so the whole rectangle
    # turns white without preview as well.
    s = settings(src_start=100, src_end=109, area_left=0, area_top=0, area_right=20,
                 area_bottom=10, dst_start=3, dst_end=3, dst_left=7, dst_top=9)
    out = tool.apply(s, "clip.y4m", "out.y4m")
    for y in range(clip.height):
        for x in range(clip.width):
            inside = 7 <= x < 27 and 9 <= y < 19
            expect = white if inside else clip.pixel(3, x, y)
            check(out.pixel(3, x, y) == expect, f"missing source: ({x}, {y})")
    check(out.frames[4] == clip.frames[4], "missing source: frame 4 changed")
    print("ok: source frames past the clip's end give a white rectangle")


def case_pipe_matches_file(tool):
    # Destination frames before their source frames: the pipe has to be read ahead, far
    # (source 30.. for destination 0..) or by a frame or two, which may still be on its way
    # from the pipe into the spool when the plug-in asks for it.
    clip = tool.generate("clip.y4m", "160x120", 40, "420jpeg")
    for what, s in [
            ("far ahead", settings(src_start=30, src_end=39, area_left=2, area_top=4,
                                   area_right=66, area_bottom=52, dst_start=9, dst_end=0,
                                   dst_left=80, dst_top=60)),
            ("just ahead", settings(src_start=2, src_end=39, area_left=0, area_top=0,
                                    area_right=160, area_bottom=60, dst_start=0, dst_end=37,
                                    dst_left=0, dst_top=60))]:
        tool.write_settings("s.txt", s)
        tool.run("apply", "--settings", "s.txt", "clip.y4m", "file.y4m")
        tool.run("apply", "--settings", "s.txt", "-", "-", piped_from="clip.y4m")
        with open(tool.path("piped.out"), "rb") as f:
            piped = f.read()
        with open(tool.path("file.y4m"), "rb") as f:
            from_file = f.read()
        check(piped == from_file, f"{what}: piped output differs from the file's")
        out = Clip(from_file, "file.y4m")
        check(out.frames[0] != clip.frames[0], f"{what}: frame 0 unchanged")
        print(f"ok: a piped clip read {what} gives the same output as the file")

    # Nothing to do: every byte comes back, in 4:2:0 and 4:2:2 of odd size too.
    for chroma in ("420mpeg2", "422", "444", "mono", "420p10", "422p12", "444p10"):
        tool.generate("odd.y4m", "161x121", 5, chroma)
        with open(tool.path("odd.y4m"), "rb") as f:
            data = f.read()
        tool.write_settings("zero.txt", {})
        tool.run("apply", "--settings", "zero.txt", "-", "-", piped_from="odd.y4m")
        with open(tool.path("piped.out"), "rb") as f:
            check(f.read() == data, f"{chroma}: the zero settings changed the clip")
    print("ok: the zero settings give back every byte of 4:2:0, 4:2:2, 4:4:4 and grey clips "
          "at 8, 10 and 12 bits")


def case_large_picture(tool):
    # 7680 x 4320 takes some 200 MB a picture at 6 bytes a pixel: the tool must still find
    # room for its pictures in a 32-bit process, as it did before it kept frames in flight.
    clip = tool.generate("8k.y4m", "7680x4320", 3, "420jpeg")
    out = tool.apply(settings(src_start=0, src_end=0, area_right=64, area_bottom=64,
                              dst_start=1, dst_end=2, dst_left=7000, dst_top=4000),
                     "8k.y4m", "8k-out.y4m")
    check(len(out.frames) == 3 and out.frames[0] == clip.frames[0], "8K: frame 0 changed")
    w = clip.width
    for frame in (1, 2):
        for row in (0, 31, 63):
            got = out.frames[frame][(4000 + row) * w + 7000:(4000 + row) * w + 7064]
            want = clip.frames[0][row * w:row * w + 64]
            check(got == want, f"8K: frame {frame}, row {row} of the area not copied")
    os.remove(tool.path("8k.y4m"))
    os.remove(tool.path("8k-out.y4m"))
    print("ok: a 7680 x 4320 clip goes through, its area copied")


def case_settings_block(tool):
    s = settings(src_start=10, src_end=19, area_left=100, area_top=50, area_right=200,
                 area_bottom=150, dst_start=109, dst_end=100, dst_left=300, dst_top=200,
                 use_cb=1, cb_value=-7, invert=1)
    tool.write_settings("s.txt", s)
    tool.run("to-block", "s.txt", "s.bin", dll=False)
    with open(tool.path("s.bin"), "rb") as f:
        block = f.read()
    check(len(block) == 80, "block size")
    check(block[0:4] == bytes([10, 0, 0, 0]) and block[76:80] == bytes([1, 0, 0, 0]),
          "src_start and invert bytes")
    check(block[56:60] == bytes([0xF9, 0xFF, 0xFF, 0xFF]), "cb_value -7")
    tool.run("to-text", "s.bin", "back.txt", dll=False)
    with open(tool.path("back.txt")) as f:
        back = dict(line.split(" = ") for line in f.read().splitlines())
    check(len(back) == 20, "to-text writes all 20 fields")
    for k, v in back.items():
        check(int(v) == s.get(k, 0), f"to-text: {k} = {v}")

    tool.generate("clip.y4m", "160x120", 20, "444")
    # Without --quiet as well: standard error is a file, no terminal, so no progress.
    _, err = tool.run("apply", "--settings", "s.txt", "clip.y4m", "a.y4m")
    check(err == "", f"progress on a file: {err!r}")
    tool.run("apply", "--block", "s.bin", "clip.y4m", "b.y4m")
    with open(tool.path("a.y4m"), "rb") as a, open(tool.path("b.y4m"), "rb") as b:
        check(a.read() == b.read(), "--block and --settings differ")
    print("ok: text and block convert both ways, and apply takes either")


def case_window_writes_back(tool):
    """The settings window alone, opened and closed untouched (a screenshot run), writes
    nothing: not the values that its build brought into its bounds (y_value 300 shows as
    255), not the fields that the file leaves out, in either form, through a link, into a
    read-only file. What a person changes there is written by tuning.py's settings_alone."""
    need_display()
    s = settings(src_start=10, src_end=19, area_left=100, area_top=50, area_right=200,
                 area_bottom=150, dst_start=100, dst_end=109, dst_left=300, dst_top=200)
    s.update(use_y=1, y_value=300, y_range=20)
    for form in ("text", "block"):
        tool.write_settings("w.txt", s)
        name = "w.txt"
        if form == "block":
            tool.run("to-block", "w.txt", "w.bin", dll=False)
            name = "w.bin"
        with open(tool.path(name), "rb") as f:
            before = f.read()
        tool.run("window", "--settings" if form == "text" else "--block", name,
                 "--max-width", "640", "--max-height", "480", "--max-frames", "1000",
                 "--screenshot", "w.png")
        with open(tool.path(name), "rb") as f:
            check(f.read() == before, f"window ({form}): the untouched file changed")
        with open(tool.path("w.png"), "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", "screenshot is no PNG")
    print("ok: an untouched window writes nothing, as text and as a block")

    written = (b"# tuning for the intro\r\n"
               b"\r\n"
               b"src_start = 10   # first source frame\r\n"
               b"y_value = 300\r\n")
    os.makedirs(tool.path("real"), exist_ok=True)
    write_bytes(tool, "real/tuned.txt", written)
    if os.path.lexists(tool.path("link.txt")):
        os.remove(tool.path("link.txt"))
    os.symlink("real/tuned.txt", tool.path("link.txt"))
    write_bytes(tool, "locked.txt", written)
    os.chmod(tool.path("locked.txt"), 0o444)
    for name in ("link.txt", "locked.txt"):
        code, err = tool.run("window", "--settings", name, "--screenshot", "w.png",
                             expect_ok=False)
        check(code == 0 and err == "", f"{name}: exit {code}, {err!r}")
        with open(tool.path(name), "rb") as f:
            check(f.read() == written, f"{name}: the file changed")
    check(os.path.islink(tool.path("link.txt")), "the link was replaced by a file")
    check(sorted(os.listdir(tool.path("real"))) == ["tuned.txt"], "temporary file left")
    print("ok: through a link and on a read-only file, an untouched window writes nothing")


def write_bytes(tool, name, data):
    with open(tool.path(name), "wb") as f:
        f.write(data)


def case_errors(tool):
    clip = tool.generate("good.y4m", "32x16", 6, "444")
    with open(tool.path("good.y4m"), "rb") as f:
        good = f.read()
    frame = 6 + 32 * 16 * 3
    header_end = good.index(b"\n") + 1
    write_bytes(tool, "notes.txt", b"hello, not a clip\n")
    write_bytes(tool, "deep.y4m", b"YUV4MPEG2 W32 H16 C444p16\nFRAME\n")
    short = good[:header_end + 3 * frame + len(b"FRAME\n") + 100]
    write_bytes(tool, "short.y4m", short)
    # Source frames 20..30 for destination 0..10 are read ahead of the plug-in's calls, far
    # ahead of the frames read for the output: frame 25 is damaged.
    tool.generate("forty.y4m", "32x16", 40, "444")
    with open(tool.path("forty.y4m"), "rb") as f:
        write_bytes(tool, "short40.y4m", f.read()[:header_end + 25 * frame + len(b"FRAME\n") + 100])
    write_bytes(tool, "empty.y4m", b"")
    tool.write_settings("ok.txt", settings(dst_start=1, dst_end=1))
    tool.write_settings("ahead.txt", settings(src_start=4, src_end=4, area_right=8,
                                              area_bottom=8, dst_start=1, dst_end=1))
    tool.write_settings("later.txt", settings(src_start=20, src_end=30, area_right=8,
                                              area_bottom=8, dst_start=0, dst_end=10))
    write_bytes(tool, "field.txt", b"src_start = 1\ncolour = 3\n")
    write_bytes(tool, "number.txt", b"src_start = ten\n")
    write_bytes(tool, "short.bin", bytes(79))
    write_bytes(tool, "empty.txt", b"")
    write_bytes(tool, "escape.txt", b"src_start = 1\n\x1b[31mred = 3\n")
    # The header's limits accept the size; a 32-bit program's memory does not.
    write_bytes(tool, "huge.y4m", b"YUV4MPEG2 W16384 H16384 C444\nFRAME\n")
    write_bytes(tool, "readonly.y4m", b"old")
    os.chmod(tool.path("readonly.y4m"), 0o444)

    cases = [
        # what, arguments, piped from, file named, message
        ("not Y4M", ["--settings", "ok.txt", "notes.txt", "out.y4m"], None,
         "notes.txt", "not a YUV4MPEG2 stream"),
        ("empty input", ["--settings", "ok.txt", "empty.y4m", "out.y4m"], None,
         "empty.y4m", "empty input"),
        ("unsupported colour format", ["--settings", "ok.txt", "deep.y4m", "out.y4m"], None,
         "deep.y4m", "unsupported colour format C444p16"),
        ("truncated frame", ["--settings", "ok.txt", "short.y4m", "out.y4m"], None,
         "short.y4m", "frame 3 is truncated (100 of 1536 bytes)"),
        ("truncated frame fetched ahead", ["--settings", "ahead.txt", "short.y4m", "out.y4m"],
         None, "short.y4m", "frame 3 is truncated"),
        ("truncated frame read ahead of its call", ["--settings", "later.txt", "short40.y4m",
                                                    "out.y4m"],
         None, "short40.y4m", "frame 25 is truncated (100 of 1536 bytes)"),
        ("truncated piped frame read ahead of its call", ["--settings", "later.txt", "-",
                                                          "out.y4m"],
         "short40.y4m", "standard input", "frame 25 is truncated (100 of 1536 bytes)"),
        ("truncated piped frame", ["--settings", "ok.txt", "-", "out.y4m"],
         "short.y4m", "standard input", "frame 3 is truncated (100 of 1536 bytes)"),
        ("unknown field", ["--settings", "field.txt", "good.y4m", "out.y4m"], None,
         "field.txt", "line 2: unknown field 'colour'"),
        ("not a number", ["--settings", "number.txt", "good.y4m", "out.y4m"], None,
         "number.txt", "line 1: value 'ten' of 'src_start' is not a number"),
        ("block not 80 bytes", ["--block", "short.bin", "good.y4m", "out.y4m"], None,
         "short.bin", "a settings block is 80 bytes, this one has 79"),
        ("missing input", ["--settings", "ok.txt", "nowhere.y4m", "out.y4m"], None,
         "nowhere.y4m", "cannot open"),
        ("missing settings", ["--settings", "nowhere.txt", "good.y4m", "out.y4m"], None,
         "nowhere.txt", "cannot open"),
        ("missing plug-in", ["--settings", "ok.txt", "--dll", "nowhere.dll", "good.y4m",
                             "out.y4m"], None, "nowhere.dll", "cannot load the plug-in"),
        ("empty settings file", ["--settings", "empty.txt", "good.y4m", "out.y4m"], None,
         "empty.txt", "the file is empty"),
        ("unprintable bytes", ["--settings", "escape.txt", "good.y4m", "out.y4m"], None,
         "escape.txt", "line 2: unknown field '\\x1B[31mred'"),
        ("another command's option", ["--settings", "ok.txt", "--frames", "3", "good.y4m",
                                      "out.y4m"], None, "apply", "unknown option --frames"),
        ("picture too large", ["--settings", "ok.txt", "huge.y4m", "out.y4m"], None,
         "huge.y4m", "picture too large for memory: 16384x16384"),
        ("output folder missing", ["--settings", "ok.txt", "good.y4m", "nowhere/out.y4m"],
         None, "nowhere/out.y4m", "cannot create"),
        ("read-only output", ["--settings", "ok.txt", "good.y4m", "readonly.y4m"], None,
         "readonly.y4m", "the file is read-only; nothing was written"),
    ]
    for what, argv, piped_from, named, message in cases:
        # Standard error is in text mode, as on Windows: lines end in CR LF (run turns
        # them into LF).
        code, err = tool.run("apply", "--quiet", *argv, piped_from=piped_from, expect_ok=False)
        check(code != 0, f"{what}: exit 0")
        check(err.count("\n") == 1 and err.endswith("\n"), f"{what}: not one line: {err!r}")
        check(err.startswith(f"parvane-host: {named}: ") and message in err,
              f"{what}: message {err!r}")
        check(".part" not in err and "spool" not in err, f"{what}: names a temporary file")
        check(all(c == "\n" or " " <= c <= "~" for c in err), f"{what}: unprintable {err!r}")
        left = [n for n in os.listdir(tool.work) if n.startswith("out.y4m") or ".part" in n]
        check(left == [], f"{what}: left {left}")
        print(f"ok: {what}: {err.strip()}")

    for what, argv, named, message in [
            ("to-block, unknown field", ["to-block", "field.txt", "x.bin"], "field.txt",
             "unknown field 'colour'"),
            ("to-text, short block", ["to-text", "short.bin", "x.txt"], "short.bin",
             "80 bytes")]:
        code, err = tool.run(*argv, dll=False, expect_ok=False)
        check(code != 0 and err.startswith(f"parvane-host: {named}: ") and message in err,
              f"{what}: {code} {err!r}")
        check(not [n for n in os.listdir(tool.work) if n.startswith("x.")], f"{what}: output")
        print(f"ok: {what}: {err.strip()}")

    # A reader that goes away downstream is a failure, said as such. The clip is larger than
    # a pipe holds, so the writes go on after the reader has gone.
    tool.generate("long.y4m", "640x480", 10, "420jpeg")
    cmd = [tool.wine_run, tool.exe, "apply", "--dll", tool.dll, "--quiet", "--settings", "ok.txt",
           "long.y4m", "-"]
    quoted = " ".join(shlex.quote(c) for c in cmd)
    with open(tool.path("run.stderr"), "wb") as errf:
        code = subprocess.run(["bash", "-o", "pipefail", "-c", f"{quoted} | head -c 100 >/dev/null"],
                              cwd=tool.work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=errf, timeout=300).returncode
    with open(tool.path("run.stderr"), "rb") as f:
        err = f.read().decode(errors="replace").replace("\r\n", "\n")
    os.remove(tool.path("run.stderr"))
    check(code != 0 and err == "parvane-host: standard output: cannot write: the pipe was "
          "closed by its reader\n", f"closed pipe: exit {code}, {err!r}")
    print(f"ok: a closed pipe downstream: {err.strip()}")


    # An output that exists stays as it was when the run fails.
    write_bytes(tool, "kept.y4m", b"old")
    code, _ = tool.run("apply", "--settings", "ok.txt", "short.y4m", "kept.y4m", expect_ok=False)
    with open(tool.path("kept.y4m"), "rb") as f:
        check(code != 0 and f.read() == b"old", "failed run replaced its output")
    check([n for n in os.listdir(tool.work) if n.startswith("kept.y4m")] == ["kept.y4m"],
          "failed run left a temporary file")
    print("ok: a failed run leaves an existing output untouched")


def case_interrupts(tool):
    """Ctrl+C (SIGINT to the job's process group, as a terminal sends it), SIGTERM and SIGHUP
    in every command: the run ends non-zero, with a one-line message where it can print one,
    and leaves no output, no temporary file and no spool."""
    tool.generate("clip.y4m", "640x480", 300, "420jpeg")
    with open(tool.path("clip.y4m"), "rb") as f:
        clip = f.read()
    head = clip[:clip.index(b"\n") + 1]
    frame = len(b"FRAME\n") + 640 * 480 * 3 // 2
    tool.write_settings("s.txt", settings(src_start=0, src_end=9, area_right=64,
                                          area_bottom=48, dst_start=200, dst_end=209))
    with open(tool.path("s.txt"), "rb") as f:
        settings_text = f.read()

    def ended_cleanly(what, proc, sig, outputs, interrupted_line=True):
        code, err = tool.finish(proc)
        check(isinstance(code, int) and code != 0, f"{what}: exit {code}: {err!r}")
        # After a signal the Wine server closes the dead process's handles, and with them
        # the files marked for deletion, a moment after the process has gone.
        try:
            wait_for(what, lambda: tool.leftovers(*outputs) == [] and tool.spool_files() == [],
                     timeout=10)
        except Failure:
            raise Failure(f"{what}: left {tool.leftovers(*outputs)} {tool.spool_files()}")
        if sig == signal.SIGINT and interrupted_line:
            check(err.count("\n") == 1 and "interrupted; nothing was written" in err,
                  f"{what}: message {err!r}")
        print(f"ok: {what}: exit {code}, nothing left {err.strip()}")

    # apply waiting on a pipe: the header and three frames arrive, then nothing. The job is
    # interrupted while it waits; its input stays open until the job has ended, or for ten
    # seconds when it does not end.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        proc = tool.start("apply", "--quiet", "--settings", "s.txt", "-", "out.y4m",
                          stdin=subprocess.PIPE)
        proc.stdin.write(head + clip[len(head):len(head) + 3 * frame])
        proc.stdin.flush()
        # The output is buffered by the megabyte: once some of it is in the file, the three
        # frames are done and the job waits for the fourth.
        wait_for("apply writes the frames it has", lambda: any(
            os.path.getsize(tool.path(n)) > 0 for n in tool.leftovers()))
        os.killpg(proc.pid, sig)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        proc.stdin.close()
        ended_cleanly(f"apply waiting on a pipe, {sig.name}", proc, sig, ["out.y4m"])

    # apply before its output exists: the pipe has not yet delivered the header.
    proc = tool.start("apply", "--quiet", "--settings", "s.txt", "-", "out.y4m",
                      stdin=subprocess.PIPE)
    wait_for("apply waits for its input", lambda: tool.spool_files() != [])
    os.killpg(proc.pid, signal.SIGINT)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    proc.stdin.close()
    ended_cleanly("apply before its output is opened, SIGINT", proc, signal.SIGINT, ["out.y4m"])

    # apply from a file and generate, in the middle of writing their output.
    jobs = [("apply from a file", ["apply", "--quiet", "--settings", "s.txt", "clip.y4m",
                                   "out.y4m"], True),
            ("generate", ["generate", "--size", "640x480", "--frames", "1000", "new.y4m"],
             False)]
    for what, argv, dll in jobs:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            proc = tool.start(*argv, dll=dll)
            wait_for(f"{what} writes", lambda: any(os.path.getsize(tool.path(n)) > 0
                                                   for n in tool.leftovers()))
            os.killpg(proc.pid, sig)
            ended_cleanly(f"{what}, {sig.name}", proc, sig, ["out.y4m", "new.y4m"])

    # The settings window, open on the display: the settings file stays as it was.
    if os.environ.get("DISPLAY") and shutil.which("xdotool"):
        for sig in (signal.SIGINT, signal.SIGTERM):
            proc = tool.start("window", "--settings", "s.txt")
            wait_for("the settings window appears", lambda: subprocess.run(
                ["xdotool", "search", "--name", "^Parvane$"], capture_output=True).returncode == 0)
            os.killpg(proc.pid, sig)
            ended_cleanly(f"window, {sig.name}", proc, sig, [])
            with open(tool.path("s.txt"), "rb") as f:
                check(f.read() == settings_text, f"window, {sig.name}: settings changed")
    else:
        print("no display or no xdotool: the window's interrupts are not tried")


def case_run_default(tool):
    """scripts/run-default.sh, the main job, on this build."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                          "run-default.sh")
    build = os.path.dirname(tool.wine_run)
    with open(tool.path("run.log"), "wb") as log:
        code = subprocess.run(["bash", script, build, tool.work], stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT, timeout=300).returncode
    with open(tool.path("run.log")) as f:
        log = f.read()
    check(code == 0, f"run-default.sh: exit {code}: {log}")
    check(f"output in {tool.work}" in log, f"run-default.sh does not say where: {log}")
    clip, result = read_clip(tool.path("clip.y4m")), read_clip(tool.path("result.y4m"))
    check(clip.width == 640 and clip.height == 480 and len(clip.frames) >= 110, "default clip")
    check(len(result.frames) == len(clip.frames), "result frame count")
    w = clip.width
    for f in range(len(clip.frames)):
        got, cur = result.frames[f], clip.frames[f]
        if 100 <= f <= 109:
            src = clip.frames[f - 90]
            for y in range(480):
                row = got[y * w:(y + 1) * w]
                if 200 <= y < 300:
                    expect = (cur[y * w:y * w + 300] + src[(y - 150) * w + 100:(y - 150) * w + 200]
                              + cur[y * w + 400:(y + 1) * w])
                else:
                    expect = cur[y * w:(y + 1) * w]
                check(row == expect, f"run-default: frame {f} row {y}")
        else:
            check(got == cur, f"run-default: frame {f} changed")
    if shutil.which("ffmpeg"):
        for name in ("frame105.png", "frame105-preview.png"):
            with open(tool.path(name), "rb") as f:
                check(f.read(8) == b"\x89PNG\r\n\x1a\n", f"{name} is no PNG")
    print("ok: run-default.sh lays source frames 10-19 on frames 100-109 and says where")


CASES = cases_of(globals())


if __name__ == "__main__":
    sys.exit(main(CASES, Tool))
