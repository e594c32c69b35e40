"""The groups of faults.py's cases: for each checker, the good artefacts
that its bad ones are made from, and the ways to make a bad one.

A group is a class of Group, registered in GROUPS by its name.  It is made
once for a run of the group, in a folder of its own; a row of faults.FAULTS
whose group it is calls one of its methods, which gives the Run of the
checker on the bad artefact it makes."""

import os
import re
import shlex
import subprocess
import sys
from typing import NamedTuple, Optional

from harness import ROOT, replaced

GROUPS = {}


class Run(NamedTuple):
    """A run of a checker: its script, relative to the top of the tree (a
    Python script, run under coverage), then its arguments; the text given
    to its standard input, its environment and its working folder."""

    argv: list
    input: Optional[str] = None
    env: Optional[dict] = None
    cwd: Optional[str] = None


def group(cls):
    """Registers the group cls by its name."""
    GROUPS[cls.__name__] = cls
    return cls


class Group:
    """What a group's rows share.  options: the options of faults.py cases
    that it takes (its checkers' programs and the build's files); covers:
    the files whose every line and branch its runs must reach, relative to
    the top; work_tree: whether it is made from the tracked files, so that a
    tree exported without git skips it."""

    options = ()
    covers = ()
    work_tree = False

    def __init__(self, args, work, tree=ROOT):
        self.args, self.work, self.tree = args, work, tree

    def good(self):
        """The runs that its checkers must pass."""
        return []

    def path(self, name):
        """A file of the group's folder."""
        return os.path.join(self.work, name)

    def write(self, name, text):
        """Writes text to the file name of the group's folder; gives its path."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path


@group
class ManPage(Group):
    """groff's warnings fail a page."""

    options = ("groff",)
    covers = ("tests/check_man.py",)

    def good(self):
        return [Run(["tests/check_man.py", self.args.groff, self.page("good", "good \\- a page")])]

    def page(self, name, text):
        """A man page whose NAME section says text; gives its path."""
        return self.write(f"{name}.1", f".TH {name.upper()} 1\n.SH NAME\n{text}\n")

    def bad(self, name, text):
        """The check's run on a page whose NAME section says text."""
        return Run(["tests/check_man.py", self.args.groff, self.page(name, text)])


# -- The builds, CI and the lint ------------------------------------------


def ctest_folder(folder, tests, log=None):
    """A folder of ctest's whose CTestTestfile.cmake holds the lines tests;
    with log, ctest's log of a run of them is written there."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        f.write(tests)
    if log:
        subprocess.run(["ctest", "--test-dir", folder, "--output-log", log], capture_output=True)
    return folder


def git_tree(folder, files):
    """A git work tree in folder that tracks files, {name: text}, .gitignore
    among them; each that starts with #! is executable."""
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if text.startswith("#!"):
            os.chmod(path, 0o755)
    subprocess.run(["git", "-C", folder, "init", "-q"], check=True)
    subprocess.run(["git", "-C", folder, "add", "-f", "--", *files], check=True)
    return folder


@group
class CI(Group):
    """CI's checks (ci.py) fail a build whose tests fail or skip, a program
    that writes another full list, files built twice that differ or are
    missing, a wine server not kept up or not ended, and a plan that lacks
    what CI must run; its executor stops at the first step that fails,
    naming it, runs the ends of what the steps began, is stopped whole by
    SIGTERM, and leaves nothing behind, from a TMPDIR whose path holds a
    space."""

    options = ("cubes",)
    covers = ("tests/ci.py",)
    work_tree = True
    # What keep, then end, must run in the wine environment, in this order:
    # a first run, which makes the prefix, its server ended, one that stays,
    # the run again; then the server ended, and gone.
    KEEP = ["wine cubes.exe 27", "wineserver -k", "wineserver -w", "wineserver -p"]
    KEEP += ["wine cubes.exe 27"]
    END = ["wineserver -k", "wineserver -w"]

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        # The TMPDIR the executor is run with: its run's folder goes in it.
        self.tmp = self.path("tmp with space")
        os.makedirs(self.tmp)
        self.env = {**os.environ, "TMPDIR": self.tmp, "CALLER": self.tmp}
        self.env["SOURCE_DATE_EPOCH"] = "1"
        self.plan = subprocess.run(
            [sys.executable, os.path.join(tree, "tests", "ci.py"), "plan"],
            capture_output=True,
            text=True,
            check=True,
        ).stdout
        self.skipped = self.build("skipped", 'sh -c "exit 77"')
        folder, log = self.skipped.argv[3:]
        subprocess.run(["ctest", "--test-dir", folder, "--output-log", log], capture_output=True)

    def build(self, name, command, tests=("Oracle", "Reading")):
        """ci.py tests on a folder of ctest's with a test of each name of
        tests, running command."""
        lines = "".join(
            f"add_test({test} {command})\nset_tests_properties({test} PROPERTIES"
            " SKIP_RETURN_CODE 77)\n"
            for test in tests
        )
        folder = ctest_folder(self.path(f"builds/{name}"), lines)
        return Run(["tests/ci.py", "tests", "default", folder, os.path.join(folder, "ctest.log")])

    def ran(self):
        """ci.py ran on the log of a run of tests that skipped."""
        return Run(["tests/ci.py", "ran", "default", *self.skipped.argv[3:]])

    def files(self, name, files):
        for file, text in files.items():
            self.write(f"{name}/{file}", text)
        return self.path(name)

    def same(self, *names, other="b"):
        """ci.py same on names, in two folders whose files a and b hold
        their names, but b, which holds other in the second."""
        one = self.files("one", {"a": "a", "b": "b"})
        two = self.files(f"two{other}", {"a": "a", "b": other})
        return Run(["tests/ci.py", "same", one, two, *names])

    def sizes(self, name):
        return Run(["tests/ci.py", "sizes", os.path.join(self.files("one", {"b": "b"}), name)])

    def wine_env(self, failing=0, done=0):
        """A wine environment that fails unless it is run with none of
        ci.py's streams and with the commands of KEEP and END in turn, the
        first done of them done, and at the failing-th of them; gives its
        path."""
        count, expected = self.path(f"wine/count{failing}"), self.path("wine/expected")
        self.write(f"wine/count{failing}", f"{done}\n")
        self.write("wine/expected", "".join(line + "\n" for line in self.KEEP + self.END))
        q = shlex.quote
        env = self.write(
            f"wine/env{failing}",
            "#!/bin/sh\nfor fd in 0 1 2; do\n"
            '  test "$(readlink /proc/$$/fd/$fd)" = /dev/null || exit 1\ndone\n'
            f"n=$(($(cat {q(count)}) + 1))\necho $n >{q(count)}\n"
            f'test "$*" = "$(sed -n "${{n}}p" {q(expected)})" && test $n != {failing}\n',
        )
        os.chmod(env, 0o755)
        return env

    def wine(self, action, failing=0):
        """ci.py wine keep, or end once keep is done, with a wine
        environment that fails at its failing-th command."""
        if action == "end":
            env = self.wine_env(failing, done=len(self.KEEP))
            return Run(["tests/ci.py", "wine", "end", env])
        return Run(["tests/ci.py", "wine", "keep", self.wine_env(failing), "cubes.exe", "27"])

    def readme(self):
        """A tree whose README has no test command."""
        return self.files("untold", {"README.md": "Build the tests:\n\n```\nmake\n```\n"})

    def plan_file(self, name, text):
        return Run(["tests/ci.py", "--plan", self.write(f"plans/{name}", text), "plan", "--check"])

    def plan_without(self, line):
        """plan --check of the tree's plan without its steps (or ends) that
        match the regular expression line."""
        kept = [s for s in self.plan.splitlines(True) if not re.search(line, s)]
        return self.plan_file(line, "".join(kept))

    def plan_edited(self, old, new):
        """plan --check of the tree's plan with the text old made new."""
        return self.plan_file(old, replaced(self.plan, old, new, "the plan"))

    def plan_moved(self, line, after):
        """plan --check of the tree's plan with its step that matches line
        moved after the one that matches after."""
        steps = self.plan.splitlines(True)
        moved = next(s for s in steps if re.search(line, s))
        steps.remove(moved)
        steps.insert(steps.index(next(s for s in steps if re.search(after, s))) + 1, moved)
        return self.plan_file(line + after, "".join(steps))

    def executed(self, name, text):
        """The executor on the plan text, 3 jobs at once, with /dev/null as
        its standard input."""
        plan = self.write(f"plans/{name}", text)
        return Run(["tests/ci.py", "--jobs", "3", "--plan", plan], input="", env=self.env)

    def good(self):
        sees = (
            'test "$TMPDIR" != "$CALLER" && touch "$TMPDIR/left" @SCRATCH@/left'
            ' && test "$JOBS" = 3 && test -z "${SOURCE_DATE_EPOCH+set}"'
            ' && test "$(readlink /proc/self/fd/0)" = /dev/null'
        )
        told = "(echo told) | tee @SCRATCH@/told.log"
        clean = 'test "$(ls -A "$CALLER")" = "$(basename "${TMPDIR%/tmp}")"'
        one = self.files("one", {"a": "a", "b": "b"})
        return [
            self.build("passing", "true"),
            Run(["tests/ci.py", "list", "cubes", self.args.cubes]),
            Run(["tests/ci.py", "same", one, one, "a", "b"]),
            Run(["tests/ci.py", "sizes", os.path.join(one, "b")]),
            Run(["tests/ci.py", "copy", self.path("copy")]),
            # keep, then end, in the one environment.
            self.wine("keep"),
            Run(["tests/ci.py", "wine", "end", self.path("wine/env0")]),
            Run(["tests/ci.py", "plan"]),
            Run(["tests/ci.py", "plan", "--check"]),
            # Each step sees a TMPDIR of the run's own, JOBS, no
            # SOURCE_DATE_EPOCH, /dev/null as its standard input, and the
            # run's folder as one word in a shell's script.
            self.executed(
                "passing",
                f"sees: sh -c {shlex.quote(sees)}\n    at the end: echo ended\n"
                f"told: bash -o pipefail -c {shlex.quote(told)}\n"
                "read: sh -c 'grep -x told @SCRATCH@/told.log'\n",
            ),
            # Run last: the runs before, the cases' among them, have left
            # nothing in the TMPDIR they were given, but this run's folder.
            self.executed("clean", f"clean: sh -c {shlex.quote(clean)}\n"),
        ]


# A fault of each family of checks that .clang-tidy turns on.
TIDY = {
    "bugprone": "int f(double d)\n{\n    int i = d;\n    return i;\n}\n",
    "performance": "#include <string>\nstd::size_t f(const std::string s) { return s.size(); }\n",
    "readability": "bool f(int x)\n{\n    if (x > 0)\n        return true;\n    return false;\n}\n",
}


@group
class Lint(Group):
    """lint.py, with no check named as CI runs it, fails a tree with a
    tracked file that .gitignore ignores (its first check); each check
    finds its fault in a file of a new folder, which no list names, and
    tidy a fault of each family that .clang-tidy turns on, by the settings
    of lint.py's own tree; outside a git work tree it says so and fails."""

    covers = ("tests/lint.py",)
    work_tree = True
    # A tree whose files each check passes: C++ that tidy configures a build
    # for, Python, a script of .ci/ and one of sh elsewhere.
    CLEAN = {
        "CMakeLists.txt": "cmake_minimum_required(VERSION 3.20)\nproject(t CXX)\n"
        "add_executable(t main.cpp)\n",
        "main.cpp": "int main() { return 0; }\n",
        "tool.py": "import os\n\nprint(os.sep)\n",
        ".ci/step": '#!/usr/bin/env bash\necho "$1"\n',
        "run": '#!/bin/sh\necho "$1"\n',
    }

    def made(self, name, files):
        """The lint of a tree of CLEAN and files, with ROOT's .gitignore."""
        if not os.path.isdir(self.path(name)):
            with open(os.path.join(self.tree, ".gitignore")) as f:
                ignore = {".gitignore": f.read()}
            git_tree(self.path(name), {**ignore, **self.CLEAN, **files})
        return self.path(name)

    def lint(self, name, files, *checks):
        return Run(["tests/lint.py", "--tree", self.made(name, files), *checks])

    def new(self, name, text, check):
        """check on a tree with the file name, text, in a folder of its own."""
        return self.lint(f"{check}-{name}", {f"new/deep/{name}": text}, check)

    def tidy(self, family):
        """tidy on a tree with a fault of family alone."""
        return self.lint(family, {f"new/deep/{family}.cpp": TIDY[family]}, "tidy")

    def exported(self):
        os.makedirs(self.path("exported"), exist_ok=True)
        return Run(["tests/lint.py", "--tree", self.path("exported")])

    def good(self):
        return [self.lint("clean", {}), Run(["tests/lint.py", "--list"])]


@group
class Scripts(Group):
    """Every tracked Python file that starts with a #! line is a script
    that behaves as a Unix tool, and refuses its usage errors before any
    work; any other is a module, with no __main__ block
    (check_scripts.py)."""

    covers = ("tests/check_scripts.py",)
    work_tree = True
    # Command lines that are usage errors, each of a script that would
    # otherwise begin its work (the bench builds first), or fail later.
    USAGE_ERRORS = ["bench/run.py --rounds 0", "bench/run.py --runs -1", "tests/lint.py nosuch"]

    def good(self):
        errors = [f"--usage-error={line}" for line in self.USAGE_ERRORS]
        return [Run(["tests/check_scripts.py", *errors], cwd=self.tree)]

    def script(self, name, body, *args):
        """The check of a script, parsing no arguments, whose body is body."""
        path = self.write(f"{name}.py", f"#!/usr/bin/env python3\nimport sys\n{body}\n")
        return Run(["tests/check_scripts.py", *args, path])

    def module(self, name, text):
        return Run(["tests/check_scripts.py", self.write(f"{name}.py", text)])

    def refusing(self, name, body, line):
        """The check of the usage error line of a script whose body is body."""
        path = self.write(f"{name}.py", f"#!/usr/bin/env python3\nimport sys\n{body}\n")
        error = f"--usage-error={shlex.quote(path)} {line}"
        return Run(["tests/check_scripts.py", error, "--timeout=1"])


@group
class Presets(Group):
    """The list of builds: a build added with nothing else said of it; and
    ctest runs in which a test did not pass, in each way that ctest prints,
    or is not in the log, or of a build folder whose tests ctest cannot
    list, or that has none, or a log that is missing."""

    covers = ("tests/presets.py",)
    # A build no one would add, whose compiler no one could install.
    MADE_UP = (
        '{"name": "no-such-build", "inherits": "cross", %s'
        '"cacheVariables": {"CUBES_TRIPLET": "no-such-linux-gnu"}},'
    )
    VENDOR = '"vendor": {"cubes": {"packages": [%s]}}, '
    ROW = "| `no-such-build` | g++ | qemu |\n"
    COMPILER = '"g++-no-such-linux-gnu"'

    def good(self):
        return [
            Run(["tests/presets.py", "builds"]),
            Run(["tests/presets.py", "packages"]),
            Run(["tests/presets.py", "check"]),
            # A package named twice in a build's lineage is one of its needs.
            self.check(
                "twice", self.MADE_UP % (self.VENDOR % ", ".join([self.COMPILER] * 2)), self.ROW
            ),
            self.ran("passing"),
        ]

    def ran(self, name, tests="", folder=None):
        """presets.py ran on a run of ctest, with its log, of a test that
        passes and the tests given as CTestTestfile.cmake lines; on the
        folder, if given."""
        made = self.path(f"runs/{name}")
        log = os.path.join(made, "ctest.log")
        if not os.path.isdir(made):
            ctest_folder(made, 'add_test(Passes "true")\n' + tests, log)
        return Run(["tests/presets.py", "ran", "default", folder or made, log])

    def empty(self):
        """A folder with no tests."""
        os.makedirs(self.path("empty"), exist_ok=True)
        return self.path("empty")

    def check(self, name, preset="", rows=""):
        """presets.py check on a tree with preset and rows added to the
        presets and to CONTRIBUTING.md's table of builds."""
        root = self.path(f"trees/{name}")
        with open(os.path.join(self.tree, "CMakePresets.json")) as f:
            start = '"configurePresets": ['
            self.write(
                f"trees/{name}/CMakePresets.json", replaced(f.read(), start, start + preset, name)
            )
        with open(os.path.join(self.tree, "CONTRIBUTING.md")) as f:
            table = "|---|---|---|\n"
            self.write(
                f"trees/{name}/CONTRIBUTING.md", replaced(f.read(), table, table + rows, name)
            )
        return Run(["tests/presets.py", "check", root])
