#!/usr/bin/env python3
"""Runs every shell transcript in the Markdown files and the man page given and
checks that it prints what it shows.

    test_docs.py --bin DIR FILE...

A transcript is a "$ command" line followed by the output shown for it, in a
Markdown code block or between a man page's .EX and .EE.  Commands that build
(cmake, ctest) are left out, and so are blocks for Windows (bat, powershell).
Each command runs in bash with DIR first on PATH; its output must be exactly
what is shown, trailing blanks aside."""

import argparse
import os
import re
import subprocess
import sys

SKIPPED = ("cmake ", "ctest ", "python3 bench/")
WINDOWS = ("bat", "cmd", "powershell")


def readme_blocks(text):
    """The code blocks of a Markdown file, less those for Windows."""
    for lang, body in re.findall(r"^```(\w*)\n(.*?)^```", text, re.S | re.M):
        if lang not in WINDOWS:
            yield body.splitlines()


def man_blocks(text):
    """The .EX blocks of a man page, with roff's escapes undone."""
    unescape = {r"\e": "\\", r"\-": "-", r"\(ha": "^", r"\(aq": "'", r"\&": ""}
    for body in re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M):
        for esc, plain in unescape.items():
            body = body.replace(esc, plain)
        yield body.splitlines()


def transcripts(blocks):
    """(command, shown output) for each "$ " line of the blocks."""
    for lines in blocks:
        for i, line in enumerate(lines):
            if line.startswith("$ "):
                end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("$ ")),
                           len(lines))
                yield line[2:], "\n".join(lines[i + 1:end])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ["PATH"])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ran = failed = 0
    for path in args.files:
        text = open(path, encoding="utf-8").read()
        blocks = man_blocks(text) if path.endswith(".1") else readme_blocks(text)
        for cmd, shown in transcripts(blocks):
            if cmd.startswith(SKIPPED):
                continue
            out = subprocess.run(["bash", "-o", "pipefail", "-c", cmd], env=env, cwd=root,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=60)
            got = "\n".join(line.rstrip() for line in out.stdout.rstrip().splitlines())
            want = "\n".join(line.rstrip() for line in shown.rstrip().splitlines())
            ran += 1
            if out.returncode or got != want:
                failed += 1
                print(f"{os.path.basename(path)}: $ {cmd}\n  shown:\n{want}\n  printed "
                      f"(status {out.returncode}):\n{got}{out.stderr}\n")
    print(f"{ran - failed} passed, {failed} failed")
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
