#!/usr/bin/env python3
"""Checks that the version is the same wherever a release sets it.

    check_release.py SOURCE VERSION [MANPAGE]

VERSION, project()'s, must be the newest entry of packaging/changelog, the
one entry that may be UNRELEASED (the next version, between releases); the
entries are newest first, each version once.  README.md and bench/README.md
give the figures of one release ("the figures of cubes X.Y.Z"): at a
release, its own; between releases, the last release's.  No tracked file but
the changelog names a version that the changelog names, other than VERSION:
README.md names the figures' release on the line that says whose they are,
and bench/README.md, which is all figures, names theirs and the release they
were compared with, the one before them.  Every number of README.md's Speed
section is one that bench/README.md gives.  The man page as built, MANPAGE,
names VERSION and the date of the newest entry's sign-off.  Each fault is reported with the file
that holds it.

Exits with status 77 where SOURCE is not the top of a git work tree, as which
files are tracked is then unknown."""

import email.utils
import os
import re
import subprocess
import sys

ENTRY = re.compile(r"^cubes \((\d+\.\d+\.\d+)\) ([\w-]+); urgency=\w+$", re.M)
FIGURES = re.compile(r"figures of cubes (\d+\.\d+\.\d+)", re.I)
NUMBER = re.compile(r"(?<![\d.,])\d+(?:[.,]\d+)*")
NAMED = re.compile(r"(?<![\d.])\d+\.\d+\.\d+(?!\.?\d)")
FIGURE_TEXTS = ("README.md", "bench/README.md")


def read(source, name):
    with open(os.path.join(source, name), encoding="utf-8") as f:
        return f.read()


def check_changelog(entries, version):
    """Faults of the changelog's entries [(version, distribution)]."""
    if not entries:
        return ["packaging/changelog: no entry"]
    faults = []
    if entries[0][0] != version:
        faults.append(
            f"packaging/changelog: its newest entry is {entries[0][0]}, project()'s {version}"
        )
    faults += [
        f"packaging/changelog: {v} is UNRELEASED, but only the newest entry may be"
        for v, dist in entries[1:]
        if dist == "UNRELEASED"
    ]
    order = [tuple(map(int, v.split("."))) for v, _ in entries]
    if order != sorted(set(order), reverse=True):
        faults.append("packaging/changelog: the entries are not newest first, each version once")
    return faults


def check_man_page(path, changelog, version):
    """Faults of the built man page's .TH line."""
    signoff = re.search(r"^ -- .*>  (.*)$", changelog, re.M)
    date = email.utils.parsedate_to_datetime(signoff[1]).date().isoformat() if signoff else "?"
    want = f'.TH CUBES 1 {date} "cubes {version}" '
    with open(path, encoding="utf-8") as f:
        line = f.readline()
    return (
        []
        if line.startswith(want)
        else [f"{path}: its first line is {line.strip()}, not {want}..."]
    )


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
    return faults + [
        f"README.md: its Speed section gives {n}, which bench/README.md does not"
        for n in NUMBER.findall(speed[1])
        if n not in bench
    ]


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
            for named in NAMED.findall(line):
                if named in versions and named not in allowed.get(name, {version}) | own:
                    faults.append(f"{name}:{number}: names {named}, but this is cubes {version}")
    return faults


def main():
    source, version, *man = sys.argv[1:]
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True)
    if top.returncode != 0 or not os.path.samefile(top.stdout.decode().strip(), source):
        print(f"{source} is not the top of a git work tree: which files it tracks is unknown")
        return 77
    tracked = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    changelog = read(source, "packaging/changelog")
    entries = ENTRY.findall(changelog)
    versions = [v for v, _ in entries]
    released = [v for v, dist in entries if dist != "UNRELEASED"]
    at_release = bool(entries) and entries[0][1] != "UNRELEASED"
    # The figures' release, and the one before it, which they are compared with.
    figures = released[0] if released else None
    compared = versions[versions.index(figures) + 1 :][:1] if figures else []
    allowed = {"bench/README.md": {version, figures, *compared}}

    faults = check_changelog(entries, version)
    for path in man:
        faults += check_man_page(path, changelog, version)
    faults += check_figures(source, figures, at_release)
    names = filter(None, tracked.stdout.decode().split("\0"))
    faults += check_named(source, names, version, allowed, figures, versions)
    for fault in faults:
        print(fault)
    print(f"cubes {version}: {len(faults)} faults found")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
