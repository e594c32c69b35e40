#!/usr/bin/env python3
"""Checks what a release sets, wherever it is set.

    check_release.py SOURCE [MANPAGE]

packaging/changelog, as dpkg-parsechangelog reads it: only its newest entry
may be UNRELEASED (the next version, between releases); the entries are
newest first, each version once, each dated after the one before it, on the
weekday its date names.  README.md and bench/README.md give the figures of
one release ("the figures of cubes X.Y.Z"): at a release, its own; between
releases, the last release's.  The lines of the tracked files that name a
version that the changelog names, the figures aside, are the lines of
tests/expected/versions-named.txt, in order, where {version} stands for the
newest entry's version and {release} for the last release's; a difference
is shown as a unified diff, and UPDATE_EXPECTED set in the environment
writes the copy instead.  The figures between the markers of both texts are
the ones that the release command makes from the bench's output it keeps,
bench/figures.json, again shown as a diff; before the first release whose output it kept,
FIRST_KEPT, there is none to make them from, and the check says so.
packaging/SHA256SUMS, which the release command commits, holds sha256sum's
lines of the last release's files only, at a release one for every file
that a build ships (the presets' ships), and has packaging/BUILDINFO beside
it naming that release; before FIRST_SUMMED there is none, and the check
says so.  Every
number of README.md's Speed section is one that bench/README.md gives.  The
man page as built, MANPAGE, names the version a build shows (X.Y.Z~dev
while the entry is UNRELEASED) and the date of the newest entry.  Each
fault is reported with the file that holds it.

Fails, saying why on one line, where SOURCE is not the top of a git work
tree, as which files are tracked is then unknown (test_release.py skips
there)."""

import argparse
import email.utils
import json
import os
import re
import subprocess
import sys

import changelog
import presets
from harness import (
    ROOT,
    UPDATE,
    difference,
    is_work_tree,
    same_as_expected,
    tracked,
)

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release  # noqa: E402

FIGURES = re.compile(r"figures of cubes (\d+\.\d+\.\d+)", re.I)
NUMBER = re.compile(r"(?<![\d.,])\d+(?:[.,]\d+)*")
NAMED = re.compile(r"(?<![\d.])\d+\.\d+\.\d+(?!\.?\d)")
NAMING = "tests/expected/versions-named.txt"
# The first release whose bench output the release command kept.
FIRST_KEPT = (1, 1, 3)
SUMS = (release.COMMITTED_SUMS, release.BUILDINFO)
# The first release whose sums the release command committed.
FIRST_SUMMED = (1, 3, 0)


def read(source, name):
    with open(os.path.join(source, name), encoding="utf-8") as f:
        return f.read()


def check_changelog(entries):
    """Faults of the changelog's entries, newest first (dpkg-parsechangelog
    finds one at least, or fails)."""
    faults = []
    for e in entries[1:]:
        if e["Distribution"] == "UNRELEASED":
            faults.append(
                f"packaging/changelog: {e['Version']} is UNRELEASED, but only the newest entry"
                " may be"
            )
    order = [tuple(map(int, e["Version"].split("."))) for e in entries]
    if order != sorted(set(order), reverse=True):
        faults.append("packaging/changelog: the entries are not newest first, each version once")
    for entry, before in zip(entries, entries[1:]):
        if int(entry["Timestamp"]) <= int(before["Timestamp"]):
            faults.append(
                f"packaging/changelog: {entry['Version']} is dated {entry['Date']},"
                f" not after {before['Version']}'s {before['Date']}"
            )
    for entry in entries:
        day = email.utils.parsedate_to_datetime(entry["Date"]).strftime("%a")
        if not entry["Date"].startswith(f"{day}, "):
            faults.append(
                f"packaging/changelog: {entry['Version']} is dated {entry['Date']},"
                f" but that day is a {day}"
            )
    return faults


def check_man_page(path, newest):
    """Faults of the built man page's .TH line."""
    date = email.utils.parsedate_to_datetime(newest["Date"]).date().isoformat()
    want = f'.TH CUBES 1 {date} "cubes {changelog.shown_version(newest)}" '
    with open(path, encoding="utf-8") as f:
        line = f.readline()
    if not line.startswith(want):
        return [f"{path}: its first line is {line.strip()}, not {want}..."]
    return []


def check_figures(source, figures, at_release):
    """Faults of the figures that the texts give: whose they are, and the
    README's Speed section against bench/README.md."""
    faults = []
    for name in release.FIGURE_TEXTS:
        given = sorted(set(FIGURES.findall(read(source, name))))
        if given != [figures]:
            when = (
                "a release gives its own" if at_release else "between releases, the last release's"
            )
            faults.append(
                f"{name}: gives the figures of cubes {' and '.join(given) or 'no version'};"
                f" {when}, {figures}"
            )
    speed = re.search(r"^## Speed\n(.*?)(?=^## |\Z)", read(source, "README.md"), re.S | re.M)
    if not speed:
        return faults + ["README.md: no Speed section"]
    bench = set(NUMBER.findall(read(source, "bench/README.md")))
    for n in NUMBER.findall(speed[1]):
        if n not in bench:
            faults.append(f"README.md: its Speed section gives {n}, which bench/README.md does not")
    return faults


def diff(name, want, got):
    """The fault of the lines got, where the lines want were expected: a
    unified diff."""
    return [
        difference(
            "".join(f"{line}\n" for line in want), "".join(f"{line}\n" for line in got), name
        ).rstrip("\n")
    ]


def check_kept(source, figures):
    """Faults of the figures against the bench's output they were made
    from: each block between the markers made again and compared whole."""
    path = os.path.join(source, release.KEPT)
    if not os.path.exists(path):
        # Reached only while the figures are those of a release before
        # FIRST_KEPT, by the tree itself.
        if tuple(map(int, figures.split("."))) < FIRST_KEPT:  # pragma: no cover
            first = ".".join(map(str, FIRST_KEPT))
            print(
                f"{release.KEPT}: none for the figures of cubes {figures}, which came before the"
                f" release command kept the bench's output; the check starts with {first}"
            )
            return []
        return [f"{release.KEPT}: not in the tree, but the figures of cubes {figures} need it"]
    with open(path) as f:
        kept = json.load(f)
    if kept["version"] != figures:
        return [f"{release.KEPT}: the bench's output of cubes {kept['version']}, not {figures}"]
    faults = []
    for name, block in release.texts(kept).items():
        stands = release.PLACE.search(read(source, name))
        found = stands[0] if stands else ""
        want = f"{release.BEGIN}\n{block}\n{release.END}"
        if found != want:
            faults += diff(name, want.splitlines(), found.splitlines())
    return faults


def check_sums(source, figures, at_release):
    """Faults of the committed sums: the last release's, a line for every
    file that a build ships at a release, and the toolchain beside them."""
    path = os.path.join(source, release.COMMITTED_SUMS)
    if not os.path.exists(path):
        if tuple(map(int, figures.split("."))) < FIRST_SUMMED:
            first = ".".join(map(str, FIRST_SUMMED))
            print(
                f"{release.COMMITTED_SUMS}: none for cubes {figures}, released before the"
                f" release command committed its sums; the check starts with {first}"
            )
            return []
        return [f"{release.COMMITTED_SUMS}: not in the tree, but cubes {figures} is released"]
    faults, names = [], []
    for line in read(source, release.COMMITTED_SUMS).splitlines():
        summed = release.SUMMED.fullmatch(line)
        if not summed:
            faults.append(f"{release.COMMITTED_SUMS}: {line!r} is no line of sha256sum's")
        elif summed[2] != figures:
            faults.append(
                f"{release.COMMITTED_SUMS}: sums {summed[1]}, of cubes {summed[2]}, not of the"
                f" last release, {figures}"
            )
        else:
            names.append(summed[1])
    # Between releases a build may ship files that the last release had
    # not yet.
    if at_release:
        for paths in presets.shipped(source).values():
            for name in (os.path.basename(p).replace("@VERSION@", figures) for p in paths):
                if name not in names:
                    faults.append(
                        f"{release.COMMITTED_SUMS}: no line for {name}, which a build ships"
                    )
    if not os.path.exists(os.path.join(source, release.BUILDINFO)):
        return faults + [
            f"{release.BUILDINFO}: not in the tree, beside the sums of cubes {figures}"
        ]
    if f" cubes {figures}," not in read(source, release.BUILDINFO).partition("\n")[0]:
        faults.append(f"{release.BUILDINFO}: its first line does not name cubes {figures}")
    return faults


def naming(source, tracked, versions):
    """The lines of the tracked files that name a version of the changelog,
    each with its file."""
    lines = []
    for name in tracked:
        # The changelog is where the versions come from; the copy names
        # them as the other files do; the bench's output names the releases
        # its figures are of and against, and is held whole through them;
        # the sums and the toolchain are the last release's, which
        # check_sums holds.
        if name in ("packaging/changelog", NAMING, release.KEPT, *SUMS):
            continue
        try:
            text = read(source, name)
        except (UnicodeDecodeError, FileNotFoundError):
            continue
        # The figures are compared whole with the bench's output.
        for line in release.PLACE.sub("", text).splitlines():
            if set(NAMED.findall(line)) & set(versions):
                lines.append(f"{name}: {line.strip()}")
    return lines


def check_naming(source, lines, version, figures):
    """Faults of the lines that name a version, in order, against their
    expected copy, NAMING, with the newest version and the last release
    filled in (harness.same_as_expected, which prints the diff)."""
    got = "".join(f"{line}\n" for line in sorted(lines))
    fills = {"version": version, "release": figures}
    if same_as_expected(got, os.path.join(source, NAMING), fills):
        return []
    return [f"{NAMING}: not the lines that name a version (the diff above; {UPDATE}=1 writes it)"]


def check(source, man):
    """Prints the faults of the tree source and of the man pages man; gives
    the status."""
    entries = changelog.entries(os.path.join(source, "packaging/changelog"))
    versions = [e["Version"] for e in entries]
    released = [e["Version"] for e in entries if e["Distribution"] != "UNRELEASED"]
    at_release = bool(entries) and entries[0]["Distribution"] != "UNRELEASED"
    version = versions[0] if versions else None
    # The figures' release.
    figures = released[0] if released else None

    faults = check_changelog(entries)
    for path in man:
        faults += check_man_page(path, entries[0])
    faults += check_figures(source, figures, at_release)
    names = tracked(tree=source)
    faults += check_naming(source, naming(source, names, versions), version, figures)
    faults += check_kept(source, figures)
    faults += check_sums(source, figures, at_release)
    for fault in faults:
        print(fault)
    print(f"cubes {version}: {len(faults)} faults found")
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description="Checks what a release sets, wherever it is set.")
    parser.add_argument("source", metavar="SOURCE", help="the top of the source tree")
    parser.add_argument(
        "man",
        metavar="MANPAGE",
        nargs="*",
        help="the man page as built, whose version and date are checked (default: none)",
    )
    args = parser.parse_args()
    source, man = args.source, args.man
    # In a tree exported without git, which files are tracked is unknown.
    if not is_work_tree(source):
        reason = f"needs a git work tree, to know what is tracked: {source} is not the top of one"
        sys.exit(f"check_release.py: {reason}")
    # A file that is not there, or a changelog that dpkg-parsechangelog
    # cannot read, is named on one line.
    try:
        return check(source, man)
    except OSError as error:
        sys.exit(f"check_release.py: {error.filename}: {error.strerror}")
    except subprocess.CalledProcessError as failed:
        said = failed.stderr.strip().splitlines()
        sys.exit(f"check_release.py: {' '.join(failed.cmd)}: {said[-1] if said else failed}")


if __name__ == "__main__":
    sys.exit(main())
