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
    # -- The texts --------------------------------------------------------
    case("ManPage", "an undefined character", "warning", lambda f: f.bad("bad", "bad \\(zz")),
    edit(
        "groff's warnings not failing the man page",
        [("tests/check_man.py", "if done.returncode != 0 or said:", "if done.returncode != 0:")],
        {"default": ["Faults.ManPage"]},
    ),
    # -- The release ------------------------------------------------------
    # -- The builds, CI and the lint --------------------------------------
    case(
        "CI",
        "tests that fail",
        "default: tests failed, status 8",
        lambda f: f.build("failing", "false"),
    ),
    case(
        "CI", "no tests", "default: tests failed, status 8", lambda f: f.build("none", "true", ())
    ),
    case("CI", "tests skipped", "default: Oracle Skipped", lambda f: f.skipped),
    case("CI", "a log of tests skipped", "default: Oracle Skipped", lambda f: f.ran()),
    case(
        "CI",
        "another list",
        "cat writes a different full list",
        lambda f: fixtures.Run(["tests/ci.py", "list", "cat", "cat"]),
    ),
    case(
        "CI",
        "a program that fails",
        "false writes a different .*, status 1",
        lambda f: fixtures.Run(["tests/ci.py", "list", "false", "false"]),
    ),
    case(
        "CI",
        "a program missing",
        "(?m)^ci.py: ./no-such-program: No such file or directory$",
        lambda f: fixtures.Run(["tests/ci.py", "list", "missing", "./no-such-program"]),
    ),
    case("CI", "files that differ", "b: .* differ", lambda f: f.same("a", "b", other="c")),
    case("CI", "a file missing", "c: not in both", lambda f: f.same("a", "c")),
    case(
        "CI",
        "a file to size missing",
        "(?m)^ci.py: .*/c: No such file or directory$",
        lambda f: f.sizes("c"),
    ),
    *[
        case(
            "CI",
            f"wine {action}: {command} failing",
            f"(?m)^ci.py: Command .*{', '.join(map(repr, command.split()))}.* returned non-zero",
            lambda f, action=action, at=at: f.wine(action, at),
        )
        # The wine server that keep ends first may have gone already: its
        # -k may fail (CONTRIBUTING.md, Builds).
        for action, at, command in [
            ("keep", 1, "wine cubes.exe 27"),
            ("keep", 3, "wineserver -w"),
            ("keep", 4, "wineserver -p"),
            ("keep", 5, "wine cubes.exe 27"),
            ("end", 7, "wineserver -w"),
        ]
    ],
    *[
        case(
            "CI",
            f"a README without its test command: {' '.join(command) or 'the run'}",
            "\\Aci.py: README.md: no block of one line after 'Build and run the tests:'\n\\Z",
            lambda f, command=command: fixtures.Run(
                ["tests/ci.py", "--tree", f.readme(), *command]
            ),
        )
        for command in [["plan"], []]
    ],
    # The plan, each time without what it must hold.
    case(
        "CI",
        "a preset not tested",
        "the plan has no step that runs the tests of [\\w-]+, after the one that builds",
        lambda f: f.plan_without("^the tests of (?!.*\n(.*\n)*the tests of )"),
    ),
    case(
        "CI",
        "a preset built before it is configured",
        "the plan has no step that builds clang, after the one that configures clang",
        lambda f: f.plan_moved("^configure clang:", "^build clang:"),
    ),
    case(
        "CI",
        "the README's test command not run",
        "the plan has no step that runs the README's test command\n",
        lambda f: f.plan_without("^the README's test command:"),
    ),
    case(
        "CI",
        "no test of the README's build checked",
        "the plan has no step that checks that no test .*, after the one that runs the README's",
        lambda f: f.plan_without("^no test of the README's build skipped:"),
    ),
    case(
        "CI",
        "the lint not run",
        "the plan runs no tests/lint.py",
        lambda f: f.plan_edited("python3 tests/lint.py\n", "python3 tests/lint.py black\n"),
    ),
    case(
        "CI",
        "a command of ci.py's that is none",
        "ci.py size build/.*: argument .*invalid choice: 'size'",
        lambda f: f.plan_edited("python3 tests/ci.py sizes", "python3 tests/ci.py size"),
    ),
    case(
        "CI",
        "the builds made twice not compared",
        "the plan runs no ci.py same\n(.*\n)*.*_amd64.deb is not compared",
        lambda f: f.plan_without("^built twice, the same bytes:"),
    ),
    case(
        "CI",
        "no second copy",
        "the plan makes no second copy",
        lambda f: f.plan_without("^a second copy of the tracked files:"),
    ),
    case(
        "CI",
        "a package made in one tree only",
        "build-windows/cubes-@VERSION@-win32.zip is not made in @SCRATCH@/again\n",
        lambda f: f.plan_without("^its zip in the copy:"),
    ),
    case(
        "CI",
        "a package not checked",
        "_amd64.deb is not checked by tests/check_deb.py\n",
        lambda f: f.plan_without("^the .deb checked:"),
    ),
    case(
        "CI",
        "a package not sized",
        "win32.zip is not sized\n",
        lambda f: f.plan_edited(
            "sizes build/cubes_@VERSION@_amd64.deb build/cubes-@VERSION@-Linux-x86_64.tar.gz"
            " build-windows/cubes-@VERSION@-win32.zip\n",
            "sizes build/cubes_@VERSION@_amd64.deb build/cubes-@VERSION@-Linux-x86_64.tar.gz\n",
        ),
    ),
    case(
        "CI",
        "the .deb left installed",
        "the .deb installed: no apt-get .* remove -y cubes at the end",
        lambda f: f.plan_without("^    at the end: apt-get"),
    ),
    case(
        "CI",
        "a wine server left up",
        "a wine server: no python3 tests/ci.py wine end build-windows/wine-env at the end",
        lambda f: f.plan_without("^    at the end: python3 tests/ci.py wine end"),
    ),
    # The executor, on plans of steps that fail.
    case(
        "CI",
        "a step that fails",
        "(?s)\\A(?!.*never-ran).*ended\n.*step 2, fails failed, status 3",
        lambda f: f.executed(
            "failing",
            "passes: true\n    at the end: echo ended\nfails: sh -c 'exit 3'\n"
            "never: echo never-ran\n",
        ),
    ),
    case(
        "CI",
        "a step whose program is missing",
        "step 1, no program failed, No such file or directory",
        lambda f: f.executed("missing", "no program: ./no-such-program\n"),
    ),
    case(
        "CI",
        "an end that fails",
        "at the end failed, status 1",
        lambda f: f.executed("an end that fails", "passes: true\n    at the end: false\n"),
    ),
    case(
        "CI",
        "not a plan",
        "ci.py: line 1 is neither a step nor its end",
        lambda f: f.executed("not a plan", "    at the end: true\n"),
    ),
    # ci.py ended by SIGTERM while a step runs, as by a time limit: the
    # step's whole group ends, and a SIGTERM while the ends run is ignored.
    case(
        "CI",
        "ended by SIGTERM",
        "(?s)\\A(?!.*SURVIVED).*again\n.*ended\n.*at the end passed in \\d+ s\n"
        ".*signal 15 ignored: the ends are running\n.*ci.py: stopped by signal 15",
        lambda f: f.executed(
            "ended",
            "begins: true\n    at the end: echo ended\n"
            "ends ci.py: sh -c '(sleep 5; echo survived | tr a-z A-Z) & kill -TERM $PPID; wait'\n"
            "    at the end: sh -c 'kill -TERM $PPID; echo again'\n",
        ),
    ),
    edit(
        "another full list's checksum",
        [("tests/ci.py", 'FULL_LIST = "be0da7e2', 'FULL_LIST = "be0da7e3')],
        {"default": ["FullList"]},
    ),
    edit(
        "the builds made twice not compared",
        [
            (
                "tests/ci.py",
                '    Step("built twice, the same bytes", [*CI, "same", ".", again, *compared]),\n',
                "",
            )
        ],
        {"default": ["CIPlan"]},
    ),
    case(
        "Lint",
        "a tracked file .gitignore ignores",
        "the tracked check failed",
        lambda f: f.lint("ignored", {"cache.pyc": "\n"}),
    ),
    case(
        "Lint",
        "outside a git work tree",
        "\\Alint.py: needs a git work tree .*\n\\Z",
        lambda f: f.exported(),
    ),
    *[
        case(
            "Lint",
            f"{check}: {name}",
            f"{re.escape(name)}.*\n(.*\n)*lint.py: the {check} check failed",
            lambda f, name=name, text=text, check=check: f.new(name, text, check),
        )
        for name, text, check in [
            ("spaced.cpp", "int  f( ) {return 0;}\n", "format"),
            ("unused.py", "import os\nx = ( 1 )\n", "black"),
            ("unused.py", "import os\nx = ( 1 )\n", "flake8"),
            ("script", "#!/bin/sh\necho $1\n", "shellcheck"),
            ("spaced-script", "#! /bin/sh\necho $1\n", "shellcheck"),
        ]
    ],
    *[
        case(
            "Lint",
            f"tidy: a fault of {family}",
            f"{family}\\.cpp:.*\\[{family}-[\\w-]+,-warnings-as-errors\\]",
            lambda f, family=family: f.tidy(family),
        )
        for family in ["bugprone", "performance", "readability"]
    ],
    edit(
        "tracked left out of lint.py's checks",
        [("tests/lint.py", "in args.checks or CHECKS:", "in args.checks or list(CHECKS)[1:]:")],
        {"default": ["Faults.Lint"]},
    ),
    *[
        edit(
            f"{family} left out of .clang-tidy",
            [(".clang-tidy", f"  {family}-*,\n", "")],
            {"default": ["Faults.Lint"]},
        )
        for family in ["bugprone", "performance", "readability"]
    ],
    # The checks of tests/lint.py, each given what it must reject.
    edit(
        "a tracked file that .gitignore ignores",
        [(".gitignore", "__pycache__/\n", "__pycache__/\nLICENSE\n")],
        {"default": ["lint:tracked"]},
    ),
    edit(
        "C++ that clang-format would change",
        [("main.cpp", "    out.close();\n    return 0;", "    out.close();\n    return  0;")],
        {"default": ["lint:format"]},
    ),
    edit(
        "Python that black would change",
        [("tests/check_release.py", "FIRST_KEPT = (1, 1, 3)", "FIRST_KEPT = ( 1, 1, 3)")],
        {"default": ["lint:black"]},
    ),
    edit(
        "Python that flake8 flags",
        [("tests/check_release.py", "import email.utils\n", "import email.utils\nimport io\n")],
        {"default": ["lint:flake8"]},
    ),
    edit(
        "a script that shellcheck warns of",
        [(".ci/run", "set -euo pipefail\n", "set -euo pipefail\necho $unset_name\n")],
        {"default": ["lint:shellcheck"]},
    ),
    edit(
        "C++ that clang-tidy warns of",
        [("main.cpp", "    if (!n)\n", "    if (!n.has_value() == true)\n")],
        {"default": ["lint:tidy"]},
    ),
    case(
        "Scripts",
        "--help that fails",
        "--help: ended with 1, not 0",
        lambda f: f.script("help-fails", "print('usage: x'); sys.exit(1)"),
    ),
    case(
        "Scripts",
        "--help without its usage",
        "--help: printed no usage on standard output",
        lambda f: f.script("no-usage", "sys.exit(2 if sys.argv[1] != '--help' else 0)"),
    ),
    case(
        "Scripts",
        "an unknown option taken",
        "--no-such-option: ended with 0, not 2",
        lambda f: f.script("taken", "print('usage: x')"),
    ),
    case(
        "Scripts",
        "an unknown option's usage on standard output",
        "--no-such-option: printed no usage on standard error",
        lambda f: f.script(
            "stdout", "print('usage: x'); sys.exit(2 if len(sys.argv[1]) > 6 else 0)"
        ),
    ),
    case(
        "Scripts",
        "a traceback",
        "--no-such-option: a traceback",
        lambda f: f.script(
            "traceback",
            "print('usage: x', file=sys.stderr); sys.exit(0) if sys.argv[1] == '--help' else 1 / 0",
        ),
    ),
    case(
        "Scripts",
        "a module with a __main__ block",
        "no script, yet it has a __main__ block",
        lambda f: f.module("module", 'if __name__ == "__main__":\n    pass\n'),
    ),
    case(
        "Scripts",
        "a usage error taken: the bench's rounds",
        "--rounds 0: ended with 0, not 2",
        lambda f: f.refusing("rounds", "print('timing')", "--rounds 0"),
    ),
    case(
        "Scripts",
        "a usage error found after the work",
        "--runs -1: did not end within 1",
        lambda f: f.refusing("late", "import time; time.sleep(3)", "--runs -1"),
    ),
    case(
        "Scripts",
        "a script that outlasts its time",
        "--no-such-option: did not end within 1",
        lambda f: f.script("slow", "import time; time.sleep(3)", "--timeout=1"),
    ),
    case(
        "Presets",
        "a build with nothing said",
        "no-such-build has no vendor field cubes",
        lambda f: f.check("bare", f.MADE_UP % "", f.ROW),
    ),
    case(
        "Presets",
        "a cross build without its compiler",
        "without g\\+\\+-no-such-linux-gnu",
        lambda f: f.check("compiler", f.MADE_UP % (f.VENDOR % ""), f.ROW),
    ),
    case(
        "Presets",
        "a build with no row",
        "0 rows of the builds table for no-such-build",
        lambda f: f.check("row", f.MADE_UP % (f.VENDOR % f.COMPILER)),
    ),
    case(
        "Presets",
        "a row for no build",
        "a row for no-such-build, which is no build",
        lambda f: f.check("stray", rows=f.ROW),
    ),
    *[
        case("Presets", name, says, lambda f, name=name, tests=tests: f.ran(name, tests))
        for name, says, tests in [
            ("a test that fails", "Fails Failed", 'add_test(Fails "false")\n'),
            (
                "a program that is not there",
                "Absent Not Run",
                'add_test(Absent "/no/such/program")\n',
            ),
            (
                "a test skipped",
                "Skips Skipped",
                'add_test(Skips "sh" "-c" "exit 77")\n'
                "set_tests_properties(Skips PROPERTIES SKIP_RETURN_CODE 77)\n",
            ),
            (
                "a test that times out",
                "Slow Timeout",
                'add_test(Slow "sleep" "60")\nset_tests_properties(Slow PROPERTIES TIMEOUT 0.5)\n',
            ),
            (
                "a fixture that fails",
                "Fixed Not Run",
                'add_test(Setup "false")\nadd_test(Fixed "true")\n'
                "set_tests_properties(Setup PROPERTIES FIXTURES_SETUP f)\n"
                "set_tests_properties(Fixed PROPERTIES FIXTURES_REQUIRED f)\n",
            ),
            (
                "a test disabled",
                r"Off Not Run \(Disabled\)",
                'add_test(Off "true")\nset_tests_properties(Off PROPERTIES DISABLED TRUE)\n',
            ),
            (
                "a failure found in the output",
                "Said Failed  Error regular expression",
                'add_test(Said "echo" "FAIL")\n'
                "set_tests_properties(Said PROPERTIES FAIL_REGULAR_EXPRESSION FAIL)\n",
            ),
            (
                "a failure found in the output by a pattern of two lines",
                "Told Failed  Error regular expression found in output. Regex=\\[\n",
                'add_test(Told "printf" "said\\\\nFAIL")\n'
                'set_tests_properties(Told PROPERTIES FAIL_REGULAR_EXPRESSION "\\nFAIL")\n',
            ),
        ]
    ],
    case(
        "Presets",
        "a test not in the log",
        "default: Fails not in the log",
        lambda f: f.ran(
            "passing", folder=f.ran("a test that fails", 'add_test(Fails "false")\n').argv[3]
        ),
    ),
    case(
        "Presets",
        "a build with no test",
        "default: ctest lists no test in",
        lambda f: f.ran("passing", folder=f.empty()),
    ),
    case(
        "Presets",
        "a folder ctest cannot list",
        "default: ctest -N ended with 1 in",
        lambda f: f.ran("passing", folder=f.path("no-such-folder")),
    ),
    case(
        "Presets",
        "a log that is missing",
        "\\Apresets.py: .*/no-such-log: No such file or directory\n\\Z",
        lambda f: fixtures.Run(
            ["tests/presets.py", "ran", "default", f.ran("passing").argv[3], f.path("no-such-log")]
        ),
    ),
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
