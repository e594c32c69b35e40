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
    # A write cut short by a file size limit has written some of its bytes;
    # with the list in one write, no later write fails to tell it.
    edit(
        "a short write taken as done",
        [
            (
                "main.cpp",
                "if (std::fwrite(buf, 1, len, stdout) != len)",
                "if (std::fwrite(buf, 1, len, stdout) == 0 && len > 0)",
            )
        ],
        {"default": ["StreamFailure"], "i686": ["StreamFailure"], "aarch64": ["StreamFailure"]},
    ),
    # -- The tests of the program -----------------------------------------
    # near_cubes lists up to 1000 whatever its input.
    case(
        "Program",
        "a program that ignores its input",
        "\nFAIL: test_reading_rules ",
        lambda f: f.reading("--cubes-args", "1000", cubes=f.args.near_cubes),
    ),
    # No run ends within a microsecond: each raises, as one that hangs would
    # at the whole timeout.
    case(
        "Program",
        "a run that outlasts the timeout",
        "\nERROR: test_reading_rules ",
        lambda f: f.reading("--timeout", "0.000001"),
    ),
    edit(
        "the reading table compared with itself",
        [
            (
                "tests/test_cubes.py",
                'self.assertEqual(out.stdout, b"" if n is None else expected(n))',
                "self.assertEqual(out.stdout, out.stdout)",
            )
        ],
        {"default": ["Faults.Program"]},
    ),
    # -- The packages and the install -------------------------------------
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
