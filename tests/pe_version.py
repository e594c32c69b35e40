#!/usr/bin/env python3
"""Reads the version resource of a Windows program back with the toolchain's
windres and checks it.

    pe_version.py WINDRES FILE VERSION DESCRIPTION

FILE is a program or a compiled resource (.res).  Its ProductVersion is
VERSION, as a build shows it (X.Y.Z, or X.Y.Z~dev between releases); its
FileVersion, as text, and its FILEVERSION and PRODUCTVERSION numbers are
X.Y.Z's; its FileDescription is DESCRIPTION, its ProductName cubes, its
OriginalFilename cubes.exe, and its LegalCopyright the copyright line of
LICENSE.  Each fault is a line that says which field is wrong.  Where
windres cannot be run, or cannot read FILE, one line says so."""

import argparse
import os
import re
import subprocess
import sys

from harness import ROOT


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("windres", metavar="WINDRES", help="the toolchain's windres")
    parser.add_argument("exe", metavar="FILE", help="the program or compiled resource")
    parser.add_argument(
        "version", metavar="VERSION", help="the version a build shows, X.Y.Z or X.Y.Z~dev"
    )
    parser.add_argument("description", metavar="DESCRIPTION", help="its FileDescription")
    args = parser.parse_args()
    exe, version, description = args.exe, args.version, args.description
    try:
        rc = subprocess.run(
            [args.windres, "-i", exe, "-O", "rc"], check=True, capture_output=True, text=True
        ).stdout
    except OSError as fault:
        sys.exit(f"pe_version.py: cannot run {args.windres}: {fault.strerror}")
    except subprocess.CalledProcessError as fault:
        said = fault.stderr.strip().splitlines() or [f"status {fault.returncode}"]
        sys.exit(f"pe_version.py: {args.windres} cannot read {exe}: {said[-1]}")
    found = dict(re.findall(r'^\s*VALUE "(\w+)", "([^"]*)"', rc, re.M))
    with open(os.path.join(ROOT, "LICENSE")) as f:
        copyright = re.search(r"^Copyright .*$", f.read(), re.M)[0]
    numeric = version.split("~")[0]
    faults = [
        f"{key} is {found.get(key)!r}, not {want!r}"
        for key, want in [
            ("FileDescription", description),
            ("ProductName", "cubes"),
            ("OriginalFilename", "cubes.exe"),
            ("LegalCopyright", copyright),
            ("FileVersion", numeric),
            ("ProductVersion", version),
        ]
        if found.get(key) != want
    ]
    numbers = ", ".join(numeric.split(".")) + ", 0"
    for key in ["FILEVERSION", "PRODUCTVERSION"]:
        given = re.search(rf"^\s*{key} (.*)$", rc, re.M)
        if not given or given[1] != numbers:
            faults.append(f"{key} is {given[1] if given else 'not given'}, not {numbers}")
    for fault in faults:
        print(f"pe_version.py: {exe}: {fault}")
    if not faults:
        print(f"{exe}: version {version}, {found}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
