#!/usr/bin/env python3
"""Every option that parvane-host's --help lists is in the README.

    readme_options.py --wine-run W --exe parvane-host.exe --dll parvane.dll --work DIR CASE
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, main  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def case_readme_lists_every_option(tool):
    p = subprocess.run([tool.wine_run, tool.exe, "--help"], cwd=tool.work,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(p.returncode == 0, f"--help: exit {p.returncode}")
    usage = p.stdout.decode(errors="replace")
    commands = sorted(set(re.findall(r"parvane-host ([a-z][a-z-]*)", usage)))
    options = sorted(set(re.findall(r"--[a-z][a-z-]*", usage)))
    check(len(commands) > 3 and len(options) > 10, f"--help lists too little:\n{usage}")
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    # A command as code (`apply ...`), an option as a word of its own.
    missing = [c for c in commands if not re.search("`" + re.escape(c) + r"(?![\w-])", readme)]
    missing += [o for o in options
                if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", readme)]
    check(not missing, f"README.md lacks {', '.join(missing)}")
    print(f"ok: README.md gives {len(commands)} commands and {len(options)} options of --help")


CASES = {"readme_lists_every_option": case_readme_lists_every_option}

if __name__ == "__main__":
    sys.exit(main(CASES))
