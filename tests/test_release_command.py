"""The release command, packaging/release.py, on copies of the tracked
files.

It refuses, with one line on standard error and status 1, a version that is
not the open entry's, a tree with uncommitted changes, a release already
made, a version below the last release, an entry that lists no change or
only the empty bullets that dch leaves, a text without its place for the
figures, fewer than two runs of the bench and a tree that is no git work
tree.  Each copy has an open entry, one of its own where the tracked
newest is released, but the one whose release is already made.

The release goes on, in a copy, with stand-ins for what takes minutes to
hours: the copy's bench gives the runs of the bench's output kept, its
faults.py ends at once, and cmake and cpack, first on PATH, make the build
folders and the files that the builds ship.  With them it makes a whole
release: every file that every build ships, and their SHA256SUMS, in the
release's folder, each build configured as Release; and it refuses a busy
machine, a figure spread wide over the runs, a fault that does not hold, a
build that fails, a file that a build ships and cpack did not make and
SHA256SUMS that sha256sum -c does not pass.  The load average it reads is
os's, which no test can make high at will, and which the tests run beside
it can: a sitecustomize module on PYTHONPATH gives it.

And its packaging step, for real, on the README's build, which takes
seconds: the files it makes are the ones that build ships, and their
program is the one that the tests ran."""

import copy
import datetime
import email.utils
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

import pytest

import changelog
import presets
from harness import ROOT, copy_tracked, git, is_work_tree

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release  # noqa: E402

COMMAND = os.path.join(ROOT, "packaging", "release.py")
# The build type of the programs that a release ships: the one that the
# README's build and the presets that ship make by default, and test.
RELEASE = "Release"
# The version that the stand-in dpkg-query gives a package, before its name.
TOOL_VERSION = "9.9-"
# What the release runs, by the Debian package that has it.
TOOLS = {"dch": "devscripts", "dpkg-parsechangelog": "dpkg-dev", "sha256sum": "coreutils"}

pytestmark = pytest.mark.skipif(
    not is_work_tree(ROOT),
    reason=f"needs a git work tree, which a release is made of: {ROOT} is not the top of one",
)


@pytest.fixture(scope="session", autouse=True)
def tools():
    """Every tool that the release runs, or a skip that names the one
    missing."""
    for tool, package in TOOLS.items():
        if not shutil.which(tool):
            pytest.skip(f"needs {tool}, of Debian's {package}, which the release runs")


class Source:
    """The tracked changelog with an open entry, the runs of the bench's
    output kept, as a bench against the last release gives them, and the
    files that each build ships, named for the open entry's version."""

    def __init__(self, work):
        self.work = work
        path = os.path.join(ROOT, "packaging/changelog")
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
        found = changelog.entries_of(text)
        self.opened = found[0]["Version"]
        last = [e["Version"] for e in found if e["Distribution"] != "UNRELEASED"][0]
        with open(os.path.join(ROOT, release.KEPT)) as f:
            kept = json.load(f)
        self.runs = []
        for run in kept["runs"]:
            before = f"cubes at {run['against']}"
            ratios = {k.replace(before, f"cubes at {last}"): v for k, v in run["ratios"].items()}
            self.runs.append({**run, "against": last, "ratios": ratios})
        self.ships = {
            build: [os.path.basename(p).replace("@VERSION@", self.opened) for p in paths]
            for build, paths in presets.shipped(ROOT).items()
        }

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, text):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def copy(self, name, entries=None, readme=None, files={}):
        """A copy of the tracked files with the changelog entries (the open
        one, by default), the README text if given and files, {name:
        text}, committed."""
        root = self.path(name)
        copy_tracked(ROOT, root)
        for file, text in {
            "packaging/changelog": self.text if entries is None else entries,
            **({"README.md": readme} if readme is not None else {}),
            **files,
        }.items():
            with open(os.path.join(root, file), "w") as f:
                f.write(text)
        git("config", "user.name", "t", tree=root)
        git("config", "user.email", "t@t", tree=root)
        git("add", "-A", tree=root)
        git("commit", "-qm", name, tree=root)
        return root

    def program(self, name, body):
        """A Python program of the folder name, body after its imports."""
        path = self.write(name, f"#!{sys.executable}\nimport json, os, sys\n{body}\n")
        os.chmod(path, 0o755)

    def releasing(
        self, name, load=0.0, runs=None, faults=0, failing=0, unmade="", sums=None, missing=""
    ):
        """The release, in a copy, with the stand-ins: a load average load,
        or, a list, the load averages that it reads in turn, the last from
        then on, with no time spent waiting for them;
        a bench that gives runs (the kept ones by default), one a run; a
        faults.py that ends with status faults; a cmake --build that ends
        with status failing; a cpack that makes what each build ships but
        the file unmade; and, where sums is given, a sha256sum -c that says
        sums and fails; and a dpkg-query that gives each package it is asked
        for as installed, at a version of its name, but the package missing,
        and no dependencies.  Each cmake's arguments are kept, a line each, in
        the file cmake.log of the folder name.  Gives the copy and the
        command's environment."""
        queue = self.write(f"{name}/runs.json", json.dumps(runs or self.runs))
        bench = (
            f"with open({queue!r}) as f:\n    runs = json.load(f)\n"
            f"with open({queue!r}, 'w') as f:\n    json.dump(runs[1:], f)\n"
            "with open(sys.argv[sys.argv.index('--json') + 1], 'w') as f:\n"
            "    json.dump(runs[0], f)"
        )
        root = self.copy(
            f"{name}/tree",
            files={
                "bench/run.py": f"import json, sys\n{bench}\n",
                "tests/faults.py": f"import sys\nsys.exit({faults})\n",
            },
        )
        made = {build: [f for f in files if f != unmade] for build, files in self.ships.items()}
        log = self.path(f"{name}/cmake.log")
        self.program(
            f"{name}/bin/cmake",
            f"with open({log!r}, 'a') as f:\n    f.write(json.dumps(sys.argv[1:]) + '\\n')\n"
            "if '--build' in sys.argv:\n"
            f"    sys.exit({failing})\n"
            "os.makedirs(sys.argv[sys.argv.index('-B') + 1])",
        )
        self.program(
            f"{name}/bin/cpack",
            f"for name in {made!r}[os.path.basename(os.getcwd())]:\n"
            "    with open(name, 'w') as f:\n"
            "        f.write(name)",
        )
        if sums is not None:
            self.program(f"{name}/bin/sha256sum", f"print({sums!r})\nsys.exit(1)")
        self.program(
            f"{name}/bin/dpkg-query",
            "status = 'Status' in sys.argv[3]\n"
            "for p in sys.argv[4:]:\n"
            f"    if status and p != {missing!r}:\n"
            "        print(p, 'installed', VERSION + p)\n"
            "    elif not status:\n"
            "        print(p, '')".replace("VERSION", repr(TOOL_VERSION)),
        )
        loads = load if isinstance(load, list) else [load]
        self.write(
            f"{name}/site/sitecustomize.py",
            "import os, time\n"
            f"loads = {loads!r}\n"
            "os.getloadavg = lambda: (loads.pop(0) if len(loads) > 1 else loads[0],) * 3\n"
            "time.sleep = lambda seconds: None\n",
        )
        env = {
            **os.environ,
            "PATH": self.path(f"{name}/bin") + os.pathsep + os.environ["PATH"],
            "PYTHONPATH": os.pathsep.join(
                [self.path(f"{name}/site")] + os.environ.get("PYTHONPATH", "").split(os.pathsep)
            ).rstrip(os.pathsep),
        }
        return root, env

    def wide(self, name, ratio=None):
        """The release with runs of the bench whose last gives half as much
        again as the kept one of the medians of cubes, or of the ratio's
        median if given ("literal", the literal loop's)."""
        runs = copy.deepcopy(self.runs)
        if ratio == "literal":
            runs[-1]["literal"] = [x * 1.5 for x in release.rounds(runs[-1]["literal"])]
        elif ratio:
            runs[-1]["ratios"][ratio][1] *= 1.5
        else:
            runs[-1]["cubes_ms"] *= 1.5
        return self.releasing(name, runs=runs)

    def changes(self, name, changes):
        """The open entry's heading, then changes, then its sign-off."""
        entries = re.sub(r"\A(.*\n)(?:.*\n)*?( -- )", rf"\1{changes}\2", self.text, count=1)
        return self.copy(name, entries)


@pytest.fixture(scope="session")
def source(tmp_path_factory):
    return Source(tmp_path_factory.mktemp("release command"))


def released(root, version, *options, env=None):
    return subprocess.run(
        [sys.executable, COMMAND, "-C", root, version, *options],
        capture_output=True,
        text=True,
        env=env,
    )


# -- The whole release ----------------------------------------------------


@pytest.fixture(scope="session")
def whole(source):
    root, env = source.releasing("whole")
    done = released(root, source.opened, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    return root


def test_every_file_shipped(source, whole):
    """The release's folder holds every file that every build ships, and
    SHA256SUMS, which gives each of them its sha256."""
    folder = os.path.join(whole, release.PACKAGES, source.opened)
    names = sorted(name for files in source.ships.values() for name in files)
    assert sorted(os.listdir(folder)) == sorted([*names, release.SUMS])
    sums = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            sums[name] = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(folder, release.SUMS)) as f:
        assert f.read() == "".join(f"{sums[name]}  {name}\n" for name in names)


def test_sums_committed(source, whole):
    """The release commits the release folder's SHA256SUMS in the tree, so
    that a clone of its commit can check its own builds against it."""
    with open(os.path.join(whole, release.PACKAGES, source.opened, release.SUMS)) as f:
        made = f.read()
    assert git("show", f"HEAD:{release.COMMITTED_SUMS}", tree=whole) == made


def test_toolchain_committed(source, whole):
    """Beside the sums, the release commits the toolchain: the Debian
    release, and each package that a preset names, with the version that
    dpkg-query gives it, a line each."""
    recorded = git("show", f"HEAD:{release.BUILDINFO}", tree=whole)
    with open("/etc/debian_version") as f:
        assert f"/etc/debian_version {f.read().strip()}" in recorded
    table = presets.presets(ROOT)
    for name in {p for b in presets.builds(ROOT) for p in presets.needs(b, table)}:
        assert f"\n{name} {TOOL_VERSION}{name}\n" in recorded, name


def test_every_build_release(source, whole):
    """Each build that ships is configured once, as Release: its programs
    are the build type that the tests ran."""
    with open(os.path.join(os.path.dirname(whole), "cmake.log")) as f:
        configured = [args for args in map(json.loads, f) if "--build" not in args]
    types = [[a for a in args if a.startswith("-DCMAKE_BUILD_TYPE=")] for args in configured]
    assert types == [[f"-DCMAKE_BUILD_TYPE={RELEASE}"]] * len(source.ships)


def test_committed(source, whole):
    """The release is one commit, which dch's entry and the figures are in,
    and which leaves no change behind."""
    assert git("log", "-1", "--format=%s", tree=whole) == f"Release {source.opened}\n"
    assert git("status", "--porcelain", tree=whole) == ""
    assert changelog.entries(os.path.join(whole, "packaging/changelog"))[0]["Distribution"] == (
        "unstable"
    )


@pytest.mark.parametrize(
    "make, options, says",
    [
        (lambda s: s.wide("medians"), [], ""),
        (
            lambda s: s.releasing("settles", load=[os.cpu_count() + 1.0] * 2 + [0.5]),
            ["--wait"],
            r"release\.py: the load average is [\d.]+, above the \d+ cores: waiting \(1 minutes"
            r" at the soonest, 60 at the most\)\nrelease\.py: the load .* 59 at the most\)\n",
        ),
    ],
    ids=["the medians of cubes spread wide", "a busy machine that settles, waited for"],
)
def test_releases(source, make, options, says):
    """A release that goes on: the medians of cubes alone move with the
    machine, and the ratios that the texts give do not; and a machine that
    settles within the wait, which says each minute what it waits for."""
    root, env = make(source)
    done = released(root, source.opened, *options, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    assert re.search(says, done.stdout), done.stdout


# -- Refused --------------------------------------------------------------


def refusing(make, version=None, *options):
    """A row that runs the release of the copy that make(source) gives,
    with the stand-ins' environment where it gives one."""

    def run(source):
        made = make(source)
        root, env = made if isinstance(made, tuple) else (made, None)
        return released(root, version or source.opened, *options, env=env)

    return run


def no_git(s):
    root = s.copy("no-git")
    shutil.rmtree(os.path.join(root, ".git"))
    return root


def dirty(s):
    root = s.copy("dirty")
    with open(os.path.join(root, "README.md"), "a") as f:
        f.write("\n")
    return root


def unmarked(s):
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    return s.copy("unmarked", readme=readme.replace(release.BEGIN, "", 1))


def lower(s):
    lowered = s.text.replace(f"cubes ({s.opened}) UNRELEASED", "cubes (0.0.1) UNRELEASED", 1)
    return s.copy("lower", lowered)


REFUSED = [
    ("another version", r"9\.9\.9 is not \d", refusing(lambda s: s.copy("version"), "9.9.9")),
    ("uncommitted changes", "uncommitted changes", refusing(dirty)),
    (
        "a release already made",
        "already released",
        refusing(lambda s: s.copy("made", s.text.replace(") UNRELEASED;", ") unstable;", 1))),
    ),
    ("a version below the last release", r"0\.0\.1 is not above \d", refusing(lower, "0.0.1")),
    (
        "an entry that lists no change",
        "lists no change",
        refusing(lambda s: s.changes("empty", "\n")),
    ),
    (
        "an entry of empty bullets",
        "has only empty bullets",
        refusing(lambda s: s.changes("bullets", "\n  * \n  * \n\n")),
    ),
    ("no git work tree", "needs a git work tree: ", refusing(no_git)),
    (
        "a README without its place for the figures",
        "README.md has no one place for the figures",
        refusing(unmarked),
    ),
    (
        "one run of the bench",
        "two runs of the bench at least",
        refusing(lambda s: s.copy("runs"), None, "--runs", "1"),
    ),
    (
        "a busy machine",
        r"the machine is busy: its load average is \d+\.\d\d, above its \d+ cores; it falls"
        r" to them in [1-9]\d* minutes at the soonest, .* or run it with --wait",
        refusing(lambda s: s.releasing("busy", load=os.cpu_count() * 3.0)),
    ),
    (
        "a machine busy for longer than the wait",
        r"the machine is still busy after 2 minutes of waiting: its load average is",
        refusing(lambda s: s.releasing("waited", load=os.cpu_count() + 1.0), None, "--wait", "2"),
    ),
    (
        "a ratio spread wide",
        r"the medians of cubes / precomputed list \(floor\) spread from [\d.]+ to [\d.]+ over"
        r" the runs, \d+% of the lowest, wider than 10%",
        refusing(lambda s: s.wide("ratio", "precomputed list (floor)")),
    ),
    (
        "the literal loop's ratio spread wide",
        r"the literal loop / cubes at 10\^8 spread from [\d,]+ to [\d,]+ over the runs",
        refusing(lambda s: s.wide("literal", "literal")),
    ),
    (
        "a package that a build needs not installed",
        r"cmake, which a build needs, is not installed",
        refusing(lambda s: s.releasing("missing", missing="cmake")),
    ),
    (
        "a fault that does not hold",
        "tests/faults.py run ended with status 1",
        refusing(lambda s: s.releasing("faults", faults=1)),
    ),
    (
        "a build that fails",
        r"cmake --build .*/build-release/default ended with status 2 in ",
        refusing(lambda s: s.releasing("build", failing=2)),
    ),
    (
        "a file that a build ships not made",
        r"cpack did not make build-release/windows64/cubes-[\d.]+-win64\.zip, which its"
        " build ships",
        refusing(lambda s: s.releasing("unmade", unmade=s.ships["windows64"][0])),
    ),
    (
        "SHA256SUMS that sha256sum -c does not pass",
        r"build-release/[\d.]+/SHA256SUMS: sha256sum -c ended with status 1:"
        r" cubes_[\d.]+_amd64\.deb: FAILED",
        refusing(lambda s: s.releasing("sums", sums=f"{s.ships['default'][0]}: FAILED")),
    ),
]


@pytest.mark.parametrize("says, run", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refuses(source, says, run):
    done = run(source)
    assert done.returncode == 1, done.stdout + done.stderr
    # Its own message is the last line on standard error, after whatever
    # the programs it ran (dch) said there; and its only one.
    lines = done.stderr.splitlines()
    assert lines and re.fullmatch(rf"release\.py: .*{says}.*", lines[-1]), done.stderr
    assert [line for line in lines if line.startswith("release.py:")] == lines[-1:]


# -- Its packaging step, for real -----------------------------------------


def cache(folder, name):
    """The value of the entry name of the build folder's CMake cache."""
    with open(os.path.join(folder, "CMakeCache.txt")) as f:
        found = re.search(rf"^{name}:\w+=(.*)$", f.read(), re.M)
    return found[1] if found else None


def programs(path):
    """The bytes of the program that the package at path holds."""
    if path.endswith(".rpm"):
        # Its payload, a cpio archive, as rpm2cpio (Debian's rpm) gives it.
        payload = subprocess.run(["rpm2cpio", path], capture_output=True, check=True).stdout
        program = subprocess.run(
            ["cpio", "-i", "--quiet", "--to-stdout", "./usr/bin/cubes"],
            input=payload,
            capture_output=True,
            check=True,
        ).stdout
        assert program, f"{os.path.basename(path)} holds no usr/bin/cubes"
        return program
    if path.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True).stdout
        archive = tarfile.open(fileobj=io.BytesIO(data))
    else:
        archive = tarfile.open(path)
    with archive:
        found = [e for e in archive.getmembers() if e.name.endswith("/bin/cubes")]
        assert found, f"{os.path.basename(path)} holds no bin/cubes"
        return archive.extractfile(found[0]).read()


@pytest.fixture(scope="session")
def tested(request):
    """The README's build, whose program the tests ran, where it is the
    program that a release ships: Release, linked statically."""
    build = request.config.getoption("release_build")
    kind = request.config.getoption("release_build_type")
    if not build:
        pytest.skip("needs --release-build, the README's build folder")
    if (kind, cache(build, "CUBES_STATIC")) != (RELEASE, "ON"):
        pytest.skip(f"{build} is a {kind} build, or not static: not the one a release ships")
    return build


@pytest.fixture(scope="session")
def packaged(tmp_path_factory):
    """The README's build's packages, made by the release's packaging step
    from a copy of the tracked files; gives the folder, the files that the
    step gives as made, and the version they are named for."""
    root = str(tmp_path_factory.mktemp("packaged") / "tree")
    copy_tracked(ROOT, root)
    version = changelog.shown_version(changelog.entries(f"{root}/packaging/changelog")[0])
    folder = os.path.join(root, release.PACKAGES, "default")
    return folder, release.package("default", root, folder, version), version


def test_packaged_as_shipped(packaged):
    """The packaging step makes, and gives, the files that the README's
    build ships, and no other package."""
    folder, files, version = packaged
    ships = [
        os.path.basename(p).replace("@VERSION@", version) for p in presets.shipped()["default"]
    ]
    made = [name for name in os.listdir(folder) if re.search(r"\.(deb|rpm|tar\.gz|zip)$", name)]
    assert sorted(made) == sorted(ships)
    assert sorted(map(os.path.basename, files)) == sorted(ships)


def test_packaged_program_tested(tested, packaged):
    """The release's build is Release, and the program in each of its
    packages is the one that the tests ran, byte for byte."""
    folder, files, _ = packaged
    assert cache(folder, "CMAKE_BUILD_TYPE") == RELEASE
    with open(os.path.join(tested, "cubes"), "rb") as f:
        ran = f.read()
    for path in files:
        # By their sums, which pytest explains at once where two programs'
        # bytes would take it minutes (CI set).
        assert (
            hashlib.sha256(programs(path)).hexdigest() == hashlib.sha256(ran).hexdigest()
        ), f"{os.path.basename(path)} holds another program"
