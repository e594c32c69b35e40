#!/usr/bin/env python3
"""Checks what the tracked texts say of cubes: each message they quote is
one that cubes prints, and the comments of the program say the width of its
neighbourhood as main.cpp defines it.

A message is found by its shape, whatever program it names: NAME: WHAT:
..., WHAT being one that main.cpp gives its fail() calls, so that a quote
left behind by a change of the program's words is seen too.  Each must
stand in a quote of its text's kind (`...` in Markdown, "..." in a text
file, .RB in the man page, where a reason in italics reads as <reason>) and
be one of the messages given.  The texts are the tracked Markdown files,
text files and man pages of SOURCE.

A number of run widths that main.cpp or .clang-tidy states, in digits or in
words (past nineteen, a word is taken as another number: write digits),
must be main.cpp's neighbourhood_widths (best named rather than stated).
Each fault is reported with its file and line."""

import argparse
import os
import re
import sys

from harness import is_work_tree, program_numbers, tracked

# What cubes says went wrong, as main.cpp gives it to fail().
WHAT = r'fail\("([^"]+)"\)'
# CMake's lists are code, not texts.
TEXTS = ["*.md", "*.txt", "*.1.in", ":!:*CMakeLists.txt"]
# The comments of the program and of its lint settings speak of its own
# neighbourhood; the tests and the texts speak of other widths too (the
# skewed cbrt's five).
OWN_WIDTHS = ["main.cpp", ".clang-tidy"]
# "N run widths", across a comment's line break.
WIDTHS = r"\b(\w+)(?:\s|//|#)+run(?:\s|//|#)+widths\b"
WORDS = """zero one two three four five six seven eight nine ten eleven twelve
thirteen fourteen fifteen sixteen seventeen eighteen nineteen""".split()
LARGER = r"\w*(?:ty|hundred|thousand|million)"


def kind(name):
    if name.endswith(".md"):
        return "markdown"
    return "man" if name.endswith(".1.in") else "text"


def message_shape(source):
    """A pattern of the start of a message that cubes, built from the tree
    source, could print, whatever program it names."""
    with open(os.path.join(source, "main.cpp"), encoding="utf-8") as f:
        whats = sorted(set(re.findall(WHAT, f.read())))
    return rf"[\w.-]+: (?:{'|'.join(map(re.escape, whats))}):"


def quote_shape(name, shape):
    """The pattern of a quote of a message in the text name, as its kind
    marks one: its message, and whether its reason is an italic <reason>."""
    return {
        "markdown": rf"`({shape}[^`]*)`()",
        "man": rf'\.RB \\\(dq "({shape}[^"]*)"(?: "\\ \\f(I)reason\\fP\\\(dq")?',
        "text": rf'"({shape}[^"]*)"()',
    }[kind(name)]


def faults_of(name, text, shape, printed, any_reason):
    """The faults of the quotes of messages, of the pattern shape, in the
    text name."""
    found = list(re.finditer(quote_shape(name, shape), text))
    faults = []
    if len(found) != len(re.findall(shape, text)):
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


def width_faults(name, text, width):
    """The faults of the numbers of run widths that the text name states."""
    faults = []
    for match in re.finditer(WIDTHS, text):
        said = match[1].lower()
        stated = int(said) if said.isdigit() else WORDS.index(said) if said in WORDS else None
        # A word that is no number is a name, as neighbourhood_widths.
        number = stated is not None or re.fullmatch(LARGER, said)
        if number and stated != width:
            line = text.count("\n", 0, match.start()) + 1
            faults.append(
                f"{name}:{line}: says {match[1]} run widths, but the neighbourhood is"
                f" neighbourhood_widths, {width}"
            )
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
        print(f"{args.source} is not the top of a git work tree: which texts it tracks is unknown")
        return 1
    faults, shape = [], message_shape(args.source)
    for name in tracked(*TEXTS, tree=args.source):
        with open(os.path.join(args.source, name), encoding="utf-8") as f:
            faults += faults_of(name, f.read(), shape, set(args.printed), args.any_reason)
    width = program_numbers(args.source)["neighbourhood_widths"]
    for name in OWN_WIDTHS:
        with open(os.path.join(args.source, name), encoding="utf-8") as f:
            faults += width_faults(name, f.read(), width)
    print("\n".join(faults + [f"{len(faults)} faults found"]))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
