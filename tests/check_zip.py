#!/usr/bin/env python3
"""Checks the Windows zip and unpacks it.

    check_zip.py ZIP EXE DIR

The zip must hold, in one folder named as the zip, cubes.exe, the very
bytes of EXE and with no debug sections or symbols, and the text files
README.txt, the manual, and LICENSE.txt: plain ASCII with CRLF line ends and
at most 80 columns, for cmd's type and Notepad alike, each heading
underlined to its length.  They must be true on Windows: no Unix paths
(bin/, share/), no Ctrl-D or SIGPIPE, no "$ " prompt and no pipe into a tool
that cmd does not have."""

import os
import re
import struct
import sys
import zipfile

from package_texts import forbid, lines_of, reject

LINUX_ONLY = [
    r"Ctrl-D",
    r"SIGPIPE",
    r"^\s*\$ ",
    r"\|\s*(tr|tail|wc|head|grep)\b",
    r"(^|\s)(bin|share)/",
]


def check_text(name, text):
    lines = lines_of(name, text, crlf=True)
    forbid(name, lines, LINUX_ONLY, "not for Windows")
    for above, line in zip([""] + lines, lines):
        if re.fullmatch(r"(=+|-+)", line) and above.strip() and len(line) != len(above):
            reject(f"{name}: an underline of {len(line)} under {above}")


def check_stripped(name, exe):
    """A PE file without a symbol table, and without a section whose name is
    in the string table (/N), as the long names of debug sections are."""
    header = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[header : header + 4] != b"PE\0\0":
        reject(f"{name}: not a PE file")
    sections, symbols, count, optional = struct.unpack_from("<H4xIIH", exe, header + 6)
    first = header + 24 + optional
    names = [exe[first + 40 * i : first + 40 * i + 8].rstrip(b"\0") for i in range(sections)]
    if symbols or count or any(n.startswith((b"/", b".debug")) for n in names):
        reject(f"{name}: debug sections or symbols: {b' '.join(names).decode()}")


def main():
    path, exe, out = sys.argv[1:]
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        top = os.path.splitext(os.path.basename(path))[0]
        want = sorted(f"{top}/{n}" for n in ["cubes.exe", "README.txt", "LICENSE.txt"])
        if names != want:
            reject(f"{path} holds {', '.join(names)}, not {', '.join(want)}")
        for name in names:
            if name.endswith(".txt"):
                check_text(name, z.read(name))
        program = z.read(f"{top}/cubes.exe")
        if program != open(exe, "rb").read():
            reject(f"{top}/cubes.exe is not {exe}, the one built")
        check_stripped(f"{top}/cubes.exe", program)
        z.extractall(out)
    print(f"{path}: {', '.join(names)}; cubes.exe is {exe}")


if __name__ == "__main__":
    main()
