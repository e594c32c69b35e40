#!/usr/bin/env python3
"""Breaks the program, and the harness, on purpose, and checks that the
tests that stand for each break go red.

    python3 tests/breaks.py [--jobs N] [--build BUILD]... [BREAK...]

Each break below is exact text replacements in tracked files and, for each
build it concerns, the tests that must fail with it.  A build is "default"
(the README's) or a preset of CMakePresets.json.  Each build is made once,
from a copy of the tracked files in build-breaks/BUILD/, and its named tests
must pass there; then each break is made in the copy, the build is brought
up to date and the named tests run, and the break undone.  The builds run
side by side, JOBS (all cores by default) jobs at once.

It fails, naming the break, when a replaced text is not in its file exactly
once, when a build or a named test is not there, when a named test fails
before the break, or when it passes with the break in.  --build makes only
the builds named.  A break must build
with -Werror, as the presets do: one that leaves a function unused does
not.  BREAK names the
breaks to make, all by default."""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

from tracked import copy_tracked

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build-breaks")

RUN_WIDTHS = "const long long reach = trusted ? 0 : 8 * (run.hi - run.lo + 1);"
SKIPPED = "while (ch == ' ' || (ch >= '\\t' && ch <= '\\r'))"
CLOSE = 'if (std::fclose(stdout) != 0 && written)\n            fail("write");'
SKEWED = [f"Literal.skew{k}" for k in (1, 2, 3, 4)]
# The README's build and every preset.
with open(os.path.join(ROOT, "CMakePresets.json")) as presets:
    BUILDS = ["default"] + [
        p["name"] for p in json.load(presets)["configurePresets"] if not p.get("hidden")
    ]

# name: ([(file, text, replacement)], {build: [tests that must fail]})
BREAKS = {
    # The last digit of every number from 1000 on one too high: the list
    # is wrong on every build.
    "a wrong digit": (
        [("main.cpp", "char('0' + j % 10), ' '", "char('0' + (j + 1) % 10), ' '")],
        {build: ["Oracle", "Literal"] for build in BUILDS},
    ),
    "no run trusted": (
        [
            (
                "main.cpp",
                "const bool trusted = !coarse && agrees(c, run);",
                "const bool trusted = !coarse && agrees(c, run) && false;",
            )
        ],
        {"default": ["RootCount"], "windows": ["RootCount"]},
    ),
    "the spacing above c computed as the one below": (
        [("main.cpp", "u = std::nextafter(k, HUGE_VALF) - k;", "u = k - std::nextafter(k, 0.0F);")],
        {"default": ["RootCount"]},
    ),
    "the lower end as c^3 - floor(3c^2 d/2)": (
        [
            (
                "main.cpp",
                "cube + 1 - static_cast<long long>(std::ceil(w * d))",
                "cube - static_cast<long long>(std::floor(w * d))",
            )
        ],
        {"default": ["RootCount"]},
    ),
    "no probe for a coarse cbrt": (
        [
            (
                "main.cpp",
                "const bool coarse = coarse_cbrt();",
                "const bool coarse = coarse_cbrt() && false;",
            )
        ],
        {"windows": ["Literal.x87_24bit"]},
    ),
    "an untrusted neighbourhood written whole": (
        [("main.cpp", "if (trusted)\n            write_run", "if (true)\n            write_run")],
        {"default": SKEWED, "i686": ["Literal.x87_24bit"]},
    ),
    "a neighbourhood of 2 run widths": (
        [("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8 *", "2 *"))],
        {"i686": ["Literal.x87_24bit"]},
    ),
    "a neighbourhood of 4 run widths": (
        [("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8 *", "4 *"))],
        {"default": ["Literal.skew4"], "windows": ["Literal.skew4"]},
    ),
    "a neighbourhood of half a run width": (
        [
            (
                "main.cpp",
                RUN_WIDTHS,
                RUN_WIDTHS.replace("8 * (run.hi - run.lo + 1)", "(run.hi - run.lo + 1) / 2"),
            )
        ],
        {"windows": ["Literal.x87_24bit", "Literal.skew2"]},
    ),
    "the loop ends at the run's start": (
        [("main.cpp", "if (from > *n)", "if (run.lo > *n)")],
        {
            "default": ["Literal.skew1", "Literal.skew2"],
            "i686": ["Literal.skew1", "Literal.skew2", "Literal.x87_24bit"],
            "windows": ["Literal.skew1", "Literal.skew2", "Literal.x87_24bit"],
        },
    ),
    "a 64 KiB output buffer": (
        [("main.cpp", "char buf[1 << 15];", "char buf[1 << 16];")],
        {"default": ["Writes"], "i686": ["Writes"], "windows": ["Writes"]},
    ),
    "stdout left in text mode on Windows": (
        [("main.cpp", "_setmode(_fileno(stdout), _O_BINARY);", "")],
        {"windows": ["Writes"]},
    ),
    "a block that asks for one number's room too few": (
        [("main.cpp", "((end - i + 1) * (width + 4)", "((end - i) * (width + 4)")],
        {"sanitize": ["Oracle", "Literal", "Reading", "Writes", "StreamFailure", *SKEWED]},
    ),
    "the read error looked at only when no number was read": (
        [("main.cpp", "if (std::ferror(stdin) != 0)", "if (!n && std::ferror(stdin) != 0)")],
        {"default": ["StreamFailure"], "i686": ["StreamFailure"], "aarch64": ["StreamFailure"]},
    ),
    "0xA0 skipped as white space": (
        [("main.cpp", SKIPPED, SKIPPED.replace("ch == ' ' ||", "ch == ' ' || ch == 0xA0 ||"))],
        {"default": ["Reading"], "windows": ["Reading"], "s390x": ["Reading"]},
    ),
    "backspace skipped as white space": (
        [("main.cpp", SKIPPED, SKIPPED.replace("'\\t'", "'\\b'"))],
        {"default": ["Reading"], "windows": ["Reading"]},
    ),
    "tab and carriage return not skipped": (
        [("main.cpp", SKIPPED, SKIPPED.replace("'\\t' && ch <= '\\r'", "'\\n' && ch <= '\\f'"))],
        {"default": ["Reading"], "clang": ["Reading", "FuzzReader"]},
    ),
    "digits not held at 2^31": (
        [("main.cpp", "n = std::min(n * 10 + (ch - '0'), 1LL << 31);", "n = n * 10 + (ch - '0');")],
        {"default": ["Reading"], "windows": ["Reading"], "clang": ["FuzzReader"]},
    ),
    "no clamping to INT_MIN and INT_MAX": (
        [
            (
                "main.cpp",
                "minus ? std::max<long long>(-n, INT_MIN) : std::min<long long>(n, INT_MAX)",
                "minus ? -n : n",
            )
        ],
        {"default": ["Reading"], "clang": ["FuzzReader"]},
    ),
    "a message without its newline": (
        [("main.cpp", '"cubes: %s error: %s\\n"', '"cubes: %s error: %s"')],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"]},
    ),
    "closing an unwritten stdout reported": (
        [("main.cpp", CLOSE, CLOSE.replace(" && written", ""))],
        {"default": ["StreamFailure"]},
    ),
    "a failed close not reported": (
        [("main.cpp", CLOSE, "std::fclose(stdout);")],
        {"default": ["StreamFailure"], "sanitize": ["StreamFailure"]},
    ),
    "the driver ends with 0 whatever fails, and a failure with status 2": (
        [
            ("tests/groups.py", "        return 1\n", "        return 0\n"),
            ("main.cpp", "std::exit(1);", "std::exit(2);"),
        ],
        {"default": ["HarnessFails"], "windows": ["HarnessFails"]},
    ),
    "the reading table compared with itself, and 0xA0 skipped": (
        [
            (
                "tests/test_cubes.py",
                'self.assertEqual(out.stdout, b"" if n is None else expected(n))',
                "self.assertEqual(out.stdout, out.stdout)",
            ),
            ("main.cpp", SKIPPED, SKIPPED.replace("ch == ' ' ||", "ch == ' ' || ch == 0xA0 ||")),
        ],
        {"default": ["HarnessIsLive"]},
    ),
    # The checkers and the tests' expressions, each with the condition that
    # is the only guard of its fault dropped.
    "the zip's underlines not checked": (
        [("tests/check_zip.py", "and len(line) != len(above):", "and False:")],
        {"windows": ["Checkers.Zip"]},
    ),
    "the zip's exe not compared with the one built": (
        [("tests/check_zip.py", 'if program != open(exe, "rb").read():', "if False:")],
        {"windows": ["Checkers.Zip"]},
    ),
    "the zip's exe not checked for debug sections": (
        [("tests/check_zip.py", 'check_stripped(f"{top}/cubes.exe", program)', "")],
        {"windows": ["Checkers.Zip"]},
    ),
    "the zip's texts not checked for CRLF": (
        [("tests/package_texts.py", "if crlf and not (", "if False and not (")],
        {"windows": ["Checkers.Zip"]},
    ),
    "Ctrl-D allowed in the zip's texts": (
        [("tests/check_zip.py", '    r"Ctrl-D",\n', "")],
        {"windows": ["Checkers.Zip"]},
    ),
    "an unstripped cubes.exe": (
        [("CMakeLists.txt", "$<$<CONFIG:Release,MinSizeRel>:-s>", "")],
        {"windows": ["Checkers.Zip"]},
    ),
    "the tarball's lintian override allowed": (
        [
            (
                "tests/check_tarball.py",
                'if os.path.exists(os.path.join(folder, "share", "lintian")):',
                "if False:",
            )
        ],
        {"default": ["Checkers.Tarball"]},
    ),
    "the tarball's folder name not checked": (
        [("tests/check_tarball.py", "if tops != [top]:", "if False:")],
        {"default": ["Checkers.Tarball"]},
    ),
    "the tarball README's paths not checked": (
        [
            (
                "tests/check_tarball.py",
                "if not os.path.exists(os.path.join(folder, name)):",
                "if False:",
            )
        ],
        {"default": ["Checkers.Tarball"]},
    ),
    "the tarball README's folder not checked": (
        [("tests/check_tarball.py", "if top not in text:", "if False:")],
        {"default": ["Checkers.Tarball"]},
    ),
    "a document without transcripts allowed": (
        [("tests/test_docs.py", "if ran == before:", "if False:")],
        {"default": ["Checkers.Docs"], "windows": ["Checkers.DocsCmd"]},
    ),
    "a cmd command shown without output asserting nothing": (
        [
            (
                "tests/test_docs.py",
                "got, plain(got) == plain(shown)",
                "got, not shown or plain(got) == plain(shown)",
            )
        ],
        {"windows": ["Checkers.DocsCmd"]},
    ),
    "a cmd transcript that reads a missing file": (
        [
            (
                "README.md",
                "C:\\> cubes.exe < bound.txt\n0 1 8 27 64 125 216 343 512 729 1000\n",
                "C:\\> cubes.exe < no-such-file.txt\n",
            )
        ],
        {"windows": ["DocsCmd"]},
    ),
    "the FILEVERSION numbers not checked": (
        [
            (
                "tests/pe_version.py",
                'for key in ["FILEVERSION", "PRODUCTVERSION"]:',
                "for key in []:",
            )
        ],
        {"windows": ["Version.wrong"]},
    ),
    "groff's warnings not failing the man page": (
        [("tests/CMakeLists.txt", 'set(warned ".")', 'set(warned "error")')],
        {"default": ["ManPage.bad"]},
    ),
    "an install's README and LICENSE allowed": (
        [("tests/CMakeLists.txt", 'set(strays "lintian|README|LICENSE")', 'set(strays "lintian")')],
        {"default": ["Install.tgz"]},
    ),
    "an install without the man page allowed": (
        [("tests/CMakeLists.txt", '.*prefix/share/man/man1/cubes\\\\.1\\\\.gz\\n")', '")')],
        {"default": ["Install.no_man_page"]},
    ),
    "the texts' versions not checked": (
        [("tests/check_release.py", "if named in versions and", "if False and")],
        {"default": ["Checkers.Release"]},
    ),
}


def sh(*cmd, **kwargs):
    return subprocess.run(
        cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs
    )


class Failure(Exception):
    pass


def make_copy(build):
    """A copy of the tracked files for build; gives its folder and its build
    folder."""
    src = os.path.join(OUT, build)
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    copy_tracked(ROOT, src)
    if build == "default":
        return (
            src,
            os.path.join(src, "build"),
            ["cmake", "-S", src, "-B", os.path.join(src, "build")],
        )
    return src, os.path.join(src, f"build-{build}"), ["cmake", "--preset", build]


def failing(folder, tests, jobs):
    """Which of tests fail in the build folder."""
    pattern = "^(" + "|".join(re.escape(t) for t in tests) + ")$"
    listed = set(re.findall(r"Test +#\d+: (\S+)", sh("ctest", "--test-dir", folder, "-N").stdout))
    missing = sorted(set(tests) - listed)
    if missing:
        raise Failure(f"no test {', '.join(missing)}")
    sh("ctest", "--test-dir", folder, "-R", pattern, "--parallel", str(jobs))
    failed = os.path.join(folder, "Testing", "Temporary", "LastTestsFailed.log")
    if not os.path.exists(failed):
        return set()
    names = {line.strip().split(":", 1)[1] for line in open(failed) if ":" in line}
    os.remove(failed)
    return names & set(tests)


def build_and_break(build, breaks, jobs):
    """Makes build, then each of breaks in it; gives a line for each break
    and how many did not hold, or raises Failure when the build itself
    cannot be made or fails."""
    src, folder, configure = make_copy(build)
    done = sh(*configure, cwd=src)
    if done.returncode != 0:
        raise Failure(f"{build}: it does not configure:\n{done.stdout}")
    tests = sorted({t for name in breaks for t in BREAKS[name][1][build]})
    if sh("cmake", "--build", folder, "--parallel", str(jobs)).returncode != 0:
        raise Failure(f"{build}: it does not build")
    already = failing(folder, tests, jobs)
    if already:
        raise Failure(f"{build}: {', '.join(sorted(already))} fail before any break")
    lines, faults = [], 0
    for name in breaks:
        try:
            lines.append(break_one(name, build, src, folder, jobs))
        except Failure as failure:
            lines.append(f"FAILED: {failure}")
            faults += 1
    return lines, faults


def break_one(name, build, src, folder, jobs):
    """Makes the break name in the copy src, runs its tests on build and
    undoes it; gives what went red, or raises Failure."""
    edits, red = BREAKS[name]
    kept = {}
    try:
        for path, text, replacement in edits:
            full = os.path.join(src, path)
            kept.setdefault(full, open(full).read())
            now = open(full).read()
            if now.count(text) != 1:
                raise Failure(f"{name}: {path} holds its text {now.count(text)} times, not once")
            open(full, "w").write(now.replace(text, replacement))
        if sh("cmake", "--build", folder, "--parallel", str(jobs)).returncode != 0:
            raise Failure(f"{name}: {build} does not build with it")
        failed = failing(folder, red[build], jobs)
    finally:
        for full, text in kept.items():
            open(full, "w").write(text)
    green = [t for t in red[build] if t not in failed]
    if green:
        raise Failure(f"{name}: on {build}, {', '.join(green)} passed")
    return f"{name}: on {build}, {', '.join(red[build])} went red"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", os.cpu_count())))
    parser.add_argument("--build", action="append", dest="builds")
    parser.add_argument("breaks", nargs="*", metavar="BREAK")
    args = parser.parse_args()
    unknown = [name for name in args.breaks if name not in BREAKS]
    if unknown:
        sys.exit(f"tests/breaks.py: no break {', '.join(unknown)}")
    chosen = args.breaks or list(BREAKS)
    builds = {}
    for name in chosen:
        for build in BREAKS[name][1]:
            if not args.builds or build in args.builds:
                builds.setdefault(build, []).append(name)
    if not builds:
        sys.exit("tests/breaks.py: no break concerns those builds")
    made = failures = 0
    with concurrent.futures.ThreadPoolExecutor(len(builds)) as pool:
        futures = {
            pool.submit(build_and_break, b, names, args.jobs): b for b, names in builds.items()
        }
        for future in concurrent.futures.as_completed(futures):
            build = futures[future]
            try:
                lines, faults = future.result()
            except Failure as failure:
                lines, faults = [f"FAILED: {failure}"], len(builds[build])
            print("\n".join(lines), flush=True)
            made += len(builds[build])
            failures += faults
    print(f"{made - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
