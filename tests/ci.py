#!/usr/bin/env python3
"""What CI runs, after .ci/run has installed what the builds need: a plan of
steps, derived from the tree, and one executor that runs them.

With no command, ci.py runs the plan of the tree (the one it lies in, or
TREE, --tree), or the plan in FILE (--plan), step by step, from the top of
the tree, and stops at the first step that
fails, naming it, with status 1.  A step may name a command to run at the
end, once it has begun: those run, last first, whether the steps passed or
failed or SIGTERM ended the run, and must pass too; a SIGTERM that comes
while they run is ignored.  Each step runs in a process group of its own,
which SIGTERM ends whole, with /dev/null as its standard input,
SOURCE_DATE_EPOCH unset, as a user has it, JOBS jobs at once and TMPDIR a
folder of the run's own.  @SCRATCH@ in a step is a folder of the run's
own, and @VERSION@ the version a build of the tree shows; in the script
of a shell's -c, each stands quoted, as one word, since a folder's path
may hold a space.  Nothing is left behind: the run's folder goes at the
end.

The plan: the README's test command, read from its block "Build and run
the tests", and no test of that build skipped; the lint; the faults of
what changed; every preset configured, built, tested, none of its tests
skipped, and its full list; the programs and the packages made here and
again in a second copy of the tracked files, and the same bytes; the
packages checked and unpacked, their programs' full lists, a wine server
kept up (and ended at the end), the .deb installed, cubes run from PATH and
its man page found (the .deb removed at the end); the packages' sizes and
sha256.

The commands that are checks, each runnable alone: tests runs BUILD's
tests with ctest in FOLDER, keeping ctest's log in LOG, and fails a FOLDER
with no tests; ran checks that log (every test that ctest lists in FOLDER
passed, none skipped or not run: presets.ran); list gives COMMAND the
bound 2147483647, and the list it writes must have the sha256 FULL_LIST;
same fails when a FILE differs between the two trees, or is missing from
either; wine keep runs PROGRAM under wine in the wine environment ENV,
which makes its prefix where there is none, then keeps a wine server up
and runs PROGRAM again, so that wine's helpers start there, and wine end
ends that server (harness.keep_wine_server and end_wine_server, with none
of ci.py's streams, which wine's helpers would hold open).  plan --check
fails a plan (the tree's, or FILE's) that lacks, for a build of the
presets, its steps in their order (configure, build, tests, full list; for
the README's build, its test command, no test skipped and the full list),
that runs a command of ci.py that is none, or none of a command of
ci.py's, that runs not the lint, that does not make each package in both
trees and compare, check and size it, or in which a step that begins
something (a wine server, the .deb installed) has not its end.  A program
or a file that is missing is a fault, named on a line, not a traceback."""

import argparse
import contextlib
import filecmp
import hashlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import NamedTuple

import changelog
import presets
from harness import (
    ROOT,
    captured,
    copy_tracked,
    default_jobs,
    end_wine_server,
    keep_wine_server,
    quietly,
)

# The sha256 of the full list, the list for 2147483647, as every build must
# write it.
FULL_LIST = "be0da7e22e15da0b3fbf56273076bb16e0baedef788d3ccf2020cdaad011c0f5"

CI = ["python3", "tests/ci.py"]
# Another apt at work holds dpkg's lock: apt-get waits for it, up to ten
# minutes, rather than failing at once.
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600"]
# The check of each kind of package, by its file name's end.
CHECKED_BY = {".deb": "tests/check_deb.py", ".tar.gz": "tests/check_tarball.py"}
CHECKED_BY[".zip"] = "tests/check_zip.py"
# The copy's builds are an ordinary user's, with a TMPDIR of their own:
# the packages must be the same bytes whoever makes them.
NOBODY = ["runuser", "-u", "nobody", "--", "env", "TMPDIR=@SCRATCH@/nobody"]
# The README's build's .deb, which CI installs: on the x86-64 Linux that CI
# runs on, cpack names it so.
INSTALLED = "build/cubes_@VERSION@_amd64.deb"
# What must run at the end, once a step that begins something has begun:
# by the start of the step's command, its end as a function of the command.
ENDS = [
    ([*CI, "wine", "keep"], lambda command: [*CI, "wine", "end", command[4]]),
    ([*APT, "install"], lambda command: [*APT, "remove", "-y", "cubes"]),
]


class Fault(Exception):
    pass


class Step(NamedTuple):
    name: str
    command: list
    # What runs at the end once this step has begun: no command, or one.
    end: tuple = ()


def readme_command(root):
    with open(os.path.join(root, "README.md")) as f:
        block = re.search(r"^Build and run the tests:\n\n```\n(.+)\n```\n", f.read(), re.M)
    if not block:
        raise Fault("README.md: no block of one line after 'Build and run the tests:'")
    return block[1]


def made(top, where, shipped):
    """The steps that make, in the tree top, the programs and the packages
    that are compared: the README's build and every build that ships
    packages, and a build with debug information, which keeps what the
    build's paths leave in it.  The copy's builds make no tests: the
    tree's were tested."""
    here = top == "."
    untested, user = ([], []) if here else (["-DBUILD_TESTING=OFF"], NOBODY)
    build, debuginfo = f"{top}/build", f"{top}/build-debuginfo"
    readme = ["cmake", "-S", top, "-B", build, *untested]
    steps = [
        Step(f"configure the README's build {where}", [*user, *readme]),
        Step(f"the README's build {where}", [*user, "cmake", "--build", build]),
    ]
    for preset in shipped:
        folder = f"{top}/{presets.folder(preset)}"
        if preset != "default":
            configure = ["env", "-C", top, "cmake", "--preset", preset, *untested]
            steps += [
                Step(f"configure {preset} {where}", [*user, *configure]),
                Step(f"build {preset} {where}", [*user, "cmake", "--build", folder]),
            ]
        cpack = [*user, "env", "-C", folder, "cpack"]
        steps.append(Step(f"the packages of {preset} {where}", cpack))
    return steps + [
        Step(
            f"configure a build with debug information {where}",
            [*user, "cmake", "-S", top, "-B", debuginfo, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
            + ["-DBUILD_TESTING=OFF"],
        ),
        Step(f"its cubes {where}", [*user, "cmake", "--build", debuginfo, "--target", "cubes"]),
    ]


def package_steps(package, unpacked):
    """The steps that check a package, unpack it (or install it) and run the
    program inside on its own architecture, under its build's emulator, on
    the full range."""
    folder, name = os.path.dirname(package), os.path.basename(package)
    run = [f"{folder}/run-target"]
    out = f"{unpacked}/{name}"
    if name.endswith(".tar.gz"):
        top = f"{out}/{name[: -len('.tar.gz')]}"
        steps = [
            Step(f"{name} checked and unpacked", ["python3", CHECKED_BY[".tar.gz"], package, out]),
            Step(f"{name}'s full list", [*CI, "list", name, *run, f"{top}/bin/cubes"]),
        ]
        if folder == "build":
            readme = ["python3", "tests/test_docs.py", "--bin", f"{top}/bin", "--cwd", top]
            steps.append(Step(f"{name}'s README run", [*readme, f"{top}/README"]))
        return steps
    if name.endswith(".zip"):
        exe = f"{out}/{name[: -len('.zip')]}/cubes.exe"
        built = f"{folder}/cubes.exe"
        # A wine server that stays up, as the tests keep one (CONTRIBUTING.md,
        # Builds).
        env = f"{folder}/wine-env"
        return [
            Step(
                f"{name} checked and unpacked", ["python3", CHECKED_BY[".zip"], package, built, out]
            ),
            Step(
                f"a wine server for {name}",
                [*CI, "wine", "keep", env, *run, exe],
                ([*CI, "wine", "end", env],),
            ),
            Step(f"{name}'s full list", [*CI, "list", name, *run, exe]),
        ]
    steps = [Step(f"{name} checked", ["python3", CHECKED_BY[".deb"], package])]
    if package == INSTALLED:
        return steps + [
            Step(
                f"{name} installed",
                [*APT, "install", "-y", f"./{package}"],
                ([*APT, "remove", "-y", "cubes"],),
            ),
            Step("cubes from PATH", [*CI, "list", f"{name}, installed", "cubes"]),
            Step("its man page", ["man", "-w", "cubes"]),
        ]
    return steps + [
        Step(f"{name} unpacked", ["dpkg-deb", "-x", package, out]),
        Step(f"{name}'s full list", [*CI, "list", name, *run, f"{out}/usr/bin/cubes"]),
    ]


def plan(root):
    log, again, unpacked = "@SCRATCH@/default.log", "@SCRATCH@/again", "@SCRATCH@/unpacked"
    steps = [
        Step(
            "the README's test command",
            ["bash", "-o", "pipefail", "-c", f"({readme_command(root)}) | tee {log}"],
        ),
        Step("no test of the README's build skipped", [*CI, "ran", "default", "build", log]),
        Step("the lint", ["python3", "tests/lint.py"]),
        Step("the faults of what changed", ["python3", "tests/faults.py", "run", "--changed"]),
        Step("the README's build's full list", [*CI, "list", "build", "build/run-cubes"]),
    ]
    for preset in [name for name in presets.builds(root) if name != "default"]:
        folder = f"build-{preset}"
        steps += [
            Step(f"configure {preset}", ["cmake", "--preset", preset]),
            Step(f"build {preset}", ["cmake", "--build", folder]),
            Step(f"the tests of {preset}", [*CI, "tests", preset, folder, f"{folder}/ctest.log"]),
            Step(f"the full list of {preset}", [*CI, "list", folder, f"{folder}/run-cubes"]),
        ]
    shipped = presets.shipped(root)
    packages = [path for paths in shipped.values() for path in paths]
    programs = ["build/cubes", "build-debuginfo/cubes", "build-windows/cubes.exe"]
    steps += [
        *made(".", "here", shipped),
        Step("a second copy of the tracked files", [*CI, "copy", again]),
        Step("the copy an ordinary user's", ["chown", "-R", "nobody", again]),
        Step("its TMPDIR", ["install", "-d", "-o", "nobody", "@SCRATCH@/nobody"]),
        *made(again, "in the copy", shipped),
        Step("built twice, the same bytes", [*CI, "same", ".", again, *programs, *packages]),
    ]
    for package in packages:
        steps += package_steps(package, unpacked)
    return steps + [Step("the packages", [*CI, "sizes", *packages])]


def shown(steps):
    """The plan as text, a line for each step and one for its end."""
    lines = []
    for step in steps:
        lines.append(f"{step.name}: {shlex.join(step.command)}")
        lines += [f"    at the end: {shlex.join(end)}" for end in step.end]
    return "".join(line + "\n" for line in lines)


def read(text):
    """The steps of a plan given as text, as shown() writes it."""
    steps = []
    for number, line in enumerate(text.splitlines(), 1):
        found = re.fullmatch(r"(\S[^:]*): (.+)|    at the end: (.+)", line)
        if not found or (found[3] and not steps):
            raise Fault(f"line {number} is neither a step nor its end: {line}")
        if found[3]:
            steps[-1].end.append(shlex.split(found[3]))
        else:
            steps.append(Step(found[1], shlex.split(found[2]), []))
    return steps


def execute(steps, jobs, tree):
    """Runs the steps from the top of tree; gives the exit status."""
    newest = changelog.entries(os.path.join(tree, "packaging", "changelog"))[0]
    version = changelog.shown_version(newest)
    scratch = tempfile.mkdtemp(prefix="cubes-ci-")
    # Open to the ordinary user that the copy's builds run as.
    os.chmod(scratch, 0o755)
    tmp = os.path.join(scratch, "tmp")
    os.mkdir(tmp)
    words = {"@SCRATCH@": scratch, "@VERSION@": version}
    env = {**os.environ, "TMPDIR": tmp, "DEBIAN_FRONTEND": "noninteractive"}
    env.update(
        {name: str(jobs) for name in ["JOBS", "CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL"]}
    )
    env.pop("SOURCE_DATE_EPOCH", None)
    print(f"ci.py: {len(steps)} steps, {jobs} jobs at once", flush=True)
    # A CI job's time limit ends it with SIGTERM: the step running is
    # ended, and the ends still run, whole.
    signal.signal(signal.SIGTERM, stopped)
    ends, passed = [], True
    try:
        for number, step in enumerate(steps, 1):
            ends += step.end
            passed = attempt(f"step {number}, {step.name}", step.command, words, env, tree)
            if not passed:
                break
    finally:
        signal.signal(signal.SIGTERM, ignored)
        for command in reversed(ends):
            passed = attempt("at the end", command, words, env, tree) and passed
        shutil.rmtree(scratch)
    return 0 if passed else 1


def stopped(number, frame):
    raise SystemExit(f"ci.py: stopped by signal {number}")


def ignored(number, frame):
    print(f"ci.py: signal {number} ignored: the ends are running", file=sys.stderr, flush=True)


def filled(command, words):
    """command with each of words given its value: quoted in the script of
    a shell's -c, where a path with a space would otherwise be two words."""
    shell = os.path.basename(command[0]) in ("sh", "bash") and "-c" in command
    script = command.index("-c") + 1 if shell else None
    parts = []
    for number, part in enumerate(command):
        for word, value in words.items():
            part = part.replace(word, shlex.quote(value) if number == script else value)
        parts.append(part)
    return parts


def attempt(what, command, words, env, tree):
    """Runs command from the top of tree, its words given their values;
    says whether it passed."""
    command = filled(command, words)
    print(f"ci.py: {what}: {shlex.join(command)}", flush=True)
    start = time.monotonic()
    # SIGTERM waits until the step is known, so that stopping ci.py always
    # ends the step's group: the step may send it before Popen returns.
    term = {signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, term)
    try:
        step = subprocess.Popen(
            command,
            stdin=subprocess.DEVNULL,
            env=env,
            cwd=tree,
            start_new_session=True,
            preexec_fn=lambda: signal.pthread_sigmask(
                signal.SIG_UNBLOCK, term
            ),  # pragma: no cover (it runs in the step, after the fork)
        )
    except OSError as error:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, term)
        fault = error.strerror
    else:
        try:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, term)
            status = step.wait()
        except BaseException:
            # Stopped: the step's whole group goes, what it started with it.
            # A step reaped just before the signal may have left no group.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(step.pid, signal.SIGTERM)
            step.wait()
            raise
        fault = f"status {status}" if status else ""
    took = f"{time.monotonic() - start:.0f} s"
    if fault:
        print(f"ci.py: {what} failed, {fault}, after {took}", file=sys.stderr, flush=True)
        return False
    print(f"ci.py: {what} passed in {took}", flush=True)
    return True


def ran(build, folder, log):
    faults = presets.ran(build, folder, log)
    return faults, f"{build}: every test passed, none skipped; the log is {log}"


def tests(build, folder, log):
    log = os.path.abspath(log)
    ctest = ["ctest", "--test-dir", folder, "--parallel", default_jobs(), "--output-on-failure"]
    ctest.append("--no-tests=error")
    done = subprocess.run([*ctest, "--output-log", log])
    faults, found = ran(build, folder, log)
    if done.returncode != 0:
        faults.append(f"{build}: tests failed, status {done.returncode}; the log is {log}")
    return faults, found


def full_list(name, command):
    # The list goes to a file, not a pipe, which a helper process that wine
    # leaves behind would hold open.
    done = captured(command, b"2147483647")
    found = hashlib.sha256(done.stdout).hexdigest()
    if done.returncode != 0 or found != FULL_LIST:
        return [f"{name} writes a different full list: {found}, status {done.returncode}"], ""
    return [], f"{name}: {found}"


def same(tree, other, files):
    faults = []
    for name in files:
        here, there = os.path.join(tree, name), os.path.join(other, name)
        if not (os.path.isfile(here) and os.path.isfile(there)):
            faults.append(f"{name}: not in both {tree} and {other}")
        elif not filecmp.cmp(here, there, shallow=False):
            faults.append(f"{name}: {here} and {there} differ")
    return faults, f"built twice, the same bytes: {' '.join(files)}"


def wine(action, env, program):
    """Keeps a wine server up, or ends it, in the wine environment env."""
    wineserver = [env, "wineserver"]
    if action == "keep":
        # A first run, which makes the prefix where there is none yet, as
        # the tests' EmulatorSetup does.
        quietly(program, check=True)
        keep_wine_server(wineserver, program)
        return [], f"a wine server kept up by {env}"
    end_wine_server(wineserver)
    return [], f"the wine server of {env} ended"


def sizes(files):
    lines = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        lines.append(f"{os.path.basename(path)}: {len(data)} bytes, sha256 {digest}")
    return [], "\n".join(lines)


def starts(*words):
    """A test of whether a command starts with words."""
    return lambda command: command[: len(words)] == list(words)


def build_steps(build, root):
    """What the plan must run for build, in this order: (what, a test of a
    step's command)."""
    if build == "default":
        readme = readme_command(root)
        return [
            ("runs the README's test command", lambda c: c[0] == "bash" and readme in c[-1]),
            ("checks that no test of the README's build skipped", starts(*CI, "ran", build)),
            (
                "checks the README's build's full list",
                starts(*CI, "list", "build", "build/run-cubes"),
            ),
        ]
    folder = f"build-{build}"
    return [
        (f"configures {build}", starts("cmake", "--preset", build)),
        (f"builds {build}", starts("cmake", "--build", folder)),
        (f"runs the tests of {build}", starts(*CI, "tests", build, folder)),
        (f"checks the full list of {build}", starts(*CI, "list", folder, f"{folder}/run-cubes")),
    ]


class Refused(Exception):
    pass


class Strict(argparse.ArgumentParser):
    """A parser that raises Refused where argparse would end the program."""

    def error(self, message):
        raise Refused(message)


def plan_faults(steps, root):
    """What the plan of steps lacks: see plan --check."""
    commands = [step.command for step in steps]
    ends = [end for step in steps for end in step.end]
    faults = []
    for build in presets.builds(root):
        at, after = 0, ""
        for what, wanted in build_steps(build, root):
            found = [n for n in range(at, len(commands)) if wanted(commands[n])]
            if not found:
                faults.append(f"the plan has no step that {what}{after}")
                break
            at, after = found[0] + 1, f", after the one that {what}"
    if ["python3", "tests/lint.py"] not in commands:
        faults.append("the plan runs no tests/lint.py with every check")
    checks = parser(Strict)
    used = set()
    for command in [c for c in commands + ends if starts(*CI)(c)]:
        try:
            used.add(checks.parse_args(command[len(CI) :]).what)
        except Refused as refused:
            faults.append(f"{shlex.join(command)}: {refused}")
    for name in sorted(set(checks.commands) - used - {"plan"}):
        faults.append(f"the plan runs no ci.py {name}")
    copies = [c[len(CI) + 1] for c in commands if starts(*CI, "copy")(c)]
    trees = ["."] + copies[:1]
    if not copies:
        faults.append("the plan makes no second copy of the tracked files")
    for package in [path for paths in presets.shipped(root).values() for path in paths]:
        check = [c for end, c in CHECKED_BY.items() if package.endswith(end)][0]
        name = os.path.basename(package)
        # The copy's packages are made as nobody.
        wanted = {
            f"made in {top}"
            + (" by nobody" if user else ""): starts(
                *user, "env", "-C", f"{top}/{os.path.dirname(package)}", "cpack"
            )
            for top, user in zip(trees, [[], NOBODY])
        }
        wanted["compared"] = lambda c: starts(*CI, "same", *trees)(c) and package in c
        wanted[f"checked by {check}"] = starts("python3", check, package)
        # Run from where it was unpacked, or the installed one from PATH.
        wanted["run"] = lambda c: starts(*CI, "list")(c) and (
            any(f"/{name}/" in word for word in c) or (package == INSTALLED and c[-1] == "cubes")
        )
        wanted["sized"] = lambda c: starts(*CI, "sizes")(c) and package in c
        for what, test in wanted.items():
            if not any(map(test, commands)):
                faults.append(f"{package} is not {what}")
    for step in steps:
        for begins, end in ENDS:
            if starts(*begins)(step.command) and end(step.command) not in step.end:
                faults.append(f"{step.name}: no {shlex.join(end(step.command))} at the end")
    return faults


def checked(steps, root):
    return plan_faults(steps, root), f"the plan holds every step, {len(steps)} of them"


def planned(path, root):
    """The plan in the file at path, or root's when path is None."""
    if path is None:
        return read(shown(plan(root)))
    with open(path) as f:
        return read(f.read())


def parser(kind=argparse.ArgumentParser):
    formatter = argparse.RawDescriptionHelpFormatter
    top = kind(description=__doc__, formatter_class=formatter)
    top.add_argument(
        "--jobs",
        type=int,
        default=default_jobs(),
        help="how many jobs the steps run at once (default: JOBS, else all cores: %(default)s)",
    )
    top.add_argument(
        "--plan", metavar="FILE", help="run or check the plan in FILE (default: the tree's plan)"
    )
    top.add_argument(
        "--tree",
        default=ROOT,
        help="the tree whose plan to print, check or run, from its top (default: %(default)s)",
    )
    commands = top.add_subparsers(dest="what", metavar="[COMMAND]")

    def command(name, about, *arguments):
        sub = commands.add_parser(name, help=about, description=about, formatter_class=formatter)
        for argument, nargs, what in arguments:
            sub.add_argument(argument, nargs=nargs, help=what)
        return sub

    command("plan", "print the plan").add_argument(
        "--check", action="store_true", help="check it rather than print it"
    )
    command(
        "tests",
        "run a build's tests: every test passes, none is skipped",
        ("build", None, "the build, as CMakePresets.json names it"),
        ("folder", None, "its build folder"),
        ("log", None, "where ctest's log goes"),
    )
    command(
        "ran",
        "check a log of a build's tests",
        ("build", None, "the build, as CMakePresets.json names it"),
        ("folder", None, "its build folder, whose tests ctest lists"),
        ("log", None, "what ctest printed"),
    )
    command(
        "list",
        "check the full list that a program writes",
        ("name", None, "what the program is, for the messages"),
        ("command", "+", "the program and its arguments"),
    )
    command(
        "same",
        "check that files built in two trees are the same bytes",
        ("tree", None, "one tree"),
        ("other", None, "the other"),
        ("files", "+", "the files, relative to each tree"),
    )
    wine = command("wine", "keep a wine server up, or end it")
    wine.add_argument(
        "action", choices=["keep", "end"], help="keep one up and run PROGRAM once, or end it"
    )
    wine.add_argument(
        "env", metavar="ENV", help="the wine environment: a command that runs its arguments in it"
    )
    wine.add_argument(
        "program",
        metavar="PROGRAM",
        nargs="*",
        help="a command that runs a program under wine, for keep",
    )
    command("sizes", "print the size and the sha256 of files", ("files", "+", "the files"))
    command("copy", "copy the tracked files into a folder", ("folder", None, "the folder"))
    # The names of the commands, which the plan's check reads.
    top.commands = commands.choices
    return top


def main():
    args = parser().parse_args()
    checks = {
        "tests": lambda: tests(args.build, args.folder, args.log),
        "ran": lambda: ran(args.build, args.folder, args.log),
        "list": lambda: full_list(args.name, args.command),
        "same": lambda: same(args.tree, args.other, args.files),
        "wine": lambda: wine(args.action, args.env, args.program),
        "sizes": lambda: sizes(args.files),
        "copy": lambda: (
            [],
            copy_tracked(args.tree, args.folder) or f"the tracked files in {args.folder}",
        ),
        "plan": lambda: checked(planned(args.plan, args.tree), args.tree)
        if args.check
        else ([], shown(planned(args.plan, args.tree)).rstrip("\n")),
    }
    try:
        if args.what is None:
            return execute(planned(args.plan, args.tree), args.jobs, args.tree)
        faults, found = checks[args.what]()
    except (Fault, subprocess.SubprocessError) as fault:
        faults = [str(fault)]
    except OSError as error:
        faults = [f"{error.filename}: {error.strerror}"]
    for fault in faults:
        print(f"ci.py: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
