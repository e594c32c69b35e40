#!/usr/bin/env python3
"""Checks the Linux .tar.gz and unpacks it.

The tarball must hold one folder named as the tarball, and its listing
(every entry's type, mode, owner, time and name, and a symlink's target) must
be tests/expected/tarball.txt, with the version and the date of the
changelog's newest entry.  Its README is for that folder, read in a
terminal: plain ASCII, no Markdown, at most 80 columns; it names the folder,
and every path it names relative to the folder is there."""

import argparse
import os
import re
import stat
import sys
import tarfile

from changelog import package_fills, stamp
from harness import ROOT, same_as_expected
from package_texts import forbid, lines_of, reject

# A path relative to the folder, not part of an absolute path or of ~/...:
# one in bin/ or share/, a text at the top, or a document of any folder.
RELATIVE = r"(?<![\w/~.-])((?:bin|share)/[\w./-]*\w|README|LICENSE|[\w/-]+\.(?:md|txt))\b"
EXPECTED = os.path.join(ROOT, "tests", "expected", "tarball.txt")


def listing(tar):
    """A line for each entry of tar, in its order: its type and mode, its
    owner's ids and names, its time and its name, and where it links to.
    Sizes are left out: the program's changes with its code."""
    lines = []
    for m in tar.getmembers():
        kind = "d" if m.isdir() else "l" if m.issym() else "h" if m.islnk() else "-"
        line = f"{kind}{stat.filemode(m.mode)[1:]} {m.uid}/{m.gid} {m.uname}/{m.gname}"
        line += f" {stamp(m.mtime)} {m.name}"
        if m.issym() or m.islnk():
            line += f" -> {m.linkname}"
        lines.append(line + "\n")
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("tgz", help="the tarball")
    parser.add_argument("out", help="the folder to unpack it in")
    parser.add_argument("--update", action="store_true", help="rewrite the expected listing")
    args = parser.parse_args()
    top = os.path.basename(args.tgz)[: -len(".tar.gz")]
    with tarfile.open(args.tgz) as tar:
        tops = sorted({n.split("/")[0] for n in tar.getnames()})
        if tops != [top]:
            reject(f"{args.tgz}: its top folders are {', '.join(tops)}, not {top} alone")
        if not same_as_expected(listing(tar), EXPECTED, package_fills(), args.update):
            reject(f"{args.tgz}: its listing is not {os.path.relpath(EXPECTED, ROOT)}")
        tar.extractall(args.out)
    folder = os.path.join(args.out, top)
    text = open(os.path.join(folder, "README"), "rb").read()
    forbid("README", lines_of("README", text, crlf=False), [r"^(#|```)|\]\("], "Markdown")
    text = text.decode("ascii")
    if top not in text:
        reject(f"README does not name its folder, {top}")
    named = sorted(set(re.findall(RELATIVE, text)))
    for name in named:
        if not os.path.exists(os.path.join(folder, name)):
            reject(f"README names {name}, which is not there")
    print(f"{args.tgz}: {top}/, README names {', '.join(named)}")


if __name__ == "__main__":
    sys.exit(main())
