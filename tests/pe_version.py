#!/usr/bin/env python3
"""Reads the version resource of a Windows program back with the toolchain's
windres and checks it.

    pe_version.py WINDRES FILE VERSION

FILE is a program or a compiled resource (.res).  FileVersion and
ProductVersion, as text and as numbers, must be VERSION, and the other
fields cubes.exe carries must be there; a fault ends it with one line that
says which."""

import re
import subprocess
import sys


def main():
    windres, exe, version = sys.argv[1:]
    rc = subprocess.run(
        [windres, "-i", exe, "-O", "rc"], check=True, capture_output=True, text=True
    ).stdout
    found = dict(re.findall(r'^\s*VALUE "(\w+)", "([^"]*)"', rc, re.M))
    print(found)
    for key in ["FileDescription", "ProductName", "LegalCopyright"]:
        if not found.get(key):
            sys.exit(f"no {key}")
    for key, want in [
        ("OriginalFilename", "cubes.exe"),
        ("FileVersion", version),
        ("ProductVersion", version),
    ]:
        if found.get(key) != want:
            sys.exit(f"{key} is {found.get(key)}, not {want}")
    numbers = ", ".join(version.split(".")) + ", 0"
    for key in ["FILEVERSION", "PRODUCTVERSION"]:
        if not re.search(rf"^\s*{key} {numbers}$", rc, re.M):
            sys.exit(f"{key} is not {numbers}:\n{rc}")
    print(f"version {version}: good")


if __name__ == "__main__":
    main()
