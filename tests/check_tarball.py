#!/usr/bin/env python3
"""Checks the Linux .tar.gz and unpacks it.

The tarball must hold one folder named as the tarball, and its listing
(every entry's type, mode, owner, time and name, and a symlink's target) must
be tests/expected/tarball.txt, with the version and the date of the
changelog's newest entry, and the processor that the tarball's name gives
(cubes-VERSION-Linux-PROCESSOR.tar.gz).  Its README is for that folder, read in a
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
from listing import entry
from package_texts import forbid, lines_of, reject

# A path relative to the folder, not part of an absolute path or of ~/...:
# one in bin/ or share/, a text at the top, or a document of any folder.
RELATIVE = r"(?<![\w/~.-])((?:bin|share)/[\w./-]*\w|README|LICENSE|[\w/-]+\.(?:md|txt))\b"
EXPECTED = os.path.join(ROOT, "tests", "expected", "tarball.txt")


def listing(tar):
    """A line for each entry of tar, in its order, with its owner's ids and
    names.  A tar entry's mode holds no type; a hard link is listed as a
    file, with the name it links to."""
    lines = []
    for m in tar.getmembers():
        kind = stat.S_IFDIR if m.isdir() else stat.S_IFLNK if m.issym() else stat.S_IFREG
        owner = f"{m.uid}/{m.gid} {m.uname}/{m.gname}"
        link = m.linkname if m.issym() or m.islnk() else None
        lines.append(entry(kind | m.mode, m.name, owner, stamp(m.mtime), link=link))
    return "".join(lines)


def check(tgz, out):
    top = os.path.basename(tgz)[: -len(".tar.gz")]
    with tarfile.open(tgz) as tar:
        tops = sorted({n.split("/")[0] for n in tar.getnames()})
        if tops != [top]:
            reject(f"{tgz}: its top folders are {', '.join(tops)}, not {top} alone")
        fills = package_fills(tgz, r"cubes-[^-]+-Linux-([\w-]+)\.tar\.gz")
        if not same_as_expected(listing(tar), EXPECTED, fills):
            reject(f"{tgz}: its listing is not {os.path.relpath(EXPECTED, ROOT)}")
        tar.extractall(out)
    folder = os.path.join(out, top)
    with open(os.path.join(folder, "README"), "rb") as f:
        text = f.read()
    forbid("README", lines_of("README", text, "LF"), [r"^(#|```)|\]\("], "Markdown")
    text = text.decode("ascii")
    if top not in text:
        reject(f"README does not name its folder, {top}")
    named = sorted(set(re.findall(RELATIVE, text)))
    for name in named:
        if not os.path.exists(os.path.join(folder, name)):
            reject(f"README names {name}, which is not there")
    print(f"{tgz}: {top}/, README names {', '.join(named)}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("tgz", help="the tarball")
    parser.add_argument("out", help="the folder to unpack it in")
    args = parser.parse_args()
    try:
        check(args.tgz, args.out)
    except (OSError, ValueError, tarfile.TarError) as fault:
        reject(f"{args.tgz}: {fault}")


if __name__ == "__main__":
    sys.exit(main())
