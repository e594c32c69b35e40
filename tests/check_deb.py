#!/usr/bin/env python3
"""Checks the .deb.

    check_deb.py DEB VERSION

The package must be version VERSION and ship exactly the files an install
lays, under /usr, and its lintian override; and lintian, pedantic, must find
no error or warning in it."""

import subprocess
import sys

from check_install import LAID

SHIPPED = sorted([f"usr/{name}" for name in LAID] + ["usr/share/lintian/overrides/cubes"])


def main():
    deb, version = sys.argv[1:]
    listed = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True)
    files = sorted(
        line.split()[-1][len("./") :] for line in listed.stdout.splitlines() if line[0] == "-"
    )
    faults = []
    for name in SHIPPED:
        if name not in files:
            faults.append(f"{deb}: no {name}")
    for name in files:
        if name not in SHIPPED:
            faults.append(f"{deb}: {name}, which the .deb must not ship")
    found = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True)
    if found.stdout.strip() != version:
        faults.append(f"{deb}: its version is {found.stdout.strip()}, not {version}")
    lint = subprocess.run(
        ["lintian", "--info", "--pedantic", "--fail-on", "error,warning", deb],
        capture_output=True,
        text=True,
    )
    if lint.returncode != 0:
        faults.append(f"{deb}: lintian, status {lint.returncode}:\n{lint.stdout}{lint.stderr}")
    for fault in faults:
        print(f"check_deb.py: {fault}")
    if not faults:
        print(f"{deb}: version {version}, {', '.join(files)}; lintian:\n{lint.stdout}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
