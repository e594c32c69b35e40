#!/usr/bin/env python3
"""Checks what a release sets, wherever it is set.

    check_release.py SOURCE [MANPAGE]

packaging/changelog, as dpkg-parsechangelog reads it: only its newest entry
may be UNRELEASED (the next version, between releases); the entries are
newest first, each version once, each dated after the one before it, on the
weekday its date names.  README.md and bench/README.md give the figures of
one release ("the figures of cubes X.Y.Z"): at a release, its own; between
releases, the last release's.  No tracked file but the changelog names a
version that the changelog names, other than the newest, but as "released
as X.Y.Z", which says what held of that release's code: README.md names
the figures' release on the line that says whose they are, and
bench/README.md, which is all figures, names theirs and the release they
were compared with, the one before them.  Every number of README.md's
Speed section is one that bench/README.md gives.  The man page as built,
MANPAGE, names the version a build shows (X.Y.Z~dev while the entry is
UNRELEASED) and the date of the newest entry.  Each fault is reported with
the file that holds it.

Exits with status 77, a skip, where SOURCE is not the top of a git work
tree, as which files are tracked is then unknown; CI, where it must run,
takes a skip as a failure."""

import email.utils
import os
import re
import subprocess
import sys

import changelog

FIGURES = re.compile(r"figures of cubes (\d+\.\d+\.\d+)", re.I)
NUMBER = re.compile(r"(?<![\d.,])\d+(?:[.,]\d+)*")
NAMED = re.compile(r"(?<![\d.])\d+\.\d+\.\d+(?!\.?\d)")
# A line may say what held of the code of an older release.
HISTORY = re.compile(r"released as (\d+\.\d+\.\d+)")
FIGURE_TEXTS = ("README.md", "bench/README.md")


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
    for name in FIGURE_TEXTS:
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


def check_named(source, tracked, version, allowed, figures, versions):
    """Faults of the tracked files that name a version of the changelog they
    should not."""
    faults = []
    for name in tracked:
        if name == "packaging/changelog":
            continue
        try:
            lines = read(source, name).splitlines()
        except (UnicodeDecodeError, FileNotFoundError):
            continue
        for number, line in enumerate(lines, 1):
            own = {figures} if name == "README.md" and FIGURES.search(line) else set()
            own |= set(HISTORY.findall(line))
            for named in NAMED.findall(line):
                if named in versions and named not in allowed.get(name, {version}) | own:
                    faults.append(f"{name}:{number}: names {named}, but this is cubes {version}")
    return faults


def main():
    source, *man = sys.argv[1:]
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True)
    if top.returncode != 0 or not os.path.samefile(top.stdout.decode().strip(), source):
        print(f"needs a git work tree, to know what is tracked: {source} is not the top of one")
        return 77
    tracked = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    entries = changelog.entries(os.path.join(source, "packaging/changelog"))
    versions = [e["Version"] for e in entries]
    released = [e["Version"] for e in entries if e["Distribution"] != "UNRELEASED"]
    at_release = bool(entries) and entries[0]["Distribution"] != "UNRELEASED"
    version = versions[0] if versions else None
    # The figures' release, and the one before it, which they are compared with.
    figures = released[0] if released else None
    compared = versions[versions.index(figures) + 1 :][:1] if figures else []
    allowed = {"bench/README.md": {version, figures, *compared}}

    faults = check_changelog(entries)
    for path in man:
        faults += check_man_page(path, entries[0])
    faults += check_figures(source, figures, at_release)
    names = filter(None, tracked.stdout.decode().split("\0"))
    faults += check_named(source, names, version, allowed, figures, versions)
    for fault in faults:
        print(fault)
    print(f"cubes {version}: {len(faults)} faults found")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
