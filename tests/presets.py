#!/usr/bin/env python3
"""The builds, as CMakePresets.json lists them, and what each needs.

    presets.py packages         the Debian packages that every build needs
    presets.py ships            the files of a release, in their builds' folders
    presets.py check [ROOT]     the faults of the list, if any

A build is a configure preset that is not hidden, or "default", the
README's build, which is described by the hidden preset of that name.  Each
preset's vendor field "cubes" names the Debian packages its build needs,
adding to those of the presets it inherits; "default" also needs what
"host" needs.  Its "ships" names the files that a plain cpack makes in the
build's folder for a release, @VERSION@ standing for the version a build
shows; a release is the files that every build ships.

check fails when a build has no "cubes" field, when a cross build's
triplet has no cross g++ among its packages, when the builds table of
CONTRIBUTING.md does not have one row for each build, when the table of
packages of README.md does not have one row for each file a build ships
(<version> for @VERSION@), or when README.md names another CMake than the
presets' cmakeMinimumRequired as the one they need.  A file that is
missing is named on one line, with status 1."""

import argparse
import json
import os
import re
import sys

import changelog
from harness import ROOT


def read(root=ROOT):
    with open(os.path.join(root, "CMakePresets.json")) as f:
        return json.load(f)


def presets(root=ROOT):
    return {p["name"]: p for p in read(root)["configurePresets"]}


def builds(root=ROOT):
    return ["default"] + [n for n, p in presets(root).items() if not p.get("hidden")]


def folder(build):
    """The build's folder, from the top of the tree."""
    return "build" if build == "default" else f"build-{build}"


# A row of the README's table of packages: its system, its architecture,
# its file and the build that ships it.
ROW = r"^\| [^|\n]* \| ([^|\n]*) \| `(cubes[^`]*)` \| ([^|\n]*) \|$"


def shipped(root=ROOT):
    """The files of a release, by the builds that make them: for each
    build that ships any, its folder and the files' paths in it."""
    table, found = presets(root), {}
    for name in builds(root):
        files = table[name].get("vendor", {}).get("cubes", {}).get("ships", [])
        if files:
            found[name] = [f"{folder(name)}/{file}" for file in files]
    return found


def lineage(name, table):
    """The preset name and every preset it inherits from."""
    inherits = table[name].get("inherits", [])
    parents = [inherits] if isinstance(inherits, str) else inherits
    if name == "default":
        parents = parents + ["host"]
    return [name] + [p for parent in parents for p in lineage(parent, table)]


def needs(name, table):
    """The union of the packages over the preset's lineage."""
    got = []
    for p in lineage(name, table):
        for item in table[p].get("vendor", {}).get("cubes", {}).get("packages", []):
            if item not in got:
                got.append(item)
    return got


def variable(name, key, table):
    for p in lineage(name, table):
        if key in table[p].get("cacheVariables", {}):
            return table[p]["cacheVariables"][key]
    return None


def compiler(triplet):
    """Debian's package of the cross g++ for triplet: MinGW-w64's are named
    for the processor alone."""
    cpu, _, system = triplet.partition("-")
    if system == "w64-mingw32":
        return f"g++-mingw-w64-{cpu.replace('_', '-')}"
    return f"g++-{triplet}"


def faults(root=ROOT):
    table, found = presets(root), []
    for name in builds(root):
        if "cubes" not in table[name].get("vendor", {}):
            found.append(
                f"CMakePresets.json: {name} has no vendor field cubes, naming the packages"
                " it needs"
            )
        triplet = variable(name, "CUBES_TRIPLET", table)
        if triplet and compiler(triplet) not in needs(name, table):
            found.append(
                f"CMakePresets.json: {name} builds for {triplet}, without {compiler(triplet)}"
            )
    with open(os.path.join(root, "CONTRIBUTING.md")) as f:
        rows = re.findall(r"^\| `([\w-]+)` \|", f.read(), re.M)
    for name in builds(root):
        if rows.count(name) != 1:
            found.append(f"CONTRIBUTING.md: {rows.count(name)} rows of the builds table for {name}")
    for name in rows:
        if name not in table:
            found.append(f"CONTRIBUTING.md: a row for {name}, which is no build")
    with open(os.path.join(root, "README.md")) as f:
        readme = f.read()
    minimum = read(root)["cmakeMinimumRequired"]
    wanted = f"{minimum['major']}.{minimum['minor']}"
    said = re.findall(r"presets\s+need\s+CMake\s+(\S+)\s+or\s+later", readme)
    if said != [wanted]:
        found.append(f"README.md: says the presets need CMake {said}, not [{wanted!r}]")
    rows = re.findall(ROW, readme, re.M)
    files = {
        os.path.basename(path).replace("@VERSION@", "<version>"): build
        for build, paths in shipped(root).items()
        for path in paths
    }
    named = [name for _, name, _ in rows]
    for name in files:
        if named.count(name) != 1:
            found.append(f"README.md: {named.count(name)} rows of the table of packages for {name}")
    for arch, name, preset in rows:
        if name not in files:
            found.append(f"README.md: a row for {name}, which no build ships")
            continue
        build = files[name]
        if preset != ("(the plain build)" if build == "default" else f"`{build}`"):
            found.append(f"README.md: the row of {name} names {preset}, not its build, {build}")
        # A zip's or an .msi's name gives its bits, the others' their
        # architecture.
        bits = re.search(r"win(\d\d)\.(zip|msi)$", name)
        if (f"{bits[1]}-bit" not in arch) if bits else (arch not in name):
            found.append(f"README.md: the row of {name} gives it the architecture {arch}")
    return found


def main():
    parser = argparse.ArgumentParser(description="The builds and what each needs.")
    what = parser.add_subparsers(dest="what", required=True)
    what.add_parser("packages", help="print the Debian packages that every build needs")
    what.add_parser("ships", help="print the files of a release, in their builds' folders")
    check = what.add_parser("check", help="print the faults of the list of builds")
    check.add_argument("root", nargs="?", default=ROOT, help="the tree (default: %(default)s)")
    args = parser.parse_args()
    if args.what == "packages":
        table = presets()
        print("\n".join(sorted({p for b in builds() for p in needs(b, table)})))
        return 0
    if args.what == "ships":
        version = changelog.shown_version(changelog.entries(changelog.CHANGELOG)[0])
        paths = [path for paths in shipped().values() for path in paths]
        print("\n".join(path.replace("@VERSION@", version) for path in paths))
        return 0
    try:
        found = faults(args.root)
    except OSError as error:
        found = [f"presets.py: {error.filename}: {error.strerror}"]
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
