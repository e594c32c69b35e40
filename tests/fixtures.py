"""The groups of faults.py's cases: for each checker, the good artefacts
that its bad ones are made from, and the ways to make a bad one.

A group is a class of Group, registered in GROUPS by its name.  It is made
once for a run of the group, in a folder of its own; a row of faults.FAULTS
whose group it is calls one of its methods, which gives the Run of the
checker on the bad artefact it makes."""

import os
import shutil
import subprocess
from typing import NamedTuple, Optional

from harness import ROOT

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


# -- The table and its runner ------------------------------------------

# A tree of a few files for faults.py to run on, whose build takes no
# compiler: a test Same of a.txt and b.txt, which the table's edits of
# a.txt turn red and those of c.txt do not; a build that fails while
# built.txt says so; a test that fails, one that ends ctest and one of
# another platform; a preset tiny and one that does not configure; a lint
# of one check, same; a check of a file, tests/check.py; and a release.
TINY = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.21)
project(tiny NONE)
if(UNCONFIGURED)
  message(FATAL_ERROR "made not to configure")
endif()
enable_testing()
add_custom_target(made ALL COMMAND ${CMAKE_COMMAND} -E compare_files
                  ${PROJECT_SOURCE_DIR}/built.txt ${PROJECT_SOURCE_DIR}/good.txt)
add_subdirectory(tests)
""",
    "tests/CMakeLists.txt": """set(files ${PROJECT_SOURCE_DIR}/a.txt ${PROJECT_SOURCE_DIR}/b.txt)
add_test(NAME Same COMMAND ${CMAKE_COMMAND} -E compare_files ${files})
add_test(NAME Fails COMMAND ${CMAKE_COMMAND} -E false)
add_test(NAME Dies COMMAND sh -c "kill -9 $PPID")
if(WIN32)
  add_test(NAME Elsewhere COMMAND ${CMAKE_COMMAND} -E compare_files ${files})
endif()
""",
    "CMakePresets.json": """{
  "version": 3,
  "configurePresets": [
    {"name": "default", "hidden": true},
    {"name": "tiny", "binaryDir": "${sourceDir}/build-${presetName}"},
    {
      "name": "unconfigured",
      "binaryDir": "${sourceDir}/build-${presetName}",
      "cacheVariables": {"UNCONFIGURED": "ON"}
    }
  ]
}
""",
    "cmake/tiny.cmake": "# A CMake file of the tree.\n",
    "tests/lint.py": """import sys

if sys.argv[1:] == ["--list"]:
    print("same")
else:
    sys.exit(open("a.txt").read() != open("b.txt").read())
""",
    "tests/check.py": """import sys

if "bad" in open(sys.argv[1]).read():
    print("says bad")
    sys.exit(1)
""",
    "packaging/changelog": """tiny (1.0.0) unstable; urgency=medium

  * Made.

 -- t <t@t>  Mon, 01 Jan 2029 00:00:00 +0000
""",
    "a.txt": "one\n",
    "b.txt": "one\n",
    "c.txt": "c\n",
    "built.txt": "good\n",
    "good.txt": "good\n",
}


@group
class Table(Group):
    """faults.py on TINY and tables made for it, each a file that
    FAULTS_TABLE names: run reports an edit whose test passes, a test or a
    build that is not there, a build that fails before the edits or with
    one in, a test that fails before them and a ctest that dies; --changed
    picks the edits of the files changed since the release, and every edit
    when a file under tests/, a CMake file or the presets changed, or there
    is no release, or the clone is shallow; check fails a stale or idle
    edit and a build, a test, a lint check or a group that is none; cases
    runs a group's good runs, cases and edits, skips a group that needs
    git without it and fails a line that no case reaches."""

    covers = ("tests/faults.py",)

    class Checked(Group):
        """The check of TINY, which fails a file that says bad."""

        covers = ("tests/check.py",)

        def good(self):
            return [Run(["tests/check.py", self.write("good.txt", "good\n")])]

        def bad(self):
            return Run(["tests/check.py", self.write("bad.txt", "bad\n")])

    class Bare(Checked):
        """A group that covers nothing, which needs a git work tree."""

        covers = ()
        work_tree = True

        def good(self):
            return []

    class Unreached(Checked):
        """A group whose cases leave a branch of its check unreached."""

        def good(self):
            return []

    @staticmethod
    def table(*names):
        """The rows of TINY named, and the groups of its cases."""
        # faults.py imports this module.
        from faults import case, edit

        a = [("a.txt", "one", "two")]
        rows = {
            "caught": edit(
                "a differs",
                [*a, ("a.txt", "two", "three")],
                {"default": ["Same"], "tiny": ["lint:same"]},
            ),
            "unseen": edit("c differs", [("c.txt", "c", "d")], {"default": ["Same"]}),
            "unbuilt": edit(
                "a build undone", [("built.txt", "good", "bad")], {"default": ["Same"]}
            ),
            "untested": edit("a test that is none", a, {"default": ["Absent"]}),
            "failing": edit("a test that fails already", a, {"default": ["Fails"]}),
            "dying": edit("a test that ends ctest", a, {"default": ["Dies"]}),
            "unconfigured": edit("a build that does not configure", a, {"unconfigured": ["Same"]}),
            "elsewhere": edit("a test of another platform", a, {"tiny": ["Elsewhere"]}),
            "gone": edit("a text gone", [("a.txt", "gone", "two")], {"default": ["Same"]}),
            "idle": edit("an edit that changes nothing", [("a.txt", "one", "one")], {}),
            "no build": edit("a build that is none", a, {"nowhere": ["Same"]}),
            "no check": edit("a lint check that is none", a, {"default": ["lint:none"]}),
            "nowhere": edit("a test of no platform", a, {"tiny": ["Nowhere"]}),
            "fast": edit(
                "the check made never to fail",
                [("tests/check.py", "sys.exit(1)", "sys.exit(0)")],
                {"default": ["Faults.Checked"]},
            ),
            "checked": case("Checked", "a bad file", "says bad", lambda f: f.bad()),
            "bare": case("Bare", "a bad file", "says bad", lambda f: f.bad()),
            "unreached": case("Unreached", "a bad file", "says bad", lambda f: f.bad()),
            "no group": case("Nowhere", "a case of no group", "", lambda f: f.bad()),
        }
        groups = {"Checked": Table.Checked, "Bare": Table.Bare, "Unreached": Table.Unreached}
        return [rows[name] for name in names], groups

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        self.tables = 0
        # The README's build of TINY, whose tests check lists.
        self.base = self.tiny("base")
        subprocess.run(
            ["cmake", "-S", self.base, "-B", os.path.join(self.base, "build")],
            check=True,
            capture_output=True,
        )

    def tiny(self, name, changes={}, released=True, git=True):
        """TINY in the folder name, committed as a release (or not, or not
        in git at all), with the files of changes (name: text) written
        after it; gives its folder, made anew where it stood."""
        root = self.path(name)
        shutil.rmtree(root, ignore_errors=True)
        files = dict(TINY)
        if not released:
            files["packaging/changelog"] = files["packaging/changelog"].replace(
                "unstable", "UNRELEASED"
            )
        for path, text in files.items():
            self.write(os.path.join(name, path), text)
        if git:
            for args in (["init", "-q"], ["add", "-A"], ["commit", "-qm", "release"]):
                self.git(root, *args)
        for path, text in changes.items():
            self.write(os.path.join(name, path), text)
        return root

    def changed(self, name, path):
        """TINY released, then path changed; gives its folder."""
        return self.tiny(name, {path: TINY[path] + "\n"})

    def shallow(self):
        """A shallow clone of TINY released then changed in a commit of a
        file that no edit edits; gives its folder."""
        cloned = self.tiny("cloned", {"notes.txt": "A note.\n"})
        self.git(cloned, "add", "-A")
        self.git(cloned, "commit", "-qm", "a note")
        root = self.path("shallow")
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run(["git", "clone", "-q", "--depth", "1", f"file://{cloned}", root], check=True)
        return root

    def git(self, root, *args):
        subprocess.run(
            ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t", *args], check=True
        )

    def faults(self, root, rows, *args):
        """faults.py's run with args on the tree root, its table the rows
        named, in a file of its own."""
        self.tables += 1
        table = self.write(
            os.path.join(root, "tests", f"table{self.tables}.py"),
            f"import fixtures\n\nFAULTS, GROUPS = fixtures.Table.table(*{list(rows)!r})\n",
        )
        return Run(["tests/faults.py", *args], env={**os.environ, "FAULTS_TABLE": table})

    def good(self):
        both = self.tiny("both", {"a.txt": "one\nmore\n", "b.txt": "one\nmore\n"})
        self.git(both, "commit", "-qam", "a and b alike")
        checked = [
            *("caught", "unseen", "unbuilt", "failing", "dying", "unconfigured", "elsewhere"),
            "checked",
        ]
        return [
            self.faults(self.base, ["caught"], "run", "a differs"),
            self.faults(self.base, ["caught", "unseen"], "run", "--dry-run", "--build", "tiny"),
            # Only a.txt and b.txt changed: the edit of c.txt, which no test
            # sees, is not made.
            self.faults(both, ["caught", "unseen"], "run", "--changed"),
            self.faults(self.base, checked, "check", os.path.join(self.base, "build")),
            self.faults(self.base, checked, "list"),
            Run(["tests/faults.py", "list"]),
            self.faults(self.base, ["checked", "fast"], "cases", "Checked"),
            self.faults(self.base, ["bare"], "cases", "Bare"),
            self.faults(self.tiny("exported", git=False), ["bare"], "cases", "Bare"),
        ]

    def run(self, rows, *args):
        """faults.py run with args on TINY, its table the rows named."""
        return self.faults(self.base, rows, "run", *args)

    def check(self, *rows):
        """faults.py check on TINY, its table the rows named."""
        return self.faults(self.base, rows, "check", os.path.join(self.base, "build"))

    def changes(self, root):
        """faults.py run --changed on the tree root, its table an edit that
        its test sees and one that it does not."""
        return self.faults(root, ["caught", "unseen"], "run", "--changed")
# -- The tests of the program ----------------------------------------------


@group
class Program(Group):
    """test_cubes.py, run on the reading table, fails it with status 1 when
    a test fails or raises."""

    options = ("cubes", "near_cubes")

    def reading(self, *args, cubes=None):
        """test_cubes.py's run of the reading table on cubes (the build's by
        default), with args."""
        programs = ["--cubes", cubes or self.args.cubes, "--near-cubes", self.args.near_cubes]
        return Run(["tests/test_cubes.py", *programs, *args, "Reading.test_reading_rules"])

    def good(self):
        return [self.reading()]
