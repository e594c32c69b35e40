"""The groups of faults.py's cases: for each checker, the good artefacts
that its bad ones are made from, and the ways to make a bad one.

A group is a class of Group, registered in GROUPS by its name.  It is made
once for a run of the group, in a folder of its own; a row of faults.FAULTS
whose group it is calls one of its methods, which gives the Run of the
checker on the bad artefact it makes."""

import datetime
import email.utils
import json
import os
import re
import shutil
import subprocess
import sys
from typing import NamedTuple, Optional

import changelog
import check_texts
from harness import ROOT, UPDATE, copy_tracked, git, is_work_tree, replaced, tracked

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release  # noqa: E402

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


# -- The texts and the release ----------------------------------------------

# The messages of cubes as the texts quote them, each reason as <reason>:
# StreamFailure gives check_texts.py those it caught cubes printing.
PRINTED = ["--printed", "cubes: read error: <reason>", "--printed", "cubes: write error: <reason>"]
# A quote of another program's message, in each text as its kind marks one.
QUOTED = {
    "markdown": "\n`cube: write error: <reason>`\n",
    "text": '\n"cube: write error: <reason>"\n',
    "man": '.RB \\(dq "cube: write error:" "\\ \\fIreason\\fP\\(dq"\n',
}
# cmd as sh stands in for it, run as test_docs.py runs cmd under an
# emulator (emulator cmd /c COMMAND), in a folder where cubes.exe is cubes.
SH_AS_CMD = 'sh;-c;PATH=.:$PATH exec sh -c "$2"'
SHOWN = "0 1 8 27 64 125 216 343 512 729 1000"
# The tests' environment, less the one that would make a check write its
# expected copy rather than compare with it.
QUIET = {key: value for key, value in os.environ.items() if key != UPDATE}


def tracked_texts():
    """The texts whose quotes check_texts.py reads: none outside a work tree,
    where the groups that read them skip."""
    return tracked(*check_texts.TEXTS) if is_work_tree() else []


def transcript_faults(prompt, lang, command):
    """(name, what the check says, document, suffix) for documents that
    test_docs.py must reject, their transcripts of command, which prints
    SHOWN."""
    return [
        ("no transcripts", "no transcript ran", f"```{lang}\n{command}\n```\n", ".md"),
        ("output not shown", "shown:", f"```{lang}\n{prompt}{command}\n```\n", ".md"),
        (
            "a second transcript wrong",
            "shown:\n0 1 8\n",
            f"```{lang}\n{prompt}{command}\n{SHOWN}\n{prompt}{command}\n0 1 8\n```\n",
            ".md",
        ),
        (
            "a transcript outside the blocks",
            "1 of its 2 transcripts ran",
            f"```{lang}\n{prompt}{command}\n{SHOWN}\n```\n\n{prompt}{command}\n",
            ".md",
        ),
        (
            "an indented transcript wrong",
            "shown:\n0 1 8\n",
            f"Text:\n\n    {prompt}{command}\n    0 1 8\n",
            ".txt",
        ),
    ]


def tree_of(source, root, edits=(), files={}):
    """A copy at root of the files that the work tree source tracks, with
    the edits (file, old, new) made, old None adding new at the end, and
    files written; gives root."""
    copy_tracked(source, root)
    for name, old, new in edits:
        path = os.path.join(root, name)
        with open(path) as f:
            now = f.read()
        with open(path, "w") as f:
            f.write(now + new if old is None else replaced(now, old, new, name))
    for name, data in files.items():
        with open(os.path.join(root, name), "w") as f:
            f.write(data)
    return root


@group
class Docs(Group):
    """test_docs.py fails a transcript that prints other than it shows, that
    fails or that does not run, in each kind of document, with sh standing
    in for cmd so that this build reaches the cmd transcripts too (DocsCmd
    runs them in cmd); check_texts.py fails a quote of a message that cubes
    does not print, whatever its words or its program's name, in every
    tracked text, and a message outside a quote."""

    options = ("bin",)
    covers = ("tests/test_docs.py", "tests/check_texts.py")
    work_tree = True

    def good(self):
        readme = os.path.join(ROOT, "README.md")
        return [
            Run(["tests/test_docs.py", "--bin", self.args.bin, readme]),
            Run(["tests/test_docs.py", "--cmd", SH_AS_CMD, "--bin", self.sh_bin(), readme]),
            Run(["tests/check_texts.py", ROOT, *PRINTED, "--any-reason"]),
        ]

    def sh_bin(self):
        """A folder whose cubes.exe is cubes, for sh as cmd."""
        path = self.path("sh/cubes.exe")
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(self.args.bin, "cubes"), path)
        return os.path.dirname(path)

    def document(self, name, text, suffix):
        return self.write(name.replace(" ", "-") + suffix, text)

    def bad(self, name, text, suffix=".md"):
        """test_docs.py's run on the document text."""
        return Run(
            ["tests/test_docs.py", "--bin", self.args.bin, self.document(name, text, suffix)]
        )

    def bad_cmd(self, name, text, suffix=".md"):
        """test_docs.py --cmd's run on the document text, in sh as cmd."""
        path = self.document(f"cmd {name}", text, suffix)
        return Run(["tests/test_docs.py", "--cmd", SH_AS_CMD, "--bin", self.sh_bin(), path])

    def texts(self, name, edits=(), any_reason=True):
        """check_texts.py's run on a copy of the tracked files with the edits
        (file, old, new) made, old None adding new at the end."""
        root = tree_of(ROOT, self.path(f"texts/{name}"), edits)
        return Run(["tests/check_texts.py", root, *PRINTED, *["--any-reason"][: int(any_reason)]])

    def quoted(self, name):
        """check_texts.py's run on the texts, another program's message
        quoted at the end of the text name."""
        return self.texts(name, [(name, None, QUOTED[check_texts.kind(name)])])

    def readme(self, name, old, new, any_reason=True):
        """check_texts.py's run on the texts, old made new in README.md."""
        return self.texts(name, [("README.md", old, new)], any_reason)

    def not_work_tree(self):
        return Run(["tests/check_texts.py", self.work, *PRINTED])


@group
class DocsCmd(Group):
    """test_docs.py --cmd, in cmd under the build's emulator: the
    transcripts that Docs gives sh as cmd, and one that reads a file that is
    not there, for which wine's cmd says so and ends with status 0.  Docs
    reaches every line."""

    options = ("cmd", "bin")

    def good(self):
        return [self.run(os.path.join(ROOT, "README.md"))]

    def run(self, path):
        return Run(["tests/test_docs.py", "--cmd", self.args.cmd, "--bin", self.args.bin, path])

    def bad(self, name, text, suffix=".md"):
        return self.run(self.write(name.replace(" ", "-") + suffix, text))

    def missing_file(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        missing = readme.replace("cubes.exe < bound.txt", "cubes.exe < no-such-file.txt")
        return self.run(self.write("missing.md", missing))


@group
class Version(Group):
    """pe_version.py on the resource that cubes.rc.in makes for the made-up
    version 3.5.7~dev, whose numbers all differ, compiled by windres and
    read back as cubes.exe is: with one field wrong it fails, naming the
    field; without windres, or on a file that is none, it says why in a
    line."""

    options = ("windres", "rc", "description")
    covers = ("tests/pe_version.py",)
    FIELDS = {
        "CUBES_VERSION": "3.5.7~dev",
        "PROJECT_VERSION": "3.5.7",
        "PROJECT_VERSION_MAJOR": "3",
        "PROJECT_VERSION_MINOR": "5",
        "PROJECT_VERSION_PATCH": "7",
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        with open(args.rc) as f:
            self.template = f.read()
        for name, value in {**self.FIELDS, "PROJECT_DESCRIPTION": args.description}.items():
            self.template = self.template.replace(f"@{name}@", value)

    def good(self):
        return [self.resource("good")]

    def run(self, windres, res):
        return Run(["tests/pe_version.py", windres, res, "3.5.7~dev", self.args.description])

    def resource(self, name, old=None, new=None):
        """The check's run on the resource with old made new."""
        rc, res = self.path(f"{name}.rc"), self.path(f"{name}.res")
        self.write(
            f"{name}.rc", replaced(self.template, old, new, "cubes.rc.in") if old else self.template
        )
        subprocess.run([self.args.windres, "-i", rc, "-o", res], check=True)
        return self.run(self.args.windres, res)

    def value(self, key, wrong):
        """The check's run on the resource whose VALUE key is wrong."""
        given = re.search(rf'VALUE "{key}", "([^"]*)"', self.template)[0]
        return self.resource(key, given, f'VALUE "{key}", "{wrong}"')

    def no_windres(self):
        return self.run(self.path("no-such-windres"), self.resource("good").argv[2])

    def no_file(self):
        return self.run(self.args.windres, self.path("no-such.res"))


@group
class Release(Group):
    """check_release.py on copies of the tracked files: the changelog's
    entries out of order, misdated or UNRELEASED below the newest; a version
    named in a line of a file that its expected copy does not hold, and a
    line of the copy gone; the texts' figures of the wrong release, changed,
    not the ones the kept output of the bench makes, or given without it;
    and a man page of another date.  Sound: the figures made from the
    bench's output kept, the time as one figure, and lines that name
    versions in the copy too, the newest's and the last release's filled
    in."""

    options = ("source",)
    covers = ("tests/check_release.py",)
    work_tree = True
    # A made-up output of the bench, kept by the release command.
    RUN = {
        "rounds": 15,
        "table": ["| program | n |", "|---|---|", "| cubes | 1000 |"],
        "ratios": {
            "precomputed list (floor)": [1.51, 1.61, 1.71],
            "cat of the list (floor)": [0.51, 0.56, 0.61],
        },
        "cubes_ms": 0.789,
        "literal": 2222.2,
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        path = os.path.join(args.source, "packaging/changelog")
        with open(path) as f:
            self.changelog = f.read()
        entries = changelog.entries(path)
        self.newest, self.before = entries[0], entries[1]
        self.heading = self.changelog.partition("\n")[0]
        self.signoff = re.search(r"^ -- .*>  (.*)$", self.changelog, re.M)[1]
        # The last release, whose figures the texts give between releases.
        self.figures = next(e for e in entries if e["Distribution"] != "UNRELEASED")["Version"]
        old = self.before["Version"]
        run = dict(self.RUN, ratios={f"cubes at {old}": [0.91, 1.01, 1.11], **self.RUN["ratios"]})
        self.kept = {
            "version": self.figures,
            "against": old,
            "machine": ["a 3-core test machine", "Debian 12, GCC 12"],
            "runs": [run, dict(run, cubes_ms=0.912)],
        }

    def good(self):
        run = self.kept["runs"][0]
        old = self.before["Version"]
        history = f"// Timed on the code released as {old}.\n"
        named = f"Version {self.newest['Version']}, after {self.figures}.\n"
        copy = "tests/expected/versions-named.txt"
        with open(os.path.join(self.args.source, copy)) as f:
            lines = f.readlines()
        lines += [f"main.cpp: {history}", "README.md: Version {version}, after {release}.\n"]
        return [
            self.run(self.copy("good"), self.man_page("good", *self.shown())),
            self.run(self.kept_tree("one", dict(self.kept, runs=[run, run]))),
            self.run(
                self.copy(
                    "named",
                    [
                        ("main.cpp", "#include <algorithm>\n", history + "#include <algorithm>\n"),
                        ("README.md", None, named),
                    ],
                    {copy: "".join(sorted(lines))},
                )
            ),
            self.run(self.kept_tree("kept", self.kept)),
        ]

    def run(self, root, *man):
        return Run(["tests/check_release.py", root, *man], env=QUIET)

    def copy(self, name, edits=(), files={}):
        return tree_of(self.args.source, self.path(f"trees/{name}"), edits, files)

    def shown(self):
        """The date and version that the man page built from the newest
        entry shows."""
        date = email.utils.parsedate_to_datetime(self.newest["Date"]).date().isoformat()
        return date, changelog.shown_version(self.newest)

    def man_page(self, name, date, version):
        return self.write(
            f"{name}/cubes.1", f'.TH CUBES 1 {date} "cubes {version}" "User Commands"\n'
        )

    def edited(self, name, edits):
        """The check's run on a copy with the edits made."""
        return self.run(self.copy(name, edits))

    def changelog_edited(self, name, old, new):
        return self.edited(name, [("packaging/changelog", old, new)])

    def kept_tree(self, name, kept, edits=()):
        """A copy whose figures are made from the bench's output kept, then
        the edits made, and tracked, as the release commit holds them."""
        made = {}
        for text, block in release.texts(kept).items():
            with open(os.path.join(self.args.source, text)) as f:
                made[text] = release.PLACE.sub(
                    lambda _: f"{release.BEGIN}\n{block}\n{release.END}", f.read()
                )
        root = self.copy(name, files={**made, release.KEPT: json.dumps(kept)})
        git("add", release.KEPT, tree=root)
        for text, old, new in edits:
            with open(os.path.join(root, text), "r+") as f:
                now = replaced(f.read(), old, new, text)
                f.seek(0)
                f.truncate()
                f.write(now)
        return root

    def version_named(self, name, entry):
        """A line naming the version of the changelog's entry added to the
        file name."""
        with open(os.path.join(self.args.source, name)) as f:
            first = f.readline()
        line = f"As in cubes {entry['Version']}.\n"
        return self.edited(f"{name} {entry['Version']}", [(name, first, first + line)])

    def old_version_named(self, name):
        return self.version_named(name, self.before)

    def newest_named(self):
        return self.version_named("README.md", self.newest)

    def line_gone(self):
        """The first line of the expected copy no longer in its file."""
        with open(os.path.join(self.args.source, "tests/expected/versions-named.txt")) as f:
            name, _, line = f.readline().rstrip("\n").partition(": ")
        old = self.before["Version"]
        return self.edited("gone", [(name, line, line.replace(old[0], "x", 1))])

    def figure_changed(self):
        return self.run(
            self.kept_tree("changed", self.kept, [("README.md", "0.79 to 0.91", "0.79 to 0.92")])
        )

    def figures_end_gone(self):
        return self.run(
            self.kept_tree("end", self.kept, [("bench/README.md", f"\n{release.END}", "")])
        )

    def other_release_kept(self):
        return self.run(self.kept_tree("other", dict(self.kept, version="0.0.1")))

    def unkept(self):
        """A release after the newest entry, the bench's output not kept."""
        maintainer = re.search(r"^ -- (.*>)  ", self.changelog, re.M)[1]
        after = email.utils.parsedate_to_datetime(self.newest["Date"]) + datetime.timedelta(days=1)
        later = (
            "cubes (99.0.0) unstable; urgency=medium\n\n  * Released.\n\n"
            f" -- {maintainer}  {email.utils.format_datetime(after)}\n\n"
        )
        root = self.copy("unkept", [("packaging/changelog", self.heading, later + self.heading)])
        if os.path.exists(os.path.join(root, release.KEPT)):
            os.remove(os.path.join(root, release.KEPT))
        return self.run(root)

    def flipped(self):
        """The newest entry's heading made a release's if it is none, and
        UNRELEASED if it is one."""
        now = self.newest["Distribution"]
        return self.heading.replace(now, "unstable" if now == "UNRELEASED" else "UNRELEASED")

    def release_figures(self):
        return self.changelog_edited("figures", self.heading, self.flipped())

    def speed(self):
        """A time of a whole run that the bench did not give."""
        with open(os.path.join(self.args.source, "README.md")) as f:
            given = re.search(r"in ([\d.]+)(?: to [\d.]+)? ms", f.read())
        return self.edited("speed", [("README.md", given[0], f"in {given[1]} to 9.87 ms")])

    def second_heading(self):
        before = re.escape(self.before["Version"])
        return re.search(rf"^cubes \({before}\) \w+", self.changelog, re.M)[0]

    def older_unreleased(self):
        second = self.second_heading()
        return self.changelog_edited("unreleased", second, second.rsplit(" ", 1)[0] + " UNRELEASED")

    def out_of_order(self):
        second = self.second_heading()
        return self.changelog_edited(
            "order", second, second.replace(self.before["Version"], "99.0.0")
        )

    def dated_before(self):
        """The newest entry a release, dated at the start of the day of the
        entry before it."""
        date = self.before["Date"]
        released = self.newest["Distribution"] != "UNRELEASED"
        heading = (
            "packaging/changelog",
            self.heading,
            self.heading if released else self.flipped(),
        )
        signoff = (
            "packaging/changelog",
            self.signoff,
            date.replace(date[-14:-6], "00:00:00"),
        )
        return self.edited("date", [heading, signoff] if not released else [signoff])

    def other_weekday(self):
        day = self.signoff[:3]
        other = "Mon" if day != "Mon" else "Tue"
        return self.changelog_edited("weekday", self.signoff, self.signoff.replace(day, other))

    def man_other_date(self):
        man = self.man_page("other", "2026-00-20", self.newest["Version"])
        return self.run(self.copy("man"), man)


def names_of_versions():
    """The files where Release names an old version: each that a line of
    the expected copy comes from, and each text but the copy itself."""
    with open(os.path.join(ROOT, "tests/expected/versions-named.txt")) as f:
        names = {line.partition(": ")[0] for line in f}
    names |= set(tracked_texts())
    return sorted(names - {"tests/expected/versions-named.txt"})


@group
class ReleaseCommand(Group):
    """The release command refuses, with one line and status 1, a version
    that is not the open entry's, a tree with uncommitted changes, a
    release already made, a version below the last release, an entry that
    lists no change or only the empty bullets that dch leaves, a text
    without its place for the figures, fewer than two runs of the bench and
    a tree that is no git work tree.  Each tree has an open entry, one of
    its own where the source's newest is released, but the one whose
    release is already made.  Its figures' blocks, which no refusal
    reaches, are made by check_release.py from the bench's output kept."""

    options = ("source",)
    covers = ("packaging/release.py",)
    work_tree = True

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        path = os.path.join(args.source, "packaging/changelog")
        newest = changelog.entries(path)[0]
        with open(path) as f:
            text = f.read()
        if newest["Distribution"] != "UNRELEASED":
            later = email.utils.parsedate_to_datetime(newest["Date"]) + datetime.timedelta(days=1)
            signoff = re.search(r"^ -- (.*>)  ", text, re.M)[1]
            text = (
                "cubes (99.0.0) UNRELEASED; urgency=medium\n\n  * Opened.\n\n"
                f" -- {signoff}  {email.utils.format_datetime(later)}\n\n" + text
            )
        self.text = text
        self.opened = changelog.entries_of(text)[0]["Version"]

    def good(self):
        # The figures' blocks of a release, as check_release.py makes them
        # again from the bench's output kept.
        kept = Release(self.args, self.path("release"))
        return [kept.run(kept.kept_tree("kept", kept.kept))]

    def copy(self, name, entries=None, readme=None):
        """A copy of the tracked files with the changelog entries (the open
        one, by default), and the README text if given, committed."""
        root = tree_of(self.args.source, self.path(name))
        with open(os.path.join(root, "packaging/changelog"), "w") as f:
            f.write(self.text if entries is None else entries)
        if readme is not None:
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(readme)
        git("add", "-A", tree=root)
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", name, tree=root)
        return root

    def run(self, root, version=None, *options):
        return Run(["packaging/release.py", "-C", root, version or self.opened, *options])

    def version(self, version):
        return self.run(self.copy("version"), version)

    def dirty(self):
        root = self.copy("dirty")
        with open(os.path.join(root, "README.md"), "a") as f:
            f.write("\n")
        return self.run(root)

    def made(self):
        return self.run(self.copy("made", self.text.replace(") UNRELEASED;", ") unstable;", 1)))

    def lower(self):
        heading = f"cubes ({self.opened}) UNRELEASED"
        lower = self.text.replace(heading, "cubes (0.0.1) UNRELEASED", 1)
        return self.run(self.copy("lower", lower), "0.0.1")

    def changes(self, name, changes):
        """The open entry's heading, then changes, then its sign-off."""
        entries = re.sub(r"\A(.*\n)(?:.*\n)*?( -- )", rf"\1{changes}\2", self.text, count=1)
        return self.run(self.copy(name, entries))

    def no_git(self):
        root = self.copy("no-git")
        shutil.rmtree(os.path.join(root, ".git"))
        return self.run(root)

    def unmarked(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        unmarked = readme.replace(release.BEGIN, "", 1)
        return self.run(self.copy("unmarked", readme=unmarked))

    def one_run(self):
        return self.run(self.copy("runs"), None, "--runs", "1")
