#!/usr/bin/env python3
"""Checks the Windows zip and unpacks it.

    check_zip.py ZIP DIR

The zip must hold, in one folder, cubes.exe and the text files README.txt,
LICENSE.txt and cubes.txt with CRLF line ends, and no Unix paths (bin/,
share/)."""

import os
import sys
import zipfile


def main():
    path, out = sys.argv[1:]
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        top = os.path.splitext(os.path.basename(path))[0]
        want = sorted(f"{top}/{n}" for n in ["cubes.exe", "README.txt", "LICENSE.txt", "cubes.txt"])
        assert names == want, names
        for name in names:
            if name.endswith(".txt"):
                text = z.read(name)
                assert text.count(b"\n") > 10 and text.count(b"\n") == text.count(b"\r\n"), name
                assert b"\x08" not in text, f"{name} has overstrikes"
        z.extractall(out)
    print(f"{path}: {', '.join(names)}")


if __name__ == "__main__":
    main()
