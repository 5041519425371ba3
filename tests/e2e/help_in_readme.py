#!/usr/bin/env python3
"""Every option that parvane-host --help lists is in the user's documents.

    help_in_readme.py --wine-run W --exe parvane-host.exe DOC...

The usage comes from each command's table of options; this holds the README and the
release's English readme to it, so that neither drifts from the program.
"""
import argparse
import re
import subprocess
import sys


def options_by_command(help_text):
    """{command: [option, ...]} from the usage blocks of --help."""
    found = {}
    command = None
    for line in help_text.splitlines():
        m = re.match(r"usage: parvane-host (\S+)", line)
        if m:
            command = m.group(1)
            found.setdefault(command, [])
            continue
        m = re.match(r"\s+(?:-\w, )?(--[\w-]+)", line)
        if m and command:
            found[command].append(m.group(1))
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--wine-run", required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("docs", nargs="+")
    a = p.parse_args()
    run = subprocess.run([a.wine_run, a.exe, "--help"], capture_output=True, timeout=120)
    if run.returncode != 0:
        print(f"--help ended with {run.returncode}: {run.stderr!r}")
        return 1
    listed = options_by_command(run.stdout.decode())
    if not listed.get("apply") or not listed.get("window"):
        print(f"--help lists no options of apply or window:\n{run.stdout.decode()}")
        return 1
    missing = []
    for doc in a.docs:
        text = open(doc, encoding="utf-8").read()
        for command, options in listed.items():
            if command not in text:
                missing.append(f"{doc}: the command {command}")
            for option in options:
                if not re.search(re.escape(option) + r"(?![\w-])", text):
                    missing.append(f"{doc}: {command} {option}")
    for m in missing:
        print(f"not documented: {m}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
