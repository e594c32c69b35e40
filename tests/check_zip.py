#!/usr/bin/env python3
"""Checks the Windows zip and unpacks it.

    check_zip.py ZIP EXE DIR

The zip must hold, in one folder named as the zip, cubes.exe, the very
bytes of EXE, and the text files README.txt, the manual, and LICENSE.txt:
plain ASCII with CRLF line ends and at most 80 columns, for cmd's type and
Notepad alike, each heading underlined to its length.  They must be true on
Windows: no Unix paths (bin/, share/), no Ctrl-D or SIGPIPE, no "$ " prompt
and no pipe into a tool that cmd does not have."""

import os
import re
import sys
import zipfile

LINUX_ONLY = [
    r"Ctrl-D",
    r"SIGPIPE",
    r"^\s*\$ ",
    r"\|\s*(tr|tail|wc|head|grep)\b",
    r"(^|\s)(bin|share)/",
]


def check_text(name, text):
    assert text.count(b"\n") > 10 and text.count(b"\n") == text.count(b"\r\n"), f"{name}: not CRLF"
    assert all(byte < 0x80 for byte in text), f"{name}: not ASCII"
    lines = text.decode("ascii").split("\r\n")
    for above, line in zip([""] + lines, lines):
        assert len(line) <= 80, f"{name}: a line of {len(line)} columns: {line}"
        for word in LINUX_ONLY:
            assert not re.search(word, line), f"{name}: not for Windows: {line}"
        if re.fullmatch(r"(=+|-+)", line) and above.strip():
            assert len(line) == len(above), f"{name}: underline of {len(line)} under {above}"


def main():
    path, exe, out = sys.argv[1:]
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        top = os.path.splitext(os.path.basename(path))[0]
        want = sorted(f"{top}/{n}" for n in ["cubes.exe", "README.txt", "LICENSE.txt"])
        assert names == want, names
        for name in names:
            if name.endswith(".txt"):
                check_text(name, z.read(name))
        assert (
            z.read(f"{top}/cubes.exe") == open(exe, "rb").read()
        ), "cubes.exe is not the one built"
        z.extractall(out)
    print(f"{path}: {', '.join(names)}; cubes.exe is {exe}")


if __name__ == "__main__":
    main()
