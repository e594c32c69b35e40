"""The groups of faults.py's cases: for each checker, the good artefacts
that its bad ones are made from, and the ways to make a bad one.

A group is a class of Group, registered in GROUPS by its name.  It is made
once for a run of the group, in a folder of its own; a row of faults.FAULTS
whose group it is calls one of its methods, which gives the Run of the
checker on the bad artefact it makes."""

import os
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
