#!/usr/bin/env python3
"""Lints a man page with groff.

    check_man.py GROFF PAGE

groff ends with status 0 even when it warns, so any output fails the page,
as does a status other than 0."""

import argparse
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("groff", metavar="GROFF", help="the groff program")
    parser.add_argument("page", metavar="PAGE", help="the man page")
    args = parser.parse_args()
    try:
        done = subprocess.run(
            [args.groff, "-ww", "-man", "-z", args.page], capture_output=True, text=True
        )
    except OSError as fault:
        sys.exit(f"check_man.py: cannot run {args.groff}: {fault.strerror}")
    said = (done.stdout + done.stderr).strip()
    if done.returncode != 0 or said:
        sys.exit(f"check_man.py: groff, status {done.returncode}, on {args.page}:\n{said}")
    print(f"{args.page}: no warnings")


if __name__ == "__main__":
    main()
