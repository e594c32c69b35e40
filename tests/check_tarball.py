#!/usr/bin/env python3
"""Checks the Linux .tar.gz and unpacks it.

    check_tarball.py TGZ DIR

The tarball must hold one folder named as the tarball, with README and
LICENSE at its top and no file that belongs to the .deb alone (the lintian
override).  Its README is for that folder, read in a terminal: plain ASCII,
no Markdown, at most 80 columns; it names the folder, and every path it
names relative to the folder is there."""

import os
import re
import sys
import tarfile

from package_texts import forbid, lines_of, reject

# A path relative to the folder, not part of an absolute path or of ~/...:
# one in bin/ or share/, a text at the top, or a document of any folder.
RELATIVE = r"(?<![\w/~.-])((?:bin|share)/[\w./-]*\w|README|LICENSE|[\w/-]+\.(?:md|txt))\b"


def main():
    path, out = sys.argv[1:]
    top = os.path.basename(path)[: -len(".tar.gz")]
    with tarfile.open(path) as tar:
        tops = sorted({n.split("/")[0] for n in tar.getnames()})
        if tops != [top]:
            reject(f"{path}: its top folders are {', '.join(tops)}, not {top} alone")
        tar.extractall(out)
    folder = os.path.join(out, top)
    for name in ["README", "LICENSE"]:
        if not os.path.isfile(os.path.join(folder, name)):
            reject(f"no {name} at the top")
    if os.path.exists(os.path.join(folder, "share", "lintian")):
        reject("share/lintian: the .deb's lintian override")
    text = open(os.path.join(folder, "README"), "rb").read()
    forbid("README", lines_of("README", text, crlf=False), [r"^(#|```)|\]\("], "Markdown")
    text = text.decode("ascii")
    if top not in text:
        reject(f"README does not name its folder, {top}")
    named = sorted(set(re.findall(RELATIVE, text)))
    for name in named:
        if not os.path.exists(os.path.join(folder, name)):
            reject(f"README names {name}, which is not there")
    print(f"{path}: {top}/, README names {', '.join(named)}")


if __name__ == "__main__":
    main()
