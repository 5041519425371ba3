#!/usr/bin/env python3
"""Packs the release archive, the same bytes for the same inputs: entries in the order given,
each with the time of SOURCE_DATE_EPOCH, mode 0644 and no extra fields, then SHA256SUMS of
all of them.

    make_zip.py --epoch SECONDS --out ZIP [--set KEY=VALUE ...] --entry NAME KIND PATH ...

KIND "copy" packs the file as it is; "cp932" and "utf-8" pack a UTF-8 text with every @KEY@
replaced, CRLF line endings, in that encoding. The archive is written under a temporary name
and renamed at the end, so a failure leaves none."""

import argparse
import hashlib
import os
import re
import sys
import tempfile
import time
import zipfile


def text_entry(path, encoding, values):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for key, value in values.items():
        text = text.replace("@%s@" % key, value)
    left = re.search(r"@[A-Z_]+@", text)
    if left:
        raise SystemExit("make_zip: %s: nothing to replace %s with" % (path, left.group(0)))
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    try:
        return text.encode(encoding)
    except UnicodeEncodeError as error:
        raise SystemExit("make_zip: %s: %r has no %s form" % (path, text[error.start], encoding))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    parser.add_argument("--entry", action="append", nargs=3, required=True,
                        metavar=("NAME", "KIND", "PATH"))
    args = parser.parse_args()
    values = dict(item.split("=", 1) for item in args.set)

    entries = []
    for name, kind, path in args.entry:
        if kind == "copy":
            with open(path, "rb") as f:
                entries.append((name, f.read()))
        elif kind in ("cp932", "utf-8"):
            entries.append((name, text_entry(path, kind, values)))
        else:
            raise SystemExit("make_zip: unknown kind %s for %s" % (kind, name))
    sums = "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name) for name, data in entries)
    entries.append(("SHA256SUMS", sums.encode("ascii")))

    # A zip holds local times of two-second steps from 1980 on; the commit's time in UTC.
    stamp = time.gmtime(max(args.epoch, 315532800))[:6]
    folder = os.path.dirname(os.path.abspath(args.out))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".release-", suffix=".zip")
    try:
        os.chmod(temporary, 0o644)
        with os.fdopen(handle, "wb") as f, zipfile.ZipFile(f, "w") as archive:
            for name, data in entries:
                info = zipfile.ZipInfo(name, stamp)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = 3
                info.external_attr = 0o100644 << 16
                archive.writestr(info, data, compresslevel=9)
        os.replace(temporary, args.out)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
