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
    *[
        case("Docs", name, says, lambda f, n=name, t=text, s=suffix: f.bad(n, t, s))
        for name, says, text, suffix in fixtures.transcript_faults("$ ", "", "echo 1000 | cubes")
    ],
    case(
        "Docs",
        "a command that fails",
        r"printed \(status 1\)",
        lambda f: f.bad("false", "```\n$ false\n```\n"),
    ),
    case(
        "Docs",
        "a pipe that fails first",
        r"printed \(status 1\)",
        lambda f: f.bad("pipe", "```\n$ false | true\n```\n"),
    ),
    case(
        "Docs",
        "a man page's transcript wrong",
        "shown:\n0 1 8\n",
        lambda f: f.bad("man", ".TH T 1\n.EX\n$ echo 1000 | cubes\n0 1 8\n.EE\n", ".1"),
    ),
    # The cmd transcripts, in sh as cmd.
    *[
        case("Docs", f"cmd: {name}", says, lambda f, n=name, t=text, s=suffix: f.bad_cmd(n, t, s))
        for name, says, text, suffix in fixtures.transcript_faults(
            "C:\\> ", "bat", "echo 1000 | cubes.exe"
        )
    ],
    *[
        case(
            "Docs",
            f"another program's quote in {name}",
            f"{re.escape(name)}:\\d+: quotes 'cube: write error: <reason>'",
            lambda f, n=name: f.quoted(n),
        )
        for name in fixtures.tracked_texts()
    ],
    case(
        "Docs",
        "a read error's",
        "quotes 'cube: read error",
        lambda f: f.readme("read", "`cubes: read error:", "`cube: read error:"),
    ),
    case(
        "Docs",
        "a dotted name",
        "quotes 'cubes.exe: read",
        lambda f: f.readme("dotted", "`cubes: read error:", "`cubes.exe: read error:"),
    ),
    case(
        "Docs",
        "a hyphened name",
        "quotes 'my-cubes: read",
        lambda f: f.readme("hyphened", "`cubes: read error:", "`my-cubes: read error:"),
    ),
    case(
        "Docs",
        "a message outside a quote",
        "outside a quote",
        lambda f: f.readme(
            "outside", "`cubes: read error: <reason>`", "cubes: read error: <reason>"
        ),
    ),
    case(
        "Docs",
        "another reason's name",
        "quotes 'cube: write",
        lambda f: f.readme("reason", "`cubes: write error: Broken", "`cube: write error: Broken"),
    ),
    case(
        "Docs",
        "a reason not printed",
        "quotes 'cubes: write error: Broken pipe'",
        lambda f: f.texts("strict", any_reason=False),
    ),
    # Whatever its words: a message that cubes does not print, though the
    # program's code might (the check reads no code).
    case(
        "Docs",
        "a message in other words",
        "quotes 'cubes: input error: <reason>'",
        lambda f: f.readme("words", "`cubes: read error:", "`cubes: input error:"),
    ),
    case("Docs", "not a work tree", "not the top of a git work tree", lambda f: f.not_work_tree()),
    edit(
        "a command's status not checked",
        [("tests/test_docs.py", "if status or not same:", "if not same:")],
        {"default": ["Faults.Docs"]},
    ),
    edit(
        "a pipe's first command not checked",
        [("tests/test_docs.py", '["bash", "-o", "pipefail", "-c", cmd]', '["bash", "-c", cmd]')],
        {"default": ["Faults.Docs"]},
    ),
    edit(
        "only the first transcript checked",
        [
            (
                "tests/test_docs.py",
                "        for cmd, shown, status, got, same in results:",
                "        for cmd, shown, status, got, same in list(results)[:1]:",
            )
        ],
        {"default": ["Faults.Docs"]},
    ),
    edit(
        "a cmd command shown without output asserting nothing",
        [
            (
                "tests/test_docs.py",
                "got, plain(got) == plain(shown)",
                "got, not shown or plain(got) == plain(shown)",
            )
        ],
        {"default": ["Faults.Docs"], "windows": ["Faults.DocsCmd"]},
    ),
    *[
        case("DocsCmd", name, says, lambda f, n=name, t=text, s=suffix: f.bad(n, t, s))
        for name, says, text, suffix in fixtures.transcript_faults(
            "C:\\> ", "bat", "echo 1000 | cubes.exe"
        )
    ],
    case("DocsCmd", "a file that is not there", "no-such-file.txt", lambda f: f.missing_file()),
    edit(
        "a cmd transcript that reads a missing file",
        [
            (
                "README.md",
                "C:\\> cubes.exe < bound.txt\n0 1 8 27 64 125 216 343 512 729 1000\n",
                "C:\\> cubes.exe < no-such-file.txt\n",
            )
        ],
        {"windows": ["DocsCmd"]},
    ),
    # The quotes of a message follow what cubes prints, not its code: the
    # message reworded in the program alone, the texts left quoting the old
    # words; and reworded in the program and its tests alike.
    edit(
        "the write-error message reworded in main.cpp alone",
        [
            (
                "main.cpp",
                'if (std::fclose(stdout) != 0 && written)\n            fail("write error");',
                'if (std::fclose(stdout) != 0 && written)\n            fail("cannot write");',
            ),
            (
                "main.cpp",
                'if (std::fwrite(buf, 1, len, stdout) != len)\n            fail("write error");',
                'if (std::fwrite(buf, 1, len, stdout) != len)\n            fail("cannot write");',
            ),
        ],
        {"default": ["StreamFailure"]},
    ),
    edit(
        "the message reworded, the texts not",
        [
            ("main.cpp", '"cubes: %s: %s\\n"', '"cubes: %s failed: %s\\n"'),
            ("tests/test_cubes.py", 'rf"\\Acubes: {what}: ', 'rf"\\Acubes: {what} failed: '),
        ],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"]},
    ),
    *[
        case(
            "Version",
            f"{key} {wrong}",
            re.escape(f"{key} is {wrong!r}"),
            lambda f, k=key, w=wrong: f.value(k, w),
        )
        for key, wrong in [
            ("FileVersion", "3.5.7~dev"),
            ("ProductVersion", "3.5.7"),
            ("ProductName", "cube"),
            ("OriginalFilename", "cube.exe"),
            ("FileDescription", "cubes"),
            ("LegalCopyright", "Copyright (c) the cubes authors"),
        ]
    ],
    case(
        "Version",
        "FILEVERSION",
        "FILEVERSION is 3, 5, 0, 0",
        lambda f: f.resource("file", "FILEVERSION 3,5,7,0", "FILEVERSION 3,5,0,0"),
    ),
    case(
        "Version",
        "PRODUCTVERSION",
        "PRODUCTVERSION is 3, 5, 7, 1",
        lambda f: f.resource("product", "PRODUCTVERSION 3,5,7,0", "PRODUCTVERSION 3,5,7,1"),
    ),
    case(
        "Version",
        "no windres",
        r"\Ape_version\.py: cannot run .*no-such-windres: No such file or directory\n\Z",
        lambda f: f.no_windres(),
    ),
    case(
        "Version",
        "no such file",
        r"\Ape_version\.py: .* cannot read .*no-such\.res: [^\n]*\n\Z",
        lambda f: f.no_file(),
    ),
    *[
        edit(
            f"the resource's {field} not checked",
            [("tests/pe_version.py", f'            ("{field}", {want}),\n', "")],
            {"windows": ["Faults.Version"]},
        )
        for field, want in [
            ("FileDescription", "description"),
            ("ProductName", '"cubes"'),
            ("OriginalFilename", '"cubes.exe"'),
            ("LegalCopyright", "copyright"),
            ("FileVersion", "numeric"),
            ("ProductVersion", "version"),
        ]
    ],
    edit(
        "the resource's values only required to be there",
        [("tests/pe_version.py", "if found.get(key) != want", "if not found.get(key)")],
        {"windows": ["Faults.Version"]},
    ),
    edit(
        "the FILEVERSION numbers not checked",
        [("tests/pe_version.py", '["FILEVERSION", "PRODUCTVERSION"]', '["PRODUCTVERSION"]')],
        {"windows": ["Faults.Version"]},
    ),
    edit(
        "the PRODUCTVERSION numbers not checked",
        [("tests/pe_version.py", '["FILEVERSION", "PRODUCTVERSION"]', '["FILEVERSION"]')],
        {"windows": ["Faults.Version"]},
    ),
    case("ManPage", "an undefined character", "warning", lambda f: f.bad("bad", "bad \\(zz")),
    edit(
        "groff's warnings not failing the man page",
        [("tests/check_man.py", "if done.returncode != 0 or said:", "if done.returncode != 0:")],
        {"default": ["Faults.ManPage"]},
    ),
    # -- The release ------------------------------------------------------
    *[
        case(
            "Release",
            f"an old version named in {name}",
            rf"\n\+{re.escape(name)}: As in cubes \d+\.\d+\.\d+\.\n",
            lambda f, n=name: f.old_version_named(n),
        )
        for name in fixtures.names_of_versions()
    ],
    case(
        "Release",
        "the newest version named in README.md",
        r"\n\+README\.md: As in cubes \d+\.\d+\.\d+\.\n",
        lambda f: f.newest_named(),
    ),
    case(
        "Release",
        "a line of tests/expected/versions-named.txt gone",
        r"\n-\S+: .*\d+\.\d+\.\d+.*\n(?:.*\n)*tests/expected/versions-named\.txt: not the lines",
        lambda f: f.line_gone(),
    ),
    case(
        "Release",
        "a figure of the README changed",
        r"--- README\.md\n\+\+\+ found\n(?:.*\n)*-.* 0\.79 to 0\.91 ms.*\n\+.* 0\.79 to 0\.92 ms",
        lambda f: f.figure_changed(),
    ),
    case(
        "Release",
        "bench/README.md without its figures' end",
        r"--- bench/README\.md\n",
        lambda f: f.figures_end_gone(),
    ),
    case(
        "Release",
        "the bench's output of another release",
        "the bench's output of cubes 0.0.1, not",
        lambda f: f.other_release_kept(),
    ),
    case(
        "Release",
        "a release without the bench's output",
        r"bench/figures\.json: not in the tree, but the figures of cubes 99\.0\.0",
        lambda f: f.unkept(),
    ),
    case(
        "Release",
        "a release's figures",
        "README.md: gives the figures of cubes",
        lambda f: f.release_figures(),
    ),
    case(
        "Release",
        "a figure the bench did not give",
        "its Speed section gives 9.87",
        lambda f: f.speed(),
    ),
    case(
        "Release",
        "no Speed section",
        "README.md: no Speed section",
        lambda f: f.edited("no-speed", [("README.md", "## Speed\n", "## Timing\n")]),
    ),
    case(
        "Release",
        "an older entry UNRELEASED",
        r"\d+\.\d+\.\d+ is UNRELEASED, but only the newest",
        lambda f: f.older_unreleased(),
    ),
    case("Release", "entries out of order", "not newest first", lambda f: f.out_of_order()),
    case(
        "Release",
        "a release dated before the entry before it",
        "is dated .*, not after",
        lambda f: f.dated_before(),
    ),
    case(
        "Release",
        "a date of another weekday",
        r"is dated (\w{3}), .* but that day is a (?!\1)\w{3}\n",
        lambda f: f.other_weekday(),
    ),
    case(
        "Release",
        "a man page of another date",
        "cubes.1: its first line is",
        lambda f: f.man_other_date(),
    ),
    edit(
        "the release checked nowhere",
        [("tests/check_release.py", "if not is_work_tree(source):", "if True:")],
        {"default": ["Release", "Faults.Release"]},
    ),
    edit(
        "the newest version's lines left out",
        [("tests/check_release.py", "& set(versions):", "& set(versions[1:]):")],
        {"default": ["Faults.Release"]},
    ),
    *[
        case("ReleaseCommand", name, rf"\Arelease\.py: [^\n]*{says}[^\n]*\n\Z", bad)
        for name, says, bad in [
            ("another version", r"9\.9\.9 is not \d", lambda f: f.version("9.9.9")),
            ("uncommitted changes", "uncommitted changes", lambda f: f.dirty()),
            ("a release already made", "already released", lambda f: f.made()),
            ("a version below the last release", r"0\.0\.1 is not above \d", lambda f: f.lower()),
            (
                "an entry that lists no change",
                "lists no change",
                lambda f: f.changes("empty", "\n"),
            ),
            (
                "an entry of empty bullets",
                "has only empty bullets",
                lambda f: f.changes("bullets", "\n  * \n  * \n\n"),
            ),
            ("no git work tree", "needs a git work tree: ", lambda f: f.no_git()),
            (
                "a README without its place for the figures",
                "README.md has no one place for the figures",
                lambda f: f.unmarked(),
            ),
            ("one run of the bench", "two runs of the bench at least", lambda f: f.one_run()),
        ]
    ],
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

    @staticmethod
    def caught(fault, result):
        """Whether the check's status and output, result, are those the case
        fault must see: 1, and its message."""
        status, output = result
        return status == 1 and re.search(fault.says, output) is not None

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
                    if self.caught(
                        row, self.run_checker(row.bad(self.fixture), tree, measured=False)
                    )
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
