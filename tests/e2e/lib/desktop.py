"""The desktop that windows are driven on as a person drives them: xdotool for the mouse and
the keys, ImageMagick's import for what the person sees."""
import os
import re
import subprocess
import time

from lib.cases import Failure, check, need_program

WHITE = (255, 255, 255)


def xdotool(*args):
    p = subprocess.run(["xdotool", *[str(a) for a in args]], capture_output=True, timeout=60)
    check(p.returncode == 0, f"xdotool {' '.join(map(str, args))}: {p.stderr.decode()}")
    return p.stdout.decode()


def find_window(pattern, timeout=30):
    """The X window whose name matches, waiting for it to appear."""
    end = time.time() + timeout
    while time.time() < end:
        p = subprocess.run(["xdotool", "search", "--name", pattern], capture_output=True,
                           timeout=60)
        ids = p.stdout.decode().split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    raise Failure(f"no window named like {pattern!r} within {timeout} s")


def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    g = dict(line.split("=") for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


class Shot:
    """A screenshot of one window, frame and all, as the person sees it."""

    def __init__(self, tool, window):
        path = tool.path("shot.ppm")
        p = subprocess.run(["import", "-window", window, "-depth", "8", f"ppm:{path}"],
                           capture_output=True, timeout=60)
        check(p.returncode == 0, f"import: {p.stderr.decode()}")
        with open(path, "rb") as f:
            data = f.read()
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        check(m is not None, "import wrote no PPM")
        self.width, self.height = int(m.group(1)), int(m.group(2))
        self.pixels = data[m.end():]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def white_box(self, left, top, right, bottom, unless_white_in=None):
        """Bounding box (x0, y0, x1, y1), ends excluded, of the white pixels inside the given
        part of the shot, leaving out those that were white in another shot already."""
        xs, ys = [], []
        for y in range(top, bottom):
            for x in range(left, right):
                if self.at(x, y) == WHITE and (unless_white_in is None
                                               or unless_white_in.at(x, y) != WHITE):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def bt601(y, cb, cr):
    """8-bit limited-range Y'CbCr to R'G'B', the standard matrix, rounded and held."""
    c = 255.0 / 219.0
    r = c * (y - 16) + 255.0 / 224.0 * 1.402 * (cr - 128)
    g = c * (y - 16) - 255.0 / 224.0 * (1.772 * 0.114 / 0.587 * (cb - 128)
                                         + 1.402 * 0.299 / 0.587 * (cr - 128))
    b = c * (y - 16) + 255.0 / 224.0 * 1.772 * (cb - 128)
    return tuple(max(0, min(255, int(round(v)))) for v in (r, g, b))


def need_display():
    """The display and the programs that drive it, which the test command provides."""
    check(bool(os.environ.get("DISPLAY")), "no display: the window cases run under xvfb-run")
    for name in ("xdotool", "import"):
        need_program(name)
