#!/usr/bin/env python3
"""The gates that CI applies to what it builds, in code that a case can
make fail (test_checkers.py, Gates), rather than in .ci/run's shell.

    gates.py tests BUILD FOLDER LOG     BUILD's tests, run by ctest in FOLDER
    gates.py list NAME COMMAND...       the full list that COMMAND writes
    gates.py same TREE OTHER FILE...    each FILE alike in TREE and OTHER

tests runs ctest (CTEST_PARALLEL_LEVEL jobs at once), keeping its log in
LOG: every test that ctest lists for FOLDER must pass, none may fail, be
skipped or not run (presets.py ran).  list gives COMMAND the bound
2147483647, and the list it writes must have the sha256 of the full list,
FULL_LIST.  same fails when a FILE differs between the
two trees, or is missing from either.  Each gate prints one line of what it
found; on a fault it prints the faults and ends with status 1."""

import filecmp
import hashlib
import os
import subprocess
import sys
import tempfile

import presets

# The sha256 of the full list, the list for 2147483647, as every build must
# write it.
FULL_LIST = "be0da7e22e15da0b3fbf56273076bb16e0baedef788d3ccf2020cdaad011c0f5"


def tests(build, folder, log):
    jobs = os.environ.get("CTEST_PARALLEL_LEVEL", str(os.cpu_count()))
    ctest = ["ctest", "--test-dir", folder, "--parallel", jobs, "--output-on-failure"]
    done = subprocess.run([*ctest, "--output-log", log])
    faults = presets.ran(build, folder, log)
    if done.returncode != 0:
        faults.append(f"{build}: tests failed, status {done.returncode}")
    return faults, f"{build}: every test passed, none skipped; the log is {log}"


def full_list(name, *command):
    # The list goes to a file, not a pipe, which a helper process that wine
    # leaves behind would hold open.
    with tempfile.TemporaryFile() as out:
        done = subprocess.run(command, input=b"2147483647", stdout=out)
        out.seek(0)
        found = hashlib.sha256(out.read()).hexdigest()
    if done.returncode != 0 or found != FULL_LIST:
        return [f"{name} writes a different full list: {found}, status {done.returncode}"], ""
    return [], f"{name}: {found}"


def same(tree, other, *files):
    faults = []
    for name in files:
        here, there = os.path.join(tree, name), os.path.join(other, name)
        if not (os.path.isfile(here) and os.path.isfile(there)):
            faults.append(f"{name}: not in both {tree} and {other}")
        elif not filecmp.cmp(here, there, shallow=False):
            faults.append(f"{name}: {here} and {there} differ")
    return faults, f"built twice, the same bytes: {' '.join(files)}"


def main():
    gate, *args = sys.argv[1:]
    faults, found = {"tests": tests, "list": full_list, "same": same}[gate](*args)
    for fault in faults:
        print(f"gates.py: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
