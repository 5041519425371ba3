"""Running one case of a script of cases: its arguments, its folder, its verdict."""
import argparse
import os
import shutil
import time

# The status of a case that cannot run on this machine (ctest's SKIP_RETURN_CODE). Only for
# what the machine cannot have, never for a part of the project that was not built.
SKIP = 77
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need_file(path, what):
    """A part of the project that a case runs: missing, the case fails (it was not built)."""
    check(os.path.isfile(path), f"{what} is missing at {path}: build it first")


def wait_for(what, condition, timeout=60):
    """Polls until the running program has reached a state that it shows in the file
    system; this orders the test's steps and measures nothing."""
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, f"{what}: not reached in {timeout} s")
        time.sleep(0.05)


def tool_arguments():
    """The arguments that every script of cases takes: the program, its plug-in, the work
    folder; a script adds its own."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--work", required=True)
    return ap


def run_in_work(args, name, run):
    """Runs `run` in a fresh folder `name` under --work (args.work becomes it): its status
    (0 when it answers none), or 1 after the line of its failure."""
    args.work = os.path.abspath(os.path.join(args.work, name))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        return run() or 0
    except Failure as e:
        print(f"FAILED: {e}")
        return 1


def cases_of(namespace):
    """The cases of a script: its functions case_NAME, by NAME."""
    return {name[5:]: fn for name, fn in namespace.items() if name.startswith("case_")}


def main(cases, make, prefix="", extra=None):
    """Runs the CASE named on the command line: cases[CASE](make(args)), in a folder of its
    own. `extra` adds a script's own arguments."""
    ap = tool_arguments()
    if extra:
        extra(ap)
    ap.add_argument("case", choices=sorted(cases))
    args = ap.parse_args()
    return run_in_work(args, prefix + args.case, lambda: cases[args.case](make(args)))


def need_program(name):
    """A program that the test command installs: missing, the case fails."""
    check(shutil.which(name) is not None,
          f"{name} is not installed (scripts/install-deps.sh installs it)")
