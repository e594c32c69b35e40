"""What the tests of the packages and of the install share: a check's run
and what it must say of a bad artefact, the package that cpack makes, the
tar archives that the bad ones are made of, and the faults that every
listing can have."""

import copy
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile

import pytest

import changelog
from harness import ROOT, UPDATE

# The packages' file times, when SOURCE_DATE_EPOCH is unset: the changelog's
# newest date; and a day after it, to which every time of a package made a
# day late is listed.
NEWEST = changelog.entries(changelog.CHANGELOG)[0]
EPOCH = int(NEWEST["Timestamp"])
DAY = 86400
VERSION = changelog.shown_version(NEWEST)
# The version of a package made as another version.
OTHER_VERSION = "9.9.9"
# The owner of an entry packed by a user who is not root, as its ids and
# names: a user's first on Debian.
OTHER_OWNER = (1000, 1000, "user", "user")
# The tests' environment, less what would make a check write its expected
# copy rather than compare with it: only the good artefact's check takes
# that (UPDATING), so that "UPDATE_EXPECTED=1 ctest -R Deb" writes deb.txt
# from the good .deb, and no bad one writes it.
QUIET = {key: value for key, value in os.environ.items() if key != UPDATE}
UPDATING = {key: value for key, value in os.environ.items() if key == UPDATE}


def given(request, option):
    """The value of option, which the tests that ask for it need."""
    value = request.config.getoption(option)
    if value is None:
        pytest.fail(f"{option} is not given", pytrace=False)
    return value


def cannot_make(what):
    """Fails the case whose bad artefact cannot be made, saying what is
    missing, on one line: not a traceback of the making."""
    pytest.fail(f"the bad artefact cannot be made: {what}", pytrace=False)


def run_check(script, *args, tree=None, env=None):
    """The run of the check script, of tests/ in tree (ours by default), on
    args."""
    argv = [sys.executable, os.path.join(tree or ROOT, "tests", script), *map(str, args)]
    return subprocess.run(argv, capture_output=True, text=True, env={**QUIET, **(env or {})})


def said(done):
    """The check's command line, its status and what it printed."""
    command = " ".join(done.args[1:])
    return f"{command}\nended with status {done.returncode}:\n{done.stdout}{done.stderr}"


def passed(done):
    """Fails unless the check's run done passed."""
    if done.returncode != 0:
        pytest.fail(said(done), pytrace=False)


def refused(done, says):
    """Fails unless the check's run done ended with status 1, as a check
    that judged its artefact bad, saying what matches says."""
    if done.returncode != 1 or not re.search(says, done.stdout + done.stderr):
        pytest.fail(f"status 1 and {says!r} expected of\n{said(done)}", pytrace=False)


def cpack(request, generator, folder, later=0):
    """The package that cpack makes with generator in folder, from the
    build's configuration, its file times the changelog's newest date or
    later seconds after it; gives its path."""
    env = {key: value for key, value in QUIET.items() if key != "SOURCE_DATE_EPOCH"}
    if later:
        env["SOURCE_DATE_EPOCH"] = str(EPOCH + later)
    argv = [given(request, "--package-cpack"), "--config", given(request, "--package-config")]
    done = subprocess.run(
        [*argv, "-G", generator, "-B", folder], capture_output=True, text=True, env=env
    )
    made = [
        name for name in os.listdir(folder) if name.endswith((".zip", ".tar.gz", ".deb", ".rpm"))
    ]
    if done.returncode != 0 or len(made) != 1:
        pytest.fail(f"cpack -G {generator} made {made}:\n{done.stdout}{done.stderr}", pytrace=False)
    return os.path.join(folder, made[0])


def tree_copy(folder):
    """A copy of the checks and of the changelog they read, whose expected
    copies a case may write; gives its top."""
    shutil.copytree(os.path.join(ROOT, "tests"), os.path.join(folder, "tests"))
    os.makedirs(os.path.join(folder, "packaging"))
    shutil.copy(changelog.CHANGELOG, os.path.join(folder, "packaging"))
    return folder


def tar_entries(data):
    """The entries of the tar data, as (TarInfo, bytes or None)."""
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return [(m, tar.extractfile(m).read() if m.isfile() else None) for m in tar]


def retarred(entries, like, files={}, dropped=(), links={}, modes={}, owners={}, rename=("", "")):
    """entries as a gzipped tar, with files replaced or added (each as the
    entry named like is), symlinks added, entries dropped or given other
    modes or owners (each its ids and names, as OTHER_OWNER gives them), and
    rename's first text in each name made its second."""
    names = {m.name for m, _ in entries}
    absent = sorted({like, *dropped, *modes, *owners} - names)
    if absent:
        cannot_make(f"the archive holds no {', '.join(absent)}")
    template = next(m for m, _ in entries if m.name == like)
    extra = []
    for added in [n for n in {**files, **links} if n not in names]:
        extra.append((copy.copy(template), None))
        extra[-1][0].name = added
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for member, data in entries + extra:
            if member.name in dropped:
                continue
            member = copy.copy(member)
            data = files.get(member.name, data)
            if member.name in links:
                member.type, member.linkname, data = tarfile.SYMTYPE, links[member.name], None
            member.size = 0 if data is None else len(data)
            member.mode = modes.get(member.name, member.mode)
            if member.name in owners:
                member.uid, member.gid, member.uname, member.gname = owners[member.name]
            member.name = member.name.replace(*rename, 1)
            tar.addfile(member, None if data is None else io.BytesIO(data))
    return out.getvalue()


def shows(kind, lines):
    """What a check of kind must print for a fault whose diff of the
    expected copy shows lines: each its sign, then its pattern, in which
    each {key} of kind.ENTRIES stands for its name, {late} for the time of a
    package made a day late, {version} for OTHER_VERSION and {owner} for
    OTHER_OWNER's ids."""
    names = {key: re.escape(name) for key, name in kind.ENTRIES.items()}
    owner = "{}/{}".format(*OTHER_OWNER)
    late = re.escape(changelog.stamp(EPOCH + DAY))
    names.update(late=late, version=re.escape(OTHER_VERSION), owner=owner)
    head = rf"(?m)\A--- tests/expected/{re.escape(kind.EXPECTED)}\n\+\+\+ found\n"
    shown = [rf"(?:.*\n)*?{re.escape(sign)}{pattern.format(**names)}$\n" for sign, pattern in lines]
    return head + "".join(shown)


def relinked(kind, folder):
    """The check, in a copy of the tree, of kind with a symlink retargeted:
    the copy's expected listing holds the symlink to its first target, as
    the check writes it with UPDATE set."""
    tree = tree_copy(os.path.join(folder, "tree"))
    e = kind.ENTRIES
    kind.check(
        kind.variant(os.path.join(folder, "linked"), links={e["link"]: e["target"]}),
        tree=tree,
        env={UPDATE: "1"},
    )
    retargeted = kind.variant(os.path.join(folder, "relinked"), links={e["link"]: e["retarget"]})
    return kind.check(retargeted, tree=tree)


# The faults of a listing, each its name, how it is made in a kind (its
# variant's edits of the names its ENTRIES give) and the lines of the diff
# of the expected copy it must show (shows).  Those of a package alone
# follow: its file times, its version and its owners are cpack's.
LISTING_FAULTS = [
    (
        "a file missing",
        lambda k, f: k.check(k.variant(f, dropped=[k.ENTRIES["dropped"]])),
        [("-", r"-\S+ .*(?<![^ /]){dropped}")],
    ),
    (
        "a file extra",
        lambda k, f: k.check(k.variant(f, files={k.ENTRIES["extra"]: b"extra\n"})),
        [("+", r"-\S+ .*(?<![^ /]){extra}")],
    ),
    (
        "an extra symlink",
        lambda k, f: k.check(k.variant(f, links={k.ENTRIES["link"]: k.ENTRIES["target"]})),
        [("+", r"l\S+ .*(?<![^ /]){link} -> {target}")],
    ),
    (
        "a symlink's target changed",
        relinked,
        [
            ("-", r"l\S+ .*(?<![^ /]){link} -> {target}"),
            ("+", r"l\S+ .*(?<![^ /]){link} -> {retarget}"),
        ],
    ),
    (
        "a mode changed",
        lambda k, f: k.check(k.variant(f, modes={k.ENTRIES["program"]: 0o644})),
        [("+", r"-rw-r--r-- .*(?<![^ /]){program}")],
    ),
]
PACKAGE_FAULTS = [
    (
        "a day late",
        lambda k, f: k.check(k.made_by_cpack(f, later=DAY)),
        [("+", r".* {late} .*(?<![^ /]){program}")],
    ),
    (
        "another version",
        lambda k, f: k.check(k.variant(f, version=OTHER_VERSION)),
        [("+", r".*{version}.*")],
    ),
    # The owner of whoever packed it, not root: tar run as root, as an
    # install is, gives each file the owner its entry names.
    (
        "another owner",
        lambda k, f: k.check(k.variant(f, owners={k.ENTRIES["program"]: OTHER_OWNER})),
        [("+", r"-\S+ {owner} .*(?<![^ /]){program}")],
    ),
]

# The lines that no text of a package may hold (package_texts.py), each its
# name and what the check says.
TEXT_FAULTS = [
    ("not ASCII", "caf\xc3\xa9".encode("latin-1"), "not ASCII"),
    ("81 columns", b"x" * 81, "a line of 81 columns"),
]


def listing_faults(kind, faults=LISTING_FAULTS + PACKAGE_FAULTS):
    """The rows of faults, for kind: each how it is made, and what the
    check must say."""
    return [pytest.param(make, shows(kind, lines), id=name) for name, make, lines in faults]


def naming_faults(kind, ext):
    """The rows of a package of kind, a .ext of one architecture, named
    wrong: for another architecture than the one it holds, as cpack names a
    cross build's for the host, which its listing shows; and as no package
    of cubes."""
    return [
        pytest.param(
            lambda k, f: k.check(k.other_arch(f)),
            shows(kind, [("-", r"Architecture: m68k"), ("+", r"Architecture: \w+")]),
            id="another architecture",
        ),
        pytest.param(
            lambda k, f: k.check(k.renamed(f, f"cubes.{ext}")),
            rf"\Acheck_{ext}\.py: .*cubes\.{ext}: not named as a package of cubes",
            id="named as no package",
        ),
    ]


class Package:
    """A package that cpack makes from the build's configuration with
    GENERATOR, in folder, and the bad ones made from it; ARCH, a pattern of
    its name and its replacement, names it for another architecture."""

    GENERATOR = ""
    ARCH = ("", "")

    def __init__(self, request, folder):
        self.request = request
        self.package = self.made_by_cpack(folder)

    def made_by_cpack(self, folder, later=0):
        return cpack(self.request, self.GENERATOR, folder, later)

    def renamed(self, folder, name):
        """The good package, named name; gives its path."""
        os.makedirs(folder, exist_ok=True)
        return shutil.copy(self.package, os.path.join(folder, name))

    def other_arch(self, folder):
        """The good package named for another architecture, as it would be
        with its build's architecture taken for the host's."""
        return self.renamed(folder, re.sub(*self.ARCH, os.path.basename(self.package)))


class WithReadme(Package):
    """A package whose folder holds a README, named README, its lines
    ended by EOL, as its readme; and the bad ones made by editing it."""

    README = "README"
    EOL = b"\n"

    def readme_made(self, folder, how):
        """The package whose README is how(its text)."""
        return self.check(self.variant(folder, files={self.README: how(self.readme)}))

    def readme_with(self, folder, line):
        """The package whose README ends with line."""
        return self.readme_made(folder, lambda text: text + line + self.EOL)
