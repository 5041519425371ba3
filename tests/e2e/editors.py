#!/usr/bin/env python3
"""The filter in Shotcut and Kdenlive (Debian 12's, 22.12), driven as a person drives them:
xdotool's mouse and keys on a virtual display of this script's own, ImageMagick's import for
what the person sees. The editors run on the native build's module (through a module folder
of links, mlt/module-folder.sh) and on this tree's files for them: Shotcut from a copy of its
program beside a folder of its own QML (Shotcut reads filters only from there), Kdenlive
with the effect in the user's folder of effects.

The clip is grey with a yellow rectangle just where a new filter's copy area lies, so that
the copy shows as a second yellow rectangle; the cases find both on the screen and measure
the copy against the original in the clip's pixels.

    editors.py --wine-run W --exe E --dll D --work DIR --module libmltparvane.so CASE

Each case writes its screenshots into its folder (shotcut-*.png, kdenlive-*.png)."""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import ROOT, Failure, cases_of, check, main, need_file, need_program  # noqa: E402
from lib.desktop import Shot  # noqa: E402
from lib.melt import MELT, run  # noqa: E402
from lib.y4m import raw_frames  # noqa: E402

# The clip: 640 x 360 at 25 frames a second, 8 s; the yellow rectangle is where a new
# Shotcut filter's copy area lies (a tenth of the picture in, a quarter of it in size), and
# the filter's destination starts at six tenths of the picture.
WIDTH, HEIGHT, FPS, SECONDS = 640, 360, 25, 8
YELLOW = (64, 36, 160, 90)
# A dull yellow (Y 168 on the grey's 126), inside the colours that BT.601 and BT.709 both
# show, so that the eyedropper reads back the clip's own levels whichever the editor uses.
YELLOW_RGB = "0xC0C040"
DESTINATION = (384, 216)
SCREEN = (1600, 1000)
DISPLAYS = range(240, 250)


def yellow(p):
    return p[0] > 150 and p[1] > 150 and p[2] < 100


class Screen(Shot):
    """A screenshot of the whole display, kept as NAME.png too when named."""

    def __init__(self, session, name=None):
        super().__init__(session, "root")
        if name:
            p = subprocess.run(["import", "-window", "root", session.path(name + ".png")],
                               capture_output=True, timeout=60)
            check(p.returncode == 0, f"import: {p.stderr.decode()}")

    def crop(self, box):
        """The pixels of a box (x0, y0, x1, y1), ends excluded, row by row."""
        left, top, right, bottom = box
        return b"".join(self.pixels[3 * (y * self.width + left):3 * (y * self.width + right)]
                        for y in range(top, bottom))

    def colours(self, area, most=6):
        """The commonest colours of a box, with their shares of it, every other pixel."""
        counts = {}
        for y in range(area[1], area[3], 2):
            for x in range(area[0], area[2], 2):
                p = self.at(x, y)
                counts[p] = counts.get(p, 0) + 1
        total = sum(counts.values())
        return [(f"#{r:02x}{g:02x}{b:02x}", round(n / total, 3))
                for (r, g, b), n in sorted(counts.items(), key=lambda c: -c[1])[:most]]

    def boxes(self, test, area, filled=True):
        """The boxes (x0, y0, x1, y1), ends excluded, of the filled groups of touching pixels
        that pass `test` within `area`, largest first; groups of under 50 pixels, and those
        that fill less than half their box, are left out."""
        left, top, right, bottom = area
        seen = set()
        found = []
        for y in range(top, bottom, 2):
            for x in range(left, right, 2):
                if (x, y) in seen or not test(self.at(x, y)):
                    continue
                stack, xs, ys = [(x, y)], [], []
                seen.add((x, y))
                while stack:
                    cx, cy = stack.pop()
                    xs.append(cx)
                    ys.append(cy)
                    for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                        if (left <= nx < right and top <= ny < bottom and (nx, ny) not in seen
                                and test(self.at(nx, ny))):
                            seen.add((nx, ny))
                            stack.append((nx, ny))
                box = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
                # Filled shapes only, not an editor's frame lines of the same colour.
                if len(xs) >= 50 and (not filled or len(xs) >= 0.5 * (box[2] - box[0]) * (box[3] - box[1])):
                    found.append(box)
        # An editor's lines drawn over a rectangle (Kdenlive's frame and handles) cut it
        # into parts: boxes within a few pixels of each other are one.
        merged = filled
        while merged:
            merged = False
            for i in range(len(found)):
                for j in range(i + 1, len(found)):
                    a, b = found[i], found[j]
                    if a[0] - 4 <= b[2] and b[0] - 4 <= a[2] and a[1] - 4 <= b[3] and b[1] - 4 <= a[3]:
                        found[i] = (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))
                        del found[j]
                        merged = True
                        break
                if merged:
                    break
        return sorted(found, key=lambda b: -(b[2] - b[0]) * (b[3] - b[1]))


class Display:
    """An Xvfb display of this script's own, one of 240..249 that is free."""

    def __init__(self, work):
        need_program("Xvfb")
        for number in DISPLAYS:
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            log = open(os.path.join(work, f"xvfb-{number}.log"), "wb")
            # The server says its number on the pipe once it listens, and ends saying nothing
            # when the number is another's: cases started at once all find the same number
            # free, and the socket there is the first one's. -noreset: an X server resets
            # when its last client leaves, refusing those that connect meanwhile, as an
            # editor started again at once after its end would.
            said, told = os.pipe()
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten",
                 "tcp", "-noreset", "-displayfd", str(told)], stdout=log, stderr=log,
                pass_fds=(told,), start_new_session=True)
            os.close(told)
            heard = b""
            deadline = time.monotonic() + 20
            while not heard.endswith(b"\n") and time.monotonic() < deadline:
                if select.select([said], [], [], max(0, deadline - time.monotonic()))[0]:
                    part = os.read(said, 16)
                    if not part:
                        break
                    heard += part
            os.close(said)
            if heard == f"{number}\n".encode():
                self.name = f":{number}"
                return
            self.close()
        raise Failure("no display of 240..249 could be started")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)


class Session:
    """The editors' world: a display, a home folder, the module folder, the clip."""

    def __init__(self, args):
        self.args = args
        self.work = args.work
        need_file(args.module, "the native build's MLT module")
        for name in ("xdotool", "import", "ffmpeg", "melt"):
            need_program(name)
        self.display = Display(self.work)
        modules = os.path.join(self.work, "modules")
        p = subprocess.run([os.path.join(ROOT, "mlt", "module-folder.sh"), args.module, modules],
                           capture_output=True, text=True, timeout=60)
        check(p.returncode == 0, f"module-folder.sh: {p.stderr}")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        # The editors' temporary files in a folder of the session's own: Kdenlive leaves a
        # lock there while it starts, and a lock left by an editor killed at its start (in
        # any earlier run, on this machine) would have it ask whether it may reset its
        # settings. A short path, for the sockets that KDE makes in it.
        self.tmp = tempfile.mkdtemp(prefix="parvane-editors-", dir="/tmp")
        # This script drives its own display only: ImageMagick's and xdotool's too.
        os.environ["DISPLAY"] = self.display.name
        self.env = dict(os.environ, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_RUNTIME_DIR=self.home, TMPDIR=self.tmp,
                        MLT_REPOSITORY=modules,
                        LC_ALL="C.UTF-8", LANG="C.UTF-8", LANGUAGE="en")
        self.k = 1
        self.clip = self.make_clip(1)
        self.program = None

    def path(self, name):
        return os.path.join(self.work, name)

    def make_clip(self, k):
        """The clip at k times its size (the yellow rectangle too), as the session's clip;
        the cases measure in pixels of the clip at its first size."""
        self.k = k
        self.clip = self.path(f"clip-{k}.mp4")
        x, y, w, h = (k * v for v in YELLOW)
        run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             f"color=c=0x808080:s={k * WIDTH}x{k * HEIGHT}:r={FPS}:d={SECONDS},"
             f"drawbox=x={x}:y={y}:w={w}:h={h}:color={YELLOW_RGB}:t=fill",
             "-c:v", "libx264", "-g", str(FPS), "-pix_fmt", "yuv420p", self.clip], self.work)
        return self.clip

    def xdotool(self, *args):
        p = subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env,
                           capture_output=True, timeout=60)
        check(p.returncode == 0, f"xdotool {' '.join(map(str, args))}: {p.stderr.decode()}")
        return p.stdout.decode()

    def click(self, x, y, wait=1.0):
        self.xdotool("mousemove", x, y, "click", 1)
        time.sleep(wait)

    def drag(self, start, end, steps=12, threshold=True):
        """Presses the left button at `start`, moves to `end` in steps, releases. Qt Quick's
        MouseArea (Shotcut's handles) starts a drag once the mouse is more than its drag
        distance (10 pixels) away from the press along either axis, and moves the item from
        there on: so the mouse first goes 11 pixels along the longer axis, and then that much
        further. Without `threshold` (Kdenlive's monitor follows the mouse from the press)
        it goes straight."""
        dx, dy = end[0] - start[0], end[1] - start[1]
        ox, oy = (11 if dx >= 0 else -11, 0) if abs(dx) >= abs(dy) else (0, 11 if dy >= 0 else -11)
        if not threshold:
            ox = oy = 0
        self.xdotool("mousemove", *start)
        time.sleep(0.3)
        self.xdotool("mousedown", 1)
        for i in range(1, 12):
            self.xdotool("mousemove", start[0] + ox * i // 11, start[1] + oy * i // 11)
            time.sleep(0.02)
        for i in range(1, steps + 1):
            self.xdotool("mousemove", round(start[0] + ox + dx * i / steps),
                         round(start[1] + oy + dy * i / steps))
            time.sleep(0.05)
        self.xdotool("mouseup", 1)
        time.sleep(1.5)

    def keys(self, *keys, wait=0.5):
        for k in keys:
            self.xdotool("key", k)
            time.sleep(wait)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)
        time.sleep(0.5)

    def window(self, pattern, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(self.program.poll() is None, f"the editor ended (status {self.program.returncode})")
            p = subprocess.run(["xdotool", "search", "--name", pattern], env=self.env,
                               capture_output=True, timeout=60)
            ids = p.stdout.decode().split()
            if ids:
                return ids[-1]
            time.sleep(0.3)
        Screen(self, "no-window")
        raise Failure(f"no window named like {pattern!r} within {timeout} s (no-window.png)")

    def start(self, command, log):
        self.stop()
        self.log = os.path.join(self.work, log)
        out = open(self.log, "wb")
        self.program = subprocess.Popen(command, cwd=self.work, env=self.env, stdout=out,
                                        stderr=out, stdin=subprocess.DEVNULL,
                                        start_new_session=True)

    def stop(self):
        """Ends the editor and all that it started (its process group)."""
        if self.program is not None and self.program.poll() is None:
            os.killpg(self.program.pid, signal.SIGKILL)
            self.program.wait(timeout=30)
        self.program = None

    def close(self):
        self.stop()
        self.display.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def boxes_held(session, name, look, ready, timeout):
    """The screen and what `look` finds on it, once `ready` holds of what it finds and the
    next shot finds the same: a shot may come while the player draws a frame, its lower rows
    still those of the frame before or of the player's size before (at the timeout, the
    last shot's)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        screen = Screen(session, name)
        seen = look(screen)
        if (ready(seen) and seen == last) or time.monotonic() > deadline:
            return screen, seen
        last = seen
        time.sleep(0.5)


def in_clip(box, source):
    """A box on the screen in the clip's pixels, by the yellow source rectangle's box on the
    screen (which is YELLOW in the clip)."""
    sx = (source[2] - source[0]) / YELLOW[2]
    sy = (source[3] - source[1]) / YELLOW[3]
    return (YELLOW[0] + (box[0] - source[0]) / sx, YELLOW[1] + (box[1] - source[1]) / sy,
            (box[2] - box[0]) / sx, (box[3] - box[1]) / sy)


def near(got, want, what, within=4):
    check(all(abs(g - w) <= within for g, w in zip(got, want)),
          f"{what}: {tuple(round(g) for g in got)} where {want} was expected")


# Shotcut 22.12 at 1600 x 1000 with its first layout: where its controls are.
SC_FILTERS_TAB = (103, 709)
SC_ADD_FILTER = (21, 289)
SC_FIRST_FOUND = (120, 206)
SC_DESTINATION_KEYFRAMES = (552, 402)
SC_EYEDROPPER = (202, 549)
SC_PLAYER = (560, 100, 1330, 640)
# The ">" buttons of the frame fields, which take the playhead's frame.
SC_FROM_PLAYHEAD = {"src_start": (341, 432), "src_end": (341, 462), "dst_start": (341, 492),
                    "dst_end": (341, 522)}
# The filter in the list of the clip's filters, the fields of its panel from the copy area
# to the mask on Cr, the player's time field and where its text is shown.
SC_FILTER_IN_LIST = (114, 165)
SC_PANEL_VALUES = (12, 334, 593, 662)
SC_PLAYER_TIME = (685, 675)
SC_PLAYER_TIME_TEXT = (625, 664, 735, 687)
# A spot of the picture far from the rectangles: a click there gives the player the keys.
SC_PICTURE_CORNER = (640, 520)


class Shotcut:
    """Shotcut from a copy of its program beside a QML folder of links to its own and to
    this tree's filter, so that it reads the tree's files."""

    def __init__(self, session):
        self.s = session
        need_program("shotcut")
        tree = os.path.join(session.work, "shotcut")
        os.makedirs(os.path.join(tree, "bin"))
        shutil.copy2(shutil.which("shotcut"), os.path.join(tree, "bin", "shotcut"))
        share = os.path.join(tree, "share", "shotcut")
        filters = os.path.join(share, "qml", "filters")
        os.makedirs(filters)
        system = "/usr/share/shotcut"
        for name in os.listdir(system):
            if name != "qml":
                os.symlink(os.path.join(system, name), os.path.join(share, name))
        for name in os.listdir(os.path.join(system, "qml")):
            if name != "filters":
                os.symlink(os.path.join(system, "qml", name), os.path.join(share, "qml", name))
        for name in os.listdir(os.path.join(system, "qml", "filters")):
            if name != "parvane":
                os.symlink(os.path.join(system, "qml", "filters", name), os.path.join(filters, name))
        os.symlink(os.path.join(ROOT, "mlt", "shotcut"), os.path.join(filters, "parvane"))
        self.program = os.path.join(tree, "bin", "shotcut")

    def start(self, document, config=""):
        """Starts Shotcut on the document with the settings `config` (Shotcut.conf) and
        nothing else of an earlier run: its first layout."""
        folder = os.path.join(self.s.home, ".config", "Meltytech")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Shotcut.conf"), "w") as f:
            f.write(config)
        self.s.start([self.program, "--noupgrade", document], "shotcut.log")
        window = self.s.window(r" - Shotcut$")
        time.sleep(3)
        self.s.xdotool("windowmove", window, 0, 0, "windowsize", window, *SCREEN)
        time.sleep(2)

    def seen(self, timeout=10):
        """What the person sees of the panel's values and of the player's time: the
        screen's pixels there, waiting until they hold still (a field that is still drawn
        is not a value shown). The list of filters takes the focus first, so that no field
        or button of the panel shows it."""
        self.s.click(*SC_FILTER_IN_LIST, 0.5)
        deadline = time.monotonic() + timeout
        last = None
        while True:
            screen = Screen(self.s)
            now = (screen.crop(SC_PANEL_VALUES), screen.crop(SC_PLAYER_TIME_TEXT))
            if (last is not None and differences(now, last) is None) or time.monotonic() > deadline:
                return now
            last = now
            time.sleep(0.5)

    def played(self, timeout=30):
        """Waits for the player to end its playing: Shotcut plays a project as it opens it,
        to its last frame, and its time holds still there."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            now = Screen(self.s).crop(SC_PLAYER_TIME_TEXT)
            if now == last:
                return
            check(time.monotonic() < deadline, f"the player still plays after {timeout} s")
            last = now
            time.sleep(1)

    def seek(self, time_code):
        """Types a time into the player's time field, as a person seeks to a frame."""
        self.s.xdotool("mousemove", *SC_PLAYER_TIME, "click", "--repeat", 3, 1)
        time.sleep(0.3)
        self.s.keys("ctrl+a", wait=0.2)
        self.s.type(time_code)
        self.s.keys("Return", wait=1)

    def yellow(self, name=None, count=None, timeout=30):
        """The yellow boxes in the player, largest first, waiting for `count` of them."""
        screen, found = boxes_held(
            self.s, name, lambda screen: screen.boxes(yellow, SC_PLAYER),
            lambda found: count is None or len(found) == count, timeout)
        if count is not None and len(found) != count:
            print(f"{count} yellow rectangles not seen within {timeout} s; the player's "
                  f"commonest colours: {screen.colours(SC_PLAYER)}")
        return found


def frames_of(key):
    """An MLT keyframe position, a frame number or a time hh:mm:ss.sss, in frames."""
    key = key.rstrip("~|")
    if ":" not in key:
        return int(key)
    h, m, sec = key.split(":")
    return round((int(h) * 3600 + int(m) * 60 + float(sec)) * FPS)


def saved_filter(project):
    """The properties of the one parvane filter of a saved project."""
    check(os.path.isfile(project), f"the editor saved no project at {project}")
    filters = [f for f in ElementTree.parse(project).iter("filter")
               if any(p.get("name") == "mlt_service" and p.text == "parvane" for p in f)]
    check(len(filters) == 1, f"the project holds {len(filters)} parvane filters")
    return {p.get("name"): p.text for p in filters[0]}


def rendered_luma(session, project, frame, planes=False):
    """The luma plane of one frame of the project as melt renders it (what the editors'
    export runs), from frame 0 on; with `planes`, its Y, Cb and Cr planes (4:2:2)."""
    rendered = session.path("export.yuv")
    run([MELT, "-silent", project, f"out={frame}", "-consumer", f"avformat:{rendered}",
         "f=rawvideo", "vcodec=rawvideo", "pix_fmt=yuv422p", "an=1"], session.work,
        env=session.env, timeout=300)
    width, height = session.k * WIDTH, session.k * HEIGHT
    frames = raw_frames(rendered, width, height, "422")
    check(len(frames) == frame + 1, f"the export has {len(frames)} frames, not {frame + 1}")
    data = frames[frame]
    if planes:
        half = width * height // 2
        return (data[:width * height], data[width * height:width * height + half],
                data[width * height + half:])
    return data[:width * height]


# How far a pixel's channels may differ between two looks at the same text: Shotcut draws a
# panel reopened with its text's edges a level or two off (its digits differ by far more).
SAME_TEXT = 24
# It also lays a reopened panel out anew, its fields and texts a pixel or two aside: each tile
# of TILE x TILE pixels of one look must be in the other, moved by SHIFT pixels at most.
TILE = 16
SHIFT = 3
MOVES = sorted(((dx, dy) for dx in range(-SHIFT, SHIFT + 1) for dy in range(-SHIFT, SHIFT + 1)),
               key=lambda m: abs(m[0]) + abs(m[1]))


def pixel_differs(a, b, i, j):
    return (abs(a[i] - b[j]) > SAME_TEXT or abs(a[i + 1] - b[j + 1]) > SAME_TEXT
            or abs(a[i + 2] - b[j + 2]) > SAME_TEXT)


def tile_found(a, b, width, height, x0, y0):
    """Whether the tile at (x0, y0) of crop a is in crop b, moved by SHIFT pixels at most."""
    x1, y1 = min(x0 + TILE, width), min(y0 + TILE, height)
    for dx, dy in MOVES:
        if all(not pixel_differs(a, b, 3 * (y * width + x), 3 * ((y + dy) * width + x + dx))
               for y in range(max(y0, -dy), min(y1, height - dy))
               for x in range(max(x0, -dx), min(x1, width - dx))):
            return True
    return False


def differences(now, before):
    """Where the crops of Shotcut.seen differ: the box of the tiles of either that are not in
    the other (see TILE), or None where they are alike."""
    said = []
    for name, box, a, b in zip(("the panel", "the time"), (SC_PANEL_VALUES, SC_PLAYER_TIME_TEXT),
                               now, before):
        width, height = box[2] - box[0], box[3] - box[1]
        missing = [(x0, y0) for y0 in range(0, height, TILE) for x0 in range(0, width, TILE)
                   if not tile_found(a, b, width, height, x0, y0)
                   or not tile_found(b, a, width, height, x0, y0)]
        if missing:
            xs, ys = [box[0] + x for x, _ in missing], [box[1] + y for _, y in missing]
            said.append(f"{name} at x {min(xs)}..{max(xs) + TILE - 1}, "
                        f"y {min(ys)}..{max(ys) + TILE - 1}")
    return ", ".join(said) or None


def copy_of(found, what):
    """The source rectangle (the top left one) and its copy, in the clip's pixels."""
    check(len(found) >= 2, f"{what}: the player shows {len(found)} yellow rectangles "
                           f"{found}, not the clip's and its copy")
    source = min(found[:2], key=lambda b: b[0] + b[1])
    copy = max(found[:2], key=lambda b: b[0] + b[1])
    return source, in_clip(copy, source)


def case_shotcut(setup):
    """Shotcut's filter: added from the Filters panel, it copies at once; dragging the copy
    area on the picture moves what is copied; the eyedropper sets the mask's centres; a
    keyframe of the destination moves the patch over time; the ">" buttons set frame fields
    to the playhead; the saved project keeps it all, reopened at frame 100 it shows the
    same values and patch, and melt renders the project with the patch."""
    shotcut_steps(setup)


def case_shotcut_preview_scaled(setup):
    """The same in a project of twice the size, with Shotcut's preview scaling at 360p: the
    player renders at half the project's size, and the patch lands where it does in the
    export."""
    setup.make_clip(2)
    shotcut_steps(setup, "[player]\npreviewScale=360\n")
    # Shotcut's own log says at which size its player rendered.
    with open(setup.path("shotcut.log"), errors="replace") as f:
        check("setPreviewScale> 640 x 360" in f.read(),
              "Shotcut's log does not say that its player rendered at 640 x 360")


def shotcut_steps(s, config=""):
    """Shotcut's case on the session's clip, measured in pixels of the clip at its first
    size, with the settings `config`."""
    k = s.k
    shotcut = Shotcut(s)
    shotcut.start(s.clip, config)
    s.click(*SC_PICTURE_CORNER)
    s.keys("Home")
    before = shotcut.yellow("shotcut-0-clip")
    check(len(before) == 1, f"before the filter the player shows {len(before)} yellow rectangles")

    s.click(*SC_FILTERS_TAB)
    s.click(*SC_ADD_FILTER, 1.5)
    s.type("parvane")
    s.click(*SC_FIRST_FOUND, 3)
    source, copy = copy_of(shotcut.yellow("shotcut-1-added", 2), "the filter just added")
    near(copy, (*DESTINATION, YELLOW[2], YELLOW[3]), "the new filter's copy")
    print(f"ok: added, Shotcut shows the copy at {tuple(round(v) for v in copy)}")

    # The mask's centres picked with the eyedropper from the yellow rectangle on the picture.
    scale = (source[2] - source[0]) / YELLOW[2]
    s.click(*SC_EYEDROPPER, 1.5)
    s.click(round((source[0] + source[2]) / 2), round((source[1] + source[3]) / 2), 2)

    # The area's centre handle dragged 40 pixels of the clip to the right: the copy area
    # (of the same size) now starts inside the yellow rectangle, so the copy shows 40 pixels
    # less of it.
    centre = (source[0] + YELLOW[2] / 2 * scale, source[1] + YELLOW[3] / 2 * scale)
    s.drag((round(centre[0]), round(centre[1])), (round(centre[0] + 40 * scale), round(centre[1])))
    source, copy = copy_of(shotcut.yellow("shotcut-2-area-dragged", 2), "the area dragged")
    near(copy, (*DESTINATION, YELLOW[2] - 40, YELLOW[3]), "the copy of the dragged area")
    print(f"ok: the area dragged on the picture, the copy is {tuple(round(v) for v in copy)}")

    # Keyframes on the destination: one at frame 0 where it is, one at frame 100 where its
    # centre handle is dragged 100 pixels left and 60 up.
    s.click(*SC_DESTINATION_KEYFRAMES)
    s.keys(*["Page_Down"] * 4)
    dst_centre = (source[0] + (DESTINATION[0] - YELLOW[0] + YELLOW[2] / 2) * scale,
                  source[1] + (DESTINATION[1] - YELLOW[1] + 45) * scale)
    s.drag((round(dst_centre[0]), round(dst_centre[1])),
           (round(dst_centre[0] - 100 * scale), round(dst_centre[1] - 60 * scale)))
    moved = (DESTINATION[0] - 100, DESTINATION[1] - 60)
    _, copy = copy_of(shotcut.yellow("shotcut-3-keyframe-100", 2), "frame 100")
    near(copy[:2], moved, "the copy at the keyframe of frame 100")
    s.keys(*["Page_Up"] * 2)
    _, copy = copy_of(shotcut.yellow("shotcut-4-frame-50", 2), "frame 50")
    near(copy[:2], ((DESTINATION[0] + moved[0]) / 2, (DESTINATION[1] + moved[1]) / 2),
         "the copy at frame 50, between the keyframes")
    print("ok: a keyframe of the destination moves the patch over time")

    # The ">" buttons take the playhead's frame (50): the destination now starts there, so
    # frame 25 shows no copy, and the source ends there.
    s.click(*SC_FROM_PLAYHEAD["dst_start"])
    s.click(*SC_FROM_PLAYHEAD["src_end"])
    s.click(*SC_FILTER_IN_LIST)
    s.keys("Page_Up")
    shown = len(shotcut.yellow("shotcut-5-frame-25", 1))
    check(shown == 1, f"at frame 25, before the destination start taken from the playhead at 50, "
                      f"the player shows {shown} yellow rectangles")
    s.keys(*["Page_Down"] * 3)
    _, copy = copy_of(shotcut.yellow("shotcut-6-frame-100", 2), "frame 100")
    near(copy[:2], moved, "the copy at frame 100")
    at_100 = shotcut.seen()
    print("ok: the \">\" buttons set the destination start and the source end to the playhead")

    project = os.path.join(s.work, "project.mlt")
    s.keys("ctrl+s", wait=2)
    s.keys("ctrl+a")
    s.type(project)
    s.keys("Return", wait=3)
    values = saved_filter(project)
    area = [float(v) / k for v in values.get("area", "").split()[:4]]
    near(area, (YELLOW[0] + 40, YELLOW[1], YELLOW[2], YELLOW[3]), "the saved area", 2)
    # The levels picked are the clip's own, as melt decodes them (BT.601: 360 lines).
    luma = rendered_luma(s, s.clip, 0, planes=True)
    middle = k * ((YELLOW[1] + YELLOW[3] // 2) * k * WIDTH + YELLOW[0] + YELLOW[2] // 2)
    clip_levels = (luma[0][middle], luma[1][middle // 2], luma[2][middle // 2])
    picked = tuple(float(values.get(k, "nan")) for k in ("y_value", "cb_value", "cr_value"))
    near(picked, clip_levels, "the levels that the eyedropper picked from the yellow", 3)
    print(f"ok: the eyedropper picked Y/Cb/Cr {picked} from the clip's {clip_levels}")
    # Shotcut writes keyframes at times (00:00:04.000=X Y W H O), MLT reads them as frames.
    keys = [k.split("=", 1) for k in values.get("destination", "").split(";")]
    check(len(keys) == 2 and [frames_of(k[0]) for k in keys] == [0, 100],
          f"the saved destination has not the two keyframes: {values.get('destination')}")
    near([float(v) / k for v in keys[1][1].split()[:2]], moved, "the saved destination at frame 100", 2)
    frames = {f: values.get(f) for f in ("src_start", "src_end", "dst_start", "dst_end")}
    check([frames_of(v) if v else None for v in frames.values()] == [0, 50, 50, 199], f"the saved frames are {frames}, not 0, 50, 50, 199")
    print(f"ok: saved, area {values['area']}, destination {values['destination']}, frames {frames}")

    shotcut.start(project, config)
    # Shotcut plays a reopened project as it opens it, and stops at its end (00:00:08:00,
    # past the destination's last frame); at frame 150, sought once it stops, the destination
    # holds the keyframe of frame 100. Shotcut now and then drops a seek while it loads a
    # project: the person looks, and seeks again.
    shotcut.played()
    for attempt in range(5):
        shotcut.seek("00:00:06:00")
        found = shotcut.yellow("shotcut-7-reopened-150", 2, timeout=10)
        if len(found) == 2:
            break
        print(f"the player shows no copy after the seek to frame 150: seek again ({attempt + 1})")
    _, copy = copy_of(found, "reopened, frame 150")
    near(copy[:2], moved, "the copy at frame 150 of the reopened project")
    # At frame 100 its filter's panel (the Filters tab, the filter chosen in its list) shows
    # the values, and the player the time, as they were before it was saved.
    s.click(*SC_FILTERS_TAB, 1.5)
    for attempt in range(5):
        shotcut.seek("00:00:04:00")
        if differences(shotcut.seen(), at_100) is None:
            break
        print(f"the player is not at frame 100 with the values saved: seek again ({attempt + 1})")
    now = shotcut.seen()
    Screen(s, "shotcut-8-reopened-100")
    differ = differences(now, at_100)
    check(differ is None, "reopened at frame 100, the panel or the player's time is not what it "
                          f"was at frame 100 before saving: {differ} (shotcut-6-frame-100.png, "
                          "shotcut-8-reopened-100.png)")
    _, copy = copy_of(shotcut.yellow(None, 2), "reopened, frame 100")
    near(copy[:2], moved, "the copy at frame 100 of the reopened project")
    print("ok: reopened, frame 100 shows the values and the patch as they were")
    s.stop()

    # The export: melt renders the saved project (what Shotcut's export runs) with the patch.
    luma = rendered_luma(s, project, 100)
    at = lambda x, y: luma[k * y * k * WIDTH + k * x]  # noqa: E731
    check(at(moved[0] + 60, moved[1] + 45) > 150 and at(DESTINATION[0] + 60, DESTINATION[1] + 45) < 145,
          "frame 100 of the export has no patch at the destination's keyframe")
    luma = rendered_luma(s, project, 25)
    check(at(DESTINATION[0] + 60, DESTINATION[1] + 45) < 145,
          "frame 25 of the export has a patch before the destination start (50)")
    print("ok: the project renders with the patch where Shotcut showed it")


# Kdenlive 22.12 at 1600 x 1000 with its first layout: where its controls are.
KD_PROJECT_MENU = (152, 10)
KD_ADD_CLIP = (218, 34)
KD_BIN_FIRST = (138, 109)
KD_TRACK_V1 = (180, 703)
KD_CLIP_ON_V1 = (219, 715)
KD_EFFECTS_TAB = (236, 465)
KD_EFFECTS_SEARCH = (230, 75)
KD_FIRST_EFFECT = (120, 117)
KD_MONITOR = (1053, 58, 1600, 370)
KD_MONITOR_TIME = (1348, 433)
KD_EFFECT_PANEL = (1300, 800)
# The effect's keyframes, once its panel is scrolled to its end: the time, "add keyframe".
KD_KEYFRAME_TIME = (1480, 774)
KD_ADD_KEYFRAME = (1262, 774)
# The effect's panel as it opens: the mask colour's picker, the switches of Cb and inverting.
KD_COLOUR_PICKER = (1572, 729)
KD_MASK_ON_CB = (1408, 796)
KD_INVERT_MASK = (1408, 890)


class Kdenlive:
    """Kdenlive on its own session bus, with the tree's effect in the user's folder of
    effects."""

    def __init__(self, session):
        self.s = session
        for name in ("kdenlive", "dbus-run-session"):
            need_program(name)
        effects = os.path.join(session.home, ".local", "share", "kdenlive", "effects")
        os.makedirs(effects)
        shutil.copy2(os.path.join(ROOT, "mlt", "kdenlive", "parvane.xml"), effects)

    def start(self, *document):
        """Starts Kdenlive and waits for its main window, named after the document."""
        self.s.start(["dbus-run-session", "kdenlive", *document], "kdenlive.log")
        name = os.path.splitext(os.path.basename(document[0]))[0] if document else "Untitled"
        # Opening a project, Kdenlive makes its window again once the project is loaded.
        for attempt in range(5):
            window = self.s.window("^" + re.escape(name) + " / ")
            time.sleep(4)
            try:
                self.s.xdotool("windowmove", window, 0, 0, "windowsize", window, *SCREEN)
                break
            except Failure:
                check(attempt < 4, "Kdenlive's window went away five times")
        time.sleep(2)

    def seek(self, field, time_code):
        """Types a time into one of Kdenlive's time fields."""
        self.s.xdotool("mousemove", *field, "click", "--repeat", 3, 1)
        time.sleep(0.3)
        self.s.keys("ctrl+a", wait=0.2)
        self.s.type(time_code)
        self.s.keys("Return", wait=2)

    def copy(self, name, what, timeout=30):
        """The copy's box in the clip's pixels: the second filled yellow rectangle in the
        project monitor, measured against the picture's frame that Kdenlive draws (a thin
        yellow line), waiting for both rectangles."""
        def look(screen):
            found = screen.boxes(yellow, KD_MONITOR)
            return found, [b for b in screen.boxes(yellow, KD_MONITOR, filled=False)
                           if b not in found]
        _, (found, lines) = boxes_held(self.s, name, look,
                                       lambda seen: len(seen[0]) == 2 and seen[1], timeout)
        check(len(found) == 2 and lines, f"{what}: the monitor shows {len(found)} yellow "
                                         "rectangles, not the clip's and its copy, in a frame")
        frame = max(lines, key=lambda b: (b[2] - b[0]) * (b[3] - b[1]))
        box = max(found, key=lambda b: b[0] + b[1])
        sx, sy = (frame[2] - frame[0]) / WIDTH, (frame[3] - frame[1]) / HEIGHT
        self.on_screen = lambda x, y: (round(frame[0] + x * sx), round(frame[1] + y * sy))
        return ((box[0] - frame[0]) / sx, (box[1] - frame[1]) / sy,
                (box[2] - box[0]) / sx, (box[3] - box[1]) / sy)

    def yellow_count(self, name, count, timeout=30):
        """The number of filled yellow rectangles in the project monitor, waiting for
        `count` of them."""
        _, found = boxes_held(self.s, name, lambda screen: screen.boxes(yellow, KD_MONITOR),
                              lambda found: len(found) == count, timeout)
        return len(found)


def studio_levels(rgb, bt709=False):
    """A colour's Y, Cb, Cr levels (studio range, 0..255) by BT.601 or BT.709."""
    kr, kb = (0.2126, 0.0722) if bt709 else (0.299, 0.114)
    r, g, b = (v / 255 for v in rgb)
    y = kr * r + (1 - kr - kb) * g + kb * b
    return (16 + 219 * y, 128 + 224 * (b - y) / (2 * (1 - kb)), 128 + 224 * (r - y) / (2 * (1 - kr)))


def colour_of(text):
    """Red, green, blue of an MLT colour: #rrggbb, #aarrggbb or 0xrrggbbaa."""
    hex_digits = text[2:8] if text.startswith("0x") else text[-6:]
    return tuple(int(hex_digits[i:i + 2], 16) for i in (0, 2, 4))


def case_kdenlive(setup):
    """Kdenlive's effect: the clip added to the project and put on the timeline, the effect
    found in the Effects panel and added to it; the project monitor shows the copy at the
    effect's first values; dragging the area's rectangle on the monitor moves what is
    copied; a second keyframe of the area changes it over time; the saved project keeps
    both keyframes, reopened it shows the same, and melt renders it with the patch; the mask
    colour picked from the monitor with the colour control's picker reaches the saved
    project and the render."""
    s = setup
    kdenlive = Kdenlive(s)
    kdenlive.start()
    s.click(*KD_PROJECT_MENU)
    s.click(*KD_ADD_CLIP, 3)
    s.type(s.clip)
    s.keys("Return", wait=4)
    # The clip's size is not the project's: Kdenlive offers its profile, and takes it.
    s.keys("Return", wait=3)
    s.drag(KD_BIN_FIRST, KD_TRACK_V1, 20)
    s.click(*KD_CLIP_ON_V1)
    # The project monitor shows the timeline once it seeks (on a busy machine it may not
    # before).
    kdenlive.seek(KD_MONITOR_TIME, "00:00:00:01")
    kdenlive.seek(KD_MONITOR_TIME, "00:00:00:00")
    deadline = time.monotonic() + 30
    while True:
        before = Screen(s, "kdenlive-0-clip").boxes(yellow, KD_MONITOR)
        if len(before) == 1 or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    check(len(before) == 1, f"before the effect the monitor shows {len(before)} yellow rectangles")
    s.click(*KD_EFFECTS_TAB, 1.5)
    s.click(*KD_EFFECTS_SEARCH, 0.5)
    s.type("parvane")
    s.xdotool("mousemove", *KD_FIRST_EFFECT, "click", "--repeat", 2, "--delay", 100, 1)
    time.sleep(3)
    copy = kdenlive.copy("kdenlive-1-added", "the effect just added")
    near(copy, (*DESTINATION, YELLOW[2], YELLOW[3]), "the new effect's copy")
    print(f"ok: added, Kdenlive shows the copy at {tuple(round(v) for v in copy)}")

    # The area's rectangle on the monitor dragged by its middle 40 pixels of the clip to the
    # right: the copy shows 40 pixels less of the yellow rectangle.
    middle = (YELLOW[0] + YELLOW[2] / 2, YELLOW[1] + YELLOW[3] / 2)
    s.drag(kdenlive.on_screen(*middle), kdenlive.on_screen(middle[0] + 40, middle[1]),
           threshold=False)
    copy = kdenlive.copy("kdenlive-2-area-dragged", "the area dragged")
    near(copy, (*DESTINATION, YELLOW[2] - 40, YELLOW[3]), "the copy of the dragged area")
    print(f"ok: the area dragged on the monitor, the copy is {tuple(round(v) for v in copy)}")

    # A second keyframe of the area at frame 100, 60 pixels further left: the copy area
    # starts 20 pixels before the yellow rectangle there, and 30 pixels after it at frame 50.
    s.xdotool("mousemove", *KD_EFFECT_PANEL)
    for _ in range(10):
        s.xdotool("click", 5)
    time.sleep(1)
    kdenlive.seek(KD_KEYFRAME_TIME, "00:00:04:00")
    s.click(*KD_ADD_KEYFRAME, 1.5)
    middle = (YELLOW[0] + 40 + YELLOW[2] / 2, YELLOW[1] + YELLOW[3] / 2)
    s.drag(kdenlive.on_screen(*middle), kdenlive.on_screen(middle[0] - 60, middle[1]),
           threshold=False)
    at_100 = (DESTINATION[0] + 20, DESTINATION[1], YELLOW[2] - 20, YELLOW[3])
    near(kdenlive.copy("kdenlive-3-keyframe-100", "frame 100"), at_100, "the copy at frame 100")
    kdenlive.seek(KD_MONITOR_TIME, "00:00:02:00")
    near(kdenlive.copy("kdenlive-4-frame-50", "frame 50"), (*DESTINATION, YELLOW[2] - 10, YELLOW[3]),
         "the copy at frame 50, between the keyframes")
    print("ok: a keyframe of the area moves what is copied over time")

    project = os.path.join(s.work, "project.kdenlive")
    s.keys("ctrl+s", wait=3)
    s.type(project)
    s.keys("Return", wait=4)
    values = saved_filter(project)
    keys = [k.split("=", 1) for k in values.get("area", "").split(";")]
    check(len(keys) == 2 and [frames_of(k[0]) for k in keys] == [0, 100],
          f"the saved area has not the two keyframes: {values.get('area')}")
    near([float(v) for v in keys[0][1].split()[:4]], (YELLOW[0] + 40, YELLOW[1], YELLOW[2], YELLOW[3]),
         f"the saved area {values.get('area')} at frame 0", 2)
    near([float(v) for v in keys[1][1].split()[:4]], (YELLOW[0] - 20, YELLOW[1], YELLOW[2], YELLOW[3]),
         f"the saved area {values.get('area')} at frame 100", 2)
    print(f"ok: saved, area {values['area']}, destination {values.get('dst_left')}, "
          f"{values.get('dst_top')}, frames {values.get('src_start')}..{values.get('src_end')}")
    # Kept for its export, which is checked after the mask colour is picked in it below.
    keyframed = os.path.join(s.work, "project-keyframes.kdenlive")
    shutil.copy2(project, keyframed)

    # Kdenlive reopens a project where its playhead was when it was saved (frame 50).
    kdenlive.start(project)
    s.click(*KD_CLIP_ON_V1)
    kdenlive.seek(KD_MONITOR_TIME, "00:00:00:00")
    near(kdenlive.copy("kdenlive-5-reopened", "the project reopened"),
         (*DESTINATION, YELLOW[2] - 40, YELLOW[3]), "the copy in the reopened project")
    kdenlive.seek(KD_MONITOR_TIME, "00:00:04:00")
    near(kdenlive.copy("kdenlive-6-reopened-100", "the project reopened, frame 100"), at_100,
         "the copy at frame 100 of the reopened project")
    print("ok: reopened, the patch is where it was")

    # The mask colour picked from the yellow rectangle on the monitor with the colour
    # control's picker (a spot clear of the area's frame), the mask on Cb and inverted: the
    # copy leaves the yellow out and vanishes, where the default grey's Cb kept it.
    s.click(*KD_COLOUR_PICKER, 1.5)
    s.click(*kdenlive.on_screen(YELLOW[0] + 150, YELLOW[1] + 70), 2)
    s.click(*KD_MASK_ON_CB, 1.5)
    s.click(*KD_INVERT_MASK, 1.5)
    shown = kdenlive.yellow_count("kdenlive-7-colour-picked", 1)
    check(shown == 1, f"with the picked colour's Cb inverted the monitor shows {shown} yellow rectangles, not the clip's alone")
    s.keys("ctrl+s", wait=4)
    values = saved_filter(project)
    picked = values.get("mask_colour") or ""
    check(re.fullmatch(r"#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?|0x[0-9a-fA-F]{8}", picked) is not None,
          f"the saved mask colour is {picked!r}")
    check(values.get("use_cb") == "1" and values.get("invert") == "1",
          f"the saved switches are use_cb {values.get('use_cb')}, invert {values.get('invert')}")
    luma = rendered_luma(s, s.clip, 0, planes=True)
    middle = (YELLOW[1] + 70) * WIDTH + YELLOW[0] + 150
    clip_levels = (luma[0][middle], luma[1][middle // 2], luma[2][middle // 2])
    near(studio_levels(colour_of(picked)), clip_levels, f"the levels of the picked {picked}", 3)
    print(f"ok: the picker took {picked}, the clip's {clip_levels} by BT.601")
    s.stop()

    # The export: melt renders the saved projects (Kdenlive's render runs melt) as Kdenlive
    # showed them. At frame 100 the copy is yellow from 20 pixels after the destination's
    # left edge; with the picked colour's Cb inverted, it is grey.
    row = (DESTINATION[1] + 45) * WIDTH
    luma = rendered_luma(s, keyframed, 100)
    check(luma[row + DESTINATION[0] + 10] < 145 and luma[row + DESTINATION[0] + 30] > 150,
          "frame 100 of the export has not the area's copy of its second keyframe")
    luma = rendered_luma(s, project, 100)
    check(luma[row + DESTINATION[0] + 30] < 145,
          "frame 100 of the export with the picked colour's Cb inverted still has the yellow copy")
    print("ok: the projects render with the patch where Kdenlive showed it, the mask too")


def extra(ap):
    ap.add_argument("--module", required=True)


CASES = cases_of(globals())

if __name__ == "__main__":
    sessions = []

    def made(args):
        sessions.append(Session(args))
        return sessions[-1]
    try:
        status = main(CASES, made, "editors_", extra)
    finally:
        for session in sessions:
            session.close()
    sys.exit(status)
