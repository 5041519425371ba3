"""Running parvane-host under Wine, in a case's work folder."""
import os
import shlex
import signal
import subprocess

from lib.cases import check
from lib.fields import write_settings
from lib.y4m import read_clip


class Tool:
    def __init__(self, args):
        self.wine_run = os.path.abspath(args.wine_run)
        self.exe = os.path.abspath(args.exe)
        self.dll = os.path.abspath(args.dll)
        self.work = args.work

    # Output goes to files, never to pipes of ours: a Wine server that a program starts
    # inherits them and would hold them open for seconds after the program has exited.
    def run(self, *argv, dll=True, expect_ok=True, piped_from=None):
        """Runs parvane-host; with piped_from, its standard input and output are pipes,
        fed from that file and drained into the file 'piped.out'."""
        cmd = [self.wine_run, self.exe, argv[0]]
        if dll:
            cmd += ["--dll", self.dll]
        cmd += list(argv[1:])
        if piped_from is not None:
            quoted = " ".join(shlex.quote(c) for c in cmd)
            cmd = ["bash", "-o", "pipefail", "-c", f"cat {shlex.quote(piped_from)} | {quoted} | cat > piped.out"]
        with open(self.path("run.stdout"), "wb") as out, open(self.path("run.stderr"), "wb") as err:
            code = subprocess.run(cmd, cwd=self.work, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=300).returncode
        with open(self.path("run.stderr"), "rb") as f:
            stderr = f.read()
        os.remove(self.path("run.stdout"))
        os.remove(self.path("run.stderr"))
        if expect_ok:
            check(code == 0, f"{' '.join(argv)}: exit {code}: {stderr.decode(errors='replace')}")
        return code, stderr.decode(errors="replace").replace("\r\n", "\n")

    def path(self, name):
        return os.path.join(self.work, name)

    def start(self, *argv, stdin=subprocess.DEVNULL, dll=True):
        """Starts parvane-host in a process group of its own, as a shell starts a job, with
        standard output and error into files; answers the process."""
        cmd = [self.wine_run, self.exe, argv[0]] + (["--dll", self.dll] if dll else [])
        cmd += list(argv[1:])
        self.out_file = open(self.path("job.stdout"), "wb")
        self.err_file = open(self.path("job.stderr"), "wb")
        return subprocess.Popen(cmd, cwd=self.work, stdin=stdin, stdout=self.out_file,
                                stderr=self.err_file, start_new_session=True)

    def finish(self, proc, timeout=60):
        """Waits for a started job; answers its exit status and standard error."""
        try:
            code = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            code = proc.wait()
            code = f"still running after {timeout} s"
        self.out_file.close()
        self.err_file.close()
        with open(self.path("job.stderr"), "rb") as f:
            err = f.read().decode(errors="replace").replace("\r\n", "\n")
        os.remove(self.path("job.stdout"))
        os.remove(self.path("job.stderr"))
        return code, err

    @property
    def temp(self):
        """The Wine user's temporary folder, where piped inputs are spooled."""
        user = os.environ.get("USER") or subprocess.run(["id", "-un"], capture_output=True,
                                                        text=True, timeout=60).stdout.strip()
        return os.path.join(os.path.dirname(self.wine_run), "wine-prefix", "drive_c", "users",
                            user, "Temp")

    def spool_files(self):
        """The spool files of piped inputs in the Wine prefix's temporary folder. Only that
        folder is listed, never the prefix's tree: the user's folders in it are links back
        into the home folder, which may hold the prefix itself."""
        try:
            return sorted(os.path.join(self.temp, n) for n in os.listdir(self.temp)
                          if n.startswith("parvane-spool-"))
        except FileNotFoundError:
            return []

    def leftovers(self, *names):
        """Files of the work folder that a run should not have left: the outputs named and
        every temporary file."""
        return sorted(n for n in os.listdir(self.work) if n in names or n.endswith(".part"))

    def generate(self, name, size, frames, chroma):
        self.run("generate", "--size", size, "--frames", str(frames), "--chroma", chroma, name,
                 dll=False)
        return read_clip(self.path(name))

    def write_settings(self, name, s):
        write_settings(self.path(name), s)

    def apply(self, settings, clip, out, *extra):
        self.write_settings("s.txt", settings)
        self.run("apply", "--settings", "s.txt", "--quiet", *extra, clip, out)
        return read_clip(self.path(out))
