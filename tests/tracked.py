#!/usr/bin/env python3
"""A copy of a work tree's tracked files, or of a revision's, that is a git
work tree of its own: for the checks that read which files are tracked, the
builds made from another folder and the bench's build of a release; and
the edits made in such copies.

    tracked.py SOURCE DEST [REVISION]"""

import os
import shutil
import subprocess
import sys


def copy_tracked(source, dest, revision=None):
    """Copies into dest the files that the work tree source tracks, as they
    stand, or as they are at revision."""
    os.makedirs(dest, exist_ok=True)
    if revision:
        archive = subprocess.run(
            ["git", "-C", source, "archive", revision], capture_output=True, check=True
        ).stdout
        subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)
    else:
        listed = subprocess.run(
            ["git", "-C", source, "ls-files", "-z"], capture_output=True, text=True, check=True
        )
        for name in filter(None, listed.stdout.split("\0")):
            if os.path.exists(os.path.join(source, name)):
                os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
                shutil.copy2(os.path.join(source, name), os.path.join(dest, name))
    for git in (["init", "-q"], ["add", "-A"]):
        subprocess.run(["git", "-C", dest, *git], capture_output=True, check=True)


def replaced(text, old, new, where):
    """text with old, which must stand in it exactly once, made new: the
    one way the tests edit a file on purpose, so that an edit whose text has
    gone says so rather than changing nothing."""
    count = text.count(old)
    if count != 1:
        raise ValueError(f"{where} holds {old!r} {count} times, not once")
    return text.replace(old, new)


if __name__ == "__main__":
    copy_tracked(*sys.argv[1:])
