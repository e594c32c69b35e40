"""A copy of a work tree's tracked files, as they stand, that is a git work
tree of its own: for the checks that read which files are tracked."""

import os
import shutil
import subprocess


def copy_tracked(source, dest):
    """Copies the files that the work tree source tracks into dest."""
    listed = subprocess.run(
        ["git", "-C", source, "ls-files", "-z"], capture_output=True, text=True, check=True
    )
    for name in filter(None, listed.stdout.split("\0")):
        if os.path.exists(os.path.join(source, name)):
            os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(dest, name))
    for git in (["init", "-q"], ["add", "-A"]):
        subprocess.run(["git", "-C", dest, *git], capture_output=True, check=True)
