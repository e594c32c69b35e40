#!/usr/bin/env python3
"""Checks what an install lays out.

    check_install.py [--cmake CMAKE --build DIR [--component NAME]] PREFIX

With --build, first installs that build (the component NAME alone, if
given) into PREFIX, which must end with status 0.  PREFIX must then hold
the program, its man page, and the copyright and changelog that Debian asks
for, and nothing else: the files of one package alone (the .deb's lintian
override, the .tar.gz's README and LICENSE) are left out of an install."""

import argparse
import os
import shutil
import subprocess
import sys

LAID = [
    "bin/cubes",
    "share/doc/cubes/changelog.gz",
    "share/doc/cubes/copyright",
    "share/man/man1/cubes.1.gz",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--component")
    parser.add_argument("prefix")
    args = parser.parse_args()
    if args.build:
        shutil.rmtree(args.prefix, ignore_errors=True)
        component = ["--component", args.component] if args.component else []
        done = subprocess.run(
            [args.cmake, "--install", args.build, *component, "--prefix", args.prefix]
        )
        if done.returncode != 0:
            sys.exit(f"check_install.py: the install ended with status {done.returncode}")
    laid = sorted(
        os.path.relpath(os.path.join(top, name), args.prefix)
        for top, _, names in os.walk(args.prefix)
        for name in names
    )
    for name in sorted(set(LAID) - set(laid)):
        print(f"check_install.py: no {name}")
    for name in sorted(set(laid) - set(LAID)):
        print(f"check_install.py: {name}, which an install does not lay")
    if laid != LAID:
        return 1
    print(f"{args.prefix}: {', '.join(laid)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
