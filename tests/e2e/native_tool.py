#!/usr/bin/env python3
"""parvane-cli, the native tool, from the outside: its output against parvane-host apply's
(the reference, the real DLL under Wine), segments joined against one run, and its promise.

    native_tool.py --cli parvane-cli [--cli-run W64] [--signals INT,TERM,HUP,SEGV,ABRT]
                   [--wine-run W --exe parvane-host.exe --dll parvane.dll | --reference CLI]
                   --work DIR CASE

--cli-run runs the tool (the 64-bit build's wine-run for parvane-cli.exe). equals_reference
and messages_equal_reference compare it with the reference: parvane-host with its DLL, or
another parvane-cli that is (the native one, for parvane-cli.exe). The other cases run the
tool alone; --signals picks the rows of the signals case. Exit 0 on success, 1 after the
line of a failure, 77 when the machine cannot mount a tmpfs for the full disk.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import ROOT, SKIP, check, need_file, need_program, run_in_work  # noqa: E402
from lib.fields import write_settings  # noqa: E402
from lib.y4m import read_clip  # noqa: E402

# A reversed destination over a masked rectangle that reaches past the right edge, and a
# plain forward copy: between them the source frames (black in the preview), destination
# frames of both kinds and frames that neither touches.
MASKED = {"src_start": 1, "src_end": 4, "dst_start": 11, "dst_end": 6,
          "area_left": 3, "area_top": 2, "area_right": 41, "area_bottom": 27,
          "dst_left": 29, "dst_top": 9, "use_y": 1, "y_value": 120, "y_range": 70,
          "use_cr": 1, "cr_value": 128, "cr_range": 60}
PLAIN = {"src_start": 0, "src_end": 2, "dst_start": 5, "dst_end": 9,
         "area_left": 10, "area_top": 6, "area_right": 30, "area_bottom": 20,
         "dst_left": 1, "dst_top": 17}

# Every layout and depth, at sizes whose chroma rounds up; one picture large enough to be
# widened and copied past the caches, in bands.
LAYOUTS = [("420jpeg", "61x35"), ("420jpeg", "1282x722"), ("420", "48x32"), ("422", "61x34"),
           ("444", "40x30"), ("mono", "45x33"), ("420p10", "61x35"), ("422p10", "50x31"),
           ("444p10", "40x30"), ("420p12", "47x33"), ("422p12", "46x30"), ("444p12", "41x29")]


class Tools:
    def __init__(self, args):
        self.cli = os.path.abspath(args.cli)
        self.cli_run = [os.path.abspath(args.cli_run)] if args.cli_run else []
        self.wine_run = os.path.abspath(args.wine_run) if args.wine_run else None
        self.exe = os.path.abspath(args.exe) if args.exe else None
        self.dll = os.path.abspath(args.dll) if args.dll else None
        self.reference = os.path.abspath(args.reference) if args.reference else None
        self.signals = args.signals.split(",")
        self.work = args.work
        need_file(self.cli, "parvane-cli")
        if self.reference:
            need_file(self.reference, "the reference parvane-cli")

    def path(self, name):
        return os.path.join(self.work, name)

    def command(self, tool, argv):
        """The command line of the tool ("cli") or of the reference ("host")."""
        if tool == "cli":
            return self.cli_run + [self.cli] + list(argv)
        if self.reference:
            return [self.reference] + list(argv)
        check(self.exe is not None, "this case needs a reference (--exe and --dll, or --reference)")
        cmd = [self.wine_run, self.exe, argv[0]]
        if argv[0] == "apply":
            cmd += ["--dll", self.dll]
        return cmd + list(argv[1:])

    def reference_name(self):
        return "parvane-cli" if self.reference else "parvane-host"

    def run(self, tool, *argv, piped_from=None, piped_to=None):
        """Answers (exit status, standard error). With piped_from, standard input is a pipe
        from that file; with piped_to, standard output is a pipe into that file. Outputs go
        to files, never to pipes of ours: a Wine server would hold those open."""
        cmd = self.command(tool, argv)
        if piped_from or piped_to:
            line = " ".join(shlex.quote(c) for c in cmd)
            if piped_from:
                line = f"cat {shlex.quote(piped_from)} | {line}"
            if piped_to:
                line = f"{line} | cat > {shlex.quote(piped_to)}"
            cmd = ["bash", "-o", "pipefail", "-c", line]
        with open(self.path("run.err"), "wb") as err:
            code = subprocess.run(cmd, cwd=self.work, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=err, timeout=300).returncode
        with open(self.path("run.err"), "rb") as f:
            stderr = f.read().decode(errors="replace").replace("\r\n", "\n")
        os.remove(self.path("run.err"))
        return code, stderr

    def ok(self, tool, *argv, **pipes):
        code, err = self.run(tool, *argv, **pipes)
        check(code == 0, f"{tool} {' '.join(argv)}: exit {code}: {err}")

    def settings(self, name, s):
        write_settings(self.path(name), s)
        return name

    def same_files(self, a, b):
        with open(self.path(a), "rb") as fa, open(self.path(b), "rb") as fb:
            return fa.read() == fb.read()


# ---------------------------------------------------------------------------------------
# parvane-cli against parvane-host

def case_equals_reference(t):
    """The table: each layout and depth, each settings, preview off and on, file and pipe;
    parvane-cli's output must be the reference's (parvane-host apply's) byte for byte.
    generate and the settings conversions are compared too."""
    settings = {"masked": t.settings("masked.txt", MASKED), "plain": t.settings("plain.txt", PLAIN)}
    rows, failures = [], []
    for chroma, size in LAYOUTS:
        clip = f"{chroma}-{size}.y4m"
        t.ok("host", "generate", "--size", size, "--frames", "13", "--chroma", chroma, clip)
        t.ok("cli", "generate", "--size", size, "--frames", "13", "--chroma", chroma, "c-" + clip)
        check(t.same_files(clip, "c-" + clip), f"generate {chroma} {size}: the tools differ")
        for name, path in settings.items():
            for preview in ([], ["--preview"]):
                for via in ("file", "pipe"):
                    argv = ["apply", "-q", "--settings", path] + preview
                    if via == "file":
                        t.ok("host", *argv, clip, "host.y4m")
                        t.ok("cli", *argv, clip, "cli.y4m")
                    else:
                        t.ok("host", *argv, "-", "-", piped_from=t.path(clip),
                             piped_to=t.path("host.y4m"))
                        t.ok("cli", *argv, "-", "-", piped_from=t.path(clip),
                             piped_to=t.path("cli.y4m"))
                    same = t.same_files("host.y4m", "cli.y4m")
                    frames = len(read_clip(t.path("cli.y4m")).frames)
                    row = (f"{chroma:8} {size:6} {name:6} "
                           f"{'preview' if preview else 'plain':7} {via:4} {frames} frames "
                           f"{'equal' if same else 'DIFFERENT'}")
                    rows.append(row)
                    if not same or frames != 13:
                        failures.append(row)
    # A segment, in both tools, from a file and from a pipe.
    for via in ("file", "pipe"):
        argv = ["apply", "-q", "--settings", settings["masked"], "--frames", "4..8"]
        if via == "file":
            t.ok("host", *argv, "422p10-50x31.y4m", "host.y4m")
            t.ok("cli", *argv, "422p10-50x31.y4m", "cli.y4m")
        else:
            t.ok("host", *argv, "-", "-", piped_from=t.path("422p10-50x31.y4m"),
                 piped_to=t.path("host.y4m"))
            t.ok("cli", *argv, "-", "-", piped_from=t.path("422p10-50x31.y4m"),
                 piped_to=t.path("cli.y4m"))
        same = t.same_files("host.y4m", "cli.y4m")
        frames = len(read_clip(t.path("cli.y4m")).frames)
        rows.append(f"422p10   50x31  masked frames 4..8 {via:4} {frames} frames "
                    f"{'equal' if same else 'DIFFERENT'}")
        if not same or frames != 5:
            failures.append(rows[-1])
    # The settings conversions.
    t.ok("host", "to-block", settings["masked"], "host.bin")
    t.ok("cli", "to-block", settings["masked"], "cli.bin")
    t.ok("cli", "to-text", "host.bin", "cli.txt")
    t.ok("host", "to-text", "host.bin", "host.txt")
    check(t.same_files("host.bin", "cli.bin") and t.same_files("host.txt", "cli.txt"),
          "to-block or to-text: the tools differ")
    for row in rows:
        print(row)
    check(not failures, f"parvane-cli differs from {t.reference_name()}:\n" + "\n".join(failures))
    print(f"ok: {len(rows)} of {len(rows)} cases equal")


def case_messages_equal_reference(t):
    """The same one line and exit status from both tools for each error, the program's
    name aside."""
    t.ok("cli", "generate", "--size", "32x16", "--frames", "3", "clip.y4m")
    t.settings("s.txt", PLAIN)
    with open(t.path("empty.txt"), "w"):
        pass
    with open(t.path("short.y4m"), "wb") as f:
        f.write(b"YUV4MPEG2 W32 H16 C420jpeg\nFRAME\n" + bytes(100))
    with open(t.path("bad.y4m"), "wb") as f:
        f.write(b"not a clip\n")
    if not os.path.exists(t.path("named.pipe")):
        os.mkfifo(t.path("named.pipe"))
    cases = [
        ["apply", "--settings", "s.txt", "missing.y4m", "out.y4m"],
        ["apply", "--settings", "missing.txt", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "empty.txt", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "--block", "s.txt", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "short.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "bad.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "--frames", "5..", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "--frames", "2..1", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "--frames", "1/4", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "--frames", "4/4", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "--threads", "x", "clip.y4m", "out.y4m"],
        ["apply", "--settings", "s.txt", "clip.y4m", "named.pipe"],
        ["apply", "--bogus", "clip.y4m", "out.y4m"],
        ["apply", "clip.y4m"],
        ["generate", "--frames", "0", "out.y4m"],
        ["generate", "--size", "7", "out.y4m"],
        ["to-block", "missing.txt", "out.bin"],
        ["to-text", "s.txt", "out.txt"],
        ["frobnicate"],
    ]
    failures = []
    for argv in cases:
        host_code, host_err = t.run("host", *argv)
        cli_code, cli_err = t.run("cli", *argv)
        expected = host_err.replace(t.reference_name(), "parvane-cli")
        line = f"{' '.join(argv)}: exit {cli_code}, {cli_err.strip()}"
        print(line)
        if cli_code != host_code or cli_err != expected or host_code == 0:
            failures.append(f"{line}\n  {t.reference_name()}: exit {host_code}, {host_err.strip()}")
        if cli_err.count("\n") != 1:
            failures.append(f"{line}\n  not one line")
        leftovers = [n for n in os.listdir(t.work) if n.startswith("out") or n.endswith(".part")]
        if leftovers:
            failures.append(f"{line}\n  left {leftovers}")
    check(not failures, "\n".join(failures))
    print(f"ok: {len(cases)} errors alike")


# ---------------------------------------------------------------------------------------
# Segments

def case_segments_parallel(t):
    """A clip rendered in 4 segments by GNU parallel, joined as docs/scale.md says (the
    first whole, the others without their header line), equals one run byte for byte: from
    a file and from a pipe, with --frames A..B and with --frames K/4."""
    need_program("parallel")
    t.ok("cli", "generate", "--size", "320x180", "--frames", "50", "--chroma", "420p10",
         "clip.y4m")
    t.settings("s.txt", {**MASKED, "src_start": 40, "src_end": 47, "dst_start": 20,
                         "dst_end": 3, "area_right": 300, "area_bottom": 170})
    start = time.monotonic()
    t.ok("cli", "apply", "-q", "--settings", "s.txt", "clip.y4m", "whole.y4m")
    whole_seconds = time.monotonic() - start
    tool = " ".join(shlex.quote(c) for c in t.command("cli", []))
    ways = [("file, A..B", "", "clip.y4m", ["0..12", "13..24", "25..37", "38.."],
             [13, 12, 13, 12]),
            ("pipe, A..B", "cat clip.y4m |", "-", ["0..12", "13..24", "25..37", "38.."],
             [13, 12, 13, 12]),
            ("file, K/N", "", "clip.y4m", ["0/4", "1/4", "2/4", "3/4"], [12, 13, 12, 13]),
            ("pipe, K/N", "cat clip.y4m |", "-", ["0/4", "1/4", "2/4", "3/4"],
             [12, 13, 12, 13])]
    for way, feed, source, segments, expected in ways:
        for name in os.listdir(t.work):
            if name.startswith("seg-"):
                os.remove(t.path(name))
        job = f"{feed} {tool} apply -q --settings s.txt --frames {{}} {source} seg-{{#}}.y4m"
        start = time.monotonic()
        p = subprocess.run(["parallel", "--halt", "now,fail=1", "-j", "4", job, ":::"]
                           + segments, cwd=t.work, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
        seconds = time.monotonic() - start
        check(p.returncode == 0, f"parallel: exit {p.returncode}: {p.stderr.decode()}")
        with open(t.path("joined.y4m"), "wb") as joined:
            for k in range(1, len(segments) + 1):
                with open(t.path(f"seg-{k}.y4m"), "rb") as f:
                    data = f.read()
                joined.write(data if k == 1 else data[data.index(b"\n") + 1:])
        sizes = [os.path.getsize(t.path(f"seg-{k}.y4m")) for k in range(1, 5)]
        frames = [len(read_clip(t.path(f"seg-{k}.y4m")).frames) for k in range(1, 5)]
        same = t.same_files("joined.y4m", "whole.y4m")
        print(f"{way}: segments {' '.join(segments)}: frames {frames}, bytes {sizes}; joined "
              f"{os.path.getsize(t.path('joined.y4m'))} bytes, one run "
              f"{os.path.getsize(t.path('whole.y4m'))} bytes: {'equal' if same else 'DIFFERENT'}"
              f" ({seconds:.2f} s in 4 segments side by side, {whole_seconds:.2f} s in one run)")
        check(frames == expected, f"{way}: segments of {frames} frames, not {expected}")
        check(same, f"{way}: the joined segments differ from one run")
    # The join of docs/scale.md, as written there.
    subprocess.run(["bash", "-c", "{ cat seg-1.y4m; for s in seg-2.y4m seg-3.y4m seg-4.y4m; "
                    "do tail -n +2 \"$s\"; done; } > joined-sh.y4m"], cwd=t.work, check=True,
                   timeout=60)
    check(t.same_files("joined-sh.y4m", "whole.y4m"), "the shell join differs from one run")
    print(f"ok: 4 segments joined equal one run, {len(ways)} ways")


def case_scale_examples(t):
    """The files of docs/scale/ as they are written: render-parallel.sh on this machine and
    through an --sshlogin list (":", this machine), the Slurm array's script run once for
    each task as Slurm runs it, and the Kubernetes Indexed Job's command run once for each
    index with the volume at a folder here. Each join equals one run."""
    need_program("parallel")
    scale = os.path.join(ROOT, "docs", "scale")
    t.ok("cli", "generate", "--size", "96x64", "--frames", "30", "--chroma", "422", "clip.y4m")
    t.settings("s.txt", MASKED)
    t.ok("cli", "apply", "-q", "--settings", "s.txt", "clip.y4m", "whole.y4m")
    env = dict(os.environ, PARVANE_CLI=t.cli)

    def run(what, cmd, extra=None):
        p = subprocess.run(cmd, cwd=t.work, env=dict(env, **(extra or {})),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        check(p.returncode == 0, f"{what}: exit {p.returncode}: {p.stderr.decode()}")

    results = {}
    run("render-parallel.sh", [os.path.join(scale, "render-parallel.sh"), "s.txt", "clip.y4m",
                               "parallel.y4m", "5"])
    results["render-parallel.sh, 5 segments here"] = "parallel.y4m"
    run("render-parallel.sh :", [os.path.join(scale, "render-parallel.sh"), "s.txt", "clip.y4m",
                                 "ssh.y4m", "3", ":"])
    results["render-parallel.sh, 3 segments, --sshlogin :"] = "ssh.y4m"

    sbatch = os.path.join(scale, "slurm-segments.sbatch")
    with open(sbatch) as f:
        array = re.search(r"^#SBATCH --array=0-(\d+)$", f.read(), re.M)
    check(array is not None, f"{sbatch}: no #SBATCH --array=0-N")
    tasks = int(array.group(1)) + 1
    for task in range(tasks):
        run(f"slurm task {task}", ["bash", sbatch, "s.txt", "clip.y4m", "slurm-parts"],
            {"SLURM_ARRAY_TASK_ID": str(task), "SLURM_ARRAY_TASK_COUNT": str(tasks)})
    parts = sorted(os.listdir(t.path("slurm-parts")))
    check(len(parts) == tasks, f"slurm: {parts}")
    run("join-segments.sh", [os.path.join(scale, "join-segments.sh"), "slurm.y4m"]
        + [os.path.join("slurm-parts", n) for n in parts])
    results[f"Slurm array of {tasks} tasks"] = "slurm.y4m"

    with open(os.path.join(scale, "k8s-indexed-job.yaml")) as f:
        job = yaml.safe_load(f)
    spec = job["spec"]
    container = spec["template"]["spec"]["containers"][0]
    check(spec["completionMode"] == "Indexed", "the Job is an Indexed one")
    segments = {e["name"]: e["value"] for e in container["env"]}["SEGMENTS"]
    check(int(segments) == spec["completions"], "completions and SEGMENTS differ")
    volume = t.path("volume")
    os.makedirs(volume)
    shutil.copy(t.cli, os.path.join(volume, "parvane-cli"))
    shutil.copy(t.path("s.txt"), os.path.join(volume, "settings.txt"))
    shutil.copy(t.path("clip.y4m"), os.path.join(volume, "clip.y4m"))
    script = container["args"][0].replace("/work/", volume + "/")
    for index in range(spec["completions"]):
        run(f"pod {index}", container["command"] + [script],
            {"JOB_COMPLETION_INDEX": str(index), "SEGMENTS": segments})
    parts = sorted(n for n in os.listdir(volume) if n.startswith("part-"))
    check(len(parts) == spec["completions"], f"kubernetes: {parts}")
    run("join-segments.sh", [os.path.join(scale, "join-segments.sh"), "k8s.y4m"]
        + [os.path.join(volume, n) for n in parts])
    results[f"Kubernetes Indexed Job of {spec['completions']} pods"] = "k8s.y4m"

    for what, name in results.items():
        same = t.same_files(name, "whole.y4m")
        print(f"{what}: {'equal to one run' if same else 'DIFFERENT'}")
        check(same, f"{what}: the joined clip differs from one run")
    print(f"ok: {len(results)} ways of docs/scale/ equal one run")


# ---------------------------------------------------------------------------------------
# The promise

def parts(t):
    return sorted(n for n in os.listdir(t.work) if n.endswith(".part"))


def start_job(t, argv, stdout_path=None, piped_from=None, reader=False):
    """parvane-cli in a session of its own; standard output into a file, standard input
    from a pipe that is fed slowly (so that the run is under way when a signal comes). With
    `reader`, standard output is a pipe of ours that is read only once the signal has come
    (drain_job): the tool waits in a write, with frames on their way."""
    out = subprocess.PIPE if reader else open(stdout_path, "wb") if stdout_path \
        else subprocess.DEVNULL
    err = open(t.path("job.err"), "wb")
    stdin = subprocess.PIPE if piped_from else subprocess.DEVNULL
    # A fault's end leaves the program's threads where they are, as any crash does: a build
    # with the thread checker must not add its report of threads never joined to the line.
    env = dict(os.environ, TSAN_OPTIONS=" ".join(
        filter(None, [os.environ.get("TSAN_OPTIONS"), "report_thread_leaks=0"])))
    p = subprocess.Popen(t.command("cli", argv), cwd=t.work, stdin=stdin, stdout=out, stderr=err,
                         start_new_session=True, env=env)
    if stdout_path and not reader:
        out.close()
    err.close()
    if piped_from:
        with open(piped_from, "rb") as f:
            data = f.read()
        # The header and a few frames, then nothing until the signal: the tool waits in a read.
        p.stdin.write(data[:len(data) // 4])
        p.stdin.flush()
    if reader:
        # The header and two frames: the run is under way.
        p.taken = p.stdout.read(2 * (6 + 320 * 240 * 3 // 2))
    return p


def drain_job(p, stdout_path):
    """The reader of a `reader` job takes the rest, in a thread of its own so that a pipe
    that stays open cannot hold the case, and keeps all it got in stdout_path."""
    got = [p.taken]
    thread = threading.Thread(target=lambda: got.append(p.stdout.read()), daemon=True)
    thread.start()
    return lambda: (thread.join(timeout=30), open(stdout_path, "wb").write(b"".join(got)))


def finish_job(t, p, timeout=30):
    try:
        code = p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        code = f"still running after {timeout} s"
    if p.stdin:
        try:
            p.stdin.close()
        except BrokenPipeError:
            pass
    with open(t.path("job.err"), "rb") as f:
        return code, f.read().decode(errors="replace").replace("\r\n", "\n")


def whole_frames(t, path, header):
    """The number of whole frames in a stream that must hold nothing else; a text that says
    what else it holds."""
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        return 0
    if not data.startswith(header):
        return "no header"
    frame = 6 + 320 * 240 * 3 // 2
    body = len(data) - len(header)
    if body % frame != 0:
        return f"a frame cut: {body} bytes after the header"
    return body // frame


# How a signalled run reads and writes: the input ("-" a pipe fed slowly, or the clip) and
# the output ("-" standard output into a file, or into a reader that waits for the signal).
SIGNALLED_RUNS = [
    ("pipe into a file", "-", "out.y4m", False),
    ("pipe into standard output", "-", "-", False),
    ("file into a waiting reader", "clip.y4m", "-", True),
]


def case_signals(t):
    """SIGINT, SIGTERM and SIGHUP, a fault and an abort (SIGSEGV and SIGABRT sent to it),
    during each run of SIGNALLED_RUNS: the status, one line naming the output, no output
    file and no temporary file; on standard output only whole frames, as many as the line
    says."""
    t.ok("cli", "generate", "--size", "320x240", "--frames", "60", "clip.y4m")
    with open(t.path("clip.y4m"), "rb") as f:
        header = f.readline()
    t.settings("s.txt", PLAIN)
    rows = [(signal.SIGINT, 130, "interrupted"), (signal.SIGTERM, 143, "terminated"),
            (signal.SIGHUP, 129, "hung up"), (signal.SIGSEGV, 1, "parvane-cli crashed: "),
            (signal.SIGABRT, 1, "parvane-cli crashed: aborted")]
    rows = [r for r in rows if r[0].name[3:] in t.signals]
    failures = []
    for number, status, words in rows:
        for run, source, out, reader in SIGNALLED_RUNS:
            stdout = t.path("stdout.y4m") if out == "-" else None
            p = start_job(t, ["apply", "-q", "--settings", "s.txt", source, out],
                          stdout_path=stdout, piped_from=t.path("clip.y4m") if source == "-"
                          else None, reader=reader)
            time.sleep(0.5)
            os.kill(p.pid, number)
            drained = drain_job(p, stdout) if reader else None
            code, err = finish_job(t, p)
            if drained:
                drained()
            subject = "out.y4m" if out != "-" else "standard output"
            what = f"{signal.Signals(number).name}, {run}: exit {code}, {err.strip()}"
            good = (code == status and err.count("\n") == 1
                    and err.startswith(f"parvane-cli: {subject}: ") and words in err)
            if out != "-":
                good = good and err.endswith("; nothing was written\n")
                good = good and not os.path.exists(t.path(out))
            else:
                frames = whole_frames(t, stdout, header)
                said = f"the reader got {frames} frame"
                good = (good and isinstance(frames, int)
                        and "; the output is incomplete: " in err and said in err)
                what += f" (the reader has {frames}{' frames' * isinstance(frames, int)})"
            print(what)
            if not good or parts(t):
                failures.append(f"{what} {parts(t)}")
    # After the commit a signal changes nothing: a finished run stays finished.
    t.ok("cli", "apply", "-q", "--settings", "s.txt", "clip.y4m", "done.y4m")
    check(not failures, "\n".join(failures))
    print(f"ok: {len(rows) * len(SIGNALLED_RUNS)} ends kept the promise")


def case_failures(t):
    """A disk that fills, a reader that closes the pipe, an output in a folder that does not
    exist: exit 1, one line, no output and no temporary file."""
    t.ok("cli", "generate", "--size", "320x240", "--frames", "40", "clip.y4m")
    t.settings("s.txt", PLAIN)
    code, err = t.run("cli", "apply", "-q", "--settings", "s.txt", "clip.y4m", "no/such/out.y4m")
    print(f"missing folder: exit {code}, {err.strip()}")
    check(code == 1 and err.startswith("parvane-cli: no/such/out.y4m: cannot create: ")
          and err.count("\n") == 1, "an output in a missing folder")
    # The reader takes one frame's bytes and goes.
    tool = " ".join(shlex.quote(c) for c in t.command("cli", []))
    p = subprocess.run(["bash", "-c", f"{tool} apply -q --settings s.txt "
                        "clip.y4m - | head -c 1000 > /dev/null; echo ${PIPESTATUS[0]} >&2"],
                       cwd=t.work, capture_output=True, timeout=60)
    err = p.stderr.decode().replace("\r\n", "\n")
    print(f"closed pipe: {err.strip()}")
    check(err == "parvane-cli: standard output: cannot write: the pipe was closed by its "
          "reader\n1\n", "a pipe closed by its reader")
    disk = t.path("disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk],
                      capture_output=True).returncode != 0:
        print("cannot mount a tmpfs here (root only): the full disk is skipped")
        return SKIP
    try:
        code, err = t.run("cli", "apply", "-q", "--settings", "s.txt", "clip.y4m",
                          "disk/out.y4m")
        left = os.listdir(disk)
    finally:
        subprocess.run(["umount", disk], capture_output=True)
    print(f"full disk: exit {code}, {err.strip()}, left {left}")
    check(code == 1 and err == "parvane-cli: disk/out.y4m: cannot write: the disk is full\n"
          and not left, "a full disk")
    check(not parts(t), f"temporary files left: {parts(t)}")
    print("ok: every failure kept the promise")


CASES = {"equals_reference": case_equals_reference,
         "messages_equal_reference": case_messages_equal_reference,
         "segments_parallel": case_segments_parallel, "scale_examples": case_scale_examples,
         "signals": case_signals,
         "failures": case_failures}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--cli-run")
    ap.add_argument("--reference")
    ap.add_argument("--signals", default="INT,TERM,HUP,SEGV,ABRT")
    ap.add_argument("--wine-run")
    ap.add_argument("--exe")
    ap.add_argument("--dll")
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return run_in_work(args, args.case, lambda: CASES[args.case](Tools(args)))


if __name__ == "__main__":
    sys.exit(main())
