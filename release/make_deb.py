#!/usr/bin/env python3
"""Builds the Debian package parvane-mlt_<version>_amd64.deb from the files that
deb-files.txt lists, the same bytes for the same inputs: every file and folder owned by
root, of fixed mode, with the time of SOURCE_DATE_EPOCH, in dpkg-deb's sorted order; ELF
files stripped of everything that the loader does not need.

    make_deb.py --epoch SECONDS --version VERSION --files deb-files.txt
                --tree SOURCE_TREE --build BUILD_TREE --out DEB

The package is written under a temporary name and renamed at the end, so a failure leaves
none."""

import argparse
import gzip
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

PACKAGE = "parvane-mlt"
MAINTAINER = "the Parvane authors <parvane@users.noreply.parvane.invalid>"
DESCRIPTION = """\
Parvane area copy for melt, Shotcut and Kdenlive
 An MLT 7 module with a filter and a link named "parvane" that copy a
 rectangle of the picture from a range of source frames onto a range of
 destination frames of the same clip, spread evenly in time (forwards or
 backwards), through a per-pixel Y/Cb/Cr range mask.
 .
 Shotcut offers it as the filter "Parvane: Area Copy", with the copy area
 and the destination as rectangles on the picture; Kdenlive offers it as
 an effect of the same name, with the copy area on its monitor."""


def read_list(path):
    """The lines of the file list: (source, target, mode)."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 3 or not fields[2].isdigit() or fields[1].startswith("/"):
                raise SystemExit("make_deb: %s:%d: expected SOURCE TARGET MODE" % (path, number))
            rows.append((fields[0], fields[1], int(fields[2], 8)))
    return rows


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def changelog(version, epoch):
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(epoch))
    text = ("%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n"
            % (PACKAGE, version, version, MAINTAINER, date))
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=epoch) as z:
        z.write(text.encode("utf-8"))
    return out.getvalue()


def copyright_text(tree):
    with open(os.path.join(tree, "LICENSE"), encoding="utf-8") as f:
        licence = f.read().strip().splitlines()
    body = "\n".join(" " + (line if line.strip() else ".") for line in licence)
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: parvane\n\n"
            "Files: *\nCopyright: 2026 the Parvane authors\nLicense: Expat\n%s\n" % body)


def shlib_depends(files):
    """Depends of the ELF files, as dpkg-shlibdeps finds them on this system."""
    if not files:
        return ""
    work = tempfile.mkdtemp(prefix="parvane-shlibs-")
    try:
        os.mkdir(os.path.join(work, "debian"))
        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write("Source: parvane\n\nPackage: %s\nArchitecture: amd64\n" % PACKAGE)
        out = subprocess.run(["dpkg-shlibdeps", "-O"] + ["-e" + p for p in files], cwd=work,
                             check=True, capture_output=True, text=True).stdout
    finally:
        shutil.rmtree(work)
    for line in out.splitlines():
        if line.startswith("shlibs:Depends="):
            return line.split("=", 1)[1]
    raise SystemExit("make_deb: dpkg-shlibdeps gave no Depends")


def main():
    parser = argparse.ArgumentParser()
    for name in ("epoch", "version", "files", "tree", "build", "out"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    epoch = int(args.epoch)

    folder = os.path.dirname(os.path.abspath(args.out))
    stage = tempfile.mkdtemp(dir=folder, prefix=".deb-stage-")
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".release-", suffix=".deb")
    os.close(handle)
    try:
        elves = []
        files = {}
        for source, target, mode in read_list(args.files):
            if source.startswith("build/"):
                path = os.path.join(args.build, source[len("build/"):])
            else:
                path = os.path.join(args.tree, source)
            if not os.path.isfile(path):
                raise SystemExit("make_deb: %s is missing (for %s)" % (path, target))
            files[target] = (path, mode)
        doc = "usr/share/doc/" + PACKAGE
        texts = {doc + "/copyright": copyright_text(args.tree).encode("utf-8"),
                 doc + "/changelog.gz": changelog(args.version, epoch)}

        for target, (path, mode) in files.items():
            dest = os.path.join(stage, target)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            if target.endswith(".gz") and not path.endswith(".gz"):
                with open(path, "rb") as f:
                    text = f.read()
                with open(dest, "wb") as out, gzip.GzipFile(filename="", mode="wb", compresslevel=9,
                                                           fileobj=out, mtime=epoch) as z:
                    z.write(text)
            else:
                shutil.copyfile(path, dest)
            if is_elf(dest):
                subprocess.run(["strip", "--strip-unneeded", "--remove-section=.comment",
                                "--remove-section=.note", dest], check=True)
                elves.append(dest)
            os.chmod(dest, mode)
        for target, data in texts.items():
            dest = os.path.join(stage, target)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, "wb") as f:
                f.write(data)
            os.chmod(dest, 0o644)

        size = 0
        sums = []
        for target in sorted(list(files) + list(texts)):
            dest = os.path.join(stage, target)
            size += (os.path.getsize(dest) + 1023) // 1024
            with open(dest, "rb") as f:
                sums.append("%s  %s\n" % (hashlib.md5(f.read()).hexdigest(), target))
        control = os.path.join(stage, "DEBIAN")
        os.mkdir(control)
        depends = shlib_depends(elves)
        with open(os.path.join(control, "control"), "w", encoding="utf-8") as f:
            f.write("Package: %s\nVersion: %s\nArchitecture: amd64\nMaintainer: %s\n"
                    "Installed-Size: %d\n%sSection: video\nPriority: optional\n"
                    "Enhances: melt, shotcut, kdenlive\nDescription: %s\n"
                    % (PACKAGE, args.version, MAINTAINER, size,
                       "Depends: %s\n" % depends if depends else "", DESCRIPTION))
        with open(os.path.join(control, "md5sums"), "w", encoding="utf-8") as f:
            f.writelines(sums)

        for dirpath, dirnames, filenames in os.walk(stage):
            for d in dirnames:
                os.chmod(os.path.join(dirpath, d), 0o755)
            for name in filenames + dirnames:
                os.utime(os.path.join(dirpath, name), (epoch, epoch), follow_symlinks=False)
        os.chmod(stage, 0o755)
        os.chmod(os.path.join(control, "control"), 0o644)
        os.chmod(os.path.join(control, "md5sums"), 0o644)
        os.utime(stage, (epoch, epoch))

        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--build", stage,
                        temporary], check=True, env=env, stdout=subprocess.DEVNULL)
        os.chmod(temporary, 0o644)
        os.replace(temporary, args.out)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
