#!/usr/bin/env python3
"""parvane-host window --clip, driven as a person tunes the plug-in in it.

    tuning.py --wine-run W --exe parvane-host.exe --dll parvane.dll --work DIR CASE

Each CASE starts the real program (under Wine) on the display, clicks, types and presses
keys with xdotool, and reads what the person sees: the main window's title, and its picture
in screenshots taken with ImageMagick's import. Exit 0 on success, 1 after the line of a
failure.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import Failure, cases_of, check, main  # noqa: E402
from lib.desktop import WHITE, Shot, bt601, find_window, geometry, need_display, xdotool  # noqa: E402,F401
from lib.fields import FIELDS, settings  # noqa: E402
from lib.layout import field_middle, settings_background, settings_client, strip  # noqa: E402
from lib.tool import Tool  # noqa: E402

SETTINGS_CLIENT = settings_client()
DST_LEFT_FIELD = field_middle("dst_left")
SETTINGS_BACKGROUND = settings_background()
# The strip under the picture: the frame slider, then the checkbox, the frame box and the
# status line, then the notice.
SLIDER_HEIGHT = strip()["slider"]
ROW_HEIGHT = strip()["row"]
# The main window's frame can be dragged: Wine draws it one pixel wider on each side than
# the settings window's fixed one.
MAIN_FRAME_EXTRA = 1


LAYOUT = "tuning-layout.txt"


def answer_box(tool, key):
    """The message box that the program shows: a screenshot of it, then the key. Only a shown
    one: the settings window's own owner is named so too, and never shown."""
    end = time.time() + 30
    while True:
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Parvane host$"],
                           capture_output=True, timeout=60)
        if p.stdout.split():
            box = p.stdout.split()[0].decode()
            break
        if time.time() > end:
            raise Failure("no message box within 30 s")
        time.sleep(0.1)
    time.sleep(0.5)
    path = tool.path("message.png")
    subprocess.run(["import", "-window", box, path], capture_output=True, timeout=60)
    xdotool("mousemove", "--window", box, 20, 10, "click", "1")
    xdotool("key", key)
    time.sleep(0.3)
    return path


class WindowRun:
    """One run of parvane-host window on the display and its settings window, until the
    person closes it."""

    def __init__(self, tool, argv, env=None):
        self.tool = tool
        self.out = open(tool.path("window.stderr"), "wb")
        self.process = subprocess.Popen(
            [tool.wine_run, tool.exe, "window", "--dll", tool.dll, *argv], cwd=tool.work,
            stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.out, env=env)
        self.settings = find_window("^Parvane$")
        # The settings window's client size is known, so its frame tells where its client
        # area starts.
        _, _, sw, sh = geometry(self.settings)
        self.settings_border = (sw - SETTINGS_CLIENT[0]) // 2
        self.settings_top = sh - SETTINGS_CLIENT[1] - self.settings_border

    def click_settings(self, x, y):
        xdotool("mousemove", "--window", self.settings, self.settings_border + x,
                self.settings_top + y,
                "click", "1")
        time.sleep(0.2)

    def type_into_dst_left(self, value):
        self.click_settings(*DST_LEFT_FIELD)
        xdotool("key", "End", "BackSpace", "BackSpace", "BackSpace")
        xdotool("type", "--delay", "30", str(value))
        time.sleep(0.3)

    def ask_to_close(self):
        """Closes the settings window as a person does; the program may still ask."""
        self.click_settings(*SETTINGS_BACKGROUND)
        xdotool("key", "alt+F4")

    def answer(self, key):
        return answer_box(self.tool, key)

    def wait(self):
        try:
            code = self.process.wait(timeout=60)
        finally:
            self.out.close()
        with open(self.tool.path("window.stderr"), "rb") as f:
            err = f.read().decode(errors="replace")
        return code, err

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()


class Session(WindowRun):
    """parvane-host window with a clip: the host's window of the picture beside the plug-in's
    settings window."""

    def __init__(self, tool, *argv, keep_layout=False):
        # The window remembers its layout in a file of the case's own, which starts afresh
        # unless the case asks to keep what the run before it left.
        if not keep_layout and os.path.exists(tool.path(LAYOUT)):
            os.remove(tool.path(LAYOUT))
        super().__init__(tool, argv, env=dict(os.environ, PARVANE_HOST_LAYOUT=LAYOUT))
        self.main = find_window("^Parvane host - ")
        # Both windows have the same fixed frame; the main window's can be dragged, one
        # pixel wider on each side.
        self.border = self.settings_border + MAIN_FRAME_EXTRA
        self.top = self.settings_top + MAIN_FRAME_EXTRA
        _, _, mw, _ = geometry(self.main)
        self.client_width = mw - 2 * self.border

    def title(self):
        return xdotool("getwindowname", self.main).strip()

    def wait_title(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.title():
                return
            time.sleep(0.1)
        raise Failure(f"title {self.title()!r}, expected {text!r}")

    def click_preview(self, picture_height):
        """The checkbox 範囲確認, in the strip under the picture: below the slider."""
        self.click_main(14, picture_height + SLIDER_HEIGHT + 13)

    def click_main(self, x, y):
        xdotool("mousemove", "--window", self.main, self.border + x, self.top + y,
                "click", "1")
        time.sleep(0.2)

    def picture_origin(self):
        """Where the picture starts in the window (frame and all): a picture smaller than the
        view lies in its middle, on the view's dark grey."""
        if getattr(self, "origin", None) is None:
            shot = Shot(self.tool, self.main)
            grey = (64, 64, 64)
            y = self.top + 5
            x = self.border + self.client_width // 2
            px = next((i for i in range(self.client_width)
                       if shot.at(self.border + i, y) != grey), 0)
            py = next((j for j in range(shot.height - self.top)
                       if shot.at(x, self.top + j) != grey), 0)
            self.origin = (self.border + px, self.top + py)
        return self.origin

    def picture_white_box(self, display, unless=None, expect=None, timeout=20):
        """The box of white pixels in the picture, in picture display coordinates, waiting
        (redraws are asynchronous to us) until it is `expect` when one is given."""
        end = time.time() + timeout
        x0, y0 = self.picture_origin()
        while True:
            shot = Shot(self.tool, self.main)
            box = shot.white_box(x0, y0, x0 + display[0], y0 + display[1], unless)
            if box is not None:
                box = (box[0] - x0, box[1] - y0, box[2] - x0, box[3] - y0)
            if expect is None or box == expect or time.time() > end:
                return shot, box
            time.sleep(0.2)

    def shot_when(self, ready, what, timeout=20, origin=None, still=False):
        """A screenshot of the main window once ready(shot, x0, y0) holds, (x0, y0) being where
        the fitted picture starts in the shot, or `origin`: the program draws in its own
        time. With `still`, once the next shot is the same too: a shot may come while the
        picture is half drawn, its lower rows still those of the picture before."""
        end = time.time() + timeout
        x0, y0 = origin or self.picture_origin()
        last = None
        while True:
            shot = Shot(self.tool, self.main)
            if ready(shot, x0, y0) and (not still or (last is not None
                                                      and last.pixels == shot.pixels)):
                return shot
            last = shot
            if time.time() > end:
                raise Failure(f"not seen within {timeout} s: {what}")
            time.sleep(0.2)

    def focus_main(self, picture_height):
        """A click on the main window where nothing reacts: the notice line."""
        self.click_main(300, picture_height + SLIDER_HEIGHT + ROW_HEIGHT + 10)

    def key_main(self, picture_height, *keys):
        self.focus_main(picture_height)
        xdotool("key", "--delay", "50", *keys)

    def drag(self, x0, y0, x1, y1, button=1):
        """Presses at (x0, y0) of the picture as drawn, moves in steps, releases."""
        ox, oy = self.picture_origin()
        xdotool("mousemove", "--window", self.main, ox + x0, oy + y0,
                "mousedown", str(button))
        for k in range(1, 5):
            xdotool("mousemove", "--window", self.main,
                    ox + x0 + (x1 - x0) * k // 4, oy + y0 + (y1 - y0) * k // 4)
            time.sleep(0.05)
        xdotool("mouseup", str(button))
        time.sleep(0.3)

    def ctrl_click(self, x, y):
        ox, oy = self.picture_origin()
        xdotool("mousemove", "--window", self.main, ox + x, oy + y,
                "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        time.sleep(0.3)

    def close(self):
        """Closes the settings window as a person does, and waits for the program."""
        self.ask_to_close()
        return self.wait()

    def close_ok(self):
        """Closes, and the program must end well; answers what it wrote."""
        code, err = self.close()
        check(code == 0, f"window: exit {code}: {err}")
        return err


def read_fields(path):
    with open(path, "rb") as f:
        return read_fields_of(f.read())


# ---------------------------------------------------------------------------------------
# Cases

TUNED = settings(src_start=2, src_end=3, area_left=100, area_top=50, area_right=200,
                 area_bottom=150, dst_start=10, dst_end=15, dst_left=300, dst_top=200)


# The settings as a person keeps them: comments, a blank line, CR LF line endings, and the
# mask fields left out (they are 0).
TUNED_TEXT = (b"# two source frames laid over six destination frames\r\n"
              b"src_start = 2\r\nsrc_end = 3   # the source\r\n"
              b"area_left = 100\r\narea_top = 50\r\narea_right = 200\r\narea_bottom = 150\r\n"
              b"\r\n# where it goes\r\n"
              b"dst_start = 10\r\ndst_end = 15\r\ndst_left = 300\r\ndst_top = 200\r\n")


def read_fields_of(text):
    """Every field, as the settings text gives it: one that it leaves out is 0."""
    fields = {k: 0 for k in FIELDS}
    for line in text.decode().splitlines():
        line = line.split("#")[0].strip()
        if line:
            k, v = (p.strip() for p in line.split("="))
            fields[k] = int(v)
    return fields


def case_tune_at_one_to_one(tool):
    """A clip that fits the screen: its pixels 1:1, in BT.601 colours; the preview's white
    area where the settings put it, and where a typed dst_left moves it, no further than the
    clip's last column; F5 reloads the file; Right three times from the settings window steps
    three frames; closing writes the values back into the file, its comments and line endings
    kept."""
    need_display()
    clip = tool.generate("clip.y4m", "640x480", 20, "444")
    with open(tool.path("s.txt"), "wb") as f:
        f.write(TUNED_TEXT)
    session = Session(tool, "--clip", "clip.y4m", "--settings", "s.txt", "--frame", "10")
    try:
        session.wait_title("frame 10 of 20")
        check(session.client_width == 640, f"client {session.client_width} wide, not 640")
        display = (640, 480)

        # The picture is the frame, pixel for pixel, left of and above the copied area.
        places = [(0, 0), (1, 0), (17, 3), (250, 120), (639, 0), (5, 479), (639, 479)]

        def shows_frame(shot, x0, y0):
            return all(all(abs(a - b) <= 1 for a, b in
                           zip(shot.at(x0 + x, y0 + y), bt601(*clip.pixel(10, x, y))))
                       for x, y in places)

        before = session.shot_when(shows_frame, "frame 10 in BT.601 colours at 1:1, at "
                                   + ", ".join(f"({x}, {y})" for x, y in places))

        # 範囲確認 ticked: the copied pixels turn white, the area's size at dst.
        session.click_preview(480)
        want = (300, 200, 400, 300)
        _, box = session.picture_white_box(display, before, want)
        check(box == want, f"preview: white area {box}, settings give {want}")

        session.type_into_dst_left(350)
        want = (350, 200, 450, 300)
        _, box = session.picture_white_box(display, before, want)
        check(box == want, f"dst_left 350: white area {box}, expected {want}")
        check(session.title().endswith("frame 10 of 20 (0:00:00.400) - s.txt, "
                                       "unsaved changes"), f"title {session.title()!r}")

        # F5 reads the file again: the controls and the picture follow it.
        with open(tool.path("s.txt"), "wb") as f:
            f.write(TUNED_TEXT.replace(b"dst_top = 200", b"dst_top = 250"))
        session.click_main(400, 10)
        xdotool("key", "F5")
        want = (300, 250, 400, 350)
        _, box = session.picture_white_box(display, before, want)
        check(box == want, f"after F5 (dst_top 250, dst_left 300 as in the file): white area "
                           f"{box}, expected {want}")

        # The bounds are the clip's: dst_left stops at its last column.
        session.type_into_dst_left(700)
        want = (639, 250, 640, 350)
        _, box = session.picture_white_box(display, before, want)
        check(box == want,
              f"dst_left 700 in a 640-pixel clip: white area {box}, expected {want}")

        # The keys reach the host through the settings window, which passes them on.
        session.click_settings(*SETTINGS_BACKGROUND)
        xdotool("key", "Right", "Right", "Right")
        session.wait_title("frame 13 of 20")
        # And in the main window, with the wheel too.
        session.click_main(400, 10)
        xdotool("key", "Next")
        session.wait_title("frame 19 of 20")   # 23 is past the end
        xdotool("key", "Home")
        session.wait_title("frame 0 of 20")
        xdotool("click", "5", "click", "5")
        session.wait_title("frame 2 of 20")

        code, err = session.close()
    finally:
        session.kill()
    check(code == 0, f"window: exit {code}: {err}")
    with open(tool.path("s.txt"), "rb") as f:
        back = f.read()
    # The values change where they stand; the comments, the blank line, the order and the
    # CR LF endings stay; the fields that the file left out follow at its end.
    kept = TUNED_TEXT.replace(b"dst_top = 200", b"dst_top = 250").replace(b"dst_left = 300",
                                                                           b"dst_left = 639")
    check(back.startswith(kept), f"written back: {back!r}")
    added = back[len(kept):].split(b"\r\n")
    check(added[-1] == b"" and all(re.fullmatch(rb"[a-z_]+ = 0", a) for a in added[:-1]),
          f"appended: {added!r}")
    given = read_fields_of(kept)
    check(read_fields(tool.path("s.txt")) == {k: given.get(k, 0) for k in FIELDS},
          f"fields written back: {read_fields(tool.path('s.txt'))}")
    print("ok: 1:1 picture in BT.601 colours, preview where the settings say, typed dst_left"
          " moves it, F5 reloads, keys step, the values are written back into the text")


def case_tune_scaled(tool):
    """A clip wider than the screen is scaled down with its aspect kept; the preview's white
    area and its move by a typed dst_left scale alike; the block gets the typed value."""
    need_display()
    tool.generate("wide.y4m", "1280x720", 6, "420jpeg")
    s = dict(TUNED, src_start=0, src_end=0, area_left=200, area_right=400, area_top=100,
             area_bottom=300, dst_start=1, dst_end=5, dst_left=500, dst_top=300)
    tool.write_settings("s.txt", s)
    tool.run("to-block", "s.txt", "s.bin", dll=False)
    session = Session(tool, "--clip", "wide.y4m", "--block", "s.bin", "--frame", "3",
                      "--preview")
    try:
        session.wait_title("frame 3 of 6")
        scale = session.client_width / 1280
        check(scale < 1, f"a 1280-pixel picture drawn {session.client_width} wide")
        display = (session.client_width, round(720 * scale))

        def expected(dst_left):
            return (dst_left * scale, 300 * scale, (dst_left + 200) * scale, 500 * scale)

        def near(box, want):
            return box is not None and all(abs(a - b) <= 1 for a, b in zip(box, want))

        # The middle of the area, white with the preview and not without it.
        middle = (round(600 * scale), round(400 * scale))

        def middle_is(white):
            return lambda shot, x0, y0: (shot.at(x0 + middle[0], y0 + middle[1]) == WHITE) == white

        shot = session.shot_when(middle_is(True), "the preview drawn", still=True)
        # The clip has white pixels of its own: those that stay white without the preview
        # are no part of the area.
        session.click_preview(display[1])
        before = session.shot_when(middle_is(False), "the preview gone", still=True)
        box = shot.white_box(session.border, session.top, session.border + display[0],
                             session.top + display[1], before)
        box = box and (box[0] - session.border, box[1] - session.top,
                       box[2] - session.border, box[3] - session.top)
        check(near(box, expected(500)), f"white area {box}, expected {expected(500)} at "
                                        f"scale {scale:.3f}")
        session.click_preview(display[1])
        session.type_into_dst_left(600)
        end = time.time() + 20
        while True:
            _, moved = session.picture_white_box(display, before)
            if near(moved, expected(600)) or time.time() > end:
                break
            time.sleep(0.2)
        check(near(moved, expected(600)), f"dst_left 600: white area {moved}, expected "
                                          f"{expected(600)}")
        check(abs((moved[0] - box[0]) - 100 * scale) <= 1,
              f"moved by {moved[0] - box[0]}, 100 at scale {scale:.3f}")
        code, err = session.close()
    finally:
        session.kill()
    check(code == 0, f"window: exit {code}: {err}")
    tool.run("to-text", "s.bin", "back.txt", dll=False)
    back = read_fields(tool.path("back.txt"))
    check(back == {k: dict(s, dst_left=600).get(k, 0) for k in FIELDS}, f"block: {back}")
    print(f"ok: scaled to {display[0]} x {display[1]}; the white area scales and moves alike")


def case_no_clip_keeps_large_values(tool):
    """Without a clip the window's bounds clip no value of a project for a large picture:
    a 4K area, a destination far right and frame numbers beyond 100000 come back as they
    were. A settings file that cannot be written back is an error and stays whole."""
    need_display()
    big = dict(settings(src_start=120000, src_end=150000, area_left=2000, area_top=1000,
                        area_right=3000, area_bottom=2000, dst_start=200000, dst_end=210000,
                        dst_left=3500, dst_top=2100), use_y=1, y_value=200, y_range=30)
    tool.write_settings("big.txt", big)
    tool.run("to-block", "big.txt", "big.bin", dll=False)
    for args in (["--settings", "big.txt"], ["--block", "big.bin"]):
        tool.run("window", *args, "--screenshot", "big.png")
    tool.run("to-text", "big.bin", "back.txt", dll=False)
    for name in ("big.txt", "back.txt"):
        back = read_fields(tool.path(name))
        check({k: back.get(k, 0) for k in FIELDS} == {k: big.get(k, 0) for k in FIELDS},
              f"{name}: {back}")
    print("ok: without a clip, large values pass through the window unchanged")

    # A read-only file beside a clip: a screenshot changes nothing, so nothing is refused.
    tool.generate("clip.y4m", "64x48", 3, "444")
    with open(tool.path("ro.txt"), "wb") as f:
        f.write(TUNED_TEXT)
    os.chmod(tool.path("ro.txt"), 0o444)
    tool.run("window", "--clip", "clip.y4m", "--settings", "ro.txt", "--screenshot", "ro.png")
    with open(tool.path("ro.txt"), "rb") as f:
        check(f.read() == TUNED_TEXT, "read-only file changed")
    left = [n for n in os.listdir(tool.work) if ".part" in n]
    check(left == [], f"left {left}")
    print("ok: a read-only settings file beside a clip, untouched: no error, no leftovers")



# Settings for a 320 x 240 clip of 20 frames: source frames 2..3 over destination frames
# 10..15, a 60 x 40 area at (40, 30) copied to (200, 150).
SMALL = settings(src_start=2, src_end=3, area_left=40, area_top=30, area_right=100,
                 area_bottom=70, dst_start=10, dst_end=15, dst_left=200, dst_top=150)
SMALL_SIZE = (320, 240)


def small_session(tool, s=SMALL, frame=10, *extra):
    clip = tool.generate("small.y4m", "320x240", 20, "444")
    tool.write_settings("s.txt", s)
    session = Session(tool, "--clip", "small.y4m", "--settings", "s.txt", "--frame",
                      str(frame), *extra)
    session.wait_title(f"frame {frame} of 20")
    session.picture_origin()   # while it is fitted
    return clip, session


def notice_has_text(shot, session, picture_height):
    """Whether anything is written in the notice line under the status line."""
    y0 = session.top + picture_height + SLIDER_HEIGHT + ROW_HEIGHT
    background = shot.at(session.border + session.client_width - 2, y0 + 10)
    return any(shot.at(session.border + x, y0 + y) != background
               for y in range(2, 18) for x in range(4, min(400, session.client_width - 4)))


def file_bytes(tool, name):
    with open(tool.path(name), "rb") as f:
        return f.read()


def case_untouched_keeps_file(tool):
    """A settings file made for a larger, longer clip: the window holds area_right and
    dst_start to the clip and says so under the picture, and closing without a change leaves
    the file byte for byte as it was. A file that needs no holding shows no notice."""
    need_display()
    tool.generate("small.y4m", "320x240", 20, "444")
    text = TUNED_TEXT.replace(b"area_right = 200", b"area_right = 3000").replace(
        b"dst_start = 10", b"dst_start = 100")
    with open(tool.path("big.txt"), "wb") as f:
        f.write(text)
    session = Session(tool, "--clip", "small.y4m", "--settings", "big.txt", "--frame", "5")
    try:
        session.wait_title("frame 5 of 20")
        shot = session.shot_when(lambda shot, x0, y0: notice_has_text(shot, session, 240),
                                 "the notice of the held values")
        shutil.copy(tool.path("shot.ppm"), tool.path("held-notice.ppm"))
        session.key_main(240, "Right", "Right")
        session.wait_title("frame 7 of 20")
        code, err = session.close()
    finally:
        session.kill()
    check(code == 0 and err == "", f"window: exit {code}: {err}")
    check(file_bytes(tool, "big.txt") == text, "the untouched file was rewritten")

    tool.write_settings("s.txt", SMALL)
    before = file_bytes(tool, "s.txt")
    session = Session(tool, "--clip", "small.y4m", "--settings", "s.txt", "--frame", "5")
    try:
        session.wait_title("frame 5 of 20")
        time.sleep(1)
        check(not notice_has_text(Shot(tool, session.main), session, 240),
              "a notice although nothing was held")
        code, err = session.close()
    finally:
        session.kill()
    check(code == 0 and file_bytes(tool, "s.txt") == before, f"exit {code} {err}")
    print("ok: held values are told under the picture; closing untouched changes no byte")


def case_changed_on_disk(tool):
    """The file is edited elsewhere while the window is open and the person changed
    something: closing asks. "Write over it" writes the field changed in the window and keeps
    the one changed on disk, "Keep the file" keeps the file as it is on disk, Escape goes on
    tuning (and the next close asks again)."""
    need_display()
    edited = None
    for answer in ("w", "k", "Escape"):
        clip, session = small_session(tool)
        try:
            session.type_into_dst_left(150)
            time.sleep(0.5)
            edited = file_bytes(tool, "s.txt").replace(b"dst_top = 150", b"dst_top = 120")
            with open(tool.path("s.txt"), "wb") as f:
                f.write(edited)
            session.ask_to_close()
            session.answer(answer)
            if answer == "Escape":
                # Still tuning: the keys step, and closing asks once more.
                session.key_main(240, "Right")
                session.wait_title("frame 11 of 20")
                session.ask_to_close()
                session.answer("k")
            code, err = session.wait()
        finally:
            session.kill()
        back = read_fields(tool.path("s.txt"))
        check(code == 0, f"answer {answer}: exit {code}: {err}")
        if answer == "w":
            want = dict(SMALL, dst_left=150, dst_top=120)
            check({k: back.get(k, 0) for k in FIELDS} == {k: want.get(k, 0) for k in FIELDS},
                  f"written over: {back}")
        else:
            check(file_bytes(tool, "s.txt") == edited, f"answer {answer}: the file changed")
            check("changed on disk" in err and "s.txt" in err, f"answer {answer}: {err!r}")
        print(f"ok: changed on disk, answer {answer}: {err.strip() or 'written over'}")


def wait_file(tool, name, ready, what, timeout=20):
    """The fields of the file once ready(fields) holds: the program saves in its own time."""
    end = time.time() + timeout
    while True:
        try:
            fields = read_fields(tool.path(name))
            if ready(fields):
                return fields
        except (OSError, ValueError):
            pass
        if time.time() > end:
            raise Failure(f"{name}: not seen within {timeout} s: {what}")
        time.sleep(0.2)


def case_saving(tool):
    """Ctrl+S saves now, into the same file with its mode and its other name, and the title
    says when there is something to save; a file that was deleted, or filled with garbage,
    is written as a whole new text after the person's word; Save As takes another name from
    the standard dialog, and the window saves there from then on."""
    need_display()
    clip = tool.generate("small.y4m", "320x240", 20, "444")
    for name in ("s.txt", "s-link.txt", "other.txt"):
        if os.path.exists(tool.path(name)):
            os.remove(tool.path(name))
    tool.write_settings("s.txt", SMALL)
    os.chmod(tool.path("s.txt"), 0o600)
    os.link(tool.path("s.txt"), tool.path("s-link.txt"))
    session = Session(tool, "--clip", "small.y4m", "--settings", "s.txt", "--frame", "10")
    try:
        session.wait_title("frame 10 of 20 (0:00:00.400) - s.txt")
        check("unsaved" not in session.title(), session.title())
        session.type_into_dst_left(150)
        session.wait_title("s.txt, unsaved changes")
        session.key_main(240, "ctrl+s")
        session.wait_title("frame 10 of 20 (0:00:00.400) - s.txt")
        check("unsaved" not in session.title(), session.title())
        fields = read_fields(tool.path("s.txt"))
        check(fields.get("dst_left") == 150, f"saved: {fields}")
        st = os.stat(tool.path("s.txt"))
        check(st.st_mode & 0o777 == 0o600 and st.st_nlink == 2 and
              os.stat(tool.path("s-link.txt")).st_ino == st.st_ino,
              f"mode {oct(st.st_mode)}, {st.st_nlink} names")
        print("ok: Ctrl+S saved dst_left 150 in place: mode 600 and both names kept")

        for spoil, value in (("deleted", 160), ("garbage", 170)):
            if spoil == "deleted":
                os.remove(tool.path("s.txt"))
            else:
                with open(tool.path("s.txt"), "wb") as f:
                    f.write(b"\x00\x01 this is no settings file\n")
            session.type_into_dst_left(value)
            session.key_main(240, "ctrl+s")
            shutil.copy(session.answer("w"), tool.path(f"{spoil}-message.png"))
            fields = wait_file(tool, "s.txt", lambda f: f.get("dst_left") == value,
                               f"dst_left {value}")
            want = dict(SMALL, dst_left=value)
            check({k: fields.get(k, 0) for k in FIELDS} == {k: want.get(k, 0) for k in FIELDS},
                  f"{spoil}: written {fields}")
            print(f"ok: the file {spoil}, written as a whole new text with dst_left {value}")

        session.type_into_dst_left(180)
        session.key_main(240, "ctrl+shift+s")
        dialog = find_window("^Save the settings as$")
        time.sleep(1)
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "30", "other.txt")
        xdotool("key", "Return")
        session.wait_title("(0:00:00.400) - other.txt")
        session.type_into_dst_left(190)
        session.close_ok()
    finally:
        session.kill()
    other = read_fields(tool.path("other.txt"))
    check(other.get("dst_left") == 190 and other.get("dst_top") == 150, f"other.txt: {other}")
    check(read_fields(tool.path("s.txt")).get("dst_left") == 170, "s.txt changed after Save As")
    print("ok: Save As wrote other.txt, and closing saved the next change there")


def case_smaller_clip(tool):
    """Settings for 1080p on a 320 x 240 proxy: one Ctrl+click and closing write the mask
    centres and keep the positions that the window held to the clip."""
    need_display()
    clip = tool.generate("small.y4m", "320x240", 20, "444")
    big = dict(SMALL, area_bottom=400, dst_left=1000, dst_top=500, dst_start=100)
    tool.write_settings("big.txt", big)
    session = Session(tool, "--clip", "small.y4m", "--settings", "big.txt", "--frame", "3")
    try:
        session.wait_title("frame 3 of 20")
        session.ctrl_click(50, 40)
        session.wait_title("unsaved changes")
        session.close_ok()
    finally:
        session.kill()
    y, cb, cr = clip.pixel(3, 50, 40)
    back = read_fields(tool.path("big.txt"))
    want = dict(big, y_value=y, cb_value=cb, cr_value=cr)
    check({k: back.get(k, 0) for k in FIELDS} == {k: want.get(k, 0) for k in FIELDS},
          f"written: {back}")
    print(f"ok: the pick written (Y {y} Cb {cb} Cr {cr}); area_bottom 400, dst_left 1000, "
          "dst_top 500, dst_start 100 kept")


def case_read_only(tool):
    """A read-only file is found at the start (the title says so); closing after a change
    says in a message box, which offers Save As, and on standard error that the settings were
    not saved."""
    need_display()
    tool.generate("small.y4m", "320x240", 20, "444")
    path = tool.path("ro.txt")
    if os.path.exists(path):
        os.chmod(path, 0o644)
    tool.write_settings("ro.txt", SMALL)
    before = file_bytes(tool, "ro.txt")
    os.chmod(path, 0o444)
    session = Session(tool, "--clip", "small.y4m", "--settings", "ro.txt", "--frame", "10")
    try:
        session.wait_title("read-only")
        session.type_into_dst_left(150)
        time.sleep(0.5)
        session.ask_to_close()
        shutil.copy(session.answer("c"), tool.path("read-only-message.png"))
        code, err = session.wait()
    finally:
        session.kill()
    check(code != 0 and "ro.txt" in err and "not saved" in err,
          f"exit {code}: {err!r}")
    check(file_bytes(tool, "ro.txt") == before, "the read-only file changed")
    print(f"ok: read-only: {err.strip()}")


def case_go_to_frame(tool):
    """Ctrl+G and a number with Enter go to that frame; a click on the slider goes to the
    frame at that place; the title follows."""
    need_display()
    _, session = small_session(tool, frame=0)
    try:
        session.key_main(240, "ctrl+g")
        xdotool("type", "--delay", "50", "17")
        xdotool("key", "Return")
        session.wait_title("frame 17 of 20")
        # The thumb's track: from 10 + 4 to the width - 14, frames 0 to 19 evenly.
        track = session.client_width - 2 * 10 - 8
        x = 10 + 4 + track * 6 // 19
        session.click_main(x, 240 + SLIDER_HEIGHT // 2)
        session.wait_title("frame 6 of 20")
        # Keys step from there: the caret has left the box.
        xdotool("key", "Right")
        session.wait_title("frame 7 of 20")
        session.close_ok()
    finally:
        session.kill()
    print("ok: Ctrl+G 17 Enter, a slider click at frame 6, Right from there")


def case_point_in_picture(tool):
    """On a source frame a left drag draws the copy area; on a destination frame a drag from
    inside the copied rectangle moves it; Ctrl+Z takes the move back; the file gets the
    drawn area after closing."""
    need_display()
    clip, session = small_session(tool, frame=2)
    try:
        session.drag(20, 10, 119, 89)
        session.key_main(240, "ctrl+g")
        xdotool("type", "12")
        xdotool("key", "Return")
        session.wait_title("frame 12 of 20")
        before = session.shot_when(lambda shot, x0, y0: True, "frame 12 drawn", still=True)
        session.click_preview(240)
        # The new area, 100 x 80, white at (200, 150) on the destination frame.
        _, box = session.picture_white_box(SMALL_SIZE, before, (200, 150, 300, 230))
        check(box == (200, 150, 300, 230), f"drawn area copied to {box}")
        session.drag(250, 190, 230, 170)
        _, box = session.picture_white_box(SMALL_SIZE, before, (180, 130, 280, 210))
        check(box == (180, 130, 280, 210), f"moved by (-20, -20): {box}")
        shutil.copy(tool.path("shot.ppm"), tool.path("moved.ppm"))
        session.key_main(240, "ctrl+z")
        _, box = session.picture_white_box(SMALL_SIZE, before, (200, 150, 300, 230))
        check(box == (200, 150, 300, 230), f"after Ctrl+Z: {box}")
        session.close_ok()
    finally:
        session.kill()
    back = read_fields(tool.path("s.txt"))
    want = dict(SMALL, area_left=20, area_top=10, area_right=120, area_bottom=90)
    check(back == {k: want.get(k, 0) for k in FIELDS}, f"written: {back}")
    print("ok: an area drawn on a source frame, the destination dragged and taken back")


def case_resize_area(tool):
    """On a source frame the copy area is outlined with handles: a drag from its right edge
    moves that edge alone, one from its top left corner moves two edges, Ctrl+Z takes the
    corner back; the file gets the edges as they stand."""
    need_display()
    clip, session = small_session(tool, frame=2)
    try:
        # The outline lies just outside the area (40, 30) - (100, 70), with handles.
        session.shot_when(lambda shot, x0, y0: shot.at(x0 + 100, y0 + 50) == (255, 255, 0)
                          and shot.at(x0 + 39, y0 + 29) == (255, 255, 0), "the area outlined")
        shutil.copy(tool.path("shot.ppm"), tool.path("outlined.ppm"))
        session.drag(100, 50, 130, 50)
        session.shot_when(lambda shot, x0, y0: shot.at(x0 + 130, y0 + 50) == (255, 255, 0),
                          "the right edge at 130")
        session.drag(39, 29, 19, 19)
        session.shot_when(lambda shot, x0, y0: shot.at(x0 + 19, y0 + 40) == (255, 255, 0),
                          "the left edge at 20")
        session.key_main(240, "ctrl+z")
        session.shot_when(lambda shot, x0, y0: shot.at(x0 + 39, y0 + 40) == (255, 255, 0),
                          "the corner taken back")
        session.close_ok()
    finally:
        session.kill()
    back = read_fields(tool.path("s.txt"))
    want = dict(SMALL, area_right=130)
    check(back == {k: want.get(k, 0) for k in FIELDS}, f"written: {back}")
    print("ok: the area's right edge dragged to 130, a corner dragged and taken back")


def case_pick_colour(tool):
    """Ctrl+click on a destination frame inside the rectangle takes the mask centres from the
    mapped source frame's pixel there; with Y alone switched on and no range, the preview's
    white pixels are those whose source pixel has that Y; the switches stay as they were."""
    need_display()
    s = dict(SMALL, use_y=1, y_value=0, y_range=0)
    clip, session = small_session(tool, s=s, frame=12)
    try:
        session.click_preview(240)
        session.ctrl_click(230, 170)   # source pixel (70, 50) of frame 2
        want_y, want_cb, want_cr = clip.pixel(2, 70, 50)

        def white_matches(shot, x0, y0):
            for y in range(150, 190, 3):
                for x in range(200, 260, 3):
                    sy = clip.pixel(2, 40 + x - 200, 30 + y - 150)[0]
                    if (shot.at(x0 + x, y0 + y) == WHITE) != (sy == want_y):
                        return False
            return shot.at(x0 + 230, y0 + 170) == WHITE

        session.shot_when(white_matches, f"the pixels of source Y {want_y} white")
        session.close_ok()
    finally:
        session.kill()
    back = read_fields(tool.path("s.txt"))
    want = dict(s, y_value=want_y, cb_value=want_cb, cr_value=want_cr)
    check(back == {k: want.get(k, 0) for k in FIELDS}, f"written: {back}")
    print(f"ok: Ctrl+click took Y {want_y} Cb {want_cb} Cr {want_cr}; the preview follows")


Y_RANGE_FIELD = field_middle("y_range")


def case_undo_redo(tool):
    """Every change is a step, whatever made it: a pick, a value typed into the plug-in's
    field (taken back by Ctrl+Z in the field as well), each taken back and done again alone
    with Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z; the file gets what the last step left."""
    need_display()
    s = dict(SMALL, use_y=1, y_value=0, y_range=40)
    clip = tool.generate("small.y4m", "320x240", 20, "444")
    want_y = clip.pixel(2, 70, 50)[0]
    runs = [
        # what, keys after the pick and the typed 20 (focus in the main window), y_value,
        # y_range in the file
        ("the typed range first, then the pick, each done again",
         ["ctrl+z", "ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+z"], want_y, 40),
        ("everything taken back", ["ctrl+z", "ctrl+z", "ctrl+z"], 0, 40),
    ]
    for what, keys, y_value, y_range in runs:
        tool.write_settings("s.txt", s)
        session = Session(tool, "--clip", "small.y4m", "--settings", "s.txt", "--frame", "12")
        try:
            session.wait_title("frame 12 of 20")
            session.ctrl_click(230, 170)   # source pixel (70, 50) of frame 2
            session.click_settings(*Y_RANGE_FIELD)
            xdotool("key", "End", "BackSpace", "BackSpace", "BackSpace")
            xdotool("type", "--delay", "30", "20")
            xdotool("key", "Tab")
            session.click_main(10, 10)     # the picture, outside the rectangle: no change
            xdotool("key", "--delay", "150", *keys)
            time.sleep(0.5)
            session.close_ok()
        finally:
            session.kill()
        back = read_fields(tool.path("s.txt"))
        want = dict(s, y_value=y_value, y_range=y_range,
                    cb_value=clip.pixel(2, 70, 50)[1] if y_value else 0,
                    cr_value=clip.pixel(2, 70, 50)[2] if y_value else 0)
        check({k: back.get(k, 0) for k in FIELDS} == {k: want.get(k, 0) for k in FIELDS},
              f"{what}: written {back}")
        print(f"ok: {what}: y_value {y_value}, y_range {y_range}")
    # Ctrl+Z while the focus is still in the field is the host's undo of the typed value,
    # and Ctrl+Y there does it again.
    tool.write_settings("s.txt", s)
    session = Session(tool, "--clip", "small.y4m", "--settings", "s.txt", "--frame", "12")
    try:
        session.wait_title("frame 12 of 20")
        session.click_settings(*Y_RANGE_FIELD)
        xdotool("key", "End", "BackSpace", "BackSpace", "BackSpace")
        xdotool("type", "--delay", "30", "25")
        xdotool("key", "--delay", "150", "ctrl+z")
        time.sleep(0.5)
        session.close_ok()
    finally:
        session.kill()
    back = read_fields(tool.path("s.txt"))
    check(back.get("y_range", 0) == 40, f"Ctrl+Z in the field: written {back}")
    print("ok: Ctrl+Z in the field took the typed 25 back to 40")


def shows(clip, frame, places):
    """Ready when each point (sx, sy) of the view shows pixel (px, py) of the clip's frame."""
    def ready(shot, x0, y0):
        return all(all(abs(a - b) <= 1 for a, b in zip(shot.at(x0 + sx, y0 + sy),
                                                        bt601(*clip.pixel(frame, px, py))))
                   for sx, sy, px, py in places)
    return ready


def case_zoom_and_source(tool):
    """+ twice from 1:1 is 4x about the middle, each picture pixel a 4 x 4 block of its
    colour; the right button pans; 0 fits again; Ctrl+wheel zooms about the cursor; S on a
    destination frame shows its source frame with the copy area outlined, and the title says
    which."""
    need_display()
    clip, session = small_session(tool, frame=12)
    try:
        session.key_main(240, "plus", "plus")
        # The middle of the picture, (160, 120), stays in the middle of the view, which
        # shows a quarter of its width in picture pixels and 60 rows.
        left = 160 - min(320, session.client_width // 4) // 2
        top = 120 - 60 // 2

        def zoomed(shot, x0, y0):
            for px, py in ((left, top), (left + 5, top + 3), (160, 120), (left + 40, top + 55)):
                want = bt601(*clip.pixel(12, px, py))
                for dx in range(4):
                    for dy in range(4):
                        got = shot.at(x0 + (px - left) * 4 + dx, y0 + (py - top) * 4 + dy)
                        if any(abs(a - b) > 1 for a, b in zip(got, want)):
                            return False
            return True

        view = (session.border, session.top)   # zoomed, the picture covers the view
        session.shot_when(zoomed, "4x about the middle", origin=view)
        shutil.copy(tool.path("shot.ppm"), tool.path("zoom4.ppm"))
        # Dragged 40 screen pixels left with the right button: 10 picture pixels on.
        session.drag(200, 100, 160, 100, button=3)
        session.shot_when(shows(clip, 12, [(0, 0, left + 10, top), (20, 12, left + 15, top + 3)]),
                          "panned by 10 pixels", origin=view)
        # Fitted again, Ctrl+wheel up is 2x about the cursor: (100, 100) stays where it is.
        xdotool("key", "0")
        ox, oy = session.picture_origin()
        xdotool("mousemove", "--window", session.main, ox + 100, oy + 100,
                "keydown", "ctrl", "click", "4", "keyup", "ctrl")
        session.shot_when(shows(clip, 12, [(100, 100, 100, 100), (0, 0, 50, 50),
                                           (201, 41, 150, 70)]), "2x about the cursor")
        session.focus_main(240)
        xdotool("key", "0")
        session.shot_when(lambda shot, x0, y0: all(
            all(abs(a - b) <= 1 for a, b in zip(shot.at(x0 + x, y0 + y),
                                                   bt601(*clip.pixel(12, x, y))))
            for x, y in ((0, 0), (319, 239), (10, 200))), "fitted again")
        xdotool("key", "s")
        session.wait_title("frame 12 of 20, source 2")

        def source_shown(shot, x0, y0):
            pixels = all(all(abs(a - b) <= 1 for a, b in zip(
                shot.at(x0 + x, y0 + y), bt601(*clip.pixel(2, x, y))))
                for x, y in ((0, 0), (60, 50), (319, 239)))
            # The outline lies just outside the area (40, 30) - (100, 70).
            return pixels and shot.at(x0 + 39, y0 + 50) == (255, 255, 0) \
                and shot.at(x0 + 100, y0 + 50) == (255, 255, 0)

        session.shot_when(source_shown, "source frame 2 with the area outlined")
        xdotool("key", "s")
        session.wait_title("frame 12 of 20")
        check("source" not in session.title(), session.title())
        session.close_ok()
    finally:
        session.kill()
    print("ok: 4x zoom about the middle, 0 fits, S shows source frame 2 outlined")


class AloneSession(WindowRun):
    """window --settings without a clip: the plug-in's settings window on its own."""

    def __init__(self, tool, name):
        super().__init__(tool, ["--settings", name, "--max-width", "640", "--max-height", "480",
                                "--max-frames", "100"])


def case_settings_alone(tool):
    """Without a clip the settings window stands alone: no empty host window beside it.
    Closed untouched it writes nothing; a typed value is written in place of its old one and
    nothing else changes; a file edited elsewhere meanwhile is not written over without the
    person's word; a read-only file is named in a box at the start."""
    need_display()
    with open(tool.path("s.txt"), "wb") as f:
        f.write(TUNED_TEXT)
    inode = os.stat(tool.path("s.txt")).st_ino
    session = AloneSession(tool, "s.txt")
    try:
        time.sleep(1)
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Parvane host"],
                           capture_output=True, timeout=60)
        check(p.stdout.split() == [], f"visible host windows: {p.stdout.decode().split()}")
        session.ask_to_close()
        code, err = session.wait()
    finally:
        session.kill()
    check(code == 0 and err == "", f"exit {code}: {err!r}")
    check(file_bytes(tool, "s.txt") == TUNED_TEXT and os.stat(tool.path("s.txt")).st_ino == inode,
          "the untouched file changed")
    print("ok: the settings window alone, no empty window beside it; untouched, nothing written")

    session = AloneSession(tool, "s.txt")
    try:
        session.type_into_dst_left(150)
        session.ask_to_close()
        code, err = session.wait()
    finally:
        session.kill()
    check(code == 0, f"exit {code}: {err!r}")
    check(file_bytes(tool, "s.txt") == TUNED_TEXT.replace(b"dst_left = 300", b"dst_left = 150"),
          f"written: {file_bytes(tool, 's.txt')!r}")
    check(os.stat(tool.path("s.txt")).st_ino == inode, "the file was replaced, not written")
    print("ok: a typed dst_left written in place of its old value, nothing else")

    session = AloneSession(tool, "s.txt")
    try:
        session.type_into_dst_left(120)
        edited = file_bytes(tool, "s.txt").replace(b"dst_top = 200", b"dst_top = 210")
        with open(tool.path("s.txt"), "wb") as f:
            f.write(edited)
        session.ask_to_close()
        shutil.copy(session.answer("k"), tool.path("alone-changed-message.png"))
        code, err = session.wait()
    finally:
        session.kill()
    check(code == 0 and "changed on disk" in err, f"exit {code}: {err!r}")
    check(file_bytes(tool, "s.txt") == edited, "the file edited elsewhere was written over")
    print("ok: an edit made elsewhere is kept when the person says so")

    os.chmod(tool.path("s.txt"), 0o444)
    try:
        session = AloneSession(tool, "s.txt")
        try:
            shutil.copy(session.answer("Return"), tool.path("alone-read-only-message.png"))
            session.ask_to_close()
            code, err = session.wait()
        finally:
            session.kill()
    finally:
        os.chmod(tool.path("s.txt"), 0o644)
    check(code == 0, f"read-only, untouched: exit {code}: {err!r}")
    check(file_bytes(tool, "s.txt") == edited, "the read-only file changed")
    print("ok: a read-only file named at the start; closed untouched, exit 0")


def case_before_after_and_playback(tool):
    """B shows the frame as the clip holds it and then the plug-in's again; L and Space play
    the destination range (10 to 15) in a loop at the clip's 25 frames a second, Space
    stops; F1 lists the keys in a box."""
    need_display()
    clip, session = small_session(tool, frame=12)
    try:
        session.click_preview(240)
        inside = (230, 170)   # in the destination rectangle, white with the preview

        def shows_white(white):
            return lambda shot, x0, y0: (shot.at(x0 + inside[0], y0 + inside[1]) == WHITE) == white

        session.shot_when(shows_white(True), "the preview's white rectangle")
        session.key_main(240, "b")
        session.wait_title("frame 12 of 20, before")
        session.shot_when(lambda shot, x0, y0: all(abs(a - b) <= 1 for a, b in zip(
            shot.at(x0 + inside[0], y0 + inside[1]), bt601(*clip.pixel(12, *inside)))),
            "frame 12 as the clip holds it")
        xdotool("key", "b")
        session.shot_when(shows_white(True), "after the plug-in again")
        check("before" not in session.title(), session.title())
        print("ok: B shows the frame before the plug-in and after it")

        xdotool("key", "l", "space")
        seen = set()
        end = time.time() + 3
        while time.time() < end:
            m = re.search(r"frame (\d+) of 20", session.title())
            if m:
                seen.add(int(m.group(1)))
            time.sleep(0.05)
        check(seen <= set(range(10, 16)) and len(seen) >= 4, f"frames seen playing: {seen}")
        xdotool("key", "space")
        time.sleep(0.5)
        stopped = session.title()
        time.sleep(0.5)
        check(session.title() == stopped, f"still playing: {stopped} / {session.title()}")
        print(f"ok: the destination range played in a loop ({sorted(seen)}), Space stopped it")

        xdotool("key", "F1")
        shutil.copy(answer_box(tool, "Return"), tool.path("keys.png"))
        session.close_ok()
    finally:
        session.kill()
    print("ok: F1 listed the keys")


def case_damaged_clip(tool):
    """A clip cut off inside frame 12 opens with frames 0 to 11 to tune on; reaching the last
    of them says in a box what is wrong, and the title keeps saying it; the settings are
    kept, and the run ends non-zero naming the clip."""
    need_display()
    tool.generate("cut.y4m", "320x240", 20, "444")
    with open(tool.path("cut.y4m"), "rb") as f:
        data = f.read()
    frame = 6 + 320 * 240 * 3
    header = data.index(b"\n") + 1
    with open(tool.path("cut.y4m"), "wb") as f:
        f.write(data[:header + 12 * frame + 1000])
    tool.write_settings("s.txt", SMALL)
    session = Session(tool, "--clip", "cut.y4m", "--settings", "s.txt", "--frame", "5")
    try:
        session.wait_title("frame 5 of 12")
        check("damaged" not in session.title(), session.title())
        session.key_main(240, "End")
        shutil.copy(session.answer("Return"), tool.path("damage-message.png"))
        session.wait_title("frame 11 of 12")
        session.wait_title("(damaged after frame 11)")
        session.type_into_dst_left(150)
        code, err = session.close()
    finally:
        session.kill()
    check(code != 0 and "cut.y4m" in err and "frame 12" in err and "kept" in err,
          f"exit {code}: {err!r}")
    check(read_fields(tool.path("s.txt"))["dst_left"] == 150, "the settings were not saved")
    print(f"ok: a clip damaged at frame 12, tuned up to frame 11: {err.strip()}")


def case_remembers_layout(tool):
    """The window's place, size and zoom are remembered between runs: zoomed to 2x and
    closed, the next run opens at 2x about the same middle."""
    need_display()
    clip, session = small_session(tool, frame=12)
    try:
        session.key_main(240, "plus")
        session.close_ok()
    finally:
        session.kill()
    with open(tool.path(LAYOUT)) as f:
        remembered = f.read().split()
    check(len(remembered) == 6 and remembered[5] == "2", f"remembered: {remembered}")
    session = Session(tool, "--clip", "small.y4m", "--settings", "s.txt", "--frame", "12",
                      keep_layout=True)
    try:
        session.wait_title("frame 12 of 20")
        # 2x about the middle: the view's 260 x 120 picture pixels from (30, 60).
        session.shot_when(shows(clip, 12, [(0, 0, 30, 60), (21, 41, 40, 80)]),
                          "opened at 2x", origin=(session.border, session.top))
        session.close_ok()
    finally:
        session.kill()
    print(f"ok: the layout remembered: {' '.join(remembered)}")


def case_start_error_in_a_box(tool):
    """Started where no one reads standard error (as from a file manager), window shows what
    stops it at the start in a message box as well, naming the file, and ends non-zero."""
    need_display()
    tool.write_settings("s.txt", SMALL)
    process = subprocess.Popen([tool.wine_run, tool.exe, "window", "--dll", tool.dll,
                                "--clip", "nowhere.y4m", "--settings", "s.txt"],
                               cwd=tool.work, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        path = answer_box(tool, "Return")
        shutil.copy(path, tool.path("start-error.png"))
        code = process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    check(code != 0, "exit 0 after an error")
    with open(path, "rb") as f:
        check(f.read(8) == b"\x89PNG\r\n\x1a\n", "no screenshot of the box")
    print("ok: a missing clip at the start, in a box as well")


def case_window_errors(tool):
    """What window refuses before it opens anything: one line naming the file, a non-zero
    exit, the settings file as it was."""
    tool.generate("clip.y4m", "64x48", 4, "444")
    with open(tool.path("s.txt"), "wb") as f:
        f.write(TUNED_TEXT)
    with open(tool.path("notes.txt"), "wb") as f:
        f.write(b"hello, not a clip\n")
    cases = [
        # what, arguments, named, message
        ("frame past the clip", ["--clip", "clip.y4m", "--frame", "4"], "window",
         "--frame 4: clip.y4m has frames 0 to 3"),
        ("not a clip", ["--clip", "notes.txt"], "notes.txt", "not a YUV4MPEG2 stream"),
        ("missing clip", ["--clip", "nowhere.y4m"], "nowhere.y4m", "cannot open"),
        ("maxima beside a clip", ["--clip", "clip.y4m", "--max-width", "9"], "window",
         "are for a window without --clip"),
        ("a frame without a clip", ["--frame", "2"], "window", "need a clip"),
    ]
    for what, argv, named, message in cases:
        code, err = tool.run("window", *argv, "--settings", "s.txt", expect_ok=False)
        check(code != 0, f"{what}: exit 0")
        check(err.count("\n") == 1 and err.startswith(f"parvane-host: {named}") and message in err,
              f"{what}: message {err!r}")
        with open(tool.path("s.txt"), "rb") as f:
            check(f.read() == TUNED_TEXT, f"{what}: the settings file changed")
        print(f"ok: {what}: {err.strip()}")


CASES = cases_of(globals())


if __name__ == "__main__":
    sys.exit(main(CASES, Tool))
