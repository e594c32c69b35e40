#!/usr/bin/env python3
"""Runs every shell transcript in the documents given and checks that it
prints what it shows.

    test_docs.py --bin DIR [--cwd DIR] FILE...
    test_docs.py --cmd EMULATOR --bin DIR FILE...

A transcript is a prompt line followed by the output shown for it.  By
default the prompt is "$ ", in a Markdown code block, between a man page's
.EX and .EE or in an indented block of a text file; blocks for Windows are
left out.  Every transcript runs: a command meant to be read, not run (a
build, say), is shown without a prompt.  Each command
runs in bash with DIR first on PATH, in the repository's top folder or the
one given by --cwd.

With --cmd the prompt is "C:\\> ", in a Markdown bat block or in an indented
block of a text file, and each command runs in cmd /c under EMULATOR (a
;-separated command, or empty on Windows itself), in a folder holding
DIR's cubes.exe and a bound.txt that holds 1000, its standard error with its
output.  PowerShell blocks are left out.

Each command must end with status 0 and print exactly what is shown,
trailing blanks and CRs aside: a command shown without output prints
nothing.  (wine's cmd ends with status 0 even when it cannot open a file it
redirects from, and says so.)  Each document must hold a transcript, and
every line of it that begins with the prompt, counted in its text apart
from its blocks, must be a transcript that ran."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import emulator_command

WINDOWS = ("bat", "cmd", "powershell")


def markdown_blocks(text, cmd):
    """The code blocks of a Markdown file: with cmd those for cmd, else those
    not for Windows."""
    for lang, body in re.findall(r"^```(\w*)\n(.*?)^```", text, re.S | re.M):
        if (lang in ("bat", "cmd")) if cmd else (lang not in WINDOWS):
            yield body.splitlines()


def man_blocks(text):
    """The .EX blocks of a man page, with roff's escapes undone."""
    unescape = {r"\e": "\\", r"\-": "-", r"\(ha": "^", r"\(aq": "'", r"\&": ""}
    for body in re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M):
        for esc, plain in unescape.items():
            body = body.replace(esc, plain)
        yield body.splitlines()


def indented_blocks(text):
    """The blocks of a text file indented by four spaces, dedented."""
    for block in re.split(r"\n[ \t]*\n", text):
        lines = block.splitlines()
        if lines and all(line.startswith("    ") for line in lines):
            yield [line[4:] for line in lines]


def transcripts(blocks, prompt):
    """(command, shown output) for each prompt line of the blocks."""
    for lines in blocks:
        for i, line in enumerate(lines):
            if line.startswith(prompt):
                end = next(
                    (j for j in range(i + 1, len(lines)) if lines[j].startswith(prompt)), len(lines)
                )
                yield line[len(prompt) :], "\n".join(lines[i + 1 : end])


def plain(output):
    return "\n".join(line.rstrip() for line in output.rstrip().splitlines())


def run_in_bash(commands, folder, cwd):
    env = dict(os.environ, PATH=os.path.abspath(folder) + os.pathsep + os.environ["PATH"])
    for cmd, shown in commands:
        out = subprocess.run(
            ["bash", "-o", "pipefail", "-c", cmd],
            env=env,
            cwd=cwd,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
        )
        yield cmd, shown, out.returncode, out.stdout + out.stderr, plain(out.stdout) == plain(shown)


def run_in_cmd(commands, folder, emulator):
    """Runs each command in cmd in a folder of its own.  Output goes to a
    file, not a pipe: wine's helper processes keep a pipe open."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(folder, "cubes.exe"), work)
        with open(os.path.join(work, "bound.txt"), "w", newline="\r\n") as bound:
            bound.write("1000\n")
        for cmd, shown in commands:
            with tempfile.TemporaryFile() as out:
                status = subprocess.run(
                    [*emulator, "cmd", "/c", cmd],
                    cwd=work,
                    stdin=subprocess.DEVNULL,
                    stdout=out,
                    stderr=subprocess.STDOUT,
                    timeout=120,
                ).returncode
                out.seek(0)
                got = out.read().decode("utf-8", "replace")
            yield cmd, shown, status, got, plain(got) == plain(shown)


def bash_results(path, text, args):
    """The prompt of the document at path, and its transcripts run in bash."""
    if path.endswith(".md"):
        blocks = markdown_blocks(text, False)
    else:
        blocks = man_blocks(text) if path.endswith(".1") else indented_blocks(text)
    return "$ ", run_in_bash(transcripts(blocks, "$ "), args.bin, args.cwd)


def cmd_results(path, text, args):
    """The prompt of the document at path, and its transcripts run in cmd."""
    prompt = "C:\\> "
    blocks = markdown_blocks(text, True) if path.endswith(".md") else indented_blocks(text)
    return prompt, run_in_cmd(transcripts(blocks, prompt), args.bin, emulator_command(args.cmd))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--cmd", metavar="EMULATOR")
    parser.add_argument(
        "--cwd", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    )
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    ran = failed = empty = 0
    for path in args.files:
        before = ran
        text = open(path, encoding="utf-8").read()
        prompt, results = (bash_results if args.cmd is None else cmd_results)(path, text, args)
        for cmd, shown, status, got, same in results:
            ran += 1
            if status or not same:
                failed += 1
                print(
                    f"{os.path.basename(path)}: {cmd}\n  shown:\n{plain(shown)}\n  printed "
                    f"(status {status}):\n{got}\n"
                )
        # Every prompt line of the document, counted in its text rather than
        # in its blocks, is a transcript that ran.
        prompts = len(re.findall(rf"^[ \t]*{re.escape(prompt)}", text, re.M))
        if ran == before:
            empty += 1
            print(f"{os.path.basename(path)}: no transcript ran")
        elif ran - before != prompts:
            empty += 1
            print(f"{os.path.basename(path)}: {ran - before} of its {prompts} transcripts ran")
    print(f"{ran - failed} passed, {failed + empty} failed")
    return 1 if failed or empty else 0


if __name__ == "__main__":
    sys.exit(main())
