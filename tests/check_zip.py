#!/usr/bin/env python3
"""Checks the Windows zip and unpacks it.

    check_zip.py ZIP EXE DIR

The zip must hold, in one folder, cubes.exe, the very bytes of EXE, and the
text files README.txt, LICENSE.txt and cubes.txt: plain ASCII with CRLF line
ends and at most 80 columns, for cmd's type and Notepad alike, and no Unix
paths (bin/, share/).  cubes.txt, the manual, is ragged-right and has no
words hyphenated across lines."""

import os
import re
import sys
import zipfile


def check_text(name, text):
    assert text.count(b"\n") > 10 and text.count(b"\n") == text.count(b"\r\n"), f"{name}: not CRLF"
    assert all(byte < 0x80 for byte in text), f"{name}: not ASCII"
    assert b"\x08" not in text, f"{name} has overstrikes"
    for line in text.decode("ascii").split("\r\n"):
        assert len(line) <= 80, f"{name}: a line of {len(line)} columns: {line}"
        if name.endswith("cubes.txt") and not line.endswith("CUBES(1)"):  # not header, footer
            assert not re.search(r"[a-z]-$", line), f"{name}: hyphenated: {line}"
            # Two spaces end a sentence, or follow a tag (.TP); anywhere else
            # they pad a justified line.
            words = re.sub(r"^\S+\s+", "", line.strip())
            assert not re.search(r"[^.!?:\s]  +\S", words), f"{name}: justified: {line}"


def main():
    path, exe, out = sys.argv[1:]
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        top = os.path.splitext(os.path.basename(path))[0]
        want = sorted(f"{top}/{n}" for n in ["cubes.exe", "README.txt", "LICENSE.txt", "cubes.txt"])
        assert names == want, names
        for name in names:
            if name.endswith(".txt"):
                check_text(name, z.read(name))
        assert z.read(f"{top}/cubes.exe") == open(exe, "rb").read(), "cubes.exe is not the one built"
        z.extractall(out)
    print(f"{path}: {', '.join(names)}; cubes.exe is {exe}")


if __name__ == "__main__":
    main()
