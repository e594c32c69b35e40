#!/usr/bin/env python3
"""The faults: each something made wrong on purpose, with what must then go
red.  Every fault is one row of FAULTS, of one of two kinds:

- an edit: exact replacements of text in tracked files (the program, a
  text, a package's recipe, a checker), and the tests that must then fail on
  each build it names ("default", the README's, or a preset): ctest tests of
  that build, or checks of tests/lint.py, written lint:CHECK;
- a case: a bad artefact given to a checker, made by a group of
  fixtures.py from a good one, and what the checker must say as it ends
  with status 1.

    faults.py cases GROUP [OPTION...]

runs the cases of GROUP (the ctest test Faults.GROUP): its good artefacts
must pass, each case must fail with its message, and then every line and
branch of the files the group covers must have been reached
(python3-coverage, report --fail-under=100).  Each edit that names
Faults.GROUP on some build and changes no file that is built is made there
too, in a copy of the tracked files: with it in, at least one of the
group's cases must pass."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Callable, NamedTuple, Optional

import fixtures
from harness import ROOT, copy_tracked, is_work_tree, replaced


class Fault(NamedTuple):
    name: str
    # An edit: (file, old, new) replacements, old standing once in file,
    # and {build: [tests that must then fail]}.
    edits: tuple = ()
    red: Optional[dict] = None
    # A case: its group, what the checker must print (a regular
    # expression), and the function of the group's fixture that makes the
    # bad artefact and gives the checker's run.
    group: str = ""
    says: str = ""
    bad: Optional[Callable] = None


def edit(name, edits, red):
    return Fault(name, edits=tuple(edits), red=red)


def case(group, name, says, bad):
    return Fault(name, group=group, says=says, bad=bad)


# Files whose edit needs a build of its own: the program, the test programs
# and what configures a build.
# python3-coverage's settings.
RC = os.path.join(ROOT, "tests", "coverage.ini")
BUILT = re.compile(r"(\.(cpp|h|cmake|in)|CMakeLists\.txt|CMakePresets\.json)$")


FAULTS = [
    # -- The program ------------------------------------------------------
    # -- The tests of the program -----------------------------------------
    # -- The packages and the install -------------------------------------
    # The faults of a listing, each made in every group whose listing has it,
    # by the method of the group's fixture named so, and the lines of the
    # diff of the expected copy it must show: each its sign, then its
    # pattern (fixtures.Listing.shows).
    *[
        case(group, fault, fixtures.GROUPS[group].shows(lines), lambda f, m=make: getattr(f, m)())
        for fault, make, lines in [
            ("a file missing", "missing", [("-", r"-\S+ .*(?<![^ /]){dropped}")]),
            ("a file extra", "extra", [("+", r"-\S+ .*(?<![^ /]){extra}")]),
            ("an extra symlink", "symlink", [("+", r"l\S+ .*(?<![^ /]){link} -> {target}")]),
            (
                "a symlink's target changed",
                "relinked",
                [
                    ("-", r"l\S+ .*(?<![^ /]){link} -> {target}"),
                    ("+", r"l\S+ .*(?<![^ /]){link} -> {retarget}"),
                ],
            ),
            ("a mode changed", "mode", [("+", r"-rw-r--r-- .*(?<![^ /]){program}")]),
            ("a day late", "late", [("+", r".* {late} .*(?<![^ /]){program}")]),
            ("another version", "version", [("+", r".*{version}.*")]),
        ]
        for group in ("Zip", "Tarball", "Deb", "Install")
        if hasattr(fixtures.GROUPS[group], make)
    ],
    # A package that cannot be read: one line, no traceback.
    *[
        case(
            group,
            fault,
            rf"\Acheck_\w+\.py: [^\n]*{says}[^\n]*\n\Z",
            lambda f, m=make: getattr(f, m)(),
        )
        for fault, make, says in [
            ("a package that is not there", "absent", "No such file or directory"),
            ("a folder for the package", "folder_given", "Is a directory"),
        ]
        for group in ("Zip", "Tarball", "Deb")
    ],
    case(
        "Zip",
        "README.txt in LF",
        "README.txt: a line not ended by CRLF alone",
        lambda f: f.readme_made("LF", lambda text: text.replace(b"\r\n", b"\n")),
    ),
    case(
        "Zip",
        "LICENSE.txt in LF",
        "LICENSE.txt: a line not ended by CRLF",
        lambda f: f.licence_in_lf(),
    ),
    case(
        "Zip",
        "not ASCII",
        "not ASCII",
        lambda f: f.readme_with("ascii", "caf\xc3\xa9".encode("latin-1")),
    ),
    case("Zip", "81 columns", "a line of 81 columns", lambda f: f.readme_with("wide", b"x" * 81)),
    # A line that only a Linux user could follow, for each kind.
    *[
        case(
            "Zip",
            kind,
            "not for Windows",
            lambda f, kind=kind, line=line: f.readme_with(kind, line),
        )
        for kind, line in [
            ("Ctrl-D", b"Press Ctrl-D."),
            ("SIGPIPE", b"A closed pipe raises SIGPIPE."),
            ("a shell prompt", b"    $ cubes < bound.txt"),
            ("a pipe into tail", b"    C:\\> cubes.exe < bound.txt | tail -n 4"),
            ("a path in bin/", b"Run bin/cubes."),
        ]
    ],
    case("Zip", "dashes one short", "an underline of", lambda f: f.underline_short()),
    case("Zip", "the title's rule one long", "an underline of", lambda f: f.title_rule_long()),
    case("Zip", "another exe", "not .*, the one built", lambda f: f.other_exe()),
    case(
        "Zip",
        "a zip named other than its folder",
        "no cubes-other/cubes.exe, in the folder named as the zip",
        lambda f: f.misnamed(),
    ),
    case("Zip", "not stripped", "debug sections", lambda f: f.unstripped()),
    case("Zip", "not a PE file", "not a PE file", lambda f: f.not_pe()),
    case("Tarball", "another folder", "top folders", lambda f: f.changed("folder", top="cubes")),
    case(
        "Tarball",
        "an absent file",
        "names share/doc/cubes/NEWS, which is not there",
        lambda f: f.readme_with("absent", b"See share/doc/cubes/NEWS."),
    ),
    case(
        "Tarball",
        "another folder's README",
        "does not name its folder",
        lambda f: f.readme_made("readme", lambda text: text.replace(f.top.encode(), b"cubes-0.9")),
    ),
    case("Tarball", "a Markdown heading", "Markdown", lambda f: f.readme_with("heading", b"# Use")),
    case("Tarball", "a Markdown fence", "Markdown", lambda f: f.readme_with("fence", b"```")),
    case(
        "Tarball",
        "a Markdown link",
        "Markdown",
        lambda f: f.readme_with("link", b"See [the manual](cubes.1)."),
    ),
    case(
        "Tarball", "81 columns", "a line of 81 columns", lambda f: f.readme_with("wide", b"x" * 81)
    ),
    case(
        "Tarball",
        "a CR",
        "README: a line not ended by LF alone",
        lambda f: f.readme_with("cr", b"CRLF\r"),
    ),
    case(
        "Tarball",
        "not ASCII",
        "not ASCII",
        lambda f: f.readme_with("ascii", "caf\xc3\xa9".encode("latin-1")),
    ),
    case(
        "Tarball",
        "a folder's entry missing",
        fixtures.Tarball.shows([("-", r"d\S+ .*/share/doc")]),
        lambda f: f.folder_entry_missing(),
    ),
    case(
        "Deb",
        "no md5sums",
        fixtures.Deb.shows([("-", r"-\S+ .* \./md5sums")]),
        lambda f: f.no_md5sums(),
    ),
    case("Deb", "an empty override", "statically-linked-binary", lambda f: f.empty_override()),
    case(
        "Install",
        "the .tar.gz's own file",
        fixtures.Install.shows([("+", r"-rw-r--r-- LICENSE")]),
        lambda f: f.tarball_file(),
    ),
    case(
        "Install", "an install that fails", "the install ended with status", lambda f: f.failing()
    ),
    case(
        "Install",
        "a cmake that is not there",
        r"\Acheck_install\.py: [^\n]*No such file or directory[^\n]*\n\Z",
        lambda f: f.no_cmake(),
    ),
    # The checks, each with a rule narrowed: a pattern, a list or a bound
    # that still lets the check report the fault's kind, which the coverage
    # of its cases cannot tell.
    edit(
        "the zip's underlines not checked",
        [("tests/check_zip.py", "and len(line) != len(above):", "and False:")],
        {"windows": ["Faults.Zip"]},
    ),
    edit(
        "the zip's title rule not checked",
        [("tests/check_zip.py", 'r"(=+|-+)"', 'r"(-+)"')],
        {"windows": ["Faults.Zip"]},
    ),
    edit(
        "the zip's licence not checked",
        [("tests/check_zip.py", 'if name.endswith(".txt"):', 'if name.endswith("README.txt"):')],
        {"windows": ["Faults.Zip"]},
    ),
    *[
        edit(
            f"{kind} allowed in the zip's texts",
            [("tests/check_zip.py", f"    {pattern},\n", "")],
            {"windows": ["Faults.Zip"]},
        )
        for kind, pattern in [
            ("Ctrl-D", 'r"Ctrl-D"'),
            ("SIGPIPE", 'r"SIGPIPE"'),
            ("a shell prompt", 'r"^\\s*\\$ "'),
            ("a pipe into tail", 'r"\\|\\s*(tr|tail|wc|head|grep)\\b"'),
            ("bin/", 'r"(^|\\s)(bin|share)/"'),
        ]
    ],
    edit(
        "an unstripped cubes.exe",
        [("CMakeLists.txt", "$<$<CONFIG:Release,MinSizeRel>:-s>", "")],
        {"windows": ["Faults.Zip"]},
    ),
    edit(
        "a text of 81 columns allowed",
        [("tests/package_texts.py", "if len(line) > 80:", "if len(line) > 81:")],
        {"default": ["Faults.Tarball"], "windows": ["Faults.Zip"]},
    ),
    edit(
        "Markdown allowed in the tarball's README",
        [("tests/check_tarball.py", '[r"^(#|```)|\\]\\("]', '[r"^```"]')],
        {"default": ["Faults.Tarball"]},
    ),
    edit(
        "lintian made never to fail",
        [("tests/check_deb.py", '"--fail-on", "error,warning"', '"--fail-on", "none"')],
        {"default": ["Faults.Deb"]},
    ),
    # A listing compared as a set of lines, blind to an entry gone from the
    # expected copy, or added to it; and the file times to the year alone.
    *[
        edit(
            f"a listing's {kind} entries allowed",
            [
                (
                    "tests/harness.py",
                    diff,
                    f'    diff = "" if {test} else {diff[len("    diff = "):]}',
                )
            ],
            {
                "default": ["Faults.Tarball", "Faults.Deb", "Faults.Install"],
                "windows": ["Faults.Zip"],
            },
        )
        for diff in ["    diff = difference(expected, got, os.path.relpath(path, ROOT))\n"]
        for kind, test in [
            ("missing", "set(got.splitlines()) <= set(expected.splitlines())"),
            ("extra", "set(got.splitlines()) >= set(expected.splitlines())"),
        ]
    ],
    edit(
        "the packages' file times listed to the year",
        [("tests/changelog.py", '"%Y-%m-%d %H:%M:%S"', '"%Y"')],
        {"default": ["Faults.Tarball", "Faults.Deb"], "windows": ["Faults.Zip"]},
    ),
    # -- The texts --------------------------------------------------------
    case("ManPage", "an undefined character", "warning", lambda f: f.bad("bad", "bad \\(zz")),
    edit(
        "groff's warnings not failing the man page",
        [("tests/check_man.py", "if done.returncode != 0 or said:", "if done.returncode != 0:")],
        {"default": ["Faults.ManPage"]},
    ),
    # -- The release ------------------------------------------------------
    # -- The builds, CI and the lint --------------------------------------
    # -- The table and its runner -----------------------------------------
]


def edited(fault, root=ROOT):
    """The files of the edit fault as it makes them in the tree root, by
    path; raises ValueError when a text it replaces is not in its file
    exactly once, or is its own replacement."""
    texts = {}
    for path, old, new in fault.edits:
        full = os.path.join(root, path)
        if full not in texts:
            with open(full) as f:
                texts[full] = f.read()
        if old == new:
            raise ValueError(f"{fault.name}: {path}: its edit changes nothing")
        texts[full] = replaced(texts[full], old, new, f"{fault.name}: {path}")
    return texts


def fast_edits(group):
    """The edits that name Faults.group on some build and change no file
    that is built: made in the group's own run."""
    test = f"Faults.{group}"
    return [
        fault
        for fault in FAULTS
        if fault.edits
        and any(test in tests for tests in fault.red.values())
        and not any(BUILT.search(path) for path, _, _ in fault.edits)
    ]


class Cases(unittest.TestCase):
    """The cases of one group, GROUP, set by cases()."""

    GROUP = None
    ARGS = None

    @classmethod
    def setUpClass(cls):
        kind = fixtures.GROUPS[cls.GROUP]
        if kind.work_tree and not is_work_tree(ROOT):
            raise unittest.SkipTest(f"needs a git work tree: {ROOT} is not the top of one")
        cls.work = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.work)
        cls.data = os.path.join(cls.work, "coverage")
        cls.fixture = kind(cls.ARGS, os.path.join(cls.work, "fixture"))
        cls.rows = [fault for fault in FAULTS if fault.group == cls.GROUP]

    def run_checker(self, run, tree=ROOT, measured=True):
        """Runs the checker of run, its script in tree; under coverage where
        measured.  Gives its status and output."""
        script, *args = run.argv
        prefix = [sys.executable]
        if measured:
            prefix = ["python3-coverage", "run", f"--rcfile={RC}", f"--data-file={self.data}"]
        done = subprocess.run(
            [*prefix, os.path.join(tree, script), *map(str, args)],
            capture_output=True,
            text=True,
            timeout=300,
            input=run.input,
            env=run.env,
            cwd=run.cwd,
        )
        return done.returncode, done.stdout + done.stderr

    def test_good(self):
        for run in self.fixture.good():
            with self.subTest(" ".join(map(str, run.argv))):
                status, output = self.run_checker(run)
                self.assertEqual(status, 0, output)

    def test_cases(self):
        self.assertTrue(self.rows, f"faults.py: no case of {self.GROUP}")
        for fault in self.rows:
            with self.subTest(fault.name):
                status, output = self.run_checker(fault.bad(self.fixture))
                self.assertEqual(status, 1, output)
                self.assertRegex(output, fault.says)

    def test_edits(self):
        for fault in fast_edits(self.GROUP):
            with self.subTest(fault.name):
                tree = os.path.join(self.work, "tree")
                shutil.rmtree(tree, ignore_errors=True)
                copy_tracked(ROOT, tree)
                for path, text in edited(fault, tree).items():
                    with open(path, "w") as f:
                        f.write(text)
                caught = [
                    row.name
                    for row in self.rows
                    if self.run_checker(row.bad(self.fixture), tree, measured=False)[0] == 1
                ]
                self.assertNotEqual(
                    len(caught), len(self.rows), f"{fault.name}: every case still fails"
                )

    @classmethod
    def tearDownClass(cls):
        covers = [os.path.join(ROOT, name) for name in fixtures.GROUPS[cls.GROUP].covers]
        if not covers:
            return
        coverage = ["python3-coverage"]
        rc = f"--rcfile={RC}"
        subprocess.run(
            [*coverage, "combine", rc, f"--data-file={cls.data}", cls.work],
            check=True,
            capture_output=True,
        )
        report = subprocess.run(
            [
                *coverage,
                "report",
                rc,
                f"--data-file={cls.data}",
                "--show-missing",
                "--fail-under=100",
            ]
            + ["--include=" + ",".join(covers)],
            capture_output=True,
            text=True,
        )
        if report.returncode != 0:
            raise AssertionError(
                f"a line or branch that no case reaches:\n{report.stdout}{report.stderr}"
            )


def cases(group, args):
    """Runs the cases of group with unittest's own runner; gives its status."""
    Cases.GROUP, Cases.ARGS = group, args
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    run_cases = commands.add_parser("cases", help="run the cases of a group")
    run_cases.add_argument("group", choices=sorted(fixtures.GROUPS), help="the group")
    options = sorted({o for g in fixtures.GROUPS.values() for o in g.options})
    for option in options:
        run_cases.add_argument(f"--{option}", default="", help="for the groups that take it")
    args = parser.parse_args()
    if args.command == "cases":
        missing = [o for o in fixtures.GROUPS[args.group].options if not getattr(args, o)]
        if missing:
            parser.error(f"{args.group} needs --{', --'.join(missing)}")
        return cases(args.group, args)
    return 2


if __name__ == "__main__":
    sys.exit(main())
