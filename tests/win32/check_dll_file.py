#!/usr/bin/python3
"""Reads the built plug-in file and checks what the host and Windows see of it before any
code runs: the export, the imports, the version resource and the manifest.

    check_dll_file.py <plug-in file>

Prints one line per failed check and exits 1 if there was any. The headers are read by
pefile (Debian's python3-pefile, which belongs to /usr/bin/python3); run by another
interpreter that lacks it, the script hands itself over to /usr/bin/python3."""

import os
import sys
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") \
            and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
    sys.exit("%s: needs pefile (Debian: python3-pefile)" % sys.argv[0])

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

RT_VERSION, RT_MANIFEST = 16, 24

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def check_headers(pe):
    machine = pe.FILE_HEADER.Machine
    check(machine == 0x14C, "32-bit x86 machine (0x14c), found %#x" % machine)
    check(pe.FILE_HEADER.Characteristics & 0x2000, "the DLL characteristic")
    check(pe.OPTIONAL_HEADER.Magic == 0x10B, "a PE32 optional header")


def check_exports(pe):
    if not check(hasattr(pe, "DIRECTORY_ENTRY_EXPORT"), "an export directory"):
        return
    exports = pe.DIRECTORY_ENTRY_EXPORT
    name = (exports.name or b"").decode("latin-1")
    check(name == "video_filter.dll",
          'library name "video_filter.dll" in the export directory, found "%s"' % name)
    functions, names = exports.struct.NumberOfFunctions, exports.struct.NumberOfNames
    check(functions == 1 and names == 1,
          "exactly one export, found %d functions and %d names" % (functions, names))
    named = [s for s in exports.symbols if s.name]
    if named:
        exported = named[0].name.decode("latin-1")
        check(exported == "GetFilterTable", 'the export "GetFilterTable", found "%s"' % exported)
        check(named[0].ordinal == 1, "GetFilterTable at ordinal 1, found %d" % named[0].ordinal)


def check_imports(pe):
    found = [entry.dll.decode("latin-1").lower()
             for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    check(found, "an import directory")
    for dll in found:
        check(dll in ALLOWED_IMPORTS, "imports only system DLLs, found %s" % dll)
    delay = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]]
    check(not delay.VirtualAddress, "no delay-loaded imports")


def find_resources(pe):
    """{(type, id, language): bytes} for the resources with numeric type and id."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if rtype.name is not None or not hasattr(rtype, "directory"):
            continue
        for rid in rtype.directory.entries:
            if rid.name is not None or not hasattr(rid, "directory"):
                continue
            for language in rid.directory.entries:
                data = language.data.struct
                found[(rtype.id, rid.id, language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def check_version(pe, file_name):
    roots = getattr(pe, "VS_VERSIONINFO", [])
    if not check(len(roots) == 1 and roots[0].Key == b"VS_VERSION_INFO",
                 "a VS_VERSION_INFO root"):
        return
    fixed = getattr(pe, "VS_FIXEDFILEINFO", [])
    if check(len(fixed) == 1, "a 52-byte VS_FIXEDFILEINFO"):
        f = fixed[0]
        expected = [
            ("Signature", 0xFEEF04BD, "signature"),
            ("FileVersionMS", 0x00000004, "file version 0.4 (high word)"),
            ("FileVersionLS", 0x00020007, "file version .2.7"),
            ("ProductVersionMS", 0x00000004, "product version 0.4"),
            ("ProductVersionLS", 0x00020000, "product version .2.0"),
            ("FileFlagsMask", 0x3F, "file flags mask"), ("FileFlags", 0, "file flags"),
            ("FileOS", 0x00000004, "VOS__WINDOWS32"), ("FileType", 2, "VFT_DLL"),
            ("FileSubtype", 0, "file subtype"),
            ("FileDateMS", 0, "file date (high)"), ("FileDateLS", 0, "file date (low)"),
        ]
        for field, value, what in expected:
            found = getattr(f, field)
            check(found == value, "%s: expected %#x, found %#x" % (what, value, found))
    children = getattr(pe, "FileInfo", [[]])[0]
    keys = [c.Key.decode("latin-1") for c in children]
    check(keys == ["StringFileInfo", "VarFileInfo"],
          "StringFileInfo then VarFileInfo, found %s" % keys)
    for child in children:
        if child.Key == b"StringFileInfo":
            tables = [t.LangID.decode("latin-1") for t in child.StringTable]
            check(tables == ["041104b0"], 'one string table "041104b0", found %s' % tables)
            if not tables:
                continue
            strings = [(k.decode("utf-8"), v.decode("utf-8"))
                       for k, v in child.StringTable[0].entries.items()]
            wanted = [(k, v if v is not None else file_name) for k, v in VERSION_STRINGS]
            check(strings == wanted, "the strings in order:\n  expected %s\n  found    %s"
                  % (wanted, strings))
        if child.Key == b"VarFileInfo":
            translation = [var.entry[b"Translation"] for var in child.Var
                           if b"Translation" in var.entry]
            words = translation[0].split() if translation else []
            check([int(w, 16) for w in words[:2]] == [0x0411, 0x04B0],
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
    try:
        pe = pefile.PE(path)
    except (OSError, pefile.PEFormatError) as error:
        print("%s: not a readable PE file: %s" % (path, error))
        return 1
    check_headers(pe)
    check_exports(pe)
    check_imports(pe)
    resources = find_resources(pe)
    versions = [k for k in resources if k[0] == RT_VERSION]
    check(versions == [(RT_VERSION, 1, 0x0411)],
          "one version resource, id 1, language 0x0411, found %s" % versions)
    if (RT_VERSION, 1, 0x0411) in resources:
        check_version(pe, os.path.basename(path))
    manifests = [k for k in resources if k[0] == RT_MANIFEST]
    check(manifests == [(RT_MANIFEST, 2, 0x0409)],
          "one manifest, id 2, language 0x0409, found %s" % manifests)
    if (RT_MANIFEST, 2, 0x0409) in resources:
        check_manifest(resources[(RT_MANIFEST, 2, 0x0409)])
    for failure in failures:
        print("%s: %s" % (path, failure))
    if not failures:
        print("%s: export, imports, version resource and manifest as expected" % path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
