"""What a release sets, wherever it is set: tests/check_release.py passes
the tracked files as they are, and refuses copies of them made wrong, each
fault with the file that holds it.

Refused: the changelog's entries out of order, misdated or UNRELEASED below
the newest; a release's sums without a line for a file that a build ships,
of another version, not there, or without the toolchain beside them; a
version named in a line of a file that its expected copy does not hold,
and a line of the copy gone; the texts' figures of the wrong release,
changed, not the ones that the kept output of the bench makes, or given
without it; and a man page of another date.  Passed: the figures made from
the bench's output kept, a release with its sums and toolchain, the time as
one figure, and lines that name versions in the copy too, the newest's and
the last release's filled in."""

import datetime
import email.utils
import hashlib
import json
import os
import re
import subprocess
import sys

import pytest

import changelog
import presets
from harness import ROOT, UPDATE, copy_tracked, git, is_work_tree, replaced, tracked

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release  # noqa: E402

CHECK = os.path.join(ROOT, "tests", "check_release.py")
NAMING = "tests/expected/versions-named.txt"
# The check compares with its expected copy: the environment that would
# make it write the copy instead is left out, but for the tracked tree's.
QUIET = {key: value for key, value in os.environ.items() if key != UPDATE}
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

pytestmark = pytest.mark.skipif(
    not is_work_tree(ROOT),
    reason=f"needs a git work tree, to know what is tracked: {ROOT} is not the top of one",
)


def tree_of(root, edits=(), files={}):
    """A copy at root of the tracked files, with the edits (file, old, new)
    made, old None adding new at the end, and files written; gives root."""
    copy_tracked(ROOT, root)
    for name, old, new in edits:
        path = os.path.join(root, name)
        with open(path) as f:
            now = f.read()
        with open(path, "w") as f:
            f.write(now + new if old is None else replaced(now, old, new, name))
    for name, data in files.items():
        with open(os.path.join(root, name), "w") as f:
            f.write(data)
    return str(root)


class Source:
    """The changelog of the tracked files, as the copies are made from it:
    its newest entry, the one before, and the last release, whose figures
    the texts give between releases."""

    def __init__(self, work):
        self.work = work
        path = os.path.join(ROOT, "packaging/changelog")
        with open(path) as f:
            self.changelog = f.read()
        entries = changelog.entries(path)
        self.newest, self.before = entries[0], entries[1]
        self.heading = self.changelog.partition("\n")[0]
        self.signoff = re.search(r"^ -- .*>  (.*)$", self.changelog, re.M)[1]
        self.figures = next(e for e in entries if e["Distribution"] != "UNRELEASED")["Version"]
        old = self.before["Version"]
        run = dict(RUN, ratios={f"cubes at {old}": [0.91, 1.01, 1.11], **RUN["ratios"]})
        self.kept = {
            "version": self.figures,
            "against": old,
            "machine": ["a 3-core test machine", "Debian 12, GCC 12"],
            "runs": [run, dict(run, cubes_ms=0.912)],
        }

    def copy(self, name, edits=(), files={}):
        return tree_of(self.work / name, edits, files)

    def man_page(self, name, date, version):
        path = self.work / f"{name}.1"
        path.write_text(f'.TH CUBES 1 {date} "cubes {version}" "User Commands"\n')
        return str(path)

    def shown(self):
        """The date and version that the man page built from the newest
        entry shows."""
        date = email.utils.parsedate_to_datetime(self.newest["Date"]).date().isoformat()
        return date, changelog.shown_version(self.newest)

    def kept_tree(self, name, kept, edits=(), files={}):
        """A copy whose figures are made from the bench's output kept, then
        the edits made, and tracked with files, as the release commit holds
        them."""
        made = {}
        for text, block in release.texts(kept).items():
            with open(os.path.join(ROOT, text)) as f:
                made[text] = release.PLACE.sub(
                    lambda _: f"{release.BEGIN}\n{block}\n{release.END}", f.read()
                )
        root = self.copy(name, files={**made, release.KEPT: json.dumps(kept), **files})
        git("add", release.KEPT, *files, tree=root)
        for text, old, new in edits:
            path = os.path.join(root, text)
            with open(path) as f:
                now = replaced(f.read(), old, new, text)
            with open(path, "w") as f:
                f.write(now)
        return root

    def release(self, name, summed=None, toolchain=True, drop=0):
        """A copy at the release of the newest entry, as its release commit
        holds it: its figures, and its sums, of summed's files (by default,
        every file that a build ships, named for the release) less the first
        drop, with the toolchain beside them unless toolchain is false."""
        version = self.newest["Version"]
        edits = []
        if self.newest["Distribution"] == "UNRELEASED":
            edits = [("packaging/changelog", self.heading, self.flipped())]
        names = summed or [
            os.path.basename(path).replace("@VERSION@", version)
            for paths in presets.shipped(ROOT).values()
            for path in paths
        ]
        sums = "".join(f"{hashlib.sha256(n.encode()).hexdigest()}  {n}\n" for n in names[drop:])
        files = {release.COMMITTED_SUMS: sums}
        if toolchain:
            files[
                release.BUILDINFO
            ] = f"# The toolchain that made the packages of cubes {version},\n"
        root = self.kept_tree(name, dict(self.kept, version=version), edits, files)
        if not toolchain and os.path.exists(os.path.join(root, release.BUILDINFO)):
            # At a release commit the tree holds one already.
            os.remove(os.path.join(root, release.BUILDINFO))
        return [root]

    def flipped(self):
        """The newest entry's heading made a release's if it is none, and
        UNRELEASED if it is one."""
        now = self.newest["Distribution"]
        return self.heading.replace(now, "unstable" if now == "UNRELEASED" else "UNRELEASED")

    def second_heading(self):
        before = re.escape(self.before["Version"])
        return re.search(rf"^cubes \({before}\) \w+", self.changelog, re.M)[0]


@pytest.fixture(scope="session")
def source(tmp_path_factory):
    return Source(tmp_path_factory.mktemp("release"))


def checked(root, *man, env=QUIET):
    return subprocess.run(
        [sys.executable, CHECK, root, *man], capture_output=True, text=True, env=env
    )


# -- Passed ---------------------------------------------------------------


def test_tree(request):
    """The tracked files as they stand, and the man page as this build made
    it.  The one run that UPDATE_EXPECTED makes write the expected copy."""
    done = checked(ROOT, request.config.getoption("release_man"), env=os.environ)
    assert done.returncode == 0, done.stdout + done.stderr


def as_tracked(s):
    date, version = s.shown()
    return [s.copy("good"), s.man_page("good", date, version)]


def one_time(s):
    """The figures of two runs that gave the same time: one figure, not a
    range."""
    run = s.kept["runs"][0]
    return [s.kept_tree("one", dict(s.kept, runs=[run, run]))]


def named_in_copy(s):
    """Lines that name the newest version and an old one, which the
    expected copy holds too."""
    history = f"// Timed on the code released as {s.before['Version']}.\n"
    named = f"Version {s.newest['Version']}, after {s.figures}.\n"
    with open(os.path.join(ROOT, NAMING)) as f:
        lines = f.readlines()
    lines += [f"main.cpp: {history}", "README.md: Version {version}, after {release}.\n"]
    edits = [
        ("main.cpp", "#include <algorithm>\n", history + "#include <algorithm>\n"),
        ("README.md", None, named),
    ]
    return [s.copy("named", edits, {NAMING: "".join(sorted(lines))})]


def kept(s):
    return [s.kept_tree("kept", s.kept)]


@pytest.mark.parametrize(
    "make",
    [as_tracked, one_time, named_in_copy, kept, lambda s: s.release("released")],
    ids=[
        "as tracked",
        "one time",
        "versions named in the copy",
        "figures from the output kept",
        "a release with its sums and toolchain",
    ],
)
def test_passes(source, make):
    done = checked(*make(source))
    assert done.returncode == 0, done.stdout + done.stderr


# -- Refused --------------------------------------------------------------


def names_of_versions():
    """The files where an old version is named: each that a line of the
    expected copy comes from, and each tracked text (Markdown, plain text
    and the man page's source)."""
    if not is_work_tree(ROOT):
        return []
    with open(os.path.join(ROOT, NAMING)) as f:
        names = {line.partition(": ")[0] for line in f}
    names |= set(tracked("*.md", "*.txt", "*.1.in", ":!:*CMakeLists.txt"))
    return sorted(names - {NAMING})


def version_named(s, name, entry):
    """A line naming the version of the changelog's entry added to the file
    name."""
    with open(os.path.join(ROOT, name)) as f:
        first = f.readline()
    line = f"As in cubes {entry['Version']}.\n"
    return [s.copy(f"{name} {entry['Version']}".replace("/", "-"), [(name, first, first + line)])]


def line_gone(s):
    """The first line of the expected copy no longer in its file."""
    with open(os.path.join(ROOT, NAMING)) as f:
        name, _, line = f.readline().rstrip("\n").partition(": ")
    old = s.before["Version"]
    return [s.copy("gone", [(name, line, line.replace(old[0], "x", 1))])]


def unkept(s):
    """A release after the newest entry, the bench's output not kept."""
    maintainer = re.search(r"^ -- (.*>)  ", s.changelog, re.M)[1]
    after = email.utils.parsedate_to_datetime(s.newest["Date"]) + datetime.timedelta(days=1)
    later = (
        "cubes (99.0.0) unstable; urgency=medium\n\n  * Released.\n\n"
        f" -- {maintainer}  {email.utils.format_datetime(after)}\n\n"
    )
    root = s.copy("unkept", [("packaging/changelog", s.heading, later + s.heading)])
    # Nor its sums, which a tree at a release commit holds, of that release.
    for kept in (release.KEPT, release.COMMITTED_SUMS, release.BUILDINFO):
        if os.path.exists(os.path.join(root, kept)):
            os.remove(os.path.join(root, kept))
    return [root]


def speed(s):
    """A time of a whole run that the bench did not give."""
    with open(os.path.join(ROOT, "README.md")) as f:
        given = re.search(r"in ([\d.]+)(?: to [\d.]+)? ms", f.read())
    return [s.copy("speed", [("README.md", given[0], f"in {given[1]} to 9.87 ms")])]


def dated_before(s):
    """The newest entry a release, dated at the start of the day of the
    entry before it."""
    date = s.before["Date"]
    signoff = ("packaging/changelog", s.signoff, date.replace(date[-14:-6], "00:00:00"))
    if s.newest["Distribution"] != "UNRELEASED":
        return [s.copy("date", [signoff])]
    return [s.copy("date", [("packaging/changelog", s.heading, s.flipped()), signoff])]


def other_weekday(s):
    day = s.signoff[:3]
    other = "Mon" if day != "Mon" else "Tue"
    return [s.copy("weekday", [("packaging/changelog", s.signoff, s.signoff.replace(day, other))])]


def changelog_edited(name, old, new):
    return lambda s: [s.copy(name, [("packaging/changelog", old(s), new(s))])]


def older_unreleased(s):
    return s.second_heading().rsplit(" ", 1)[0] + " UNRELEASED"


REFUSED = [
    *[
        (
            f"an old version named in {name}",
            rf"\n\+{re.escape(name)}: As in cubes \d+\.\d+\.\d+\.\n",
            lambda s, n=name: version_named(s, n, s.before),
        )
        for name in names_of_versions()
    ],
    (
        "the newest version named in README.md",
        r"\n\+README\.md: As in cubes \d+\.\d+\.\d+\.\n",
        lambda s: version_named(s, "README.md", s.newest),
    ),
    (
        "a line of the versions' copy gone",
        r"\n-\S+: .*\d+\.\d+\.\d+.*\n(?:.*\n)*tests/expected/versions-named\.txt: not the lines",
        line_gone,
    ),
    (
        "a figure of the README changed",
        r"--- README\.md\n\+\+\+ found\n(?:.*\n)*-.* 0\.79 to 0\.91 ms.*\n\+.* 0\.79 to 0\.92 ms",
        lambda s: [s.kept_tree("changed", s.kept, [("README.md", "0.79 to 0.91", "0.79 to 0.92")])],
    ),
    (
        "bench/README.md without its figures' end",
        r"--- bench/README\.md\n",
        lambda s: [s.kept_tree("end", s.kept, [("bench/README.md", f"\n{release.END}", "")])],
    ),
    (
        "the bench's output of another release",
        "the bench's output of cubes 0.0.1, not",
        lambda s: [s.kept_tree("other", dict(s.kept, version="0.0.1"))],
    ),
    (
        "a release without the bench's output",
        r"bench/figures\.json: not in the tree, but the figures of cubes 99\.0\.0(?:.*\n)*"
        r"packaging/SHA256SUMS: not in the tree, but cubes 99\.0\.0 is released",
        unkept,
    ),
    (
        "a release's figures",
        "README.md: gives the figures of cubes",
        changelog_edited("figures", lambda s: s.heading, lambda s: s.flipped()),
    ),
    ("a figure the bench did not give", "its Speed section gives 9.87", speed),
    (
        "a shipped file without its line in the sums",
        r"packaging/SHA256SUMS: no line for cubes\S+, which a build ships",
        lambda s: s.release("unsummed", drop=1),
    ),
    (
        "the sums of another version",
        r"packaging/SHA256SUMS: sums cubes_0\.0\.1_amd64\.deb, of cubes 0\.0\.1, not of the last"
        r" release, \d+\.\d+\.\d+",
        lambda s: s.release("other-sums", summed=["cubes_0.0.1_amd64.deb"]),
    ),
    (
        "the sums without the toolchain",
        r"packaging/BUILDINFO: not in the tree, beside the sums of cubes",
        lambda s: s.release("no-toolchain", toolchain=False),
    ),
    (
        "no Speed section",
        "README.md: no Speed section",
        lambda s: [s.copy("no-speed", [("README.md", "## Speed\n", "## Timing\n")])],
    ),
    (
        "an older entry UNRELEASED",
        r"\d+\.\d+\.\d+ is UNRELEASED, but only the newest",
        changelog_edited("unreleased", lambda s: s.second_heading(), older_unreleased),
    ),
    (
        "entries out of order",
        "not newest first",
        changelog_edited(
            "order",
            lambda s: s.second_heading(),
            lambda s: s.second_heading().replace(s.before["Version"], "99.0.0"),
        ),
    ),
    ("a release dated before the entry before it", "is dated .*, not after", dated_before),
    (
        "a date of another weekday",
        r"is dated (\w{3}), .* but that day is a (?!\1)\w{3}\n",
        other_weekday,
    ),
    (
        "a man page of another date",
        "other-date.1: its first line is",
        lambda s: [s.copy("man"), s.man_page("other-date", "2026-00-20", s.newest["Version"])],
    ),
]


@pytest.mark.parametrize("says, make", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refuses(source, says, make):
    done = checked(*make(source))
    assert done.returncode == 1, done.stdout + done.stderr
    # The faults go to standard output, which holds the check's message and
    # nothing that another program warns on standard error.
    assert re.search(says, done.stdout), done.stdout + done.stderr
