"""packaging/changelog as Debian's dpkg-parsechangelog (dpkg-dev) reads it:
the one reader of the changelog for the tests, the bench and the release."""

import datetime
import os
import re
import subprocess
import tempfile

from harness import ROOT, git

CHANGELOG = os.path.join(ROOT, "packaging", "changelog")


def entries(path):
    """The entries of the changelog at path, newest first: for each, a dict
    of dpkg-parsechangelog's fields (Version, Distribution, Date,
    Timestamp, ...), Changes left out."""
    out = subprocess.run(
        ["dpkg-parsechangelog", "-l", path, "--format", "rfc822", "--all"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    found = []
    for stanza in out.strip().split("\n\n"):
        fields = dict(
            line.split(": ", 1) for line in stanza.splitlines() if ": " in line and line[0] != " "
        )
        fields.pop("Changes", None)
        found.append(fields)
    return found


def newest_changes(path):
    """The change lines of the newest entry of the changelog at path,
    without their leading blanks: none when it lists no change."""
    return changes(path, 0)


def changes(path, offset):
    """The change lines of the entry of the changelog at path that offset
    entries newer ones precede, as newest_changes gives them."""
    out = subprocess.run(
        [
            "dpkg-parsechangelog",
            "-l",
            path,
            "--offset",
            str(offset),
            "--count",
            "1",
            "-S",
            "Changes",
        ],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    # A blank line, the entry's heading, then its lines, a blank one given
    # as ".".
    return [line.strip() for line in out.splitlines()[2:] if line.strip() not in ("", ".")]


def entries_of(text):
    """The entries of a changelog given as text."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "changelog")
        with open(path, "w") as f:
            f.write(text)
        return entries(path)


def shown_version(entry):
    """The version a build of this entry shows: its own once released, and
    while it is UNRELEASED that of a development build of it, which Debian
    sorts below it."""
    unreleased = entry["Distribution"] == "UNRELEASED"
    return entry["Version"] + ("~dev" if unreleased else "")


def stamp(seconds):
    """A file time, in seconds since 1970, as the listings of the packages
    give it: in UTC, to the second."""
    when = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return when.strftime("%Y-%m-%d %H:%M:%S")


def package_fills(package, pattern, path=CHANGELOG):
    """What the expected listing of a package takes from the newest entry
    of the changelog at path: the version a build of it shows, and its date,
    which is every file time of a package; and from the package's file
    name, which pattern matches, its architecture (the pattern's group).
    Raises ValueError for a name that pattern does not match.  The name's
    version is left to the listing, which names the version too."""
    newest = entries(path)[0]
    fills = {"version": shown_version(newest), "date": stamp(int(newest["Timestamp"]))}
    found = re.fullmatch(pattern, os.path.basename(package))
    if not found:
        raise ValueError("not named as a package of cubes is")
    return {**fills, "arch": found[1]}


def releases(tree=ROOT):
    """The releases in the history of the work tree tree, newest first: for
    each, the commit that made it, which touched the changelog and left its
    newest entry released, the last commit before the first after it that
    touched the changelog, which opened the next version, and its version."""
    later = "HEAD"
    for commit in git("rev-list", "HEAD", "--", "packaging/changelog", tree=tree).split():
        newest = entries_of(git("show", f"{commit}:packaging/changelog", tree=tree))[0]
        if newest["Distribution"] != "UNRELEASED":
            last = git("rev-parse", later if later == "HEAD" else f"{later}^", tree=tree).strip()
            yield commit, last, newest["Version"]
        later = commit


def release_commit(version=None, tree=ROOT):
    """The last commit of the work tree tree whose changelog's newest entry
    is the release version (any release, if None), or None."""
    return next((last for _, last, v in releases(tree) if version in (None, v)), None)


def release_made(tree=ROOT):
    """The commit of the work tree tree that made its last release, or None
    before any release.  Commits after it that leave the changelog alone
    are changes since that release, whatever they touch."""
    return next((made for made, _, _ in releases(tree)), None)
