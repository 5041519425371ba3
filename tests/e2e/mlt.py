#!/usr/bin/env python3
"""The MLT module (libmltparvane.so) in the real melt, against parvane-host apply.

    mlt.py --wine-run W --exe parvane-host.exe --dll parvane.dll --module libmltparvane.so
           --work DIR CASE

The module runs in melt through a module folder made by mlt/module-folder.sh, as a user
without root would run it. Every output frame of melt must equal the frame that
parvane-host apply (the plug-in DLL under Wine) makes from the same clip and settings: melt
writes raw 4:2:2 planes, which are the planes of the tool's 4:2:2 Y4M frames byte for byte.
Exit 0 on success, 77 when melt, ffmpeg or the module is missing.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import (ROOT, SKIP, Failure, cases_of, check, need_file,  # noqa: E402
                       need_program, run_in_work, tool_arguments, wait_for)
from lib.fields import FIELDS, properties, write_settings  # noqa: E402
from lib.melt import MELT, run  # noqa: E402
from lib.y4m import chroma_plane, frame_size, raw_frames, y4m_frames  # noqa: E402


# ffmpeg's pixel formats of the clips and MLT's image formats that give them, by the Y4M
# colour tag of the tool's frames.
CHROMA = {"yuv422p": "422", "yuv420p10le": "420p10", "yuv444p10le": "444p10"}
MLT_FORMAT = {"yuv420p10le": "yuv420p10", "yuv444p10le": "yuv444p10"}


def first_difference(a, b, width, height):
    """Where two frames first differ: plane, column, row; the layout is told by the size."""
    chroma = next((c for c in CHROMA.values() if frame_size(width, height, c) == len(b)), "422")
    sample, cw, ch = chroma_plane(width, height, chroma)
    planes = [("Y", width, width * height), ("Cb", cw, cw * ch), ("Cr", cw, cw * ch)]
    for i in range(0, min(len(a), len(b)), sample):
        if a[i:i + sample] != b[i:i + sample]:
            n = i // sample
            for plane, row, count in planes:
                if n < count:
                    x, y = (int.from_bytes(f[i:i + sample], "little") for f in (a, b))
                    return f"{plane} ({n % row}, {n // row}): {x} against {y}"
                n -= count
    return "lengths differ"


class Setup:
    def __init__(self, args):
        self.wine_run = os.path.abspath(args.wine_run)
        self.exe = os.path.abspath(args.exe)
        self.dll = os.path.abspath(args.dll)
        self.module = os.path.abspath(args.module)
        self.work = args.work
        self.melt_root = args.melt_root
        for tool in ("ffmpeg",) if self.melt_root else ("melt", "ffmpeg"):
            need_program(tool)
        need_file(args.module, "the MLT module (the native build makes it)")
        modules = self.path("modules")
        out, _ = run(self.inside([os.path.join(ROOT, "mlt", "module-folder.sh"),
                                  os.path.abspath(args.module), modules]), self.work)
        check(out.strip() == f"MLT_REPOSITORY={modules}", f"module-folder.sh printed {out!r}")
        self.env = dict(os.environ, MLT_REPOSITORY=modules)

    def path(self, name):
        return os.path.join(self.work, name)

    def ffmpeg(self, *argv):
        run(["ffmpeg", "-v", "error", "-nostdin", "-y", *argv], self.work)

    def clip(self, name, width, height, frames, codec=None, pix_fmt="yuv422p"):
        """A moving clip made by ffmpeg (4:2:2 8-bit unless pix_fmt says otherwise); with a
        codec, encoded and then decoded once to Y4M, which is what the tool reads. Answers
        the Y4M's name."""
        source = ["-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate=25",
                  "-frames:v", str(frames), "-pix_fmt", pix_fmt]
        if codec is None:
            self.ffmpeg(*source, "-strict", "-1", name)
            return name
        self.ffmpeg(*source, "-c:v", codec, "-preset", "veryfast", name)
        decoded = name + ".y4m"
        self.ffmpeg("-i", name, "-pix_fmt", pix_fmt, "-strict", "-1", decoded)
        return decoded

    def profile(self, width, height, colourspace=601):
        """An MLT profile of the clip's own size, rate and colour space, so that melt scales
        and converts nothing."""
        name = f"profile-{width}x{height}-{colourspace}"
        with open(self.path(name), "w") as f:
            f.write(f"description=clip\nframe_rate_num=25\nframe_rate_den=1\nwidth={width}\n"
                    f"height={height}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                    f"display_aspect_num={width}\ndisplay_aspect_den={height}\n"
                    f"colorspace={colourspace}\n")
        return name

    def apply(self, clip, settings, preview, chroma="422"):
        """parvane-host apply's frames for the clip and settings."""
        write_settings(self.path("s.txt"), settings, every_field=True)
        out = "apply.y4m"
        run([self.wine_run, self.exe, "apply", "--dll", self.dll, "--quiet", "--settings", "s.txt"]
            + (["--preview"] if preview else []) + [clip, out], self.work)
        return y4m_frames(self.path(out), chroma)

    def melt(self, producer, width, height, real_time=-1, pix_fmt="yuv422p", half=False,
             colourspace=601):
        """melt's raw frames from the producer arguments given, 4:2:2 8-bit unless pix_fmt
        says otherwise; 10-bit in MLT's 10-bit pictures. The profile is width x height; a
        `half` consumer renders at half its size (MLT's preview scaling, `scale`, which leaves
        the profile as it is, where `width` and `height` would change it)."""
        out = "melt.yuv"
        asked = [f"mlt_image_format={MLT_FORMAT[pix_fmt]}"] if pix_fmt in MLT_FORMAT else []
        size = (width // 2, height // 2) if half else None
        if half:
            asked += ["scale=0.5"]
        # MLT 7.30's melt now and then ends at once with status 0 and no frame written, with
        # any filter or none (seen with real_time=-4, about once in 600 runs): every case
        # here expects frames, so such a run is made again, at most three runs in all.
        for _ in range(3):
            if os.path.exists(self.path(out)):
                os.remove(self.path(out))
            run(self.inside([MELT, "-silent", "-profile", self.profile(width, height, colourspace),
                             *producer, "-consumer", f"avformat:{out}", "f=rawvideo",
                             "vcodec=rawvideo", f"pix_fmt={pix_fmt}", *asked, "an=1",
                             f"real_time={real_time}"]), self.work, env=self.env)
            if os.path.getsize(self.path(out)) > 0:
                break
            print("melt ended without a frame; run again")
        return raw_frames(self.path(out), *(size or (width, height)), CHROMA[pix_fmt])

    def melt_status(self, producer, width, height, cwd=None):
        """melt's exit status and standard error for the producer arguments given."""
        out = self.path("status.yuv")
        got = subprocess.run(self.inside([MELT, "-silent", "-profile",
                                          self.path(self.profile(width, height)), *producer,
                                          "-consumer", f"avformat:{out}", "f=rawvideo",
                                          "vcodec=rawvideo", "pix_fmt=yuv422p", "an=1"]),
                             cwd=cwd or self.work, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        return got.returncode, got.stderr.decode(errors="replace")

    def inside(self, cmd):
        """cmd, run in --melt-root's system when one is given (its folders bound at the same
        paths), in this one otherwise."""
        if not self.melt_root:
            return cmd
        return ["chroot", self.melt_root, "sh", "-c", 'cd "$0" && exec "$@"', self.work, *cmd]

    def mlt_version(self):
        out, _ = run(self.inside(["melt", "--version"]), self.work, env=self.env)
        return tuple(int(v) for v in out.split()[1].split(".")[:2])


def random_settings(rng, width, height, frames):
    """Ranges in both orders, some reaching past the clip's end; areas partly or wholly past
    the picture; each mask channel on or off, sometimes inverted."""
    s = {}
    a, b = rng.randrange(frames), rng.randrange(frames + 6)
    s["src_start"], s["src_end"] = (a, b) if rng.random() < 0.5 else (b, a)
    a, b = rng.randrange(frames), rng.randrange(frames)
    s["dst_start"], s["dst_end"] = (a, b) if rng.random() < 0.5 else (b, a)
    s["area_left"] = rng.randrange(-width // 4, width)
    s["area_top"] = rng.randrange(-height // 4, height)
    s["area_right"] = s["area_left"] + rng.randrange(1, width)
    s["area_bottom"] = s["area_top"] + rng.randrange(1, height)
    s["dst_left"] = rng.randrange(-width // 4, width)
    s["dst_top"] = rng.randrange(-height // 4, height)
    for c in ("y", "cb", "cr"):
        s[f"use_{c}"] = int(rng.random() < 0.4)
        s[f"{c}_value"] = rng.randrange(256)
        s[f"{c}_range"] = rng.randrange(129)
    s["invert"] = int(rng.random() < 0.3)
    return s


def compare(what, got, expected, width, height, first_frame=0):
    check(len(got) == len(expected) - first_frame if first_frame else len(got) == len(expected),
          f"{what}: {len(got)} frames from melt, {len(expected) - first_frame} expected")
    for i, frame in enumerate(got):
        n = i + first_frame
        check(frame == expected[n],
              f"{what}: frame {n} differs, first at {first_difference(frame, expected[n], width, height)}")


def producer_args(service, clip, settings, preview, cut=None):
    """melt's arguments for the clip through the link or the filter (on the clip's producer);
    cut: (in, out) of the clip."""
    trim = [f"in={cut[0]}", f"out={cut[1]}"] if cut else []
    if service == "link":
        return ["-chain", clip, *trim, "-link", "parvane", *properties(settings, preview)]
    return [clip, *trim, "-attach-clip", "parvane", *properties(settings, preview)]


def matches_apply(setup, clip, width, height, frames, seed, rounds, runs_of, pix_fmt="yuv422p"):
    """Random settings on the clip: for each, the runs that runs_of(rng) lists, every one
    of which must give apply's frames."""
    rng = random.Random(seed)
    chroma = CHROMA[pix_fmt]
    reference = setup.clip(clip, width, height, frames, pix_fmt=pix_fmt,
                           **({"codec": "libx264"} if clip.endswith(".mp4") else {}))
    unchanged = y4m_frames(setup.path(reference), chroma)
    changed = 0
    for r in range(rounds):
        s = random_settings(rng, width, height, frames)
        preview = r % 2 == 1
        expected = setup.apply(reference, s, preview, chroma)
        check(len(expected) == frames, f"apply made {len(expected)} frames of {frames}")
        changed += expected != unchanged
        for service, cut, real_time in runs_of(rng, frames):
            what = (f"round {r}, {service}, preview {int(preview)}, cut {cut}, "
                    f"real_time {real_time}, settings {s}")
            got = setup.melt(producer_args(service, clip, s, preview, cut), width, height,
                             real_time, pix_fmt)
            if cut:
                compare(what, got, expected[:cut[1] + 1], width, height, first_frame=cut[0])
            else:
                compare(what, got, expected, width, height)
    check(changed > 0, "no settings changed the clip: the comparison shows nothing")
    print(f"ok: {rounds} random settings on {clip} ({pix_fmt}): link and filter give apply's frames")


def every_run(rng, frames):
    cut_in = rng.randrange(1, frames // 2)
    cut = (cut_in, rng.randrange(cut_in + 1, frames))
    return [("link", None, -1), ("filter", None, -1), ("link", cut, -1), ("filter", cut, -1),
            ("link", None, -4), ("filter", cut, -4)]


def case_y4m_matches_apply(setup):
    matches_apply(setup, "clip.y4m", 320, 240, 48, seed=17, rounds=6, runs_of=every_run)


def case_h264_matches_apply(setup):
    matches_apply(setup, "clip.mp4", 320, 240, 60, seed=71, rounds=4, runs_of=every_run)


def case_deep_matches_apply(setup):
    """Where MLT has 10-bit pictures (7.16 on) and the consumer asks for them, the module
    works in them: 4:2:0 and 4:4:4 at 10 bits give apply's frames of the same clip."""
    version = setup.mlt_version()
    if version < (7, 16):
        print(f"skipped: MLT {version[0]}.{version[1]} has no 10-bit pictures (7.16 on has)")
        sys.exit(SKIP)
    matches_apply(setup, "deep420.y4m", 320, 240, 40, seed=5, rounds=3, runs_of=every_run,
                  pix_fmt="yuv420p10le")
    matches_apply(setup, "deep444.y4m", 320, 240, 40, seed=6, rounds=3, runs_of=every_run,
                  pix_fmt="yuv444p10le")
    matches_apply(setup, "deep420.mp4", 320, 240, 40, seed=7, rounds=2, runs_of=every_run,
                  pix_fmt="yuv420p10le")


def case_whole_clip_mappings(setup):
    """Every frame changed, as the benchmark's 1080p lines change them, on an H.264 clip of
    one key frame: each frame from itself with the destination overlapping the area below
    it and above it (the core sees the frame in bands of rows, so a band must not read rows
    that another changed), each from the frame 5 before, and the whole clip reversed. At
    320 x 240 the cache keeps every source frame's area; at 3600 x 576 (4 MB a picture; the clip
    marked BT.601, as the profile is, since MLT takes an unmarked picture that large for
    BT.709 and converts it) a whole-picture
    area lets it keep fewer frames than the clip has, so it reads in runs and lets pictures
    go."""
    for w, h, frames, runs in ((320, 240, 40, (("link", -1), ("filter", -1), ("link", -4))),
                               (3600, 576, 48, (("link", -1), ("filter", -4)))):
        setup.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={w}x{h}:rate=25", "-frames:v",
                     str(frames), "-pix_fmt", "yuv422p", "-c:v", "libx264", "-preset", "veryfast",
                     "-colorspace", "smpte170m", "whole.mp4")
        clip = "whole.y4m"
        setup.ffmpeg("-i", "whole.mp4", "-pix_fmt", "yuv422p", "-strict", "-1", clip)
        unchanged = y4m_frames(setup.path(clip), "422")
        compare(f"melt alone, {w} x {h}", setup.melt(["whole.mp4"], w, h), unchanged, w, h)
        every = dict(dst_start=0, dst_end=frames - 1, use_y=1, y_value=150, y_range=90)
        itself = dict(every, src_start=0, src_end=frames - 1, area_left=w // 8, area_top=h // 8,
                      area_right=w - w // 4, area_bottom=h - h // 8)
        cases = {
            "itself, below": dict(itself, dst_left=w // 4 + 2, dst_top=h // 8 + 37),
            "itself, above": dict(itself, dst_left=2, dst_top=h // 8 - 33),
            "lag 5": dict(itself, src_start=-5, src_end=frames - 6, dst_left=10, dst_top=6),
            "reversed": dict(every, src_start=frames - 1, src_end=0, area_left=0, area_top=0,
                             area_right=w, area_bottom=h, dst_left=w // 3, dst_top=h // 5),
        }
        if w > 320:
            cases = {k: cases[k] for k in ("itself, below", "reversed")}
        for name, s in cases.items():
            expected = setup.apply(clip, s, False)
            check(sum(e != u for e, u in zip(expected, unchanged)) == frames,
                  f"{name} at {w} x {h}: apply left frames unchanged, the case shows less")
            for service, real_time in runs:
                got = setup.melt(producer_args(service, "whole.mp4", s, False), w, h, real_time)
                compare(f"{name}, {w} x {h}, {service}, real_time {real_time}", got, expected, w, h)
    print("ok: every frame changed, from itself, from before, reversed: apply's frames")


def case_filter_on_two_clips(setup):
    """A filter on a track sees the frames of two clips one after the other: each clip's
    frames come from that clip, numbered from its own start, and no picture of the first
    clip's is served for the second's."""
    a = setup.clip("a.y4m", 160, 120, 30)
    setup.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "30",
                 "-pix_fmt", "yuv422p", "b.y4m")
    s = dict(src_start=3, src_end=8, area_left=0, area_top=0, area_right=80, area_bottom=60,
             dst_start=20, dst_end=29, dst_left=70, dst_top=50)
    expected = setup.apply(a, s, False) + setup.apply("b.y4m", s, False)
    for real_time in (-1, -4):
        got = setup.melt(["a.y4m", "b.y4m", "-attach-track", "parvane", *properties(s, False)], 160,
                         120, real_time)
        compare(f"two clips, real_time {real_time}", got, expected, 160, 120)
    print("ok: a filter on a track of two clips copies each clip's own frames")


def case_settings_file(setup):
    """The settings text named by the argument or by `settings`, with properties beside it
    winning over its fields; a file that cannot be read is named in the message (and ends
    melt non-zero, as case_bad_inputs shows)."""
    clip = setup.clip("clip.y4m", 160, 120, 24)
    base = dict(src_start=2, src_end=5, area_left=10, area_top=10, area_right=90,
                area_bottom=70, dst_start=12, dst_end=15, dst_left=40, dst_top=30)
    write_settings(setup.path("file.txt"), base, every_field=True)
    expected = setup.apply(clip, base, False)
    for args in (["-attach-clip", "parvane:file.txt"], ["-attach-clip", "parvane", "settings=file.txt"],
                 ["-link", "parvane:file.txt"]):
        producer = (["-chain"] if args[0] == "-link" else []) + [clip] + args
        compare(" ".join(args), setup.melt(producer, 160, 120), expected, 160, 120)
    beside = dict(base, dst_left=0, dst_top=0, use_y=1, y_value=200, y_range=50)
    expected = setup.apply(clip, beside, False)
    for order in (["settings=file.txt", "dst_left=0", "dst_top=0"],
                  ["dst_left=0", "dst_top=0", "settings=file.txt"]):
        producer = [clip, "-attach-clip", "parvane", *order, "use_y=1", "y_value=200", "y_range=50"]
        compare(" ".join(order), setup.melt(producer, 160, 120), expected, 160, 120)
    out = "missing.yuv"
    code = subprocess.run(setup.inside([MELT, "-silent", "-profile", setup.profile(160, 120),
                                        clip, "-attach-clip", "parvane:no-such-file.txt",
                                        "-consumer", f"avformat:{out}", "f=rawvideo",
                                        "vcodec=rawvideo", "an=1"]),
                          cwd=setup.work, env=setup.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)
    check(b"no-such-file.txt" in code.stderr,
          f"no message names the missing file: {code.stderr.decode(errors='replace')}")
    # A file's own bytes in the message are escaped: a terminal shows them, it obeys none.
    with open(setup.path("hostile.txt"), "wb") as f:
        f.write(b"\x1b[2J\x1b]0;title\x07 = 1\n")
    code = subprocess.run(setup.inside([MELT, "-silent", "-profile", setup.profile(160, 120),
                                        clip, "-attach-clip", "parvane:hostile.txt",
                                        "-consumer", f"avformat:{out}", "f=rawvideo",
                                        "vcodec=rawvideo", "an=1"]),
                          cwd=setup.work, env=setup.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)
    check(b"hostile.txt" in code.stderr and b"\\x1b[2j" in code.stderr.lower()
          and b"\x1b" not in code.stderr and b"\x07" not in code.stderr,
          f"the message does not escape the file's control bytes: {code.stderr!r}")
    print("ok: settings files by argument and property, properties beside them win")


def case_query_describes(setup):
    """melt -query lists the filter and describes every property. melt 7.12 has no query of
    links: the link's description, which Shotcut reads through MLT, is read from beside the
    module, where the module finds it outside MLT's data folder."""
    def described(what, text, kind):
        check(f"type: {kind}" in text and "identifier: parvane" in text,
              f"{what}: no description of the {kind}: {text[:400]}")
        for name in FIELDS + ("preview", "settings", "area", "destination", "mask_colour"):
            check(f"identifier: {name}\n" in text, f"{what}: property {name} not described")

    out, _ = run(setup.inside(["melt", "-query", "filter=parvane"]), setup.work, env=setup.env)
    described("melt -query filter=parvane", out, "filter")
    listed, _ = run(setup.inside(["melt", "-query", "filters"]), setup.work, env=setup.env)
    check("  - parvane\n" in listed, "melt -query filters does not list parvane")
    with open(os.path.join(os.path.dirname(setup.module), "link_parvane.yml")) as f:
        described("link_parvane.yml", f.read(), "link")
    print("ok: melt -query describes the filter, and the link has its description; 25 properties")


def case_run_default(setup):
    """scripts/run-default.sh renders the bundled example through melt too: its luma is the
    tool's, frame by frame (melt reads the 4:2:0 clip as 4:2:2, so chroma may differ)."""
    env = dict(os.environ, PARVANE_MLT_MODULE=setup.module)
    out, _ = run(["bash", os.path.join(ROOT, "scripts", "run-default.sh"),
                  os.path.dirname(setup.wine_run), setup.work], setup.work, env=env)
    check("result-melt.y4m" in out, f"run-default.sh does not name melt's result: {out}")
    tool = y4m_frames(setup.path("result.y4m"), "420")
    melt = y4m_frames(setup.path("result-melt.y4m"), "420")
    check(len(melt) == len(tool), f"melt made {len(melt)} frames, the tool {len(tool)}")
    luma = 640 * 480
    for n, (a, b) in enumerate(zip(melt, tool)):
        check(a[:luma] == b[:luma], f"run-default: melt's frame {n} has other luma than the tool's")
    check(tool[105] != y4m_frames(setup.path("clip.y4m"), "420")[105], "frame 105 unchanged")
    print("ok: run-default.sh renders the example through melt, luma equal to the tool's")


def case_stalled_start(setup):
    """melt stalls at its start now and then, through no filter (MLT 7.12's avformat consumer
    starts its thread before it marks itself running); mlt/run-melt.sh, which the tests, the
    benchmark and run-default.sh render through, ends such a run and runs melt again. The
    stall is made certain by a preloaded library that holds melt's main thread back."""
    need_program("cc")
    compiler = shutil.which("cc")
    library = setup.path("melt_start_stall.so")
    run([compiler, "-shared", "-fPIC", "-o", library,
         os.path.join(ROOT, "tests", "e2e", "melt_start_stall.c"), "-ldl"], setup.work)
    clip = setup.clip("clip.y4m", 160, 120, 12)
    unchanged = y4m_frames(setup.path(clip), "422")
    stall = setup.path("stall")
    env = dict(setup.env, LD_PRELOAD=library, STALL_FILE=stall)
    # (the stall lasts, exit, lines: one a run ended, and the last word after three)
    for keep, code, lines in ((False, 0, 1), (True, 124, 4)):
        if keep:
            env["STALL_KEEP"] = "1"
        out = setup.path("stalled.yuv")
        what = "a stall that lasts" if keep else "one stall"
        # melt's other race at its start: now and then the run after the stall ends at once
        # with status 0 and no frame written, as any melt run may (see Setup.melt); such a
        # run is made again, at most three in all.
        for _ in range(3):
            open(stall, "w").close()
            if os.path.exists(out):
                os.remove(out)
            with open(setup.path("run.err"), "wb") as err:
                got = subprocess.run([MELT, "-silent", "-profile", setup.profile(160, 120), clip,
                                      "-consumer", f"avformat:{out}", "f=rawvideo",
                                      "vcodec=rawvideo", "pix_fmt=yuv422p", "an=1"],
                                     cwd=setup.work, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=err,
                                     timeout=120).returncode
            with open(setup.path("run.err")) as f:
                said = f.read()
            if keep or got != 0 or os.path.getsize(out) > 0:
                break
            print("melt ended without a frame after the stall; run again")
        check(got == code, f"{what}: run-melt.sh exit {got}, {code} expected: {said}")
        check(said.count("melt stalled at its start") == lines,
              f"{what}: run-melt.sh said {said!r}")
        if not keep:
            check(raw_frames(out, 160, 120) == unchanged, "the run after the stall is not whole")
            check(not os.path.exists(stall), "melt did not stall: the library never held it back")
    print("ok: a melt that stalls at its start is ended and run again, at most three times")


def write_y4m(path, frames, width, height, chroma="422"):
    """A Y4M file of the frames' planes (each one bytes object)."""
    with open(path, "wb") as f:
        f.write(f"YUV4MPEG2 W{width} H{height} F25:1 Ip A1:1 C{chroma}\n".encode())
        for frame in frames:
            f.write(b"FRAME\n" + frame)


def even_settings(rng, width, height, frames):
    """Random settings whose positions are all even, so that they halve exactly."""
    s = random_settings(rng, width, height, frames)
    for k in ("area_left", "area_top", "area_right", "area_bottom", "dst_left", "dst_top"):
        s[k] -= s[k] % 2
    return s


def case_scaled(setup):
    """Positions are the profile's pixels, scaled to the picture being rendered: a consumer
    at half the profile's size gives apply's frames of the half-size clip (MLT's own scaling
    of the clip, made by melt without the effect) with every position halved; '%' in `area`
    counts in shares of the profile's size."""
    w, h, frames = 320, 240, 36
    half = (w // 2, h // 2)
    rng = random.Random(29)
    changed = 0
    for clip in ("clip.y4m", "clip.mp4"):
        made = setup.clip(clip, w, h, frames, **({"codec": "libx264"} if clip.endswith(".mp4") else {}))
        check(len(y4m_frames(setup.path(made), "422")) == frames, f"{clip}: not {frames} frames")
        small = setup.melt([clip], w, h, half=True)
        write_y4m(setup.path("half.y4m"), small, *half)
        for r in range(3):
            s = even_settings(rng, w, h, frames)
            halved = dict(s, **{k: s[k] // 2 for k in ("area_left", "area_top", "area_right",
                                                          "area_bottom", "dst_left", "dst_top")})
            expected = setup.apply("half.y4m", halved, r == 1)
            changed += expected != small
            for service, real_time in (("link", -1), ("filter", -1), ("filter", -4)):
                got = setup.melt(producer_args(service, clip, s, r == 1), w, h, real_time, half=True)
                compare(f"{clip}, round {r}, {service}, real_time {real_time}, half size, {s}",
                        got, expected, *half)
    check(changed > 0, "no settings changed the clip: the comparison shows nothing")
    # The area in shares of the profile: 25% 25% 50% 50% of 320 x 240 is (80, 60)-(240, 180).
    s = dict(src_start=2, src_end=9, dst_start=20, dst_end=27, dst_left=10, dst_top=20,
             area_left=80, area_top=60, area_right=240, area_bottom=180)
    expected = setup.apply("half.y4m", {k: (v // 2 if k.startswith(("area", "dst_l", "dst_t")) else v)
                                        for k, v in s.items()}, False)
    shares = {k: v for k, v in s.items() if not k.startswith("area")}
    for area in ("25% 25% 50% 50%", "25%,25%,50%,50%"):
        got = setup.melt(["clip.mp4", "-attach-clip", "parvane", f"area={area}",
                          *[f"{k}={v}" for k, v in shares.items()]], w, h, half=True)
        compare(f"area={area} at half size", got, expected, *half)
    print("ok: at half the profile's size melt gives apply's frames with halved positions")


def case_animated(setup):
    """area, destination and the position fields take MLT's animation strings: each
    destination frame uses the values at its own position; a string of one value gives the
    bytes of the plain value."""
    w, h = 160, 120
    clip = setup.clip("clip.y4m", w, h, 30)
    base = dict(src_start=0, src_end=4, dst_start=20, dst_end=24, area_left=0, area_top=0,
                area_right=40, area_bottom=30, dst_left=0, dst_top=0)
    # Each destination frame k of 20..24: area_left 10 k', dst_left 20 k' and dst_top 5 k'
    # (k' = k - 20), in three spellings of the same animation.
    expected = setup.apply(clip, base, False)
    for k in range(20, 25):
        step = k - 20
        at = dict(base, area_left=10 * step, area_right=40 + 10 * step, dst_left=20 * step,
                  dst_top=5 * step)
        expected[k] = setup.apply(clip, at, False)[k]
    fields = {k: v for k, v in base.items() if k not in ("area_left", "area_right", "dst_left", "dst_top")}
    spellings = {
        "fields": ["area_left=20=0;24=40", "area_right=20=40;24=80", "dst_left=20=0;24=80",
                   "dst_top=20=0;24=20"],
        "area and destination": ["area=20=0 0 40 30;24=40 0 40 30",
                                 "destination=20=0 0 40 30;24=80 20 40 30"],
        "time values and steps": ["area=00:00:00.800=0 0 40 30;00:00:00.960=40 0 40 30",
                                  "destination=20|=0 0 1 1;21|=20 5 1 1;22|=40 10 1 1;"
                                  "23|=60 15 1 1;24|=80 20 1 1"],
    }
    for what, animated in spellings.items():
        for service in ("link", "filter"):
            producer = (["-chain", clip, "-link", "parvane"] if service == "link"
                        else [clip, "-attach-clip", "parvane"])
            got = setup.melt(producer + [f"{k}={v}" for k, v in fields.items()] + animated, w, h)
            compare(f"{what}, {service}", got, expected, w, h)
    plain = setup.apply(clip, dict(base, dst_left=50), False)
    got = setup.melt([clip, "-attach-clip", "parvane", *[f"{k}={v}" for k, v in base.items()
                                                         if k != "dst_left"], "dst_left=0=50"], w, h)
    compare("one key frame", got, plain, w, h)
    print("ok: animated area, destination and fields give each frame its own values")


def case_time_values(setup):
    """The four frame fields take MLT time values, counted in the clip's frames."""
    w, h = 160, 120
    clip = setup.clip("clip.y4m", w, h, 40)
    s = dict(src_start=10, src_end=14, dst_start=25, dst_end=29, area_left=10, area_top=10,
             area_right=90, area_bottom=70, dst_left=40, dst_top=30)
    expected = setup.apply(clip, s, False)
    times = dict(s, src_start="00:00:00.400", src_end="00:00:00:14", dst_start="00:00:01:00",
                 dst_end="00:00:01.160")
    for service in ("link", "filter"):
        got = setup.melt(producer_args(service, clip, times, False), w, h)
        compare(f"time values, {service}", got, expected, w, h)
    print("ok: time values in the frame fields count the clip's frames")


def case_bad_inputs(setup):
    """Every value that is not what its property says, and every settings file that cannot
    be read, fails the render: melt ends non-zero with one line that names the property or
    the file, by settings=, by the argument and by -link."""
    w, h = 160, 120
    clip = setup.clip("clip.y4m", w, h, 12)
    good = dict(src_start=0, src_end=3, area_right=40, area_bottom=40, dst_start=5, dst_end=8)
    files = {
        "garbage.txt": "src_start = 1\nthis is garbage\n",
        "empty.txt": "",
        "unknown.txt": "src_start = 1\nsrc_strat = 2\n",
        "beyond.txt": "src_start = 4294967296\n",
    }
    for name, text in files.items():
        with open(setup.path(name), "w") as f:
            f.write(text)
    os.makedirs(setup.path("folder.txt"), exist_ok=True)
    files = ["no-such-file.txt", "folder.txt", *files]
    cases = []
    for name in files:
        cases += [(name, [clip, "-attach-clip", f"parvane:{name}"]),
                  (name, [clip, "-attach-clip", "parvane", f"settings={name}"]),
                  (name, ["-chain", clip, "-link", f"parvane:{name}"]),
                  (name, ["-chain", clip, "-link", "parvane", f"settings={name}"])]
    props = [f"{k}={v}" for k, v in good.items()]
    for value in ("dst_left=abc", "dst_left=12abc", "dst_left=4294967296", "dst_start=99999999999",
                  "y_value=1.5", "area=1 2 3", "destination=0=1 2 3 4;x=5 6 7 8",
                  "src_end=0=3;10=4", "preview=2", "dst_left=10=20;15=abc"):
        name = value.split("=")[0]
        cases += [(name, [clip, "-attach-clip", "parvane", *props, value]),
                  (name, ["-chain", clip, "-link", "parvane", *props, value])]
    for value in ("mask_colour=yellow", "mask_colour=#12345", "mask_colour=0xC0C040",
                  "mask_colour=#C0C04G", "mask_colour=0=#C0C040;5=#C0C0", "mask_colour=#C0C040 "):
        cases += [("mask_colour", [clip, "-attach-clip", "parvane", *props, value]),
                  ("mask_colour", ["-chain", clip, "-link", "parvane", *props, value])]
    # A centre that the colour sets, given beside it.
    cases += [("mask_colour", [clip, "-attach-clip", "parvane", *props, "cb_value=100",
                               "mask_colour=#C0C040"])]
    for named, producer in cases:
        code, err = setup.melt_status(producer, w, h)
        lines = [line for line in err.splitlines() if "parvane]" in line]
        check(code != 0, f"{' '.join(producer)}: melt exit 0: {err}")
        check(len(lines) == 1 and named in lines[0],
              f"{' '.join(producer)}: not one line naming {named}: {lines}")
    print(f"ok: {len(cases)} bad inputs end melt non-zero with one line naming them")


# Colours and their studio-range levels (Y, Cb, Cr) by the colour space that the clip's
# frames name or that its height gives, each beside a neighbour colour that the mask, with
# its ranges of 2, leaves alone: the clip, the colour as given, the neighbour, the levels.
MASK_COLOURS = [
    ("160x120 Y4M (BT.601)", "#C0C040", "#C8C040", (168, 72, 137)),
    ("160x120 Y4M (BT.601)", "0x3060A0ff", "#3068A0", (92, 163, 102)),
    ("160x120 H.264 tagged BT.709", "#ffC0C040", "#C8C040", (173, 72, 133)),
    ("1280x720 Y4M (BT.709 by its height)", "#3060a0", "#3068A0", (94, 161, 104)),
]


def colour_clip(setup, kind, colour, neighbour):
    """A grey clip of 12 frames with the colour in (0, 0)-(40, 60) and the neighbour beside
    it in (40, 0)-(80, 60), made in RGB and turned into Y/Cb/Cr by the clip's colour space;
    answers the clip for melt, the Y4M for apply (the same frames), its size and space."""
    size = kind.split()[0]
    width, height = (int(v) for v in size.split("x"))
    space = 709 if "709" in kind else 601
    # ffmpeg's 0xRRGGBB of #rrggbb, #aarrggbb and 0xrrggbbaa.
    rgb = lambda c: "0x" + (c[2:8] if c.startswith("0x") else c[-6:])  # noqa: E731
    name = f"colours-{size}-{rgb(colour)[2:]}"
    boxes = (f"color=c={rgb(colour)}:s=40x60:r=25:d=1,format=rgb24[a];"
             f"color=c={rgb(neighbour)}:s=40x60:r=25:d=1,format=rgb24[b];"
             f"color=c=0x808080:s={width - 80}x60:r=25:d=1,format=rgb24[c];"
             f"color=c=0x808080:s={width}x{height - 60}:r=25:d=1,format=rgb24[d];"
             f"[a][b][c]hstack=3[top];[top][d]vstack,"
             f"scale=out_color_matrix={'bt709' if space == 709 else 'bt601'}:out_range=tv,"
             "format=yuv422p")
    if "H.264" in kind:
        setup.ffmpeg("-f", "lavfi", "-i", boxes, "-frames:v", "12", "-c:v", "libx264", "-qp", "0",
                     "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                     name + ".mp4")
        setup.ffmpeg("-i", name + ".mp4", "-pix_fmt", "yuv422p", "-strict", "-1", name + ".y4m")
        return name + ".mp4", name + ".y4m", width, height, space
    setup.ffmpeg("-f", "lavfi", "-i", boxes, "-frames:v", "12", "-strict", "-1", name + ".y4m")
    return name + ".y4m", name + ".y4m", width, height, space


def case_mask_colour(setup):
    """`mask_colour` gives the mask's centres by the colour space of the clip's frames: on a
    clip of the colour beside a neighbour colour, the mask copies the colour and leaves the
    neighbour, and melt gives apply's frames with the table's levels; the table's levels are
    the clip's own pixels, as ffmpeg converted the colour. Animated, each destination frame
    takes the colour at its position. The ranges and switches stay the fields'."""
    place = dict(src_start=0, src_end=3, dst_start=5, dst_end=8, area_left=0, area_top=0,
                 area_right=80, area_bottom=60, dst_left=80, dst_top=60)
    ranges = dict(use_y=1, y_range=2, use_cb=1, cb_range=2, use_cr=1, cr_range=2)
    given = [f"{k}={v}" for k, v in {**place, **ranges}.items()]
    for kind, colour, neighbour, levels in MASK_COLOURS:
        clip, y4m, w, h, space = colour_clip(setup, kind, colour, neighbour)
        raw = y4m_frames(setup.path(y4m), "422")[0]
        # The pixels of the colour (at (20, 30)) and of the neighbour (at (60, 30)).
        at = lambda x, y: (raw[y * w + x], raw[w * h + y * w // 2 + x // 2],  # noqa: E731
                           raw[w * h * 3 // 2 + y * w // 2 + x // 2])
        check(all(abs(a - b) <= 1 for a, b in zip(at(20, 30), levels)),
              f"{kind}: the clip holds {at(20, 30)} for {colour}, the table {levels}")
        expected = setup.apply(y4m, dict(place, **ranges, y_value=levels[0], cb_value=levels[1],
                                         cr_value=levels[2]), False)
        copy = expected[6]
        check(copy[90 * w + 100] != raw[90 * w + 100] and copy[90 * w + 140] == raw[90 * w + 140],
              f"{kind}: apply with the levels of {colour} does not copy it alone")
        for service in ("filter", "link"):
            producer = ([clip, "-attach-clip", "parvane"] if service == "filter"
                        else ["-chain", clip, "-link", "parvane"])
            got = setup.melt([*producer, *given, f"mask_colour={colour}"], w, h, colourspace=space)
            compare(f"{kind}, mask_colour={colour}, {service}", got, expected, w, h)
        print(f"ok: {kind}: mask_colour={colour} gives the levels {levels}, not {neighbour}")
    # Animated: the colour until frame 7, the neighbour from there on.
    kind, colour, neighbour, levels = MASK_COLOURS[0]
    clip, y4m, w, h, space = colour_clip(setup, kind, colour, neighbour)
    other = (170, 71, 141)
    first, second = (setup.apply(y4m, dict(place, **ranges, y_value=l[0], cb_value=l[1],
                                           cr_value=l[2]), False) for l in (levels, other))
    check(first[6] != second[6], "the two colours copy alike: the case shows nothing")
    got = setup.melt([clip, "-attach-clip", "parvane", *given,
                      f"mask_colour=0|={colour};7|={neighbour}"], w, h)
    compare("an animated mask colour", got, first[:7] + second[7:], w, h)
    print("ok: an animated mask colour changes the centres at its key frame")


def case_misspelt_names(setup):
    """A property that is no field but looks like one is named in a warning and changes
    nothing; the editors' own properties pass without a word."""
    w, h = 160, 120
    clip = setup.clip("clip.y4m", w, h, 12)
    s = dict(src_start=0, src_end=3, area_right=40, area_bottom=40, dst_start=5, dst_end=8,
             dst_left=50)
    expected = setup.apply(clip, s, False)
    editors = ["shotcut:filter=parvane", "kdenlive_id=parvane", "kdenlive:collapsed=0",
               "disable=0", "shotcut:animIn=00:00:00.000"]
    for service in ("link", "filter"):
        producer = producer_args(service, clip, s, False) + ["src_strat=50", "dst_lft=7", *editors]
        compare(f"misspelt names, {service}", setup.melt(producer, w, h), expected, w, h)
        code, err = setup.melt_status(producer, w, h)
        warned = [line for line in err.splitlines() if "parvane]" in line]
        check(code == 0, f"misspelt names, {service}: exit {code}: {err}")
        check(sorted(line.split("] ")[1].split()[0] for line in warned) == ["dst_lft", "src_strat"],
              f"misspelt names, {service}: the warnings are {warned}")
    print("ok: misspelt names are named in a warning; the editors' own pass")


def case_project_root(setup):
    """A relative settings path in a project resolves against the project's folder (MLT's
    root), as the clip's resource does, whatever melt's working folder."""
    w, h = 160, 120
    clip = setup.clip("clip.y4m", w, h, 12)
    s = dict(src_start=0, src_end=3, area_right=40, area_bottom=40, dst_start=5, dst_end=8,
             dst_left=50, dst_top=20)
    project = setup.path("project")
    os.makedirs(project, exist_ok=True)
    shutil.copy(setup.path(clip), os.path.join(project, clip))
    write_settings(os.path.join(project, "s.txt"), s, every_field=True)
    expected = setup.apply(clip, s, False)
    elsewhere = setup.path("elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    for service, kind in (("filter", "filter"), ("link", "link")):
        for root in (f' root="{project}"', ""):
            body = (f'<producer id="clip"><property name="resource">{clip}</property>'
                    f'<filter><property name="mlt_service">parvane</property>'
                    f'<property name="settings">s.txt</property></filter></producer>'
                    if kind == "filter" else
                    f'<chain id="clip"><property name="resource">{clip}</property>'
                    f'<link><property name="mlt_service">parvane</property>'
                    f'<property name="settings">s.txt</property></link></chain>')
            with open(os.path.join(project, "p.mlt"), "w") as f:
                f.write(f'<?xml version="1.0"?>\n<mlt{root}>{body}'
                        f'<playlist id="main"><entry producer="clip" in="0" out="11"/></playlist>'
                        f'<tractor><track producer="main"/></tractor></mlt>\n')
            out = os.path.join(elsewhere, "out.yuv")
            run(setup.inside([MELT, "-silent", "-profile", setup.path(setup.profile(w, h)),
                              os.path.join(project, "p.mlt"), "-consumer", f"avformat:{out}",
                              "f=rawvideo", "vcodec=rawvideo", "pix_fmt=yuv422p", "an=1"]),
                elsewhere, env=setup.env)
            compare(f"{service}, root {root or 'none'}", raw_frames(out, w, h), expected, w, h)
    os.remove(os.path.join(project, "s.txt"))
    code, err = setup.melt_status([os.path.join(project, "p.mlt")], w, h, cwd=elsewhere)
    check(code != 0 and "s.txt" in err, f"a project's missing settings file: exit {code}: {err}")
    print("ok: relative settings paths resolve against the project's folder")


def case_earlier_effects(setup):
    """Where the filter copies from: the clip's own file, before any filter. Greyscale placed
    before it leaves the frames grey and the patch in the clip's colours, as docs/mlt.md
    says: the frames are those of melt with greyscale alone, with the destination rectangle
    of apply's frames of the clip."""
    w, h = 160, 120
    clip = setup.clip("clip.y4m", w, h, 20)
    raw = y4m_frames(setup.path(clip), "422")
    grey = setup.melt([clip, "-attach-clip", "greyscale"], w, h)
    check(grey[12] != raw[12], "greyscale changed nothing: the case shows nothing")
    s = dict(src_start=0, src_end=4, dst_start=10, dst_end=14, area_left=20, area_top=20,
             area_right=80, area_bottom=60, dst_left=60, dst_top=40)
    applied = setup.apply(clip, s, False)
    # The destination rectangle in the three planes of 4:2:2 (even columns: whole pairs).
    expected = []
    for n, (g, a) in enumerate(zip(grey, applied)):
        frame = bytearray(g)
        if 10 <= n <= 14:
            for plane, (offset, cw, shift) in enumerate(((0, w, 0), (w * h, w // 2, 1),
                                                         (w * h + w * h // 2, w // 2, 1))):
                x0, x1 = 60 >> shift, (60 + 60) >> shift
                for y in range(40, 80):
                    at = offset + y * cw
                    frame[at + x0:at + x1] = a[at + x0:at + x1]
        expected.append(bytes(frame))
    got = setup.melt([clip, "-attach-clip", "greyscale", "-attach-clip", "parvane",
                      *properties(s, False)], w, h)
    compare("greyscale before the filter", got, expected, w, h)
    print("ok: the filter copies from the clip's own file, before the filters placed before it")


def melt_processes(out):
    """The processes whose command line names the file `out`: melt rendering into it."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if out.encode() in f.read() and int(pid) != os.getpid():
                    found.append(int(pid))
        except (OSError, ValueError):
            pass
    return found


def case_signals_reach_melt(setup):
    """run-melt.sh hands Ctrl+C, SIGTERM and SIGHUP on to melt and ends as melt ends: no
    melt is left rendering on its own."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        out = setup.path(f"endless-{sig.name}.yuv")
        p = subprocess.Popen(setup.inside([MELT, "-silent", "-profile", setup.profile(160, 120),
                                           "color:red", "out=999999", "-consumer",
                                           f"avformat:{out}", "f=rawvideo", "vcodec=rawvideo",
                                           "an=1"]),
                             cwd=setup.work, env=setup.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        wait_for(f"{sig.name}: melt renders", lambda: os.path.exists(out)
                 and os.path.getsize(out) > 0, timeout=120)
        p.send_signal(sig)
        try:
            code = p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            raise Failure(f"{sig.name}: run-melt.sh still runs after 60 s")
        deadline = time.monotonic() + 10
        while melt_processes(out) and time.monotonic() < deadline:
            time.sleep(0.1)
        left = melt_processes(out)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        check(code == 128 + sig, f"{sig.name}: run-melt.sh exit {code}")
        check(not left, f"{sig.name}: melt still renders without run-melt.sh ({left})")
        os.remove(out)
        print(f"ok: {sig.name}: run-melt.sh exit {code}, melt ended with it")


CASES = cases_of(globals())


def main():
    ap = tool_arguments()
    ap.add_argument("--module", required=True)
    ap.add_argument("--melt-root", help="run melt in the system of this folder (a chroot of "
                    "another Debian, its MLT), with the module built there")
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return run_in_work(args, "mlt_" + args.case, lambda: CASES[args.case](Setup(args)))


if __name__ == "__main__":
    sys.exit(main())
