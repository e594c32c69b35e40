#!/usr/bin/env python3
"""The builds, as CMakePresets.json lists them, and what each needs.

    presets.py builds               the builds, one a line
    presets.py packages             the Debian packages that every build needs
    presets.py check [ROOT]         the faults of the list, if any
    presets.py ran BUILD LOG        the faults of a ctest run of BUILD

A build is a configure preset that is not hidden, or "default", the
README's build, which is described by the hidden preset of that name.  Each
preset's vendor field "cubes" names the Debian packages its build needs
("packages") and the ctest tests it must run ("tests"), each list adding to
those of the presets it inherits; "default" also runs what "host" runs.

check fails when a build has no "cubes" field, when a cross build's
triplet has no cross compiler among its packages, or when the builds table
of CONTRIBUTING.md does not have one row for each build.  ran reads what
ctest printed (or its --output-log): it fails when any test was skipped or
not run, as none may be in CI, or when a test the build names is not
there."""

import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def presets(root=ROOT):
    with open(os.path.join(root, "CMakePresets.json")) as f:
        return {p["name"]: p for p in json.load(f)["configurePresets"]}


def builds(root=ROOT):
    return ["default"] + [n for n, p in presets(root).items() if not p.get("hidden")]


def lineage(name, table):
    """The preset name and every preset it inherits from."""
    inherits = table[name].get("inherits", [])
    parents = [inherits] if isinstance(inherits, str) else inherits
    if name == "default":
        parents = parents + ["host"]
    return [name] + [p for parent in parents for p in lineage(parent, table)]


def needs(name, key, table):
    """The union of key ("packages" or "tests") over the preset's lineage."""
    got = []
    for p in lineage(name, table):
        for item in table[p].get("vendor", {}).get("cubes", {}).get(key, []):
            if item not in got:
                got.append(item)
    return got


def variable(name, key, table):
    for p in lineage(name, table):
        if key in table[p].get("cacheVariables", {}):
            return table[p]["cacheVariables"][key]
    return None


def faults(root=ROOT):
    table, found = presets(root), []
    for name in builds(root):
        if "cubes" not in table[name].get("vendor", {}):
            found.append(
                f"CMakePresets.json: {name} has no vendor field cubes, naming the packages"
                " it needs and the tests it must run"
            )
        triplet = variable(name, "CUBES_TRIPLET", table)
        if triplet and f"g++-{triplet}" not in needs(name, "packages", table):
            found.append(f"CMakePresets.json: {name} builds for {triplet}, without g++-{triplet}")
    with open(os.path.join(root, "CONTRIBUTING.md")) as f:
        rows = re.findall(r"^\| `([\w-]+)` \|", f.read(), re.M)
    for name in builds(root):
        if rows.count(name) != 1:
            found.append(f"CONTRIBUTING.md: {rows.count(name)} rows of the builds table for {name}")
    for name in rows:
        if name not in table:
            found.append(f"CONTRIBUTING.md: a row for {name}, which is no build")
    return found


def results(log):
    """What a ctest run printed of each test (or wrote to its --output-log,
    log): "Passed", "***Failed", "***Skipped" and the like, by name."""
    with open(log, errors="replace") as f:
        text = f.read()
    return dict(re.findall(r"^ *\d+/\d+ Test +#\d+: (\S+) \.* *(.*?) +[\d.]+ sec$", text, re.M))


def ran(build, log):
    """Faults of a ctest run of build, from what ctest printed."""
    results_of = results(log)
    found = []
    for name, result in results_of.items():
        if "Skipped" in result or "Not Run" in result:
            found.append(f"{build}: {name} {result.strip('*')}")
    for name in needs(build, "tests", presets()):
        if name not in results_of:
            found.append(f"{build}: no test {name}, which CMakePresets.json names")
    return found


def main():
    what, *args = sys.argv[1:]
    if what == "builds":
        print("\n".join(builds()))
        return 0
    if what == "packages":
        table = presets()
        print("\n".join(sorted({p for b in builds() for p in needs(b, "packages", table)})))
        return 0
    found = faults(*args) if what == "check" else ran(*args)
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
