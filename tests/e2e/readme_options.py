#!/usr/bin/env python3
"""The README's table of commands gives every command that parvane-host's --help lists, each
in a row of its own with every option that the command's usage lists.

    readme_options.py --wine-run W --exe parvane-host.exe --dll parvane.dll --work DIR CASE
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import ROOT, cases_of, check, main  # noqa: E402
from lib.tool import Tool  # noqa: E402

TABLE = "## Every command and option"
WORD = r"(?<![\w-]){}(?![\w-])"


def usages(text):
    """{command: its options}, from the usage blocks of --help."""
    found = {}
    for block in re.split(r"\n(?=usage: )", text):
        m = re.match(r"usage: parvane-host (\S+)", block)
        if m:
            found[m.group(1)] = set(re.findall(WORD.format(r"--[a-z][a-z-]*"), block)) - {m.group(1)}
    return found


def table_rows(readme):
    """{command: the text of its rows}, from the README's table of every command: a row
    belongs to the command that its first cell starts with (`window --clip ...` to window)."""
    section = readme.split(TABLE, 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        m = re.match(r"\| `([^ `]+)[^|]*\|", line)
        if m:
            rows[m.group(1)] = rows.get(m.group(1), "") + line + "\n"
    return rows


def case_readme_lists_every_option(tool):
    p = subprocess.run([tool.wine_run, tool.exe, "--help"], cwd=tool.work,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(p.returncode == 0, f"--help: exit {p.returncode}")
    commands = usages(p.stdout.decode(errors="replace").replace("\r\n", "\n"))
    check(len(commands) > 3 and sum(map(len, commands.values())) > 10,
          f"--help lists too little: {commands}")
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        rows = table_rows(f.read())
    missing = [c for c in commands if c not in rows]
    missing += [f"{o} in the row of {c}" for c, options in sorted(commands.items()) if c in rows
                for o in sorted(options) if not re.search(WORD.format(re.escape(o)), rows[c])]
    check(not missing, f"README.md's table of commands lacks {', '.join(missing)}")
    print(f"ok: the README's table gives the {len(commands)} commands of --help, each with "
          f"its {sum(map(len, commands.values()))} options in its own row")


CASES = cases_of(globals())

if __name__ == "__main__":
    sys.exit(main(CASES, Tool))
