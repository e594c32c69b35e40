#!/usr/bin/env python3
"""The checkers of the program, the packages, the documents and the release,
each held to inputs it must reject: each bad input is made from a good
package, text or tree, with one fault, and the checker must end with status
1 on it, saying what is wrong.

    test_checkers.py [OPTION...] GROUP

GROUP is one of the TestCase classes below; each takes the options it
names.  The exit status is 77 when every test of the group was skipped."""

import argparse
import ast
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from harness import (
    ROOT,
    SKIPPED,
    copy_tracked,
    is_work_tree,
    replaced,
    tracked,
)

ARGS = None


def spans(path, functions):
    """The lines of the functions of the Python file at path."""
    with open(path) as f:
        tree = ast.parse(f.read())
    found = {
        node.name: range(node.lineno, node.end_lineno + 1)
        for node in ast.walk(tree)
        if isinstance(node, ast.FunctionDef) and node.name in functions
    }
    missing = sorted(set(functions) - set(found))
    if missing:
        raise AssertionError(f"{path} has no function {', '.join(missing)}")
    return {line for span in found.values() for line in span}


class Checker(unittest.TestCase):
    """A group of cases that a checker must reject.  Its checkers run under
    Debian's python3-coverage, and once the group's tests have run, every
    line and branch of the code it holds (REACHED: files relative to the
    top, each whole or, as "file:function,...", only those functions) must
    have been reached: a fault that a checker can report and no case makes
    fails the group, with its file and line.  Lines no case can reach, as
    the status of a check that passes on a real package, are marked
    "# pragma: no cover" with the reason.  A group whose cases are made
    from the tracked files (WORK_TREE) skips where the tree is no git work
    tree, as one exported without git is."""

    REACHED = []
    WORK_TREE = False

    @classmethod
    def setUpClass(cls):
        if cls.WORK_TREE and not is_work_tree(ROOT):
            raise unittest.SkipTest(f"needs a git work tree: {ROOT} is not the top of one")
        cls.coverage = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.coverage)
        # The trees whose checkers ran: ours, or copies of it.
        cls.trees = {ROOT}
        cls.skipped = False

    def skip(self, reason):
        type(self).skipped = True
        self.skipTest(reason)

    @classmethod
    def tearDownClass(cls):
        # A skipped test may have been the one that reaches a line.
        if cls.skipped or not cls.REACHED:
            return
        unreached = cls.unreached()
        if unreached:
            raise AssertionError("no case reaches:\n" + "\n".join(unreached))

    @classmethod
    def unreached(cls):
        """The lines and branches of REACHED that no run reached."""
        if not any(name.startswith("data.") for name in os.listdir(cls.coverage)):
            return [f"{item.partition(':')[0]}: no run of it" for item in cls.REACHED]
        data, rc = os.path.join(cls.coverage, "data"), os.path.join(cls.coverage, "rc")
        copies = "".join(f"\n    {tree}/" for tree in sorted(cls.trees - {ROOT}))
        with open(rc, "w") as f:
            f.write(f"[run]\nbranch = True\n[paths]\nsource =\n    {ROOT}/{copies}\n")
            # A checker runs as a script, never imported.
            f.write("[report]\nexclude_lines =\n    pragma: no cover\n    ^if __name__ ==\n")
        coverage = ["python3-coverage"]
        subprocess.run(
            [*coverage, "combine", f"--rcfile={rc}", f"--data-file={data}", cls.coverage],
            check=True,
            capture_output=True,
        )
        reached = {}
        for item in cls.REACHED:
            name, _, functions = item.partition(":")
            reached[os.path.join(ROOT, name)] = functions.split(",") if functions else []
        report = os.path.join(cls.coverage, "report.json")
        subprocess.run(
            [*coverage, "json", f"--rcfile={rc}", f"--data-file={data}", "-o", report]
            + ["--include=" + ",".join(reached)],
            check=True,
            capture_output=True,
            cwd=cls.coverage,
        )
        # The report names a file below its working folder relative to it.
        with open(report) as f:
            files = {os.path.join(cls.coverage, n): v for n, v in json.load(f)["files"].items()}
        found = []
        for path, functions in reached.items():
            name = os.path.relpath(path, ROOT)
            if path not in files:
                found.append(f"{name}: no run of it")
                continue
            lines = spans(path, functions) if functions else None
            measured = files[path]
            for line in measured["missing_lines"]:
                if lines is None or line in lines:
                    found.append(f"{name}:{line}: this line")
            for line, to in measured.get("missing_branches", []):
                if line not in measured["missing_lines"] and (lines is None or line in lines):
                    where = f"line {to}" if to > 0 else "the end"
                    found.append(f"{name}:{line}: its branch to {where}")
        return found

    def check(self, script, *args, cwd=None, input=None, env=None):
        """Runs the checker script on args, under coverage, with the text
        input as its standard input and in the environment env, if given;
        gives its status and output."""
        script = os.path.join(ROOT, script)
        # Each checker lies one folder below the top of its tree.
        type(self).trees.add(os.path.dirname(os.path.dirname(script)))
        data = os.path.join(self.coverage, "data")
        coverage = ["python3-coverage", "run", "--branch", "--parallel-mode", f"--data-file={data}"]
        out = subprocess.run(
            [*coverage, script, *map(str, args)],
            capture_output=True,
            text=True,
            timeout=300,
            cwd=cwd,
            input=input,
            env=env,
        )
        return out.returncode, out.stdout + out.stderr

    def cases(self, script, good, bad):
        """good: the arguments the checker must pass, or None where another
        test runs it on them; bad: (name, message, arguments), each of which
        it must fail, with status 1 (not a skip) and a message that matches.
        script is relative to the repository's top; a bare name is in
        tests/."""
        script = script if "/" in script else os.path.join("tests", script)
        if good is not None:
            status, output = self.check(script, *good)
            self.assertEqual(status, 0, output)
        for name, message, args in bad:
            with self.subTest(name):
                status, output = self.check(script, *args)
                self.assertEqual(status, 1, output)
                self.assertRegex(output, message)

    def folder(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def documents(self, faults, *args):
        """The bad cases of faults (name, message, text[, suffix]), each
        text written to a document of its own, Markdown unless suffix says
        otherwise, and given to the docs runner after args."""
        work, bad = self.folder(), []
        for name, message, text, *suffix in faults:
            path = os.path.join(work, name.replace(" ", "-") + "".join(suffix or [".md"]))
            with open(path, "w") as document:
                document.write(text)
            bad.append((name, message, [*args, path]))
        return bad


class Presets(Checker):
    """The list of builds: a build added with nothing else said of it; and
    ctest runs in which a test did not pass, in each way that ctest prints,
    or is not in the log, or of a build folder whose tests ctest cannot
    list, or that has none."""

    REACHED = ["tests/presets.py:faults,listed,ran"]

    def test_bad_lists(self):
        work = self.folder()
        presets = open(os.path.join(ROOT, "CMakePresets.json")).read()
        contributing = open(os.path.join(ROOT, "CONTRIBUTING.md")).read()
        row = "| `riscv64` |"
        self.assertTrue(row in contributing, f"CONTRIBUTING.md no longer holds {row!r}")
        # A build no one would add, whose compiler no one could install.
        made_up = (
            '{"name": "no-such-build", "inherits": "cross", %s'
            '"cacheVariables": {"CUBES_TRIPLET": "no-such-linux-gnu"}},'
        )
        vendor = '"vendor": {"cubes": {"packages": [%s]}}, '

        def tree(case, preset="", rows=""):
            root = os.path.join(work, case)
            os.makedirs(root)
            start = '"configurePresets": ['
            with open(os.path.join(root, "CMakePresets.json"), "w") as f:
                f.write(replaced(presets, start, start + preset, "CMakePresets.json"))
            with open(os.path.join(root, "CONTRIBUTING.md"), "w") as f:
                f.write(replaced(contributing, row, rows + row, "CONTRIBUTING.md"))
            return ["check", root]

        made_up_row = "| `no-such-build` | g++ | qemu |\n"

        def ctest_run(case, tests=""):
            """A run of ctest, with its log, on a test that passes and the
            tests given as CTestTestfile.cmake lines."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                f.write('add_test(Passes "true")\n' + tests)
            log = os.path.join(folder, "ctest.log")
            subprocess.run(
                ["ctest", "--test-dir", folder, "--output-log", log], capture_output=True
            )
            return ["ran", "default", folder, log]

        good = ctest_run("passing")
        # Each result that ctest prints of a test that did not pass.
        runs = [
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
        self.cases("presets.py", good, [(n, m, ctest_run(n, tests)) for n, m, tests in runs])
        self.cases(
            "presets.py",
            ["check"],
            [
                (
                    "a build with nothing said",
                    "no-such-build has no vendor field cubes",
                    tree("bare", made_up % "", made_up_row),
                ),
                (
                    "a cross build without its compiler",
                    "without g\\+\\+-no-such-linux-gnu",
                    tree("compiler", made_up % (vendor % ""), made_up_row),
                ),
                (
                    "a build with no row",
                    "0 rows of the builds table for no-such-build",
                    tree("row", made_up % (vendor % '"g++-no-such-linux-gnu"')),
                ),
                (
                    "a row for no build",
                    "a row for no-such-build, which is no build",
                    tree("stray", rows=made_up_row),
                ),
                (
                    "a test not in the log",
                    "default: Fails not in the log",
                    ["ran", "default", ctest_run("unlogged", runs[0][2])[2], good[3]],
                ),
                (
                    "a build with no test",
                    "default: ctest lists no test in",
                    ["ran", "default", self.folder(), good[3]],
                ),
                (
                    "a folder ctest cannot list",
                    "default: ctest -N ended with 1 in",
                    ["ran", "default", os.path.join(work, "no-such-folder"), good[3]],
                ),
            ],
        )


class CI(Checker):
    """CI's checkers (ci.py) fail a build whose tests fail or skip, a
    program that writes another full list, files built twice that differ or
    are missing, and a plan that is not the expected copy; its executor
    stops at the first step that fails, naming it, runs what the steps
    began name for the end, and leaves nothing behind, in $TMPDIR least of
    all."""

    WORK_TREE = True

    REACHED = ["tests/ci.py"]

    def test_bad_builds(self):
        work = self.folder()

        def build(case, command, names=("Oracle", "Reading")):
            """A folder of ctest's with a test of each name, running command."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                for name in names:
                    f.write(f"add_test({name} {command})\n")
                    f.write(f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77)\n")
            return ["tests", "default", folder, os.path.join(folder, "ctest.log")]

        def tree(case, files):
            folder = os.path.join(work, case)
            os.makedirs(folder)
            for name, data in files.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(data)
            return folder

        skipped = build("skipped", 'sh -c "exit 77"')
        self.cases(
            "ci.py",
            build("passing", "true"),
            [
                ("tests that fail", "default: tests failed, status 8", build("failing", "false")),
                ("no tests", "default: tests failed, status 8", build("none", "true", ())),
                ("tests skipped", "default: Oracle Skipped", skipped),
                (
                    "a log of tests skipped",
                    "default: Oracle Skipped",
                    ["ran", "default", skipped[2], skipped[-1]],
                ),
            ],
        )
        self.cases(
            "ci.py",
            ["list", "cubes", ARGS.cubes],
            [
                ("another list", "cat writes a different full list", ["list", "cat", "cat"]),
                (
                    "a program that fails",
                    "false writes a different .*, status 1",
                    ["list", "false", "false"],
                ),
                (
                    "a program missing",
                    "(?m)^ci.py: ./no-such-program: No such file or directory$",
                    ["list", "missing", "./no-such-program"],
                ),
            ],
        )
        one, other = tree("one", {"a": "a", "b": "b"}), tree("other", {"a": "a", "b": "c"})
        self.cases(
            "ci.py",
            ["same", one, one, "a", "b"],
            [
                ("files that differ", "b: .* differ", ["same", one, other, "a", "b"]),
                ("a file missing", "c: not in both", ["same", one, one, "a", "c"]),
                (
                    "a file to size missing",
                    "(?m)^ci.py: .*/c: No such file or directory$",
                    ["sizes", os.path.join(one, "c")],
                ),
            ],
        )
        status, output = self.check("tests/ci.py", "sizes", os.path.join(one, "b"))
        self.assertEqual(
            (status, output), (0, f"b: 1 bytes, sha256 {hashlib.sha256(b'b').hexdigest()}\n")
        )

    def test_wine(self):
        """The wine server kept up and ended through harness, by a wine
        environment that logs what it runs and fails where it runs with
        any of ci.py's streams, or the command given it to fail."""
        work = self.folder()
        log = os.path.join(work, "log")

        def env(failing):
            path = os.path.join(work, failing.replace(" ", "-") or "passing")
            with open(path, "w") as f:
                f.write(
                    "#!/bin/sh\nfor fd in 0 1 2; do\n"
                    '  test "$(readlink /proc/$$/fd/$fd)" = /dev/null || exit 1\ndone\n'
                    f'echo "$*" >>{log}\ntest "$*" != "{failing}"\n'
                )
            os.chmod(path, 0o755)
            return path

        passing = env("")
        server = "wineserver -k\nwineserver -w\n"
        # keep: a first run, which makes the prefix, its server ended, one
        # that stays, and the run again; end: the server ended, and gone.
        for action, ran in [
            ("keep", f"wine cubes.exe 27\n{server}wineserver -p\nwine cubes.exe 27\n"),
            ("end", server),
        ]:
            with self.subTest(action):
                status, output = self.check(
                    "tests/ci.py", "wine", action, passing, "cubes.exe", "27"
                )
                with open(log) as f:
                    found = f.read()
                os.remove(log)
                self.assertEqual((status, found), (0, ran), output)
        self.cases(
            "ci.py",
            None,
            [
                (
                    "no server kept",
                    "(?m)^ci.py: Command .*'wineserver', '-p'.* returned non-zero exit status 1",
                    ["wine", "keep", env("wineserver -p"), "cubes.exe"],
                ),
                (
                    "a first run that fails",
                    "(?m)^ci.py: Command .*'wine', 'cubes.exe'.* returned non-zero exit status 1",
                    ["wine", "keep", env("wine cubes.exe"), "cubes.exe"],
                ),
                (
                    "a server that does not end",
                    "(?m)^ci.py: Command .*'wineserver', '-w'.* returned non-zero exit status 1",
                    ["wine", "end", env("wineserver -w")],
                ),
            ],
        )

    def test_plan(self):
        """The plan, compared whole with its expected copy: the tree's is
        it, and the copy of a tree whose plan has lost a step differs, with
        a diff; a README without its test command has no plan, and nothing
        is run."""
        work = self.folder()

        def variant(case, name, old, new):
            root = os.path.join(work, case)
            copy_tracked(ROOT, root)
            path = os.path.join(root, name)
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(replaced(text, old, new, name))
            return os.path.join(root, "tests", "ci.py")

        expected = os.path.join(ROOT, "tests", "expected", "ci-plan.txt")
        status, output = self.check("tests/ci.py", "plan", "--expected", expected)
        self.assertEqual(status, 0, output)
        dropped = variant("dropped", "tests/ci.py", LINT_STEP, "")
        status, output = self.check(dropped, "plan", "--expected", expected)
        self.assertEqual(status, 1, output)
        self.assertRegex(output, r"\n\+\+\+ found\n(.*\n)*-the lint: python3 tests/lint.py\n")
        heading = "Build and run the tests:\n"
        untold = variant("untold", "README.md", heading, "Build the tests:\n")
        for args in [["plan"], []]:
            with self.subTest(args):
                status, output = self.check(untold, *args)
                self.assertEqual(status, 1, output)
                message = (
                    "ci.py: README.md: no block of one line after 'Build and run the tests:'\n"
                )
                self.assertEqual(output, message)

    def test_executor(self):
        """Plans of steps that pass and fail, run in a $TMPDIR that must be
        left empty, SOURCE_DATE_EPOCH set."""
        work, tmp = self.folder(), self.folder()
        # Each step sees a TMPDIR of the run's own, JOBS, no SOURCE_DATE_EPOCH,
        # and /dev/null as its standard input.
        sees = (
            'test "$TMPDIR" != "$CALLER" && touch "$TMPDIR/left" @SCRATCH@/left'
            ' && test "$JOBS" = 3 && test -z "${SOURCE_DATE_EPOCH+set}"'
            ' && test "$(readlink /proc/self/fd/0)" = /dev/null'
        )
        plans = {
            "passing": f"sees: sh -c {shlex.quote(sees)}\n    at the end: echo ended\n",
            "failing": "passes: true\n    at the end: echo ended\nfails: sh -c 'exit 3'\n"
            "never: echo never-ran\n",
            "missing": "no program: ./no-such-program\n",
            "an end that fails": "passes: true\n    at the end: false\n",
            "not a plan": "    at the end: true\n",
            # ci.py ended by SIGTERM while a step runs, as by a time limit:
            # the step's whole group ends, and a SIGTERM while the ends run
            # is ignored.
            "ended": "begins: true\n    at the end: echo ended\n"
            "ends ci.py: sh -c '(sleep 5; echo survived | tr a-z A-Z) & kill -TERM $PPID; wait'\n"
            "    at the end: sh -c 'kill -TERM $PPID; echo again'\n",
        }
        for name, text in plans.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        caller = {"TMPDIR": tmp, "CALLER": tmp, "SOURCE_DATE_EPOCH": "1"}
        with mock.patch.dict(os.environ, caller):
            for name, status, message in [
                ("passing", 0, r"step 1, sees passed in \d+ s\n.*\nended\n.*at the end passed"),
                ("failing", 1, "ended\n.*step 2, fails failed, status 3"),
                ("missing", 1, "step 1, no program failed, No such file or directory"),
                ("an end that fails", 1, "at the end failed, status 1"),
                ("not a plan", 1, "ci.py: line 1 is neither a step nor its end"),
                (
                    "ended",
                    1,
                    r"again\n.*ended\n.*at the end passed in \d+ s\n"
                    ".*signal 15 ignored: the ends are running\n.*ci.py: stopped by signal 15",
                ),
            ]:
                with self.subTest(name):
                    plan = os.path.join(work, name)
                    done, output = self.check(
                        "tests/ci.py", "--jobs", "3", "--plan", plan, input=""
                    )
                    self.assertEqual(done, status, output)
                    self.assertRegex(output, re.compile(message, re.S))
                    self.assertNotIn("never-ran", output)
                    self.assertNotIn("SURVIVED", output)
                    self.assertEqual(os.listdir(tmp), [], "nothing is left in $TMPDIR")


# The step of the plan that runs the lint.
LINT_STEP = '        Step("the lint", ["python3", "tests/lint.py"]),\n'

MAIN = re.compile(r"^if __name__ == [\"']__main__[\"']:", re.M)


class Scripts(Checker):
    """Every tracked Python file that starts with a #! line is a script
    that behaves as a Unix tool: --help prints its usage on standard output
    and ends with status 0, and an option it does not know prints the usage
    on standard error and ends with status 2, with no traceback.  Any other
    is a module, which has no __main__ block."""

    WORK_TREE = True

    def test_scripts(self):
        for name in tracked("*.py"):
            path = os.path.join(ROOT, name)
            with open(path) as f:
                text = f.read()
            if not text.startswith("#!"):
                with self.subTest(f"{name}, a module"):
                    self.assertIsNone(MAIN.search(text), f"{name} is no script, yet has a __main__")
                continue
            with self.subTest(name):
                done = subprocess.run(
                    [sys.executable, path, "--help"], capture_output=True, text=True, timeout=60
                )
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, r"\Ausage: ")
            with self.subTest(f"{name} --no-such-option"):
                done = subprocess.run(
                    [sys.executable, path, "--no-such-option"],
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertRegex(done.stderr, r"\Ausage: ")
                self.assertNotIn("Traceback", done.stderr)


# A fault of each family of checks that .clang-tidy turns on.
TIDY = [
    ("bugprone", "int f(double d)\n{\n    int i = d;\n    return i;\n}\n"),
    ("performance", "#include <string>\nstd::size_t f(const std::string s) { return s.size(); }\n"),
    (
        "readability",
        "bool f(int x)\n{\n    if (x > 0)\n        return true;\n    return false;\n}\n",
    ),
]

# Files in a folder that no check names, each a fault of the checks named.
NEW_FILES = {
    "new/deep/spaced.cpp": ("int  f( ) {return 0;}\n", ["format"]),
    "new/deep/unused.py": ("import os\nx = ( 1 )\n", ["black", "flake8"]),
    "new/deep/script": ("#!/bin/sh\necho $1\n", ["shellcheck"]),
    "new/deep/spaced-script": ("#! /bin/sh\necho $1\n", ["shellcheck"]),
    "new/deep/readability.cpp": (TIDY[2][1], ["tidy"]),
}


# The expected copy of lint.py --list: its checks, in the order it makes
# them, written out so that a check dropped, added or moved is seen.
LINT_CHECKS = ["tracked", "format", "black", "flake8", "shellcheck", "tidy"]


class Lint(Checker):
    """lint.py, with no check named as CI runs it, fails a tree with a
    tracked file that .gitignore ignores (its first check); each check
    finds its fault in a file of a new folder, which no list names; outside
    a git work tree it skips; and .clang-tidy turns on each family of
    checks it names, each failing a fault of its own."""

    WORK_TREE = True

    REACHED = ["tests/lint.py"]

    def test_checks(self):
        work = self.folder()

        def tree(case, files={}):
            """A copy of the tracked files with files added, and tracked."""
            root = os.path.join(work, case)
            copy_tracked(ROOT, root)
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            subprocess.run(["git", "-C", root, "add", "-f", "--", *files, "."], check=True)
            return os.path.join(root, "tests", "lint.py")

        good = tree("good")
        exported = tree("exported")
        shutil.rmtree(os.path.join(work, "exported", ".git"))
        for name, lint, args, status, message in [
            ("passing", good, ["tracked", "format", "black", "flake8", "shellcheck"], 0, r"\A\Z"),
            ("--list", good, ["--list"], 0, "\\A" + "\n".join(LINT_CHECKS) + "\n\\Z"),
            ("a check that is none", good, ["nosuch"], 2, "lint.py: error: no check nosuch"),
            ("outside a work tree", exported, [], SKIPPED, r"\Alint.py: needs a git work tree"),
        ]:
            with self.subTest(name):
                done, output = self.check(lint, *args)
                self.assertEqual(done, status, output)
                self.assertRegex(output, message)
        bad = [("a tracked file .gitignore ignores", "the tracked check failed", [])]
        self.cases(tree("ignored", {"cache.pyc": "\n"}), None, bad)
        bad = [
            (
                f"{check}: {name}",
                f"{re.escape(name)}.*\n(.*\n)*lint.py: the {check} check failed",
                [check],
            )
            for name, (_, checks) in NEW_FILES.items()
            for check in checks
        ]
        added = {name: text for name, (text, _) in NEW_FILES.items()}
        self.cases(tree("added", added), None, bad)

    def test_tidy_families(self):
        work = self.folder()
        for family, code in TIDY:
            with self.subTest(family):
                path = os.path.join(work, f"{family}.cpp")
                with open(path, "w") as f:
                    f.write(code)
                config = os.path.join(ROOT, ".clang-tidy")
                done = subprocess.run(
                    ["clang-tidy", "--quiet", f"--config-file={config}", path, "--", "-std=c++17"],
                    capture_output=True,
                    text=True,
                )
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertRegex(done.stdout, rf"\[{family}-[\w-]+,-warnings-as-errors\]")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in [
        "bin",
        "cmd",
        "source",
        "cubes",
        "near-cubes",
        "emulator",
        "groff",
        "windres",
        "rc",
        "description",
    ]:
        parser.add_argument(
            f"--{option}", default="", help="for the groups that take it (default: none)"
        )
    parser.add_argument("--windows", action="store_true", help="the build is for Windows")
    groups = [
        name
        for name, value in globals().items()
        if isinstance(value, type) and issubclass(value, Checker) and value is not Checker
    ]
    parser.add_argument(
        "group", metavar="GROUP", choices=sorted(groups), help="the group to run: %(choices)s"
    )
    ARGS = parser.parse_args()
    unittest.main(argv=[sys.argv[0], ARGS.group], verbosity=2)


if __name__ == "__main__":
    main()
