#!/usr/bin/env python3
"""Checks that each message of cubes that the tracked texts quote is one that
cubes prints.

A message is found by its shape, whatever its words: a program's name that
holds "cube" (cubes, cubes.exe, or a name mistyped), a colon, words, a
colon and a reason.  So a quote left behind when the program's words
change is seen, as is a quote of a name that cubes does not print.  Each
but those that a transcript shows printed (which the texts' tests run)
must stand in a quote of its text's kind (`...` in Markdown, "..." in a
text file, .RB in the man page, where a reason in italics reads as
<reason>) and be one of the messages given: those that the tests caught
cubes printing.  The texts are the tracked Markdown files, text files and
man pages of SOURCE.  Each fault is reported with its file and line."""

import argparse
import os
import re
import sys

import transcripts
from harness import is_work_tree, tracked

# The start of a message, up to the colon before its reason.
SHAPE = r"[\w.-]*cube[\w.-]*: [A-Za-z][A-Za-z ]*:"
# CMake's lists are code, not texts.
TEXTS = ["*.md", "*.txt", "*.1.in", ":!:*CMakeLists.txt"]


def kind(name):
    if name.endswith(".md"):
        return "markdown"
    return "man" if name.endswith(".1.in") else "text"


def quote_shape(name):
    """The pattern of a quote of a message in the text name, as its kind
    marks one: its message, and whether its reason is an italic <reason>."""
    return {
        "markdown": rf"`({SHAPE}[^`]*)`()",
        "man": rf'\.RB \\\(dq "({SHAPE}[^"]*)"(?: "\\ \\f(I)reason\\fP\\\(dq")?',
        "text": rf'"({SHAPE}[^"]*)"()',
    }[kind(name)]


def prose(name, text):
    """The text name, its transcripts' lines blank: what a transcript shows
    cubes printing, the texts' tests run (tests/transcripts.py)."""
    lines = text.split("\n")
    for prompt in transcripts.PROMPTS:
        for first, body in transcripts.blocks(name, text, prompt):
            if any(line.startswith(prompt) for line in body):
                lines[first - 1 : first - 1 + len(body)] = [""] * len(body)
    return "\n".join(lines)


def faults_of(name, text, printed, any_reason):
    """The faults of the quotes of messages in the text name."""
    found = list(re.finditer(quote_shape(name), text))
    faults = []
    if len(found) != len(re.findall(SHAPE, prose(name, text))):
        faults.append(f"{name}: a message stands outside a quote")
    for match in found:
        quote = match[1] + (" <reason>" if match[2] else "")
        # Where cubes could not be made to fail so, a reason it did not
        # print is taken as any reason.
        head = quote.rpartition(": ")[0] + ": <reason>"
        if quote not in printed and not (any_reason and head in printed):
            line = text.count("\n", 0, match.start()) + 1
            faults.append(f"{name}:{line}: quotes {quote!r}, which cubes does not print")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="the top of the work tree whose texts are checked")
    parser.add_argument(
        "--printed",
        action="append",
        required=True,
        metavar="MESSAGE",
        help="a message cubes prints, its reason as printed or as <reason>",
    )
    parser.add_argument(
        "--any-reason",
        action="store_true",
        help="take a reason not printed as <reason> (default: %(default)s)",
    )
    args = parser.parse_args()
    if not is_work_tree(args.source):
        sys.exit(
            f"check_texts.py: {args.source} is not the top of a git work tree: which texts it"
            " tracks is unknown"
        )
    faults = []
    for name in tracked(*TEXTS, tree=args.source):
        with open(os.path.join(args.source, name), encoding="utf-8") as f:
            faults += faults_of(name, f.read(), set(args.printed), args.any_reason)
    print("\n".join(faults + [f"{len(faults)} faults found"]))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
