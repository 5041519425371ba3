#!/usr/bin/env python3
"""Reads the built plug-in file and checks what the host and Windows see of it before any
code runs: the export, the imports, the version resource and the manifest.

    check_dll_file.py <plug-in file>

Prints one line per failed check and exits 1 if there was any."""

import os
import struct
import sys
import xml.etree.ElementTree as ET

# System DLLs that every Windows has; nothing of the toolchain's, and not comctl32, which
# the host initialises for the plug-in.
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "imm32.dll", "msvcrt.dll"}

VERSION_STRINGS = [   # in the order the table must hold them; None: the file's own name
    ("CompanyName", "Olden"),
    ("FileDescription", "Parvane"),
    ("FileVersion", "beta ver."),
    ("InternalName", "0.97d 以降専用"),
    ("OriginalFilename", None),
    ("ProductVersion", "beta ver."),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        check(data[pe:pe + 4] == b"PE\0\0", "PE signature")
        machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        check(machine == 0x14C, "32-bit x86 machine (0x14c), found %#x" % machine)
        check(characteristics & 0x2000, "the DLL characteristic")
        optional = pe + 24
        check(struct.unpack_from("<H", data, optional)[0] == 0x10B, "a PE32 optional header")
        count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raddr))

    def offset(self, rva):
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError("address %#x lies in no section" % rva)

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.offset(rva))[0]

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


def check_exports(image):
    rva, size = image.directory(0)
    if not check(rva and size, "an export directory"):
        return
    name, base, functions, names, _, name_table, ordinal_table = struct.unpack_from(
        "<IIIIIII", image.data, image.offset(rva) + 12)
    check(image.text(name) == "video_filter.dll",
          'library name "video_filter.dll" in the export directory, found "%s"' % image.text(name))
    check(functions == 1 and names == 1,
          "exactly one export, found %d functions and %d names" % (functions, names))
    if names >= 1:
        exported = image.text(image.u32(name_table))
        ordinal = base + image.u16(ordinal_table)
        check(exported == "GetFilterTable", 'the export "GetFilterTable", found "%s"' % exported)
        check(ordinal == 1, "GetFilterTable at ordinal 1, found %d" % ordinal)


def check_imports(image):
    rva, _ = image.directory(1)
    found = []
    while rva:
        lookup, _, _, name, first = struct.unpack_from("<IIIII", image.data, image.offset(rva))
        if not name:
            break
        found.append(image.text(name).lower())
        rva += 20
    check(found, "an import directory")
    for dll in found:
        check(dll in ALLOWED_IMPORTS, "imports only system DLLs, found %s" % dll)
    delay_rva, _ = image.directory(13)
    check(not delay_rva, "no delay-loaded imports")


def resource_entries(image, base, rva):
    start = image.offset(rva)
    named, ids = struct.unpack_from("<HH", image.data, start + 12)
    for i in range(named + ids):
        key, target = struct.unpack_from("<II", image.data, start + 16 + 8 * i)
        yield key, target


def find_resources(image):
    """{(type, id, language): bytes} for the resources with numeric type and id."""
    rva, _ = image.directory(2)
    found = {}
    if not rva:
        return found
    for rtype, t in resource_entries(image, rva, rva):
        if rtype & 0x80000000 or not t & 0x80000000:
            continue
        for rid, i in resource_entries(image, rva, rva + (t & 0x7FFFFFFF)):
            if rid & 0x80000000 or not i & 0x80000000:
                continue
            for language, leaf in resource_entries(image, rva, rva + (i & 0x7FFFFFFF)):
                data_rva, size = struct.unpack_from("<II", image.data, image.offset(rva + leaf))
                start = image.offset(data_rva)
                found[(rtype, rid, language)] = image.data[start:start + size]
    return found


def version_nodes(block, offset, end):
    """The children of a version-resource node: (key, value bytes, value is text, children)."""
    while offset + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", block, offset)
        if length == 0:
            break
        key_end = offset + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if value_type == 1 else value_length
        value = block[value_start:value_start + value_bytes]
        children_start = (value_start + value_bytes + 3) & ~3
        yield key, value, value_type == 1, (children_start, offset + length)
        offset = (offset + length + 3) & ~3


def check_version(block, file_name):
    nodes = list(version_nodes(block, 0, len(block)))
    if not check(len(nodes) == 1 and nodes[0][0] == "VS_VERSION_INFO", "a VS_VERSION_INFO root"):
        return
    _, fixed, _, (start, end) = nodes[0]
    if check(len(fixed) == 52, "a 52-byte VS_FIXEDFILEINFO"):
        f = struct.unpack("<13I", fixed)
        expected = [
            (0, 0xFEEF04BD, "signature"),
            (2, 0x00000004, "file version 0.4 (high word)"), (3, 0x00020007, "file version .2.7"),
            (4, 0x00000004, "product version 0.4"), (5, 0x00020000, "product version .2.0"),
            (6, 0x3F, "file flags mask"), (7, 0, "file flags"),
            (8, 0x00000004, "VOS__WINDOWS32"), (9, 2, "VFT_DLL"), (10, 0, "file subtype"),
            (11, 0, "file date (high)"), (12, 0, "file date (low)"),
        ]
        for index, value, what in expected:
            check(f[index] == value, "%s: expected %#x, found %#x" % (what, value, f[index]))
    children = list(version_nodes(block, start, end))
    keys = [c[0] for c in children]
    check(keys == ["StringFileInfo", "VarFileInfo"],
          "StringFileInfo then VarFileInfo, found %s" % keys)
    for key, _, _, (s, e) in children:
        if key == "StringFileInfo":
            tables = list(version_nodes(block, s, e))
            check([t[0] for t in tables] == ["041104b0"],
                  'one string table "041104b0", found %s' % [t[0] for t in tables])
            if not tables:
                continue
            strings = [(k, v.decode("utf-16-le").rstrip("\0"))
                       for k, v, _, _ in version_nodes(block, *tables[0][3])]
            wanted = [(k, v if v is not None else file_name) for k, v in VERSION_STRINGS]
            check(strings == wanted, "the strings in order:\n  expected %s\n  found    %s"
                  % (wanted, strings))
        if key == "VarFileInfo":
            vars_ = list(version_nodes(block, s, e))
            translation = [v for k, v, _, _ in vars_ if k == "Translation"]
            check(translation and struct.unpack("<HH", translation[0][:4]) == (0x0411, 0x04B0),
                  "Translation 0x0411, 0x04B0")


def check_manifest(text):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        check(False, "the manifest parses as XML: %s" % error)
        return
    levels = [e for e in root.iter() if e.tag.split("}")[-1] == "requestedExecutionLevel"]
    if check(len(levels) == 1, "one requestedExecutionLevel in the manifest"):
        check(levels[0].get("level") == "asInvoker", 'level "asInvoker"')
        check(levels[0].get("uiAccess") == "false", 'uiAccess "false"')


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = Image(f.read())
    check_exports(image)
    check_imports(image)
    resources = find_resources(image)
    versions = [k for k in resources if k[0] == 16]
    check(versions == [(16, 1, 0x0411)], "one version resource, id 1, language 0x0411, found %s"
          % versions)
    if (16, 1, 0x0411) in resources:
        check_version(resources[(16, 1, 0x0411)], os.path.basename(path))
    manifests = [k for k in resources if k[0] == 24]
    check(manifests == [(24, 2, 0x0409)], "one manifest, id 2, language 0x0409, found %s"
          % manifests)
    if (24, 2, 0x0409) in resources:
        check_manifest(resources[(24, 2, 0x0409)])
    for failure in failures:
        print("%s: %s" % (path, failure))
    if not failures:
        print("%s: export, imports, version resource and manifest as expected" % path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
