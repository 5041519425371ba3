#!/usr/bin/env python3
"""Opens the Debian package and checks what dpkg and a user find in it: its control fields,
exactly the files that release/deb-files.txt lists (and the package's copyright and
changelog), owned by root with the list's modes and the commit's time, the tree's bytes for
the tree's files, md5sums that match, a stripped module that MLT can load, and no word from
lintian. Then melt, given the package's module and descriptions, lists the filter with its
properties.

    check_deb.py DEB --epoch SECONDS --tree SOURCE_TREE

Prints one line per failed check and exits 1 if there was any."""

import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def members(deb, which):
    """The entries of the package's control or data archive, by name without './'."""
    command = ["dpkg-deb", "--ctrl-tarfile" if which == "control" else "--fsys-tarfile", deb]
    data = subprocess.run(command, check=True, capture_output=True).stdout
    out = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        for info in tar:
            name = info.name[2:] if info.name.startswith("./") else info.name
            out[name.rstrip("/")] = (info, tar.extractfile(info).read() if info.isfile() else None)
    return out


def listed(tree):
    rows = []
    with open(os.path.join(tree, "release", "deb-files.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                rows.append((line[0], line[1], int(line[2], 8)))
    return rows


def melt_lists_services(unpacked, work):
    """melt -query through a module folder of the system's modules and the package's."""
    system = subprocess.run(["pkg-config", "--variable=moduledir", "mlt-framework-7"],
                            capture_output=True, text=True).stdout.strip()
    folder = os.path.join(work, "modules")
    os.mkdir(folder)
    for name in os.listdir(system):
        if name.endswith(".so") and name != "libmltparvane.so":
            os.symlink(os.path.join(system, name), os.path.join(folder, name))
    module = os.path.join(unpacked, "usr/lib/x86_64-linux-gnu/mlt-7/libmltparvane.so")
    os.symlink(module, os.path.join(folder, "libmltparvane.so"))
    # The descriptions from the package's data folder, the rest of MLT's data from the system's.
    data = os.path.join(work, "data")
    shutil.copytree("/usr/share/mlt-7", data, symlinks=True,
                    ignore=lambda d, names: ["parvane"] if d == "/usr/share/mlt-7" else [])
    shutil.copytree(os.path.join(unpacked, "usr/share/mlt-7/parvane"), os.path.join(data, "parvane"))
    env = dict(os.environ, MLT_REPOSITORY=folder, MLT_DATA=data)
    # melt 7.12 answers queries of filters, not of links.
    run = subprocess.run(["melt", "-query", "filter=parvane"], env=env, capture_output=True,
                         text=True, timeout=60)
    check(run.returncode == 0 and "identifier: parvane" in run.stdout
          and "identifier: src_start" in run.stdout,
          "melt -query filter=parvane with the package's module: %s" % run.stdout[-300:])
    lists = subprocess.run(["melt", "-query", "filters"], env=env, capture_output=True,
                           text=True, timeout=60).stdout
    check("  - parvane\n" in lists, "melt -query filters does not list parvane")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("deb")
    ap.add_argument("--epoch", type=int, required=True)
    ap.add_argument("--tree", required=True)
    args = ap.parse_args()
    name = os.path.basename(args.deb)
    m = re.fullmatch(r"parvane-mlt_([0-9.]+)_amd64\.deb", name)
    if not check(m, "the package's name %s is not parvane-mlt_<version>_amd64.deb" % name):
        return report()
    version = m.group(1)

    control = members(args.deb, "control")
    fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", control["control"][1].decode(), re.M))
    for key, value in (("Package", "parvane-mlt"), ("Version", version), ("Architecture", "amd64")):
        check(fields.get(key) == value, "control: %s is %r, not %r" % (key, fields.get(key), value))
    check(re.search(r"\blibmlt7 \(>= 7", fields.get("Depends", "")),
          "control: Depends names no libmlt7: %r" % fields.get("Depends"))

    data = members(args.deb, "data")
    doc = "usr/share/doc/parvane-mlt/"
    expected = {target: (source, mode) for source, target, mode in listed(args.tree)}
    files = {n for n, (info, _) in data.items() if not info.isdir()}
    check(files == set(expected) | {doc + "copyright", doc + "changelog.gz"},
          "the files differ from release/deb-files.txt: extra %s, missing %s"
          % (sorted(files - set(expected) - {doc + "copyright", doc + "changelog.gz"}),
             sorted(set(expected) - files)))
    for n, (info, content) in sorted(data.items()):
        check(info.uid == 0 and info.gid == 0 and info.uname == "root" and info.gname == "root",
              "%s is owned by %s:%s" % (n, info.uname, info.gname))
        check(info.mtime == args.epoch, "%s has the time %d, not the commit's %d" % (n, info.mtime, args.epoch))
        mode = 0o755 if info.isdir() else expected.get(n, (None, 0o644))[1]
        check(info.isdir() or info.isfile(), "%s is neither a file nor a folder" % n)
        check(info.mode & 0o7777 == mode, "%s has mode %o, not %o" % (n, info.mode & 0o7777, mode))
    for target, (source, _) in expected.items():
        if target in data and not source.startswith("build/"):
            with open(os.path.join(args.tree, source), "rb") as f:
                packed = data[target][1]
                if target.endswith(".gz") and not source.endswith(".gz"):
                    packed = gzip.decompress(packed)
                check(packed == f.read(), "%s is not the tree's %s" % (target, source))
    sums = dict((line.split("  ", 1)[1], line.split("  ", 1)[0])
                for line in control["md5sums"][1].decode().splitlines())
    check(set(sums) == files, "md5sums lists other files than the package holds")
    for n in files & set(sums):
        check(hashlib.md5(data[n][1]).hexdigest() == sums[n], "md5sums is wrong for %s" % n)

    module = "usr/lib/x86_64-linux-gnu/mlt-7/libmltparvane.so"
    work = tempfile.mkdtemp(prefix="parvane-deb-check-")
    try:
        unpacked = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", args.deb, unpacked], check=True)
        sections = subprocess.run(["readelf", "-S", "-W", os.path.join(unpacked, module)],
                                  capture_output=True, text=True).stdout
        check(".symtab" not in sections and ".debug" not in sections, "the module is not stripped")
        dynamic = subprocess.run(["readelf", "-d", "-W", os.path.join(unpacked, module)],
                                 capture_output=True, text=True).stdout
        check("BIND_NOW" in dynamic or "NOW" in dynamic, "the module is linked without -z now")
        lintian = subprocess.run(["lintian", "--pedantic", "-I", "-E", args.deb],
                                 capture_output=True, text=True, timeout=600)
        said = [line for line in (lintian.stdout + lintian.stderr).splitlines()
                if "running with root privileges" not in line]
        check(lintian.returncode == 0 and not said, "lintian: %s" % "; ".join(said))
        melt_lists_services(unpacked, work)
    finally:
        shutil.rmtree(work)
    return report()


def report():
    for line in failures:
        print("check_deb: " + line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
