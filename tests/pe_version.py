#!/usr/bin/env python3
"""Reads the version resource of a Windows program back with the toolchain's
windres and checks it.

    pe_version.py WINDRES EXE VERSION

FileVersion and ProductVersion, as text and as numbers, must be VERSION, and
the other fields cubes.exe carries must be there."""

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
        assert found.get(key), f"no {key}"
    assert found.get("OriginalFilename") == "cubes.exe", found
    assert found.get("FileVersion") == version, found
    assert found.get("ProductVersion") == version, found
    numbers = ", ".join(version.split(".")) + ", 0"
    for key in ["FILEVERSION", "PRODUCTVERSION"]:
        assert re.search(rf"^\s*{key} {numbers}$", rc, re.M), f"{key} is not {numbers}:\n{rc}"
    print(f"version {version}: good")


if __name__ == "__main__":
    main()
