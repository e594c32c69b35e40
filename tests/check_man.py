#!/usr/bin/env python3
"""Lints a man page with groff.

    check_man.py GROFF PAGE

groff ends with status 0 even when it warns, so any output fails the page,
as does a status other than 0."""

import subprocess
import sys


def main():
    groff, page = sys.argv[1:]
    done = subprocess.run([groff, "-ww", "-man", "-z", page], capture_output=True, text=True)
    said = (done.stdout + done.stderr).strip()
    if done.returncode != 0 or said:
        sys.exit(f"check_man.py: groff, status {done.returncode}, on {page}:\n{said}")
    print(f"{page}: no warnings")


if __name__ == "__main__":
    main()
