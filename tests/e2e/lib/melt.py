"""Running programs with their output in files, and melt through the script that runs it
again when it stalls at its start (MLT 7.12's own race; see mlt/run-melt.sh)."""
import os
import subprocess

from lib.cases import ROOT, check

MELT = os.path.join(ROOT, "mlt", "run-melt.sh")


def run(cmd, cwd, env=None, timeout=300):
    """Runs a program with its output in files (a Wine server inherits pipes and holds
    them open); answers its standard output and error, failing on a non-zero exit."""
    with open(os.path.join(cwd, "run.out"), "wb") as out, \
         open(os.path.join(cwd, "run.err"), "wb") as err:
        code = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=timeout).returncode
    with open(os.path.join(cwd, "run.out"), "rb") as f:
        stdout = f.read().decode(errors="replace")
    with open(os.path.join(cwd, "run.err"), "rb") as f:
        stderr = f.read().decode(errors="replace")
    check(code == 0, f"{' '.join(cmd)}: exit {code}: {stderr}")
    return stdout, stderr
