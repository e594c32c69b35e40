#!/usr/bin/env python3
"""Checks the Windows zip and unpacks it.

Its listing (every entry's mode, owner, time and name, and a symlink's
target) must be tests/expected/zip.txt, with the version and the date of
the changelog's newest entry and the zip's win32 or win64: cubes.exe, which
must be the very bytes of EXE, built for that many bits (the machine in its
PE header), with no debug sections or symbols, and the text files
README.txt, the manual, and LICENSE.txt, in one folder named as the zip.
Where a text gives a program's or a system's bits (N-bit, but for a float),
they are the zip's.  The texts are
plain ASCII with CRLF line ends and at most 80 columns, for cmd's type and
Notepad alike, each heading underlined to its length.  They must be true on
Windows: no Unix paths (bin/, share/), no Ctrl-D or SIGPIPE, no "$ " prompt
and no pipe into a tool that cmd does not have."""

import argparse
import os
import re
import stat
import struct
import sys
import zipfile

from changelog import package_fills, stamp
from harness import ROOT, same_as_expected
from listing import entry
from package_texts import forbid, lines_of, reject

EXPECTED = os.path.join(ROOT, "tests", "expected", "zip.txt")

LINUX_ONLY = [
    r"Ctrl-D",
    r"SIGPIPE",
    r"^\s*\$ ",
    r"\|\s*(tr|tail|wc|head|grep)\b",
    r"(^|\s)(bin|share)/",
]


def check_text(name, text, bits):
    lines = lines_of(name, text, "CRLF")
    forbid(name, lines, LINUX_ONLY, "not for Windows")
    check_bits(name, lines, bits)
    for above, line in zip([""] + lines, lines):
        if re.fullmatch(r"(=+|-+)", line) and above.strip() and len(line) != len(above):
            reject(f"{name}: an underline of {len(line)} under {above}")


# The machine of a PE header, by the bits of the zip's name: 32-bit x86 and
# x86-64.
MACHINES = {"32": 0x14C, "64": 0x8664}


def check_bits(name, lines, bits):
    for line in lines:
        for found in re.findall(r"\b(\d+)-bit\b(?! float)", line):
            if found != bits:
                reject(f"{name}: says {found}-bit in a {bits}-bit zip: {line}")


def check_stripped(name, exe, bits):
    """A PE file for the zip's bits without a symbol table, and without a
    section whose name is in the string table (/N), as the long names of
    debug sections are."""
    header = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[header : header + 4] != b"PE\0\0":
        reject(f"{name}: not a PE file")
    machine, sections, symbols, count, optional = struct.unpack_from("<HH4xIIH", exe, header + 4)
    if machine != MACHINES[bits]:
        reject(f"{name}: machine {machine:#x}, not a {bits}-bit program")
    first = header + 24 + optional
    names = [exe[first + 40 * i : first + 40 * i + 8].rstrip(b"\0") for i in range(sections)]
    if symbols or count or any(n.startswith((b"/", b".debug")) for n in names):
        reject(f"{name}: debug sections or symbols: {b' '.join(names).decode()}")


def extras(info):
    """The extra fields of a zip entry, by their ids."""
    found, at = {}, 0
    while at < len(info.extra):
        key, size = struct.unpack_from("<HH", info.extra, at)
        found[key] = info.extra[at + 4 : at + 4 + size]
        at += 4 + size
    return found


def listing(z):
    """A line for each entry of z, in its order, with its owner's ids.  The
    time is that of the extended timestamp field (UTC), not the DOS one,
    which is in the local time of whoever packed it; and the owner that of
    the Unix field (ux: version 1, 4-byte ids)."""
    lines = []
    for info in z.infolist():
        fields = extras(info)
        (time,) = struct.unpack_from("<I", fields.get(0x5455, bytes(5)), 1)
        uid, gid = struct.unpack_from("<2xI1xI", fields.get(0x7875, bytes(11)))
        mode = info.external_attr >> 16
        link = z.read(info).decode() if stat.S_ISLNK(mode) else None
        lines.append(entry(mode, info.filename, f"{uid}/{gid}", stamp(time), link=link))
    return "".join(lines)


def check(path, exe, out):
    with zipfile.ZipFile(path) as z:
        fills = package_fills(path, r"cubes-[^-]+-(win(?:32|64))\.zip")
        bits = fills["arch"][-2:]
        if not same_as_expected(listing(z), EXPECTED, fills):
            reject(f"{path}: its listing is not {os.path.relpath(EXPECTED, ROOT)}")
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        top = os.path.splitext(os.path.basename(path))[0]
        for name in names:
            if name.endswith(".txt"):
                check_text(name, z.read(name), bits)
        if f"{top}/cubes.exe" not in names:
            reject(f"{path}: no {top}/cubes.exe, in the folder named as the zip")
        program = z.read(f"{top}/cubes.exe")
        with open(exe, "rb") as f:
            if program != f.read():
                reject(f"{top}/cubes.exe is not {exe}, the one built")
        check_stripped(f"{top}/cubes.exe", program, bits)
        z.extractall(out)
    print(f"{path}: {', '.join(names)}; cubes.exe is {exe}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("zip", help="the package")
    parser.add_argument("exe", help="the cubes.exe built, which the zip must hold")
    parser.add_argument("out", help="the folder to unpack it in")
    args = parser.parse_args()
    try:
        check(args.zip, args.exe, args.out)
    except (OSError, ValueError, zipfile.BadZipFile) as fault:
        reject(f"{args.zip}: {fault}")


if __name__ == "__main__":
    sys.exit(main())
