"""The list of builds (tests/presets.py check): what CMakePresets.json says
of each build agrees with CONTRIBUTING.md's table of builds and README.md's
table of packages, as the tree holds them; and a tree in which they
disagree, in each of the ways below, is refused with what is wrong."""

import os
import re

import pytest

import presets
from harness import ROOT, replaced

# A build no one would add, whose compiler no one could install.
MADE_UP = (
    '{"name": "no-such-build", "inherits": "cross", %s'
    '"cacheVariables": {"CUBES_TRIPLET": "no-such-linux-gnu"}},'
)
VENDOR = '"vendor": {"cubes": {"packages": [%s]}}, '
COMPILER = '"g++-no-such-linux-gnu"'
SHIPS = '"ships": ["cubes_@VERSION@_m68k.deb"]'


def after(file, old, text):
    """The edit that puts text after old in file."""
    return (file, old, old + text)


def preset(text):
    """A configure preset added at the top of the list."""
    return after("CMakePresets.json", '"configurePresets": [', text)


def build_row(text="| `no-such-build` | g++ | qemu |\n"):
    """A row added at the top of CONTRIBUTING.md's table of builds."""
    return after("CONTRIBUTING.md", "|---|---|---|\n", text)


def package_row(text):
    """A row added at the top of README.md's table of packages."""
    return after("README.md", "|---|---|---|---|\n", text)


def tree(folder, edits):
    """The three files that the check reads, in folder, with each edit
    (file, old, new) made."""
    for name in ["CMakePresets.json", "CONTRIBUTING.md", "README.md"]:
        with open(os.path.join(ROOT, name)) as f:
            text = f.read()
        for file, old, new in edits:
            if file == name:
                text = replaced(text, old, new, name)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    return str(folder)


def test_agrees():
    assert presets.faults() == []


BAD = [
    (
        "a build with nothing said",
        [preset(MADE_UP % ""), build_row()],
        "no-such-build has no vendor field cubes",
    ),
    (
        "a cross build without its compiler",
        [preset(MADE_UP % (VENDOR % "")), build_row()],
        r"no-such-build builds for no-such-linux-gnu, without g\+\+-no-such-linux-gnu",
    ),
    (
        "a build with no row",
        [preset(MADE_UP % (VENDOR % COMPILER))],
        "CONTRIBUTING.md: 0 rows of the builds table for no-such-build",
    ),
    (
        "a row for no build",
        [build_row()],
        "CONTRIBUTING.md: a row for no-such-build, which is no build",
    ),
    (
        "a package with no row",
        [preset(MADE_UP % (VENDOR % COMPILER).replace("]}", f"], {SHIPS}}}")), build_row()],
        r"README.md: 0 rows of the table of packages for cubes_<version>_m68k\.deb",
    ),
    (
        "a package's row that no build ships",
        [package_row("| Windows | 16-bit | `cubes-<version>-win16.zip` | `windows` |\n")],
        r"README.md: a row for cubes-<version>-win16\.zip, which no build ships",
    ),
    (
        "a package's row naming another preset",
        [
            (
                "README.md",
                "`cubes_<version>_arm64.deb` | `aarch64` |",
                "`cubes_<version>_arm64.deb` | `s390x` |",
            )
        ],
        r"the row of cubes_<version>_arm64\.deb names `s390x`, not its build, aarch64",
    ),
    (
        "a package's row naming another architecture",
        [
            (
                "README.md",
                "| s390x | `cubes_<version>_s390x.deb`",
                "| m68k | `cubes_<version>_s390x.deb`",
            )
        ],
        r"the row of cubes_<version>_s390x\.deb gives it the architecture m68k",
    ),
    (
        "a zip's row naming other bits",
        [
            (
                "README.md",
                "| 64-bit x86-64 | `cubes-<version>-win64.zip`",
                "| 32-bit x86 | `cubes-<version>-win64.zip`",
            )
        ],
        r"the row of cubes-<version>-win64\.zip gives it the architecture 32-bit x86",
    ),
    (
        "the plain build's row naming a preset",
        [
            (
                "README.md",
                "`cubes_<version>_amd64.deb` | (the plain build) |",
                "`cubes_<version>_amd64.deb` | `default` |",
            )
        ],
        r"the row of cubes_<version>_amd64\.deb names `default`, not its build, default",
    ),
    (
        "the README naming another CMake for the presets",
        [("README.md", "presets need CMake ", "presets need CMake 3.0 or later, CMake ")],
        r"README.md: says the presets need CMake \['3\.0'\], not \['",
    ),
]


@pytest.mark.parametrize("edits, says", [row[1:] for row in BAD], ids=[row[0] for row in BAD])
def test_refused(tmp_path, edits, says):
    found = "\n".join(presets.faults(tree(tmp_path, edits)))
    assert re.search(says, found), f"no {says!r} among the faults:\n{found}"
