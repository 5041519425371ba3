#!/usr/bin/env python3
"""The tool's promise at its edges: on an error, an interrupt, a termination or a crash every
parvane-host command ends non-zero with one line naming the user's file, leaves no output and
no temporary file (already when its exit status arrives), writes nothing but video to standard
output, and never reports a partial result as success.

    edges.py --wine-run W --exe parvane-host.exe --dll parvane.dll --crashing-dll C.dll
             --work DIR CASE
    edges.py ... --long [--runs N] [--signal INT|TERM|HUP] [--kind KIND] [--seed S]

Each CASE is a table of rows, one row a situation and what the program must do in it. --long
sends each signal N (200) times to file-to-file and pipe-to-pipe runs with a reversed
destination range (reading ahead in use), for each KIND of moment: `random` (in the first
1.2 s from the start, Wine's start included), `near_commit` (the last tenth of the clip and
the moments after the rename), `pair` (a second signal 0-3 ms after), `storm` (10 to 30
signals); `melt` sends SIGHUP to mlt/run-melt.sh at random moments of a render. It prints
the exit statuses it saw and fails on any run that breaks the promise. It is not part of the
test command.
Exit 0 on success, 77 when something that a case needs (mounting a tmpfs) is not there.
"""
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import (SKIP, Failure, cases_of, check, run_in_work, tool_arguments,  # noqa: E402
                       wait_for)
from lib.fields import settings  # noqa: E402
from lib.tool import Tool  # noqa: E402
from lib.y4m import read_clip, whole_frames  # noqa: E402


class Edges(Tool):
    def __init__(self, args):
        super().__init__(args)
        self.crashing_dll = os.path.abspath(args.crashing_dll)

    def spools(self):
        return sorted(os.path.basename(p) for p in self.spool_files())

    def parts(self, folder=None):
        folder = folder or self.work
        return sorted(n for n in os.listdir(folder) if n.endswith(".part"))

    def command(self, argv, dll=None):
        cmd = [self.wine_run, self.exe, argv[0]]
        if dll is not None:
            cmd += ["--dll", dll]
        return cmd + list(argv[1:])

    def job(self, argv, dll=None, stdin_path=None, stdout_path=None, pipes=False, env=None):
        """Starts a run in a session of its own (as a shell starts a job). With `pipes`, its
        standard input is a pipe, cat IN | parvane-host ..., and so is its standard output
        when `stdout_path` is given: ... | cat > OUT. `env` adds to the environment. Answers
        (process to signal, process to wait for); the first is the tool itself."""
        env = dict(os.environ, **(env or {}))
        err = self.path("job.err")
        # The last run's output too: a wait for this one's to grow must not find it.
        for n in ("job.pid", "job.rc", stdout_path or "job.out"):
            if os.path.exists(self.path(n)):
                os.remove(self.path(n))
        if not pipes:
            stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
            with open(err, "wb") as e:
                p = subprocess.Popen(self.command(argv, dll), cwd=self.work,
                                     stdin=subprocess.DEVNULL, stdout=stdout, stderr=e,
                                     start_new_session=True, env=env)
            if stdout is not subprocess.DEVNULL:
                stdout.close()
            return p, p
        tool = " ".join(shlex.quote(c) for c in self.command(argv, dll))
        out = f"| cat > {shlex.quote(stdout_path)}" if stdout_path else "> /dev/null"
        script = (f"cat {shlex.quote(stdin_path)} | {{ {tool} 2>job.err & echo $! > job.pid; "
                  f"wait $!; echo $? > job.rc; }} {out}")
        shell = subprocess.Popen(["bash", "-c", script], cwd=self.work,
                                 stdin=subprocess.DEVNULL, start_new_session=True, env=env)
        wait_for("the piped run starts", lambda: os.path.exists(self.path("job.pid"))
                 and os.path.getsize(self.path("job.pid")) > 0)
        with open(self.path("job.pid")) as f:
            return Pid(int(f.read())), shell

    def end(self, waited, timeout=120):
        """Waits for a job; answers its exit status, its standard error and what was left in
        the work folder and the temporary folder the moment the status arrived."""
        try:
            code = waited.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(waited.pid, signal.SIGKILL)
            waited.wait()
            raise Failure(f"still running after {timeout} s")
        left = self.parts() + self.spools()
        if os.path.exists(self.path("job.rc")):
            with open(self.path("job.rc")) as f:
                code = int(f.read())
        with open(self.path("job.err"), "rb") as f:
            err = f.read().decode(errors="replace").replace("\r\n", "\n")
        return code, err, left


class Pid:
    def __init__(self, pid):
        self.pid = pid

    def send_signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass


def one_line(what, err, pattern):
    check(err.count("\n") == 1 and re.fullmatch(r"parvane-host: " + pattern + r"\n", err),
          f"{what}: expected one line /{pattern}/, got {err!r}")


FRAME_640 = 640 * 480 * 3 // 2
# The destination range reversed, so that the plug-in asks for its source frames backwards
# and the tool reads ahead along that trend.
REVERSED = settings(src_start=0, src_end=99, area_right=320, area_bottom=240, dst_start=299,
                    dst_end=200, dst_left=100, dst_top=100)


def long_clip(tool):
    if not os.path.exists(tool.path("clip.y4m")):
        tool.generate("clip.y4m", "640x480", 300, "420jpeg")
        tool.write_settings("s.txt", REVERSED)
    return tool.path("clip.y4m")


# ---------------------------------------------------------------------------------------
# Cases

# Ctrl+C at fixed moments from the start, file to file: the first ones come while Wine is
# still starting the program, before any of its own code has run.
MOMENTS = [0.05, 0.15, 0.3, 0.6]


def case_interrupt_moments(tool):
    long_clip(tool)
    for delay in MOMENTS:
        what = f"Ctrl+C {delay} s after the start"
        signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "clip.y4m",
                                      "out.y4m"], dll=tool.dll)
        time.sleep(delay)
        os.killpg(waited.pid, signal.SIGINT)
        code, err, left = tool.end(waited)
        if code == 0:
            # The run was done before the signal: then the output is there and whole.
            check(delay > 0.1, f"{what}: exit 0 ({err!r})")
            check(len(read_clip(tool.path("out.y4m")).frames) == 300, f"{what}: exit 0, "
                  "output incomplete")
            os.remove(tool.path("out.y4m"))
        else:
            check(code == 130, f"{what}: exit {code} {err!r}")
            one_line(what, err, r"out\.y4m: interrupted; nothing was written")
            check(not os.path.exists(tool.path("out.y4m")) and left == [],
                  f"{what}: left {left}")
        print(f"ok: {what}: exit {code}")


SIGNAL_ROWS = [
    # signal, exit status, what the line says
    (signal.SIGTERM, 143, "terminated"),
    (signal.SIGHUP, 129, "hung up"),
    (signal.SIGINT, 130, "interrupted"),
]


def case_signals(tool):
    """SIGTERM and SIGHUP say so as Ctrl+C does, file to file and from a pipe to a file."""
    clip = long_clip(tool)
    for sig, status, said in SIGNAL_ROWS:
        for piped in (False, True):
            what = f"{sig.name}, {'piped' if piped else 'file'} input"
            argv = ["apply", "--quiet", "--settings", "s.txt", "-" if piped else "clip.y4m",
                    "out.y4m"]
            signalled, waited = tool.job(argv, dll=tool.dll, stdin_path=clip, pipes=piped)
            wait_for(f"{what}: the output grows", lambda: any(
                os.path.getsize(tool.path(n)) > 0 for n in tool.parts()))
            signalled.send_signal(sig)
            code, err, left = tool.end(waited)
            check(code == status, f"{what}: exit {code} {err!r}")
            one_line(what, err, f"out\\.y4m: {said}; nothing was written")
            check(left == [] and not os.path.exists(tool.path("out.y4m")), f"{what}: left {left}")
            print(f"ok: {what}: exit {code}, {err.strip()}")


CRASH_ROWS = [
    # what the stand-in does at frame 150 (src_end of its block), what the line says
    (0, r"the plug-in crashed at frame 150: access violation writing 0x00000000 at "
        r"crashing_plugin\.dll\+0x[0-9a-f]{8}"),
    (1, r"the plug-in crashed at frame 150: integer division by zero at "
        r"crashing_plugin\.dll\+0x[0-9a-f]{8}"),
    (2, r"the plug-in ended the process at frame 150"),          # exit(0)
    (3, r"the plug-in ended the process at frame 150"),          # ExitProcess(0)
    (4, r"the plug-in aborted at frame 150"),                    # abort()
    (5, r"the plug-in aborted at frame 150"),                    # a throw nothing catches
]


def stream_frames(tool, what, got):
    """The reader of standard output holds whole frames only, as many as the line says."""
    with open(tool.path("piped.out"), "rb") as f:
        data = f.read()
    whole = whole_frames(what, data)
    header = data.index(b"\n") + 1 if data else 0
    check(len(data) == header + whole * (FRAME_640 + 6),
          f"{what}: a frame cut in two: {len(data) - header - whole * (FRAME_640 + 6)} bytes "
          f"after {whole} whole frames")
    check(got == whole, f"{what}: the line says {got} frames, the reader has {whole}")
    return whole


def case_plugin_crash(tool):
    """A plug-in that faults, ends the process, aborts or throws at frame 150: one line,
    exit 1, no output; on a pipe, nothing but whole frames on standard output (no crash
    report in the stream), as many as the line says."""
    tool.generate("short.y4m", "640x480", 200, "420jpeg")
    for fault, said in CRASH_ROWS:
        tool.write_settings("crash.txt", settings(src_start=150, src_end=fault))
        argv = ["apply", "--quiet", "--settings", "crash.txt"]
        what = f"fault {fault}, file to file"
        _, waited = tool.job(argv + ["short.y4m", "out.y4m"], dll=tool.crashing_dll,
                             stdout_path=tool.path("stdout.bin"))
        code, err, left = tool.end(waited)
        check(code == 1, f"{what}: exit {code} {err!r}")
        one_line(what, err, r"out\.y4m: " + said + "; nothing was written")
        check(left == [] and not os.path.exists(tool.path("out.y4m")), f"{what}: left {left}")
        check(os.path.getsize(tool.path("stdout.bin")) == 0, f"{what}: standard output used")
        print(f"ok: {what}: {err.strip()}")

        what = f"fault {fault}, pipe to pipe"
        _, waited = tool.job(argv + ["-", "-"], dll=tool.crashing_dll,
                             stdin_path=tool.path("short.y4m"),
                             stdout_path=tool.path("piped.out"), pipes=True)
        code, err, left = tool.end(waited)
        check(code == 1, f"{what}: exit {code} {err!r}")
        one_line(what, err, r"standard output: " + said
                 + r"; the output is incomplete: the reader got (\d+) frames")
        got = int(re.search(r"got (\d+) frames", err).group(1))
        whole = stream_frames(tool, what, got)
        check(whole <= 150, f"{what}: {whole} frames went out")
        print(f"ok: {what}: {whole} whole frames downstream, {err.strip()}")


def mounted_tmpfs(folder, size):
    os.makedirs(folder, exist_ok=True)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                       capture_output=True)
    return r.returncode == 0


def unmount(folder):
    """Unmounts the tmpfs at `folder`; one still in use goes as its last user lets it go,
    so that the folder under it is back at once for the cases that follow."""
    if subprocess.run(["umount", folder], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", folder], capture_output=True)


# Free space left on a 20 MiB disk before the run: the clip needs 138 MB.
FREE_MB = [1, 7, 14]


def fill_leaving(folder, free_mb):
    st = os.statvfs(folder)
    free = st.f_bavail * st.f_frsize - free_mb * (1 << 20)
    with open(os.path.join(folder, "filler"), "wb") as f:
        f.write(b"\0" * max(free, 0))


def case_full_disk(tool):
    """A disk that fills part-way says that it is full, naming the file, or the temporary
    folder for a piped input's spool; nothing is left on it."""
    clip = long_clip(tool)
    disk = tool.path("disk")
    if not mounted_tmpfs(disk, "20m"):
        print("cannot mount a tmpfs here (root only): skipped")
        sys.exit(SKIP)
    try:
        for free in FREE_MB:
            what = f"output, {free} MiB free"
            fill_leaving(disk, free)
            _, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "clip.y4m",
                                  "disk/out.y4m"], dll=tool.dll)
            code, err, _ = tool.end(waited)
            check(code == 1, f"{what}: exit {code} {err!r}")
            one_line(what, err, r"disk/out\.y4m: cannot write: the disk is full")
            check(sorted(os.listdir(disk)) == ["filler"], f"{what}: left {os.listdir(disk)}")
            os.remove(os.path.join(disk, "filler"))
            print(f"ok: {what}: {err.strip()}")
    finally:
        unmount(disk)
    # The spool: a tmpfs over the prefix's temporary folder, for this case alone (it runs
    # with no other test beside it: every program of the prefix may use the folder).
    check(os.path.isdir(tool.temp), f"no temporary folder {tool.temp}")
    if not mounted_tmpfs(tool.temp, "20m"):
        print("cannot mount a tmpfs here: skipped")
        sys.exit(SKIP)
    try:
        for free in FREE_MB:
            what = f"spool, {free} MiB free"
            fill_leaving(tool.temp, free)
            _, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "-", "out.y4m"],
                                 dll=tool.dll, stdin_path=clip, pipes=True)
            code, err, left = tool.end(waited)
            check(code == 1, f"{what}: exit {code} {err!r}")
            one_line(what, err, r"standard input: cannot keep frame \d+ of the piped input in "
                     r"the temporary folder: the disk that holds C:\\users\\[^\\]+\\Temp\\ is full")
            check(left == [] and sorted(os.listdir(tool.temp)) == ["filler"],
                  f"{what}: left {left} {os.listdir(tool.temp)}")
            os.remove(os.path.join(tool.temp, "filler"))
            print(f"ok: {what}: {err.strip()}")
    finally:
        unmount(tool.temp)


PIPE_ROWS = [
    # frames downstream before the signal, the signal, its status and what the line says
    (3, signal.SIGINT, 130, "interrupted"),
    (40, signal.SIGINT, 130, "interrupted"),
    (5, signal.SIGTERM, 143, "terminated"),
    (60, signal.SIGTERM, 143, "terminated"),
    (20, signal.SIGHUP, 129, "hung up"),
    (90, signal.SIGHUP, 129, "hung up"),
]


def case_pipe_interrupt(tool):
    """A signal to the tool between two pipes says how many frames its reader got, and the
    reader has exactly those, whole: the end comes between two frames."""
    clip = long_clip(tool)
    for after, sig, status, said in PIPE_ROWS:
        what = f"{sig.name} after {after} frames downstream"
        signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "-", "-"],
                                     dll=tool.dll, stdin_path=clip,
                                     stdout_path=tool.path("piped.out"), pipes=True)
        wait_for(f"{what}: frames arrive", lambda: os.path.getsize(tool.path("piped.out"))
                 >= after * (FRAME_640 + 6))
        signalled.send_signal(sig)
        code, err, left = tool.end(waited)
        check(code == status, f"{what}: exit {code} {err!r}")
        one_line(what, err, f"standard output: {said}; the output is incomplete: "
                 r"the reader got \d+ frames?")
        got = int(re.search(r"got (\d+) frame", err).group(1))
        whole = stream_frames(tool, what, got)
        check(after <= whole, f"{what}: {whole} frames")
        print(f"ok: {what}: {err.strip()} ({whole} whole frames downstream)")


def case_temp_files_at_exit(tool):
    """Where the program ends itself (an interrupt, a termination, a fault, a damaged input)
    its temporary files are gone when the exit status arrives, not a moment later."""
    clip = long_clip(tool)
    with open(clip, "rb") as f:
        data = f.read()
    with open(tool.path("damaged.y4m"), "wb") as f:
        f.write(data[:len(data) // 2] + b"garbage")
    tool.write_settings("crash.txt", settings(src_start=150))
    rows = [
        # what, dll, input, signal or None
        ("Ctrl+C, piped", tool.dll, "-", signal.SIGINT),
        ("SIGTERM, piped", tool.dll, "-", signal.SIGTERM),
        ("SIGHUP, file", tool.dll, "clip.y4m", signal.SIGHUP),
        ("damaged input, piped", tool.dll, "damaged", None),
        ("plug-in crash, piped", tool.crashing_dll, "-", None),
    ]
    for what, dll, source, sig in rows:
        for attempt in range(4):
            piped = source != "clip.y4m"
            path = tool.path("damaged.y4m") if source == "damaged" else clip
            s = "crash.txt" if dll == tool.crashing_dll else "s.txt"
            signalled, waited = tool.job(["apply", "--quiet", "--settings", s,
                                          "-" if piped else source, "out.y4m"], dll=dll,
                                         stdin_path=path, pipes=piped)
            if sig is not None:
                wait_for(f"{what}: the output grows", lambda: any(
                    os.path.getsize(tool.path(n)) > 0 for n in tool.parts()))
                signalled.send_signal(sig)
            code, err, left = tool.end(waited)
            check(code != 0 and err.count("\n") == 1, f"{what}: exit {code} {err!r}")
            check(left == [], f"{what}, run {attempt + 1}: {left} still there at the exit")
        print(f"ok: {what}: nothing left at the exit, 4 runs ({err.strip()})")


def case_damaged_frame_line(tool):
    """A FRAME line that runs on into the planes is named at its own frame."""
    tool.generate("small.y4m", "64x48", 200, "420jpeg")
    with open(tool.path("small.y4m"), "rb") as f:
        data = bytearray(f.read())
    head = data.index(b"\n") + 1
    at = head + 150 * (6 + 64 * 48 * 3 // 2)
    check(data[at:at + 6] == b"FRAME\n", "frame 150 is not where it should be")
    data[at + 5] = ord(" ")
    with open(tool.path("damaged.y4m"), "wb") as f:
        f.write(data)
    tool.write_settings("s.txt", settings(src_start=0, src_end=9, area_right=8, area_bottom=8,
                                          dst_start=20, dst_end=29))
    for piped in (False, True):
        what = "piped" if piped else "file"
        name = r"standard input" if piped else r"damaged\.y4m"
        _, waited = tool.job(["apply", "--quiet", "--settings", "s.txt",
                              "-" if piped else "damaged.y4m", "out.y4m"], dll=tool.dll,
                             stdin_path=tool.path("damaged.y4m"), pipes=piped)
        code, err, left = tool.end(waited)
        check(code == 1, f"{what}: exit {code} {err!r}")
        one_line(what, err, name + r": frame 150 has no FRAME header where the frame before "
                 r"ends \(4608 bytes: Y 64x48, Cb and Cr 32x24, a byte a sample\)")
        check(left == [] and not os.path.exists(tool.path("out.y4m")), f"{what}: left {left}")
        print(f"ok: {what}: {err.strip()}")


def case_generate_no_frames(tool):
    """generate makes no clip that apply refuses: none without frames."""
    _, waited = tool.job(["generate", "--frames", "0", "empty.y4m"])
    code, err, left = tool.end(waited)
    check(code == 1, f"generate --frames 0: exit {code} {err!r}")
    one_line("generate --frames 0", err, r"generate: --frames 0: a clip has one frame at least")
    check(not os.path.exists(tool.path("empty.y4m")) and left == [], "generate --frames 0: "
          "left a file")
    print(f"ok: generate --frames 0: {err.strip()}")


def started(tool, folder=None):
    """The program's own code runs: its temporary output has frames (before it, the signal
    finds wine-run's shell or Wine starting)."""
    wait_for("the output grows", lambda: any(
        os.path.getsize(os.path.join(folder or tool.work, n)) > 0 for n in tool.parts(folder)))


def send(signalled, signals, gap):
    for sig in signals:
        signalled.send_signal(sig)
        time.sleep(gap)


def alive(pid):
    """Whether the process still runs (not ended, not a zombie waiting for its parent)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


T, H, I = signal.SIGTERM, signal.SIGHUP, signal.SIGINT

AFTER_COMMIT_ROWS = [
    # what, the signals, the time between two of them (s)
    ("SIGTERM", [T], 0),
    ("SIGHUP", [H], 0),
    ("SIGTERM then SIGHUP 1 ms apart", [T, H], 0.001),
    ("a storm of 30 signals", [T, H, I] * 10, 0.0003),
]


def case_signal_after_commit(tool):
    """Signals that come once the output is in place leave the program to finish as it
    would have: exit 0, no line, the output whole. Each handler that leaves the end to
    another returns correctly, a second signal's included."""
    tool.generate("short.y4m", "640x480", 60, "420jpeg")
    tool.write_settings("s.txt", REVERSED)
    out = tool.path("out.y4m")
    for what, signals, gap in AFTER_COMMIT_ROWS:
        landed = 0
        for attempt in range(3):
            signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "short.y4m",
                                          "out.y4m"], dll=tool.dll)
            deadline = time.monotonic() + 120
            while not os.path.exists(out) and time.monotonic() < deadline:
                pass
            landed += alive(signalled.pid)
            send(signalled, signals, gap)
            code, err, left = tool.end(waited)
            check(code == 0 and err == "", f"{what}: exit {code} {err!r}")
            check(len(read_clip(out).frames) == 60 and left == [], f"{what}: output, {left}")
            os.remove(out)
        check(landed > 0, f"{what}: every run had ended before the signal")
        print(f"ok: {what}: exit 0, the output whole ({landed} of 3 signalled while running)")


# Two signals that are both pending before a thread has taken the first reach the program in
# the kernel's order, the lower number first, and two threads may take two at once (README):
# a row leaves 20 ms between its signals, time for the first one's handler to take the end.
# A storm 0.3 ms apart has one line all the same, that of the signal that took the end.
SAID = {T: (143, "terminated"), H: (129, "hung up"), I: (130, "interrupted")}
ONE_CAUSE_ROWS = [
    # what, the signals, the time between two of them (s), piped, whether the first speaks
    ("SIGTERM then SIGHUP", [T, H], 0.02, False, True),
    ("SIGHUP then SIGTERM", [H, T], 0.02, False, True),
    ("Ctrl+C then SIGHUP", [I, H], 0.02, False, True),
    ("SIGTERM then Ctrl+C", [T, I], 0.02, False, True),
    ("SIGTERM, then 30 more, pipe to pipe", [T] + [H, I] * 15, 0.02, True, True),
    ("a storm of 30", [H, T, I] * 10, 0.0003, False, False),
    ("a storm of 30, pipe to pipe", [T, H, I] * 10, 0.0003, True, False),
]


def case_one_cause(tool):
    """Signals in pairs and storms while the work is under way: one line, the first one's
    (in a storm, the one's that took the end), with its status; nothing left, and on a pipe
    whole frames only."""
    clip = long_clip(tool)
    for what, signals, gap, piped, first_speaks in ONE_CAUSE_ROWS:
        for attempt in range(3):
            if piped:
                signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "-",
                                              "-"], dll=tool.dll, stdin_path=clip,
                                             stdout_path=tool.path("piped.out"), pipes=True)
                wait_for(f"{what}: frames arrive",
                         lambda: os.path.getsize(tool.path("piped.out")) > 10 * FRAME_640)
            else:
                signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt",
                                              "clip.y4m", "out.y4m"], dll=tool.dll)
                started(tool)
            send(signalled, signals, gap)
            code, err, left = tool.end(waited)
            took = [s for s in (signals[:1] if first_speaks else set(signals))
                    if SAID[s][0] == code]
            check(took != [], f"{what}: exit {code} {err!r}")
            said = SAID[took[0]][1]
            if piped:
                one_line(what, err, f"standard output: {said}; the output is incomplete: "
                         r"the reader got \d+ frames")
                stream_frames(tool, what, int(re.search(r"got (\d+) frame", err).group(1)))
            else:
                one_line(what, err, f"out\\.y4m: {said}; nothing was written")
            check(left == [] and not os.path.exists(tool.path("out.y4m")), f"{what}: left {left}")
        print(f"ok: {what}: exit {code}, {err.strip()}")


def damaged_clip(tool):
    """The long clip cut in the middle of a frame, and garbage after it."""
    clip = long_clip(tool)
    if not os.path.exists(tool.path("damaged.y4m")):
        with open(clip, "rb") as f:
            data = f.read()
        with open(tool.path("damaged.y4m"), "wb") as f:
            f.write(data[:len(data) // 2] + b"garbage")
    return tool.path("damaged.y4m")


def case_failure_then_signal(tool):
    """A failure's line is the end: a signal right after it changes neither the line nor the
    status. On a pipe the line says how many frames the reader got, and it has them whole."""
    damaged = damaged_clip(tool)
    for sig in (T, H, I):
        what = f"a damaged frame, then {sig.name}"
        landed = 0
        for attempt in range(4):
            signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt",
                                          "damaged.y4m", "out.y4m"], dll=tool.dll)
            deadline = time.monotonic() + 120
            while os.path.getsize(tool.path("job.err")) == 0 and time.monotonic() < deadline:
                pass
            landed += alive(signalled.pid)
            signalled.send_signal(sig)
            code, err, left = tool.end(waited)
            check(code == 1, f"{what}: exit {code} {err!r}")
            one_line(what, err, r"damaged\.y4m: frame \d+ .*")
            check(left == [] and not os.path.exists(tool.path("out.y4m")), f"{what}: left {left}")
        check(landed > 0, f"{what}: every run had ended before the signal")
        print(f"ok: {what}: exit 1, {err.strip()} ({landed} of 4 signalled after the line)")
    what = "a damaged frame, pipe to pipe"
    _, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "-", "-"], dll=tool.dll,
                         stdin_path=damaged, stdout_path=tool.path("piped.out"), pipes=True)
    code, err, left = tool.end(waited)
    check(code == 1, f"{what}: exit {code} {err!r}")
    one_line(what, err, r"standard input: frame \d+ .*; the output is incomplete: "
             r"the reader got \d+ frames")
    stream_frames(tool, what, int(re.search(r"got (\d+) frame", err).group(1)))
    check(left == [], f"{what}: left {left}")
    print(f"ok: {what}: {err.strip()}")


DESCRIPTOR_ROWS = [
    # CRASHING_PLUGIN_DESCRIPTOR, what the line says after the plug-in's path (None: no line)
    ("small", None),
    ("large", r"its settings block of 84 bytes is not the 80 bytes of the settings"),
    ("null-block", r"its descriptor has no settings block \(extra_data is null\)"),
    ("null-process", r"its descriptor has no process_frame \(process_callback is null\)"),
]


def case_plugin_descriptor(tool):
    """The host keeps to what the plug-in's descriptor declares: a 4-byte block gets 4 bytes
    and nothing past them; a block larger than the settings, a null block and a null
    process_frame are the plug-in's, named before any frame."""
    tool.generate("short.y4m", "640x480", 60, "420jpeg")
    tool.write_settings("s.txt", settings(src_start=5, src_end=0))
    for kind, said in DESCRIPTOR_ROWS:
        what = f"a descriptor with {kind}"
        _, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", "short.y4m", "out.y4m"],
                             dll=tool.crashing_dll, env={"CRASHING_PLUGIN_DESCRIPTOR": kind})
        code, err, left = tool.end(waited)
        if said is None:
            check(code == 0 and err == "", f"{what}: exit {code} {err!r}")
            check(len(read_clip(tool.path("out.y4m")).frames) == 60, f"{what}: output")
            os.remove(tool.path("out.y4m"))
        else:
            check(code == 1, f"{what}: exit {code} {err!r}")
            one_line(what, err, r".*crashing_plugin\.dll: " + said)
            check(not os.path.exists(tool.path("out.y4m")), f"{what}: an output")
        check(left == [], f"{what}: left {left}")
        print(f"ok: {what}: exit {code} {err.strip()}")


def case_renamed_folder(tool):
    """The output's folder renamed while the run writes into it: no temporary file is left
    in the folder under its new name, whatever ends the run."""
    clip = long_clip(tool)
    for sig in (None, T, H, I):
        what = f"the folder renamed, then {sig.name if sig else 'the commit'}"
        os.makedirs(tool.path("sub"))
        signalled, waited = tool.job(["apply", "--quiet", "--settings", "s.txt", clip,
                                      "sub/out.y4m"], dll=tool.dll)
        started(tool, tool.path("sub"))
        os.rename(tool.path("sub"), tool.path("moved"))
        if sig is not None:
            signalled.send_signal(sig)
        code, err, _ = tool.end(waited)
        left = os.listdir(tool.path("moved"))
        check(code != 0 and err.count("\n") == 1 and err.startswith("parvane-host: sub/out.y4m: "),
              f"{what}: exit {code} {err!r}")
        check(left == [], f"{what}: left {left}")
        os.rmdir(tool.path("moved"))
        print(f"ok: {what}: exit {code}, {err.strip()}")


REFUSED_OUTPUTS = [
    # the output, what the line says; the plug-in crashes at the first frame, so a line of
    # its own shows that a frame was worked on before the refusal
    ("", r"the output's name is empty; nothing was written"),
    ("folder", r"folder: is a folder, not a file; nothing was written"),
    ("NUL", r"NUL: is a device, not a file; nothing was written"),
    ("sub/con.y4m", r"sub/con\.y4m: is a device, not a file; nothing was written"),
    ("/dev/null", r"/dev/null: is a device, not a file; nothing was written"),
    ("fifo", r"fifo: is a pipe, not a file; nothing was written"),
    ("short.y4m", r"short\.y4m: the output is the input clip; give the output another name"),
]


def case_right_reasons(tool):
    """Names that are not plain files: pipes by name (a shell's process substitution, a named
    pipe) are read; outputs that cannot be a file are refused before the first frame, each with its
    own reason."""
    tool.generate("short.y4m", "640x480", 60, "420jpeg")
    tool.write_settings("s.txt", REVERSED)
    tool_command = " ".join(shlex.quote(c) for c in tool.command(["apply"], tool.dll))
    for what, script in [
            ("--settings <(cat s.txt)",
             f"{tool_command} --quiet --settings <(cat s.txt) short.y4m out.y4m"),
            ("input <(cat short.y4m)",
             f"{tool_command} --quiet --settings s.txt <(cat short.y4m) out.y4m"),
            ("input a named pipe",
             f"rm -f in.fifo && mkfifo in.fifo && {{ cat short.y4m > in.fifo & }} && "
             f"{tool_command} --quiet --settings s.txt in.fifo out.y4m")]:
        r = subprocess.run(["bash", "-c", script], cwd=tool.work, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
        err = r.stderr.decode(errors="replace")
        check(r.returncode == 0 and err == "", f"{what}: exit {r.returncode} {err!r}")
        check(len(read_clip(tool.path("out.y4m")).frames) == 60, f"{what}: output")
        os.remove(tool.path("out.y4m"))
        print(f"ok: {what}: read whole")
    os.makedirs(tool.path("folder"), exist_ok=True)
    os.makedirs(tool.path("sub"), exist_ok=True)
    if not os.path.exists(tool.path("fifo")):
        os.mkfifo(tool.path("fifo"))
    tool.write_settings("crash.txt", settings(src_start=0, src_end=0))
    for out, said in REFUSED_OUTPUTS:
        what = f"output {out!r}"
        _, waited = tool.job(["apply", "--quiet", "--settings", "crash.txt", "short.y4m", out],
                             dll=tool.crashing_dll)
        code, err, left = tool.end(waited)
        check(code == 1, f"{what}: exit {code} {err!r}")
        one_line(what, err, said)
        check(left == [] and tool.parts(tool.path("sub")) == [], f"{what}: left {left}")
        print(f"ok: {what}: {err.strip()}")


def case_stalled_reader(tool):
    """A reader of standard output that stops reading: the end waits for the frame under way
    only so long (README), then ends with its line; the signal never goes unheard."""
    clip = long_clip(tool)
    tool_command = " ".join(shlex.quote(c) for c in tool.command(
        ["apply", "--quiet", "--settings", "s.txt", "-", "-"], tool.dll))
    for sig, status, said in SIGNAL_ROWS:
        what = f"{sig.name} with a reader that has stopped"
        for n in ("job.pid", "job.rc"):
            if os.path.exists(tool.path(n)):
                os.remove(tool.path(n))
        script = (f"cat {shlex.quote(clip)} | {{ {tool_command} 2>job.err & echo $! > job.pid; "
                  f"wait $!; echo $? > job.rc; }} | sleep 120")
        shell = subprocess.Popen(["bash", "-c", script], cwd=tool.work, stdin=subprocess.DEVNULL,
                                 start_new_session=True)
        try:
            wait_for(f"{what}: the run starts", lambda: os.path.exists(tool.path("job.pid"))
                     and os.path.getsize(tool.path("job.pid")) > 0)
            with open(tool.path("job.pid")) as f:
                pid = int(f.read())
            # The pipe is full once the program's own code has written its first frames.
            wait_for(f"{what}: the program runs", lambda: b"parvane-host.exe" in open(
                f"/proc/{pid}/cmdline", "rb").read() and len(os.listdir(f"/proc/{pid}/task")) > 4)
            time.sleep(1.0)
            os.kill(pid, sig)
            wait_for(f"{what}: the program ends", lambda: os.path.exists(tool.path("job.rc"))
                     and os.path.getsize(tool.path("job.rc")) > 0, timeout=30)
        finally:
            os.killpg(shell.pid, signal.SIGKILL)
            shell.wait()
        with open(tool.path("job.rc")) as f:
            code = int(f.read())
        with open(tool.path("job.err"), "rb") as f:
            err = f.read().decode(errors="replace").replace("\r\n", "\n")
        check(code == status, f"{what}: exit {code} {err!r}")
        one_line(what, err, f"standard output: {said}; the output is incomplete: "
                 r"the reader got \d+ frames?")
        print(f"ok: {what}: {err.strip()}")


def pipe_holders(inode):
    """The processes other than this one that hold the pipe `inode` open."""
    holders = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == f"pipe:[{inode}]" for fd in fds):
                with open(f"/proc/{pid}/cmdline", "rb") as c:
                    holders.append(c.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return holders


def case_cold_server_releases_pipes(tool):
    """The first run in a prefix starts Wine's server, services and desktop, which outlive it:
    none of them keeps the run's standard output or error, so err=$(parvane-host ...) ends
    with the program. A prefix of its own, since its server starts cold."""
    prefix = tool.path("cold-prefix")
    wine_run = tool.path("cold-wine-run")
    with open(tool.wine_run) as f:
        script = re.sub(r'(?m)^WINEPREFIX=.*$', f"WINEPREFIX={shlex.quote(prefix)}", f.read())
    with open(wine_run, "w") as f:
        f.write(script)
    os.chmod(wine_run, 0o755)
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    try:
        for what in ("a new prefix", "a prefix whose server has ended"):
            r, w = os.pipe()
            inode = os.fstat(r).st_ino
            p = subprocess.Popen([wine_run, tool.exe, "--version"], cwd=tool.work,
                                 stdin=subprocess.DEVNULL, stdout=w, stderr=w)
            os.close(w)
            check(p.wait(timeout=120) == 0, f"{what}: --version ended with {p.returncode}")
            holders = pipe_holders(inode)
            out = b""
            if not holders:
                out = os.read(r, 4096)
            os.close(r)
            check(not holders, f"{what}: the run's output is held by {holders}")
            check(out.startswith(b"parvane-host "), f"{what}: --version printed {out!r}")
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
            subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)


CASES = cases_of(globals())


# ---------------------------------------------------------------------------------------
# The long run: signals at random moments

OTHERS = {T: [H, I], H: [T, I], I: [T, H]}
CLIP_BYTES = 300 * (FRAME_640 + 6)


def long_moment(tool, kind, piped, first, rng):
    """Waits for the moment of the kind of run and answers the signals to send then, with
    the time between two of them."""
    if kind == "random":
        time.sleep(rng.uniform(0.0, 1.2))
        return [first], 0
    # The other kinds begin at the program's own code: before it, wine-run's shell has the
    # signal (and takes SIGINT for itself).
    grown = (lambda: os.path.getsize(tool.path("piped.out")) > 0) if piped else (
        lambda: any(os.path.getsize(tool.path(n)) > 0 for n in tool.parts()))
    try:
        wait_for("the output grows", grown, timeout=60)
    except Failure:
        return [first], 0
    if kind == "near_commit":
        # the last tenth of the clip, and the moments after the rename
        def written():
            if piped:
                return os.path.getsize(tool.path("piped.out"))
            if os.path.exists(tool.path("out.y4m")):
                return CLIP_BYTES
            return sum(os.path.getsize(tool.path(n)) for n in tool.parts())
        deadline = time.monotonic() + 60
        while written() < 0.9 * CLIP_BYTES and time.monotonic() < deadline:
            time.sleep(0.002)
        time.sleep(rng.uniform(0.0, 0.25))
        return [first], 0
    time.sleep(rng.uniform(0.0, 0.25))
    if kind == "pair":
        return [first, rng.choice(OTHERS[first])], rng.uniform(0.0, 0.003)
    return [first] + [rng.choice([T, H, I]) for _ in range(rng.randint(9, 29))], 0.0002


def naming(path):
    """The processes other than this one whose command line names `path`."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if path.encode() in f.read() and int(pid) != os.getpid():
                    found.append(int(pid))
        except (OSError, ValueError):
            pass
    return found


def long_melt(tool, runs, rng):
    """SIGHUP to run-melt.sh at random moments of a melt render: it ends with 129 (or 0 when
    melt was done), and no melt is left rendering."""
    melt = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "mlt", "run-melt.sh")
    out = tool.path("melt.yuv")
    seen, broken = {}, []
    for run in range(runs):
        p = subprocess.Popen([melt, "-silent", "color:red", "out=400", "-consumer",
                              f"avformat:{out}", "f=rawvideo", "vcodec=rawvideo", "an=1"],
                             cwd=tool.work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        delay = rng.uniform(0.0, 1.5)
        time.sleep(delay)
        p.send_signal(H)
        code = p.wait(timeout=120)
        deadline = time.monotonic() + 10
        while naming(out) and time.monotonic() < deadline:
            time.sleep(0.05)
        left = naming(out)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        seen[str(code)] = seen.get(str(code), 0) + 1
        if code not in (0, 129, -1) or left:
            broken.append(f"SIGHUP to run-melt.sh at {delay:.3f} s: exit {code}, melt left {left}")
        if os.path.exists(out):
            os.remove(out)
    print(f"SIGHUP through run-melt.sh: {runs} runs, exit statuses {dict(sorted(seen.items()))}")
    return broken


def long_run(tool, runs, signals, kinds, seed):
    clip = long_clip(tool)
    rng = random.Random(seed)
    broken = []
    for kind in kinds:
        if kind == "melt":
            broken += long_melt(tool, runs, rng)
            continue
        for sig in signals:
            for piped in (False, True):
                seen = {}
                for run in range(runs):
                    argv = ["apply", "--quiet", "--settings", "s.txt"]
                    if piped:
                        signalled, waited = tool.job(argv + ["-", "-"], dll=tool.dll,
                                                     stdin_path=clip,
                                                     stdout_path=tool.path("piped.out"),
                                                     pipes=True)
                    else:
                        signalled, waited = tool.job(argv + ["clip.y4m", "out.y4m"], dll=tool.dll)
                    started_at = time.monotonic()
                    sent, gap = long_moment(tool, kind, piped, sig, rng)
                    at = time.monotonic() - started_at
                    send(signalled, sent, gap)
                    code, err, left = tool.end(waited)
                    key = f"{code} without a line" if code != 0 and err == "" else str(code)
                    whole = os.path.exists(tool.path("out.y4m"))
                    frames_ok = True
                    if piped and err.count("\n") == 1 and "the reader got" in err:
                        try:
                            stream_frames(tool, "pipe", int(re.search(r"got (\d+) frame",
                                                                      err).group(1)))
                        except Failure as e:
                            frames_ok, err = False, f"{err} {e}"
                    # Before Wine has set up its handlers the signal's default ends the
                    # process: no line can be printed then, but nothing is left either.
                    # Through bash's pipe that shows as 128 + the signal, as an exit with it
                    # would. With more than one signal the first one's status holds, unless
                    # the kernel handed over a later one first (both pending: the lower
                    # number first; or two threads each taking one at once): then one line
                    # still, that one's, tallied apart.
                    kernel_order = [128 + s for s in sent[1:]]
                    if code in kernel_order and code != 128 + sent[0]:
                        key = f"{code}, a later signal's"
                    seen[key] = seen.get(key, 0) + 1
                    ok = (code == 0 and err == "" and (piped or whole)) or (
                        code in [128 + sent[0]] + kernel_order and err.count("\n") == 1
                        and left == [] and not whole and frames_ok) or (
                        kind == "random" and code in (-sig, 128 + sig if piped else -sig)
                        and err == "" and left == [] and not whole)
                    if not ok:
                        broken.append(f"{kind} {'+'.join(s.name for s in sent)} "
                                      f"{'pipe' if piped else 'file'} at {at:.3f} s: exit "
                                      f"{code} {err!r} left {left} output {whole}")
                    if whole:
                        os.remove(tool.path("out.y4m"))
                print(f"{kind} {sig.name} {'pipe to pipe' if piped else 'file to file'}: "
                      f"{runs} runs, exit statuses {dict(sorted(seen.items()))}", flush=True)
    for b in broken:
        print("BROKEN:", b)
    return 1 if broken else 0


def main():
    ap = tool_arguments()
    ap.add_argument("--crashing-dll", required=True)
    ap.add_argument("--long", action="store_true")
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--signal", action="append", choices=["INT", "TERM", "HUP"])
    ap.add_argument("--kind", action="append",
                    choices=["random", "near_commit", "pair", "storm", "melt"])
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("case", nargs="?", choices=sorted(CASES))
    args = ap.parse_args()
    name = "long" if args.long else args.case
    if name is None:
        ap.error("a CASE or --long")

    def run():
        tool = Edges(args)
        if args.long:
            sigs = [getattr(signal, "SIG" + s) for s in (args.signal or ["INT", "TERM", "HUP"])]
            kinds = args.kind or ["random", "near_commit", "pair", "storm", "melt"]
            return long_run(tool, args.runs, sigs, kinds, args.seed)
        return CASES[args.case](tool)

    return run_in_work(args, "edges_" + name, run)


if __name__ == "__main__":
    sys.exit(main())
