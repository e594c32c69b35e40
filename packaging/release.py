#!/usr/bin/env python3
"""Makes a release of cubes: one commit, with its own figures, and its
packages.

    python3 packaging/release.py [-C DIR] X.Y.Z [--runs N] [--wait [MINUTES]]

X.Y.Z must be the version of the changelog's open entry, the newest and
UNRELEASED, above the last release and with a change listed, not only the
empty bullets that dch leaves; the tree must be a git work tree with no
uncommitted changes, and bench/README.md and README.md each one place for
the figures.  Else the command ends with one line on standard
error and status 1, having changed nothing.  So it does when the machine
is busy (its load average above its cores: it says how soon the load could
fall to them; with --wait it waits for that, up to MINUTES, 60 by default,
saying so each minute), when the bench's runs give a ratio whose medians
spread wider than WIDEST of the lowest (each ratio is of two programs timed
side by side, round by round), when a package that a build needs is not
installed, and when a fault of the harness does not hold (tests/faults.py
run, every row).  It
runs the bench against the last release N times (2 at the least, and by
default), then the faults, then releases the entry with Debian's dch
(distribution unstable, signed off now), writes the figures of those runs
into bench/README.md and the README's Speed section, between their
markers, and keeps what the bench gave them in bench/figures.json (from
which tests/check_release.py makes them again).  Then it configures (as
Release, the build type that the tests run, and without the tests), builds
and packs (cpack) every build that ships files (the presets' ships), each
in build-release/BUILD, copies the files into build-release/X.Y.Z and
writes SHA256SUMS there, which sha256sum -c must pass, and commits it as
packaging/SHA256SUMS, with packaging/BUILDINFO beside it: the Debian release
and the version of each package that the presets name, and of those that
shape the bytes besides, as dpkg-query gives them.  A file that a
build ships and cpack did not make, a step of a build that fails, or
SHA256SUMS not passing, ends it with one line and status 1, the changelog,
the texts, bench/figures.json and the sums put back as they were.  Else it commits
the changelog, the texts, bench/figures.json, the sums and the toolchain as
the release commit; the
packages are build output, which git ignores.
With -C it makes the release of the work tree DIR rather than of its own:
its bench, its faults and its builds.
CONTRIBUTING.md, Making a release, says what to run on that commit."""

import argparse
import hashlib
import json
import math
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import changelog  # noqa: E402
import presets  # noqa: E402
from harness import ROOT, git, is_work_tree  # noqa: E402

BEGIN, END = "<!-- figures: written by packaging/release.py -->", "<!-- end of figures -->"
PLACE = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
FIGURE_TEXTS = ("bench/README.md", "README.md")
# The bench's output that the figures are made from.
KEPT = "bench/figures.json"
WORDS = {1: "one", 2: "two", 3: "three", 4: "four", 5: "five"}
# Where the packages are made, each build in a folder of its own, and
# gathered, in a folder named by the version; git ignores it (/build*/).
PACKAGES = "build-release"
SUMS = "SHA256SUMS"
# The release's sums, committed, so that anyone who builds its commit can
# check their packages against them; and beside them, the toolchain that
# made the packages, as Debian's .buildinfo records it.
COMMITTED_SUMS = f"packaging/{SUMS}"
BUILDINFO = "packaging/BUILDINFO"
# A line of SHA256SUMS, as sha256sum writes it: the sha256, two spaces and
# the file's name, which holds the version it was made as.
SUMMED = re.compile(r"[0-9a-f]{64}  (cubes[-_](\d+\.\d+\.\d+)[-_.]\S*)")
# Packages that shape the bytes, besides those that the presets name: the
# linker and strip, and what cpack and dpkg-deb pack and compress with.
SHAPING = ("binutils", "gzip", "tar", "perl", "libarchive13")
# How long --wait waits at most, by default, in minutes, and how often it
# looks at the load again, in seconds: the load average of one minute is
# what it reads.
WAIT = 60
LOOK = 60
# How far a figure may spread over the runs, as a share of the lowest, for
# the texts to give it.  Each figure is a ratio of two programs timed side
# by side, round by round, so that a machine that slows down for a while
# slows both sides of it: the medians of cubes alone move with the machine
# (by a tenth and more on a shared one), the ratios much less.  On a quiet
# machine a ratio's median differs by a few hundredths of the lowest from
# run to run (as bench/figures.json keeps them); a spread several times
# that says that another load came and went within the rounds.
WIDEST = 0.1


def refuse(message):
    sys.exit(f"release.py: {message}")


def changelog_of(tree):
    return os.path.join(tree, "packaging", "changelog")


def check_release(version, tree):
    """The last release, or a refusal of version in the work tree tree.
    Every refusal comes before anything is changed."""
    if not is_work_tree(tree):
        refuse(f"needs a git work tree: {tree} is not the top of one")
    if git("status", "--porcelain", tree=tree):
        refuse("the work tree has uncommitted changes; commit them first")
    entries = changelog.entries(changelog_of(tree))
    newest = entries[0]
    if newest["Distribution"] != "UNRELEASED":
        refuse(f"{newest['Version']} is already released; open the next entry first")
    if version != newest["Version"]:
        refuse(f"{version} is not {newest['Version']}, the version of the open entry")
    last = [e["Version"] for e in entries if e["Distribution"] != "UNRELEASED"][0]
    below = subprocess.run(["dpkg", "--compare-versions", version, "le", last])
    if below.returncode == 0:
        refuse(f"{version} is not above {last}, the last release")
    changes = changelog.newest_changes(changelog_of(tree))
    if not changes:
        refuse(f"the entry of {version} lists no change; add one with dch -a")
    # dch leaves a bullet with no words after it for the change to be written in.
    if all(line == "*" for line in changes):
        refuse(f"the entry of {version} has only empty bullets; write its changes")
    for name in FIGURE_TEXTS:
        with open(os.path.join(tree, name)) as f:
            if len(PLACE.findall(f.read())) != 1:
                refuse(f"{name} has no one place for the figures between {BEGIN} and {END}")
    return last


def machine():
    """The machine, as the figures name it: its cores and processor, its
    system and its compiler."""
    with open("/proc/cpuinfo") as f:
        info = f.read()
    model = re.search(r"^model name\s*: (.*)$", info, re.M)
    kind = " virtual machine" if re.search(r"^flags\s*:.*\bhypervisor\b", info, re.M) else ""
    with open("/etc/os-release") as f:
        system = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', f.read(), re.M))
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout
    name = "GCC" if "Free Software Foundation" in compiler else compiler.split()[0]
    version = subprocess.run(["c++", "-dumpversion"], capture_output=True, text=True).stdout
    return (
        f"a {os.cpu_count()}-core {model[1] if model else platform.machine()}{kind}",
        f"{system['NAME'].split()[0]} {system.get('VERSION_ID', '')}, {name} {version.strip()}",
    )


def load_and_cores():
    return os.getloadavg()[0], os.cpu_count()


def settling(load, cores):
    """The minutes that the load average of one minute, load, takes to fall
    to cores if every other job ended now: it decays by e each minute."""
    return math.ceil(math.log(load / cores))


def quiet(wait=None):
    """Refuses a machine that runs more than its cores can: the bench
    would time the other load as much as cubes.  With wait, waits up to
    that many minutes for the load to fall to the cores, saying so each
    time it looks."""
    load, cores = load_and_cores()
    waited = 0
    while load > cores:
        soonest = settling(load, cores)
        if wait is None:
            refuse(
                f"the machine is busy: its load average is {load:.2f}, above its {cores} cores;"
                f" it falls to them in {soonest} minutes at the soonest, if the other jobs end"
                f" now: make the release when it is quiet, or run it with --wait"
                f" (up to {WAIT} minutes)"
            )
        if waited >= wait:
            refuse(
                f"the machine is still busy after {waited} minutes of waiting: its load average"
                f" is {load:.2f}, above its {cores} cores; make the release when it is quiet"
            )
        print(
            f"release.py: the load average is {load:.2f}, above the {cores} cores: waiting"
            f" ({soonest} minutes at the soonest, {wait - waited} at the most)",
            flush=True,
        )
        time.sleep(LOOK)
        waited += 1
        load, cores = load_and_cores()


def bench(last, runs, tree):
    """The figures of runs of the bench of tree against the release last."""
    figures = []
    with tempfile.TemporaryDirectory() as folder:
        for run in range(runs):
            out = os.path.join(folder, f"run{run}.json")
            command = [sys.executable, os.path.join(tree, "bench", "run.py"), "--against", last]
            step([*command, "--json", out], tree)
            with open(out) as f:
                figures.append(json.load(f))
    return figures


def spread(values, form):
    """The range of values, in form."""
    low, high = form(min(values)), form(max(values))
    return low if low == high else f"{low} to {high}"


def wrap(text, indent=""):
    return textwrap.fill(text, 76, initial_indent=indent, subsequent_indent=" " * len(indent))


def ratio(value):
    return f"{value:.2f}"


def times(value):
    return f"{value:,.0f}"


def figure(value):
    """A ratio as the texts give it: to two places, or, in the thousands,
    whole."""
    return ratio(value) if value < 100 else times(value)


def bench_text(version, last, figures, where):
    """The figures' block of bench/README.md: how they were made, the first
    run's table and each run's ratios."""
    count = WORDS.get(len(figures), str(len(figures)))
    rows = [
        (f"cubes / cubes {last}", f"cubes at {last}"),
        ("cubes / precomputed list", "precomputed list (floor)"),
        ("cubes / cat of the list", "cat of the list (floor)"),
    ]
    table = [
        "| ratio |" + "".join(f" run {i + 1} |" for i in range(len(figures))),
        "|---" * (len(figures) + 1) + "|",
    ]
    for label, key in rows:
        cells = ["/".join(map(ratio, f["ratios"][key])) for f in figures]
        table.append(f"| {label} |" + "".join(f" {cell} |" for cell in cells))
    paired = isinstance(figures[0]["literal"], list)
    literal = [
        "/".join(map(times, f["literal"])) if paired else times(f["literal"]) for f in figures
    ]
    label = "literal loop / cubes at 10^8" + ("" if paired else " (medians)")
    table.append(f"| {label} |" + "".join(f" {x} |" for x in literal))
    loop_rounds = f" (the literal loop's over {figures[0]['literal_rounds']})" if paired else ""
    medians = [f"{f['cubes_ms']:.2f}" for f in figures]
    listed = ", ".join(medians[:-1]) + " and " if len(medians) > 1 else ""
    return "\n".join(
        [
            wrap(
                f"The figures of cubes {version}, from `python3 bench/run.py --against {last}`"
                f" run {count} times in a row on {where[0]}, {where[1]}, Release build,"
                " statically linked. The first run's table:"
            ),
            "",
            *figures[0]["table"],
            "",
            wrap(
                f"Ratios of medians at 2147483647, each over the {figures[0]['rounds']} rounds"
                f" of one run{loop_rounds} (min/median/max), for the {count} runs:"
            ),
            "",
            *table,
            "",
            wrap(f"The medians of `cubes` at 2147483647 were {listed}{medians[-1]} ms."),
        ]
    )


def over_rounds(values, form):
    """The range of a ratio over every round of the runs, values each run's
    min, median and max, in form."""
    return spread([v for each in values for v in (each[0], each[2])], form)


def readme_text(version, figures, where):
    """The figures' block of the README's Speed section: the ranges, over the
    runs, of the figures that bench_text gives, and over their rounds."""
    count = WORDS.get(len(figures), str(len(figures)))
    medians = [float(f"{f['cubes_ms']:.2f}") for f in figures]
    floor = [f["ratios"]["precomputed list (floor)"] for f in figures]
    cat = [f["ratios"]["cat of the list (floor)"] for f in figures]
    literal = [rounds(f["literal"]) for f in figures]
    paired = isinstance(figures[0]["literal"], list)
    return "\n".join(
        [
            wrap(
                f"On the machine the bench last ran on ({where[0]}), {count} runs of it gave"
                f" these figures of cubes {version}, each ratio a median over the rounds of a"
                " run, and in brackets its range over every round:"
            ),
            "",
            wrap(
                f"the whole list for 2147483647 in {spread(medians, '{:.2f}'.format)} ms"
                " (medians), most of it process start-up;",
                "- ",
            ),
            wrap(
                f"{spread([f[1] for f in floor], ratio)} times as long as a program that only"
                f" writes the list precomputed ({over_rounds(floor, ratio)}), and"
                f" {spread([c[1] for c in cat], ratio)} times as long as `cat` of the list"
                f" ({over_rounds(cat, ratio)});",
                "- ",
            ),
            wrap(
                "at 10^8, the literal loop over every integer took"
                f" {spread([x[1] for x in literal], times)} times as long as `cubes`"
                + (f" ({over_rounds(literal, times)})." if paired else "."),
                "- ",
            ),
        ]
    )


def texts(kept):
    """The figures' block of each text, made from the bench's output kept."""
    version, last, figures, where = kept["version"], kept["against"], kept["runs"], kept["machine"]
    return {
        "bench/README.md": bench_text(version, last, figures, where),
        "README.md": readme_text(version, figures, where),
    }


def rounds(value):
    """A ratio's min, median and max over the rounds of a run: the literal
    loop's was one figure a run before the bench timed it in rounds."""
    return value if isinstance(value, list) else [value] * 3


def narrow(figures):
    """Refuses the runs of the bench, figures, when the median of one of the
    ratios that the texts give spreads wider than WIDEST of the lowest over
    the runs: each ratio of cubes to another program, and the literal
    loop's to cubes."""
    values = {}
    for key in figures[0]["ratios"]:
        values[f"the medians of cubes / {key}"] = [f["ratios"][key][1] for f in figures]
    values["the literal loop / cubes at 10^8"] = [rounds(f["literal"])[1] for f in figures]
    for name, found in values.items():
        low, high = min(found), max(found)
        if high - low > WIDEST * low:
            refuse(
                f"{name} spread from {figure(low)} to {figure(high)} over the runs,"
                f" {high / low - 1:.0%}"
                f" of the lowest, wider than {WIDEST:.0%}: run the release again on a quiet"
                " machine"
            )


def holds(tree):
    """Refuses a tree in which a fault of the harness does not hold: every
    row, as at a release the change since the last one is empty."""
    faults = [sys.executable, os.path.join(tree, "tests", "faults.py"), "run"]
    done = subprocess.run(faults, cwd=tree)
    if done.returncode != 0:
        refuse(f"tests/faults.py run ended with status {done.returncode}: mend the faults first")


def put(name, block, tree):
    """Puts block in the place for the figures of the text name of tree,
    which check_release found there."""
    path = os.path.join(tree, name)
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(PLACE.sub(lambda _: f"{BEGIN}\n{block}\n{END}", text))


def step(command, cwd):
    """Runs command, a step of the release, in cwd; refuses when it fails,
    or when its program is not there."""
    try:
        done = subprocess.run(command, cwd=cwd)
    except FileNotFoundError:
        refuse(f"{command[0]}, which a release runs, is not installed")
    if done.returncode != 0:
        refuse(f"{' '.join(command)} ended with status {done.returncode} in {cwd}")


# The build type of every program that a release ships, whatever a preset
# sets: the one that the tests run.
BUILD_TYPE = "Release"


def package(build, tree, folder, version):
    """Configures, builds and packs the build of tree (a name that
    presets.builds gives) in folder; gives the paths of the files that it
    ships there, named for version."""
    # -B overrides a preset's binaryDir, so that a release leaves the
    # builds that are tested as they are.
    source = ["-S", "."] if build == "default" else ["--preset", build]
    configure = [f"-DCMAKE_BUILD_TYPE={BUILD_TYPE}", "-DBUILD_TESTING=OFF"]
    step(["cmake", *source, "-B", folder, *configure], tree)
    step(["cmake", "--build", folder], tree)
    step(["cpack"], folder)
    paths = presets.shipped(tree)[build]
    return [os.path.join(folder, os.path.basename(p).replace("@VERSION@", version)) for p in paths]


def make_packages(version, tree):
    """Packs every build of tree that ships files, each in a folder of its
    own under PACKAGES, emptied first so that no file of an earlier try
    passes for one made now; gives the paths of the files they ship."""
    out = os.path.join(tree, PACKAGES)
    shutil.rmtree(out, ignore_errors=True)
    files = []
    for build in presets.shipped(tree):
        files += package(build, tree, os.path.join(out, build), version)
    return files


def made(files, tree):
    """Refuses when a file that a build ships is not among files made."""
    missing = [os.path.relpath(path, tree) for path in files if not os.path.isfile(path)]
    if missing:
        refuse(f"cpack did not make {', '.join(missing)}, which its build ships")


def summed(files, folder, tree):
    """Copies files into folder and writes there SHA256SUMS, as sha256sum
    -c reads it: each file's sha256, two spaces and its name, sorted by
    name; refuses when sha256sum -c does not pass it."""
    os.makedirs(folder)
    lines = []
    for path in files:
        shutil.copy2(path, folder)
        with open(path, "rb") as f:
            lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {os.path.basename(path)}\n")
    with open(os.path.join(folder, SUMS), "w") as f:
        f.writelines(sorted(lines, key=lambda line: line.split("  ", 1)[1]))
    done = subprocess.run(["sha256sum", "-c", SUMS], cwd=folder, capture_output=True, text=True)
    if done.returncode != 0:
        said = [
            line for line in (done.stdout + done.stderr).splitlines() if not line.endswith(": OK")
        ]
        refuse(
            f"{os.path.relpath(folder, tree)}/{SUMS}: sha256sum -c ended with status"
            f" {done.returncode}: {said[0] if said else 'it said nothing'}"
        )


def query(names, form):
    """dpkg-query's lines of the packages names in form, by the name each
    is asked for (wine32:i386 is another architecture's)."""
    done = subprocess.run(["dpkg-query", "-W", "-f", form, *names], capture_output=True, text=True)
    found = dict(line.split(" ", 1) for line in done.stdout.splitlines())
    # A package of the machine's own architecture is named with it too
    # (clang-format:amd64) where it could be installed for others.
    return {n if n in names else n.split(":")[0]: line for n, line in found.items()}


def toolchain(tree):
    """The Debian packages that the presets of tree name, those that shape
    the bytes besides, and the compilers that their g++ packages bring
    (g++ itself only depends on g++-12), each with its version as
    dpkg-query gives it; refuses when one named is not installed, as its
    version would be unknown."""
    table = presets.presets(tree)
    names = sorted({p for b in presets.builds(tree) for p in presets.needs(b, table)})
    names += [name for name in SHAPING if name not in names]
    found = query(names, "${binary:Package} ${db:Status-Status} ${Version}\n")
    for name in names:
        if not found.get(name, "").startswith("installed "):
            refuse(f"{name}, which a build needs, is not installed: its version would be unknown")
    depends = query([n for n in names if n.startswith("g++")], "${Package} ${Depends}\n")
    behind = sorted({c for d in depends.values() for c in re.findall(r"g\+\+-[^\s,|()]+", d)})
    # MinGW-w64's g++ depends on either of two threading models: the one
    # installed is the compiler.
    found.update(query(behind, "${binary:Package} ${db:Status-Status} ${Version}\n"))
    return {
        name: found[name].split(" ", 1)[1]
        for name in sorted({*names, *behind})
        if found.get(name, "").startswith("installed ")
    }


def debian():
    """The Debian release, as /etc/debian_version and /etc/os-release name it."""
    with open("/etc/debian_version") as f:
        number = f.read().strip()
    with open("/etc/os-release") as f:
        system = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', f.read(), re.M))
    return f"{system.get('PRETTY_NAME', 'Debian')}, /etc/debian_version {number}"


def commit_sums(folder, version, tree):
    """Puts the release's SHA256SUMS, from folder, in the tree, and beside
    it the toolchain that made the packages, one line a package."""
    shutil.copy(os.path.join(folder, SUMS), os.path.join(tree, COMMITTED_SUMS))
    lines = [
        f"# The toolchain that made the packages of cubes {version}, whose sums are {SUMS}:",
        f"# {debian()}.",
        "# Each package that its builds need, and its version, as dpkg-query -W gives them:",
        *(f"{name} {v}" for name, v in toolchain(tree).items()),
    ]
    with open(os.path.join(tree, BUILDINFO), "w") as f:
        f.write("".join(f"{line}\n" for line in lines))


def undo(tree):
    """Puts back the files that the release changes as the commit it
    started from has them: its tree had no uncommitted changes."""
    git("checkout", "HEAD", "--", "packaging/changelog", KEPT, *FIGURE_TEXTS, tree=tree)
    for name in (COMMITTED_SUMS, BUILDINFO):
        if git("ls-files", name, tree=tree):
            git("checkout", "HEAD", "--", name, tree=tree)
        elif os.path.exists(os.path.join(tree, name)):
            os.remove(os.path.join(tree, name))


def make_release(version, last, runs, tree, wait=None):
    """Releases version of the work tree tree, after last, with the figures
    of runs of the bench, in one commit, and makes its packages; waits up
    to wait minutes for a busy machine to be quiet, if wait is given."""
    quiet(wait)
    where = machine()
    figures = bench(last, runs, tree)
    narrow(figures)
    # After the bench: the faults' builds and tests, on every core, would
    # leave the load average above the cores for minutes.
    holds(tree)
    path = changelog_of(tree)
    try:
        release = ["--maintmaint", "--release", "--distribution", "unstable", ""]
        step(["dch", "-c", path, *release], tree)
        kept = {"version": version, "against": last, "machine": list(where), "runs": figures}
        with open(os.path.join(tree, KEPT), "w") as f:
            json.dump(kept, f, indent=1)
            f.write("\n")
        blocks = texts(kept)
        for name, block in blocks.items():
            put(name, block, tree)
        # After dch: the packages show the version released.
        files = make_packages(version, tree)
        made(files, tree)
        folder = os.path.join(tree, PACKAGES, version)
        summed(files, folder, tree)
        commit_sums(folder, version, tree)
    except BaseException:
        undo(tree)
        raise
    git("add", KEPT, COMMITTED_SUMS, BUILDINFO, tree=tree)
    date = changelog.entries(path)[0]["Date"]
    summary = f"Release {version}\n\nSigned off {date}. Its figures, against {last}:\n\n"
    git("commit", "-q", "-a", "-m", summary + blocks["README.md"] + "\n", tree=tree)
    commit = git("rev-parse", "--short", "HEAD", tree=tree).strip()
    out = f"{PACKAGES}/{version}"
    print(f"release.py: {version} is commit {commit}; its packages and {SUMS} are in {out}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "-C",
        dest="tree",
        metavar="DIR",
        default=ROOT,
        help="the work tree to release (default: the one this command is in)",
    )
    parser.add_argument(
        "version", metavar="X.Y.Z", help="the version of the changelog's open entry"
    )
    parser.add_argument(
        "--runs",
        type=int,
        default=2,
        help="runs of the bench against the last release (default: %(default)s)",
    )
    parser.add_argument(
        "--wait",
        type=int,
        nargs="?",
        const=WAIT,
        metavar="MINUTES",
        help="on a busy machine, wait up to MINUTES (default: %(const)s) for its load average"
        " to fall to its cores, rather than refuse at once",
    )
    args = parser.parse_args()
    if args.runs < 2:
        refuse("the figures are ranges over two runs of the bench at least")
    last = check_release(args.version, args.tree)
    return make_release(args.version, last, args.runs, args.tree, args.wait)


if __name__ == "__main__":
    sys.exit(main())
