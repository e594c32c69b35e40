#!/usr/bin/env python3
"""Checks what an install lays out.

With --build, first installs that build (the component NAME alone, if
given) into PREFIX, which must end with status 0.  The listing of PREFIX
(every entry's type, mode and name, and a symlink's target) must then be
tests/expected/install.txt: the program, its man page, and the copyright
and changelog that Debian asks for, and not the files of one package alone
(the .deb's lintian override, the .tar.gz's README and LICENSE)."""

import argparse
import os
import shutil
import subprocess
import sys

from harness import ROOT, same_as_expected
from listing import entry

EXPECTED = os.path.join(ROOT, "tests", "expected", "install.txt")


def listing(prefix):
    """A line for each entry under prefix, by name: its type and mode, its
    name and where a symlink links to.  Owners and times are left out: they
    are those of whoever installed it, and of the build's files."""
    lines = []
    for top, folders, files in os.walk(prefix):
        for name in folders + files:
            path = os.path.join(top, name)
            link = os.readlink(path) if os.path.islink(path) else None
            lines.append(entry(os.lstat(path).st_mode, os.path.relpath(path, prefix), link=link))
    return "".join(sorted(lines, key=lambda line: line.split(" ", 1)[1]))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("--cmake", default="cmake", help="the cmake that installs")
    parser.add_argument("--build", help="the build to install first")
    parser.add_argument("--component", help="the one component to install")
    parser.add_argument("prefix", help="where it is installed")
    args = parser.parse_args()
    if args.build:
        shutil.rmtree(args.prefix, ignore_errors=True)
        component = ["--component", args.component] if args.component else []
        try:
            done = subprocess.run(
                [args.cmake, "--install", args.build, *component, "--prefix", args.prefix]
            )
        except OSError as fault:
            sys.exit(f"check_install.py: {args.cmake}: {fault}")
        if done.returncode != 0:
            sys.exit(f"check_install.py: the install ended with status {done.returncode}")
    if not same_as_expected(listing(args.prefix), EXPECTED, {}):
        name = os.path.relpath(EXPECTED, ROOT)
        sys.exit(f"check_install.py: the listing of {args.prefix} is not {name}")
    print(f"{args.prefix}: as {os.path.relpath(EXPECTED, ROOT)} lists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
