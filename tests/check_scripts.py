#!/usr/bin/env python3
"""Checks that each Python file behaves as a Unix tool, or as a module.

A file that starts with a #! line is a script: --help prints its usage on
standard output and ends with status 0, and an option it does not know
prints the usage on standard error and ends with status 2, with no
traceback.  Any other file is a module, with no __main__ block.  Each
--usage-error is a script's command line that is a usage error, which must
end the same way as an unknown option, before any work: within --timeout
seconds, as every run must.  The files are every tracked *.py by default."""

import argparse
import os
import re
import shlex
import subprocess
import sys

from harness import ROOT, tracked

MAIN = re.compile(r"^if __name__ == [\"']__main__[\"']:", re.M)


def refused(argv, timeout):
    """The faults of a run of the script argv that must be a usage error."""
    done = run(argv, timeout)
    if isinstance(done, str):
        return [done]
    said = shlex.join(argv)
    faults = []
    if done.returncode != 2:
        faults.append(f"{said}: ended with {done.returncode}, not 2")
    if not done.stderr.startswith("usage: "):
        faults.append(f"{said}: printed no usage on standard error")
    if "Traceback" in done.stderr:
        faults.append(f"{said}: a traceback")
    return faults


def run(argv, timeout):
    """The completed run of the script argv, or its fault when it outlasts
    timeout seconds."""
    script, *args = argv
    try:
        return subprocess.run(
            [sys.executable, script, *args], capture_output=True, text=True, timeout=timeout
        )
    except subprocess.TimeoutExpired:
        return f"{shlex.join(argv)}: did not end within {timeout} s"


def faults(path, timeout):
    """The faults of the Python file at path."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError as fault:
        return [f"{path}: {fault.strerror}"]
    if not text.startswith("#!"):
        return [f"{path}: no script, yet it has a __main__ block"] if MAIN.search(text) else []
    found = refused([path, "--no-such-option"], timeout)
    done = run([path, "--help"], timeout)
    if isinstance(done, str):
        return found + [done]
    if done.returncode != 0:
        found.append(f"{path} --help: ended with {done.returncode}, not 0")
    if not done.stdout.startswith("usage: "):
        found.append(f"{path} --help: printed no usage on standard output")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "files", nargs="*", metavar="FILE", help="a Python file (default: every tracked one)"
    )
    parser.add_argument(
        "--usage-error",
        action="append",
        default=[],
        metavar="'SCRIPT ARG...'",
        help="a command line of a script that must be a usage error (default: none)",
    )
    parser.add_argument(
        "--timeout", type=float, default=60, help="seconds a run may take (default: %(default)s)"
    )
    args = parser.parse_args()
    files = args.files or [os.path.join(ROOT, name) for name in tracked("*.py")]
    found = [fault for path in files for fault in faults(path, args.timeout)]
    for line in args.usage_error:
        try:
            found += (
                refused(shlex.split(line), args.timeout)
                if line.strip()
                else ["--usage-error: an empty command line"]
            )
        except ValueError as fault:
            found.append(f"--usage-error {line}: {fault}")
    for fault in found:
        print(f"check_scripts.py: {fault}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
