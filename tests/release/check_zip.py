#!/usr/bin/env python3
"""Opens the release archive and checks what a user finds in it: the list and order of its
files, fixed times and modes, SHA256SUMS, that the plug-in's version is the one in the
archive's name, that readme.txt is code page 932 with CRLF and names every label of the
settings window as the plug-in carries them, and that the example and licences are the
tree's.

    check_zip.py ZIP --epoch SECONDS --tree SOURCE_TREE [--reference PLUGIN]

--reference: a plug-in of the ordinary build, whose resources must be the same bytes.
Prints one line per failed check and exits 1 if there was any."""

import argparse
import hashlib
import os
import re
import struct
import sys
import time
import zipfile

import pefile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def c_string(literal):
    """The bytes of a C string literal, hex escapes and all."""
    out = bytearray()
    i = 0
    while i < len(literal):
        if literal[i] == "\\":
            if literal[i + 1] == "x":
                digits = re.match(r"[0-9a-fA-F]+", literal[i + 2:]).group(0)
                out.append(int(digits, 16))
                i += 2 + len(digits)
                continue
            out += {"n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"'}[literal[i + 1]]
            i += 2
        else:
            out += literal[i].encode("ascii")
            i += 1
    return bytes(out)


def string_expression(text, macros):
    """Adjacent string literals and macro names, joined, as the compiler joins them."""
    text = re.sub(r"/\*.*?\*/", "", text)
    out = b""
    for token in re.findall(r'"(?:[^"\\]|\\.)*"|[A-Za-z_]\w*', text):
        out += c_string(token[1:-1]) if token.startswith('"') else macros[token]
    return out


def window_labels(tree):
    """The texts of the labels, group boxes and checkboxes of the settings window, as bytes,
    from its control table."""
    with open(os.path.join(tree, "ui", "control_table.cpp"), encoding="utf-8") as f:
        source = f.read()
    macros = {}
    for name, value in re.findall(r"^#define\s+(\w+)\s+(.*)$", source, re.M):
        if '"' in value:
            macros[name] = string_expression(value, macros)
    rows = re.findall(r"\{\s*(LABEL|GROUP|CHECK)\s*,(.*?),\s*-?\d+\s*,", source)
    return [string_expression(text, macros) for _, text in rows]


def preview_label(tree):
    with open(os.path.join(tree, "host", "plugin_entry.cpp"), encoding="utf-8") as f:
        source = f.read()
    return string_expression(re.search(r"checkbox_names\[1\]\s*=\s*\{(.*?)\};", source).group(1), {})


def resources(pe):
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for language in rid.directory.entries:
                data = language.data.struct
                found[(rtype.id, rid.id, language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def check_text(name, data, encoding, needles):
    try:
        text = data.decode(encoding)
    except UnicodeDecodeError as error:
        check(False, "%s decodes as %s: %s" % (name, encoding, error))
        return
    check(text.count("\n") > 0 and text.count("\n") == text.count("\r\n") == text.count("\r"),
          "%s has CRLF line endings only" % name)
    for needle in needles:
        check(needle in text, "%s names %r" % (name, needle))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--reference")
    args = parser.parse_args()

    named = re.fullmatch(r"parvane-(\d+\.\d+\.\d+)-win32\.zip", os.path.basename(args.zip))
    if not check(named, "the archive is named parvane-<version>-win32.zip"):
        return 1
    version = named.group(1)
    archive = zipfile.ZipFile(args.zip)
    infos = archive.infolist()
    names = [i.filename for i in infos]
    plugins = [n for n in names if n.startswith("parvane.")]
    if not check(len(plugins) == 1, "one plug-in file parvane.<ext>, found %s" % plugins):
        return 1
    plugin = plugins[0]
    expected = [plugin, "parvane-host.exe", "parvane-cli.exe", "readme.txt", "README-en.txt", "LICENSE",
                "LICENSE-gcc.txt", "LICENSE-GPL-3.txt", "LICENSE-mingw-w64.txt",
                "examples/default-settings.txt", "examples/default-settings.bin", "SHA256SUMS"]
    check(names == expected, "the files in order:\n  expected %s\n  found    %s" % (expected, names))
    files = {i.filename: archive.read(i) for i in infos}

    stamp = time.gmtime(max(args.epoch, 315532800))[:6]
    stamp = stamp[:5] + (stamp[5] // 2 * 2,)
    for i in infos:
        check(i.date_time == stamp, "%s dated %s, the commit's time, found %s"
              % (i.filename, stamp, i.date_time))
        check(i.external_attr >> 16 == 0o100644 and i.create_system == 3,
              "%s has mode 0644, found %o" % (i.filename, i.external_attr >> 16))
        check(not i.extra, "%s has no extra fields" % i.filename)

    sums = "".join("%s  %s\n" % (hashlib.sha256(files[n]).hexdigest(), n)
                   for n in names if n != "SHA256SUMS")
    check(files.get("SHA256SUMS", b"").decode("ascii", "replace") == sums,
          "SHA256SUMS holds the SHA-256 of every other file, in order")

    # parvane-cli.exe: a 64-bit console program that needs only the system's DLLs.
    cli = pefile.PE(data=files.get("parvane-cli.exe", b""))
    check(cli.FILE_HEADER.Machine == 0x8664 and cli.OPTIONAL_HEADER.Subsystem == 3,
          "parvane-cli.exe is a 64-bit console program")
    imported = sorted(e.dll.decode().lower() for e in getattr(cli, "DIRECTORY_ENTRY_IMPORT", []))
    check(imported and set(imported) <= {"kernel32.dll", "msvcrt.dll", "advapi32.dll",
                                         "psapi.dll", "user32.dll"},
          "parvane-cli.exe imports system DLLs only, found %s" % imported)

    image = files.get(plugin, b"")
    pe = pefile.PE(data=image)
    fixed = pe.VS_FIXEDFILEINFO[0]
    product = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
               fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    check("%d.%d.%d" % product[:3] == version and product[3] == 0,
          "the plug-in's product version %d.%d.%d.%d is the archive's %s" % (product + (version,)))
    check(fixed.FileVersionMS == fixed.ProductVersionMS,
          "the plug-in's file version starts as its product version")
    if args.reference:
        reference = pefile.PE(args.reference)
        check(resources(pe) == resources(reference),
              "the plug-in's resources are those of %s, byte for byte" % args.reference)

    labels = window_labels(args.tree) + [preview_label(args.tree)]
    check(len(labels) > 20, "the labels of the settings window are found in its control table")
    for label in labels:
        check(label + b"\0" in image, "the plug-in carries the label %r" % label.decode("cp932"))
    texts = sorted({label.decode("cp932") for label in labels})
    common = [version, plugin, "0.97d", "parvane-host", "parvane-cli", "ffmpeg"]
    check_text("readme.txt", files.get("readme.txt", b""), "cp932", common + texts)
    check_text("README-en.txt", files.get("README-en.txt", b""), "utf-8", common + texts)

    def tree_file(*parts):
        with open(os.path.join(args.tree, *parts), "rb") as f:
            return f.read()
    check(files.get("LICENSE") == tree_file("LICENSE"), "LICENSE is the tree's")
    check(b"MIT License" in files.get("LICENSE", b"") and b"the Parvane authors" in files["LICENSE"],
          "LICENSE is MIT, copyright the Parvane authors")
    for name, needles in [("LICENSE-gcc.txt", [b"GCC RUNTIME LIBRARY EXCEPTION", b"libstdc++"]),
                          ("LICENSE-GPL-3.txt", [b"GNU GENERAL PUBLIC LICENSE", b"Version 3"]),
                          ("LICENSE-mingw-w64.txt", [b"mingw-w64-crt", b"winpthreads"])]:
        for needle in needles:
            check(needle in files.get(name, b""), "%s holds %r" % (name, needle.decode()))
    for name in ("default-settings.txt", "default-settings.bin"):
        check(files.get("examples/" + name) == tree_file("examples", name),
              "examples/%s is the tree's" % name)
    check(len(files.get("examples/default-settings.bin", b"")) == 80, "the example block has 80 bytes")

    for failure in failures:
        print("%s: %s" % (args.zip, failure))
    if not failures:
        print("%s: files, times, sums, version, readmes and labels as expected" % args.zip)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
