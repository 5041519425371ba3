#!/usr/bin/env python3
"""The README's table of commands gives every command that parvane-host's --help lists, and
parvane-cli's, each in a row of its own with every option that the command's usage lists.

    readme_options.py --wine-run W --exe parvane-host.exe --dll parvane.dll --cli parvane-cli
                      --work DIR CASE
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.cases import ROOT, cases_of, check, main, need_file  # noqa: E402
from lib.tool import Tool  # noqa: E402

TABLE = "## Every command and option"
WORD = r"(?<![\w-]){}(?![\w-])"


def usages(text):
    """{command: its options}, from the usage blocks of --help."""
    found = {}
    for block in re.split(r"\n(?=usage: )", text):
        m = re.match(r"usage: parvane-(?:host|cli) (\S+)", block)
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
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        rows = table_rows(f.read())
    need_file(tool.cli, "parvane-cli")
    for name, cmd in (("parvane-host", [tool.wine_run, tool.exe, "--help"]),
                      ("parvane-cli", [tool.cli, "--help"])):
        p = subprocess.run(cmd, cwd=tool.work, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120)
        check(p.returncode == 0, f"{name} --help: exit {p.returncode}")
        commands = usages(p.stdout.decode(errors="replace").replace("\r\n", "\n"))
        check(len(commands) > 3 and sum(map(len, commands.values())) > 8,
              f"{name} --help lists too little: {commands}")
        missing = [c for c in commands if c not in rows]
        missing += [f"{o} in the row of {c}" for c, options in sorted(commands.items())
                    if c in rows for o in sorted(options)
                    if not re.search(WORD.format(re.escape(o)), rows[c])]
        check(not missing, f"README.md's table of commands lacks {', '.join(missing)} "
              f"of {name}")
        print(f"ok: the README's table gives the {len(commands)} commands of {name} --help, "
              f"each with its {sum(map(len, commands.values()))} options in its own row")


def tool_with_cli(args):
    tool = Tool(args)
    tool.cli = os.path.abspath(args.cli)
    return tool


CASES = cases_of(globals())

if __name__ == "__main__":
    sys.exit(main(CASES, tool_with_cli,
                  extra=lambda ap: ap.add_argument("--cli", required=True)))
