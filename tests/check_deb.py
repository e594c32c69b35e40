#!/usr/bin/env python3
"""Checks the .deb.

Its listing (each member of the .deb, each entry of its control and data
archives, and its control file) must be tests/expected/deb.txt, with the
version and the date of the changelog's newest entry, and the Debian
architecture that the .deb's name gives (cubes_VERSION_ARCH.deb), which
lintian holds the program to; and then lintian,
pedantic, must find no error or warning in it.  lintian runs with a TMPDIR
of its own, which goes with it."""

import argparse
import io
import os
import subprocess
import sys
import tarfile
import tempfile

from changelog import package_fills, stamp
from check_tarball import listing
from harness import ROOT, same_as_expected
from listing import entry

EXPECTED = os.path.join(ROOT, "tests", "expected", "deb.txt")


def members(data):
    """The members of the ar archive data, as (name, mode, uid, gid, time,
    bytes)."""
    found, at = [], len(b"!<arch>\n")
    while at < len(data):
        header = data[at : at + 60].decode("ascii")
        size = int(header[48:58])
        found.append(
            (
                header[:16].rstrip().rstrip("/"),
                int(header[40:48], 8),
                int(header[28:34]),
                int(header[34:40]),
                int(header[16:28]),
                data[at + 60 : at + 60 + size],
            )
        )
        at += 60 + size + size % 2
    return found


def deb_listing(deb):
    """The .deb's members, then each archive's entries and the control file.
    Its Installed-Size is left out, as the sizes are: it changes with the
    program's code."""
    lines = ["# ar\n"]
    archives = {}
    for name, mode, uid, gid, time, data in members(open(deb, "rb").read()):
        lines.append(entry(mode, name, f"{uid}/{gid}", stamp(time)))
        if name.startswith(("control.tar", "data.tar")):
            archives[name] = data
    for name, data in archives.items():
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            lines.append(f"# {name}\n{listing(tar)}")
            if name.startswith("control.tar"):
                control = tar.extractfile("./control").read().decode()
                lines.append("# control\n")
                kept = [line for line in control.splitlines() if "Installed-Size:" not in line]
                lines += [f"{line}\n" for line in kept]
    return "".join(lines)


def check(deb):
    name = os.path.relpath(EXPECTED, ROOT)
    fills = package_fills(deb, r"cubes_[^_]+_([a-z0-9]+)\.deb")
    if not same_as_expected(deb_listing(deb), EXPECTED, fills):
        sys.exit(f"check_deb.py: {deb}: its listing is not {name}")
    with tempfile.TemporaryDirectory() as tmp:
        lint = subprocess.run(
            ["lintian", "--info", "--pedantic", "--fail-on", "error,warning", deb],
            capture_output=True,
            text=True,
            env={**os.environ, "TMPDIR": tmp},
        )
    if lint.returncode != 0:
        out = lint.stdout + lint.stderr
        sys.exit(f"check_deb.py: {deb}: lintian, status {lint.returncode}:\n{out}")
    print(f"{deb}: as {name} lists; lintian:\n{lint.stdout}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("deb", help="the package")
    args = parser.parse_args()
    try:
        check(args.deb)
    except (OSError, ValueError, KeyError, tarfile.TarError) as fault:
        sys.exit(f"check_deb.py: {args.deb}: {fault}")


if __name__ == "__main__":
    sys.exit(main())
