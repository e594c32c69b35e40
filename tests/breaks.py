#!/usr/bin/env python3
"""Breaks the program, its tests and the checkers on purpose, and checks that
the tests that must fail with each break go red.

    python3 tests/breaks.py [--jobs N] [--build BUILD]... [--dry-run] [BREAK...]
    python3 tests/breaks.py [--jobs N] [--build BUILD]... [--dry-run] --changed
    python3 tests/breaks.py --check
    python3 tests/breaks.py --list

A break is a fault made by exact replacements of text in tracked files.
For each build it concerns, "default" (the README's) or a preset, it names
the tests that must then fail: ctest tests of that build, or checks of
tests/lint.py, written lint:CHECK.  Each build is made once, in a copy of the
tracked files in build-breaks/BUILD/, where those tests must pass.  Then
each of its breaks is made in the copy in turn, the build brought up to
date, the tests run and the break undone.  A test that is skipped counts
as red, as CI fails a skip.

The run fails when a replaced text is no longer in its file exactly once
(the break has gone stale), when a build or a test is not there, when a
test fails or skips before any break, and when a test passes with its
break in.  A break must build with -Werror, as the presets do.  --build
makes only the builds named; BREAK names the breaks to make, all by
default.  The builds are made side by side, with JOBS (all cores by
default) jobs in all.

--changed makes, on every build each names, the breaks whose files differ
from the commit that made the last release (changelog.release_made), and
those that name a test whose definition differs from it: of a group of
test_cubes.py or test_checkers.py, the source of its class, decorators
and all, and of the module-level names it uses, and the files that its
REACHED names; of any other test, the files its registration names; of
lint:, the lint script.  A change to a file of EVERY, or to the C++ of
the test programs under tests/, makes them all, and so does a tree with
no release to compare with, or a shallow clone, whose history may not
hold the release.  --dry-run prints the breaks that would be made, with
their builds, and makes none.

--check, which builds nothing, fails when a break's text is not in its
file exactly once, or it names a build that is none, a test that
tests/CMakeLists.txt does not define (whatever the platform) or a check
that the lint script does not have.  --list prints each test that a break
turns red, and its breaks."""

import argparse
import ast
import concurrent.futures
import contextlib
import os
import re
import shutil
import subprocess
import sys
import threading

from changelog import release_made
from harness import ROOT, copy_tracked, default_jobs, git, replaced, sh
from presets import builds, listed, results

OUT = os.path.join(ROOT, "build-breaks")

RUN_WIDTHS = "constexpr long long neighbourhood_widths = 8;"
BUFFER = "static constexpr std::size_t buffer_size = 1 << 15;"
SKIPPED = "while (ch == ' ' || (ch >= '\\t' && ch <= '\\r'))"
CLOSE = 'if (std::fclose(stdout) != 0 && written)\n            fail("write error");'
SKEWED = [f"Literal.skew{k}" for k in (1, 2, 3, 4)]
BUILDS = builds()
LISTING_DIFF = "    diff = difference(expected, got, os.path.relpath(path, ROOT))\n"
SUBSET = "set(got.splitlines()) <= set(expected.splitlines())"
SUPERSET = "set(got.splitlines()) >= set(expected.splitlines())"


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
        [("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8", "2"))],
        {"i686": ["Literal.x87_24bit"]},
    ),
    "a neighbourhood of 4 run widths": (
        [("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8", "4"))],
        {"default": ["Literal.skew4"], "windows": ["Literal.skew4"]},
    ),
    "a neighbourhood of half a run width": (
        [
            ("main.cpp", RUN_WIDTHS, ""),
            (
                "main.cpp",
                "neighbourhood_widths * (run.hi - run.lo + 1)",
                "(run.hi - run.lo + 1) / 2",
            ),
        ],
        {"windows": ["Literal.x87_24bit", "Literal.skew2"]},
    ),
    # The width changed, a comment left saying the old one.
    "a neighbourhood of 10 run widths, a comment still eight": (
        [
            ("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8", "10")),
            ("main.cpp", "within neighbourhood_widths run widths", "within eight run widths"),
        ],
        {"default": ["StreamFailure"]},
    ),
    "the loop ends at the run's start": (
        [("main.cpp", "if (from > *n)", "if (run.lo > *n)")],
        {
            "default": ["Literal.skew1", "Literal.skew2"],
            "i686": ["Literal.skew1", "Literal.skew2", "Literal.x87_24bit"],
            "windows": ["Literal.skew1", "Literal.skew2", "Literal.x87_24bit"],
        },
    ),
    # With input that never ends after the number, cubes never ends.
    "the rest of the line read after the number": (
        [
            (
                "main.cpp",
                "    return static_cast<int>(minus",
                "    while (ch != '\\n' && ch != EOF)\n        ch = next();\n"
                "    return static_cast<int>(minus",
            )
        ],
        {"default": ["Reading"], "windows": ["Reading"]},
    ),
    # A neighbourhood searched past the next runs, which then write again
    # what it wrote (8, after the run of 0 with a cbrt wrong below 0).
    "the first number not yet covered let go back": (
        [("main.cpp", "next = std::max(next, to + 1);", "next = to + 1;")],
        {"default": ["Literal.skew5"], "windows": ["Literal.skew5"]},
    ),
    # What only a person typing at a terminal or a console meets.
    "a prompt at a terminal or a console": (
        [
            ("main.cpp", "#include <optional>\n", "#include <optional>\n#include <unistd.h>\n"),
            (
                "main.cpp",
                "    const std::optional<int> n = read_bound(",
                '    if (isatty(0) != 0)\n        std::fputs("bound: ", stdout);\n'
                "    const std::optional<int> n = read_bound(",
            ),
        ],
        {"default": ["Terminal"], "windows": ["Console"]},
    ),
    "standard input in binary mode at a console": (
        [
            (
                "main.cpp",
                "    _setmode(_fileno(stdout), _O_BINARY);\n",
                "    _setmode(_fileno(stdout), _O_BINARY);\n"
                "    if (_isatty(_fileno(stdin)) != 0)\n"
                "        _setmode(_fileno(stdin), _O_BINARY);\n",
            )
        ],
        {"windows": ["Console"]},
    ),
    "a 64 KiB output buffer": (
        [("main.cpp", BUFFER, BUFFER.replace("15", "16"))],
        {"default": ["Writes"], "i686": ["Writes"], "windows": ["Writes"]},
    ),
    # Blocks that go out in more writes than they need, the bytes the same.
    "a 16 KiB output buffer": (
        [("main.cpp", BUFFER, BUFFER.replace("15", "14"))],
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
        [("main.cpp", '"cubes: %s: %s\\n"', '"cubes: %s: %s"')],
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
    "every failure reported as an input/output error": (
        [("main.cpp", "std::strerror(errno)", "std::strerror(EIO)")],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"], "aarch64": ["StreamFailure"]},
    ),
    # The message reworded in the program and its tests alike: the texts
    # that quote it are then wrong.
    "the message reworded, the texts not": (
        [
            ("main.cpp", '"cubes: %s: %s\\n"', '"cubes: %s failed: %s\\n"'),
            ("tests/test_cubes.py", 'rf"\\Acubes: {what}: ', 'rf"\\Acubes: {what} failed: '),
        ],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"]},
    ),
    # A check that decides it cannot run is skipped, which CI fails.
    "the release checked nowhere": (
        [("tests/check_release.py", "if not is_work_tree(source):", "if True:")],
        {"default": ["Release", "Checkers.Release"]},
    ),
    # The checkers, each with a rule narrowed: a pattern, a list or a bound
    # that still lets the checker report the fault's kind, which the
    # coverage of its cases cannot tell.  (A fault that a checker stops
    # reporting at all fails its case, and leaves its line unreached, in its
    # Checkers group without a break: test_checkers.py.)
    "the zip's underlines not checked": (
        [("tests/check_zip.py", "and len(line) != len(above):", "and False:")],
        {"windows": ["Checkers.Zip"]},
    ),
    "the zip's title rule not checked": (
        [("tests/check_zip.py", 'r"(=+|-+)"', 'r"(-+)"')],
        {"windows": ["Checkers.Zip"]},
    ),
    "the zip's licence not checked": (
        [("tests/check_zip.py", 'if name.endswith(".txt"):', 'if name.endswith("README.txt"):')],
        {"windows": ["Checkers.Zip"]},
    ),
    **{
        f"{kind} allowed in the zip's texts": (
            [("tests/check_zip.py", f"    {pattern},\n", "")],
            {"windows": ["Checkers.Zip"]},
        )
        for kind, pattern in [
            ("Ctrl-D", 'r"Ctrl-D"'),
            ("SIGPIPE", 'r"SIGPIPE"'),
            ("a shell prompt", 'r"^\\s*\\$ "'),
            ("a pipe into tail", 'r"\\|\\s*(tr|tail|wc|head|grep)\\b"'),
            ("bin/", 'r"(^|\\s)(bin|share)/"'),
        ]
    },
    "an unstripped cubes.exe": (
        [("CMakeLists.txt", "$<$<CONFIG:Release,MinSizeRel>:-s>", "")],
        {"windows": ["Checkers.Zip"]},
    ),
    "a text of 81 columns allowed": (
        [("tests/package_texts.py", "if len(line) > 80:", "if len(line) > 81:")],
        {"default": ["Checkers.Tarball"], "windows": ["Checkers.Zip"]},
    ),
    "Markdown allowed in the tarball's README": (
        [("tests/check_tarball.py", '[r"^(#|```)|\\]\\("]', '[r"^```"]')],
        {"default": ["Checkers.Tarball"]},
    ),
    "lintian made never to fail": (
        [("tests/check_deb.py", '"--fail-on", "error,warning"', '"--fail-on", "none"')],
        {"default": ["Checkers.Deb"]},
    ),
    # A listing compared as a set of lines, blind to an entry gone from the
    # expected copy, or added to it; and the file times to the year alone.
    "a listing's missing entries allowed": (
        [
            (
                "tests/harness.py",
                LISTING_DIFF,
                f'    diff = "" if {SUBSET} else {LISTING_DIFF.lstrip()[7:]}',
            )
        ],
        {
            "default": ["Checkers.Tarball", "Checkers.Deb", "Checkers.Install"],
            "windows": ["Checkers.Zip"],
        },
    ),
    "a listing's extra entries allowed": (
        [
            (
                "tests/harness.py",
                LISTING_DIFF,
                f'    diff = "" if {SUPERSET} else {LISTING_DIFF.lstrip()[7:]}',
            )
        ],
        {
            "default": ["Checkers.Tarball", "Checkers.Deb", "Checkers.Install"],
            "windows": ["Checkers.Zip"],
        },
    ),
    "the packages' file times listed to the year": (
        [("tests/changelog.py", '"%Y-%m-%d %H:%M:%S"', '"%Y"')],
        {"default": ["Checkers.Tarball", "Checkers.Deb"], "windows": ["Checkers.Zip"]},
    ),
    "groff's warnings not failing the man page": (
        [("tests/check_man.py", "if done.returncode != 0 or said:", "if done.returncode != 0:")],
        {"default": ["Checkers.ManPage"]},
    ),
    "a command's status not checked": (
        [("tests/test_docs.py", "if status or not same:", "if not same:")],
        {"default": ["Checkers.Docs"]},
    ),
    "a pipe's first command not checked": (
        [("tests/test_docs.py", '["bash", "-o", "pipefail", "-c", cmd]', '["bash", "-c", cmd]')],
        {"default": ["Checkers.Docs"]},
    ),
    "only the first transcript checked": (
        [
            (
                "tests/test_docs.py",
                "        for cmd, shown, status, got, same in results:",
                "        for cmd, shown, status, got, same in list(results)[:1]:",
            )
        ],
        {"default": ["Checkers.Docs"]},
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
    **{
        f"the resource's {field} not checked": (
            [("tests/pe_version.py", f'            ("{field}", {want}),\n', "")],
            {"windows": ["Checkers.Version"]},
        )
        for field, want in [
            ("FileDescription", "description"),
            ("ProductName", '"cubes"'),
            ("OriginalFilename", '"cubes.exe"'),
            ("LegalCopyright", "copyright"),
            ("FileVersion", "numeric"),
            ("ProductVersion", "version"),
        ]
    },
    "the resource's values only required to be there": (
        [("tests/pe_version.py", "if found.get(key) != want", "if not found.get(key)")],
        {"windows": ["Checkers.Version"]},
    ),
    "the FILEVERSION numbers not checked": (
        [("tests/pe_version.py", '["FILEVERSION", "PRODUCTVERSION"]', '["PRODUCTVERSION"]')],
        {"windows": ["Checkers.Version"]},
    ),
    "the PRODUCTVERSION numbers not checked": (
        [("tests/pe_version.py", '["FILEVERSION", "PRODUCTVERSION"]', '["FILEVERSION"]')],
        {"windows": ["Checkers.Version"]},
    ),
    "the newest version's lines left out": (
        [("tests/check_release.py", "& set(versions):", "& set(versions[1:]):")],
        {"default": ["Checkers.Release"]},
    ),
    # CI's checkers and plan (tests/ci.py), and what tests/lint.py checks
    # by default.
    "a build whose tests fail passed": (
        [("tests/ci.py", "    if done.returncode != 0:\n", "    if done.returncode > 8:\n")],
        {"default": ["Checkers.CI"]},
    ),
    "another full list's checksum": (
        [("tests/ci.py", 'FULL_LIST = "be0da7e2', 'FULL_LIST = "be0da7e3')],
        {"default": ["Checkers.CI"]},
    ),
    "the builds made twice not compared": (
        [
            (
                "tests/ci.py",
                '    Step("built twice, the same bytes", [*CI, "same", ".", again, *compared]),\n',
                "",
            )
        ],
        {"default": ["Checkers.CI"]},
    ),
    "tracked left out of lint.py's checks": (
        [("tests/lint.py", "in args.checks or CHECKS:", "in args.checks or list(CHECKS)[1:]:")],
        {"default": ["Checkers.Lint"]},
    ),
    **{
        f"{family} left out of .clang-tidy": (
            [(".clang-tidy", f"  {family}-*,\n", "")],
            {"default": ["Checkers.Lint"]},
        )
        for family in ["bugprone", "performance", "readability"]
    },
    # The checks of tests/lint.py, each given what it must reject.
    "a tracked file that .gitignore ignores": (
        [(".gitignore", "__pycache__/\n", "__pycache__/\nLICENSE\n")],
        {"default": ["lint:tracked"]},
    ),
    "C++ that clang-format would change": (
        [("main.cpp", "    out.close();\n    return 0;", "    out.close();\n    return  0;")],
        {"default": ["lint:format"]},
    ),
    "Python that black would change": (
        [
            (
                "tests/check_release.py",
                "FIRST_KEPT = (1, 1, 3)",
                "FIRST_KEPT = ( 1, 1, 3)",
            )
        ],
        {"default": ["lint:black"]},
    ),
    "Python that flake8 flags": (
        [("tests/check_release.py", "import email.utils\n", "import email.utils\nimport io\n")],
        {"default": ["lint:flake8"]},
    ),
    "a script that shellcheck warns of": (
        [(".ci/run", "set -euo pipefail\n", "set -euo pipefail\necho $unset_name\n")],
        {"default": ["lint:shellcheck"]},
    ),
    "C++ that clang-tidy warns of": (
        [("main.cpp", "    if (!n)\n", "    if (!n.has_value() == true)\n")],
        {"default": ["lint:tidy"]},
    ),
}


class Failure(Exception):
    pass


def edited(name, root=ROOT):
    """The files of the break name as it makes them in the tree root: their
    paths and texts.  Raises Failure when a text it replaces is not in its
    file exactly once."""
    texts = {}
    for path, text, replacement in BREAKS[name][0]:
        full = os.path.join(root, path)
        if full not in texts:
            with open(full) as f:
                texts[full] = f.read()
        try:
            texts[full] = replaced(texts[full], text, replacement, path)
        except ValueError as gone:
            raise Failure(f"{name}: {gone}") from None
    return texts


# How tests/CMakeLists.txt defines a test: the call, then its arguments.
DEFINES = re.compile(r"\b(add_test|cubes_test|checkers_test|faulty_build)\(([^)]*)\)")
LOOP = re.compile(r"\bforeach\((\w+)\s+([^)]*)\)(.*?)\bendforeach\(\)", re.S)
DRIVERS = ("tests/test_cubes.py", "tests/test_checkers.py")
# What decides which tests there are and what each runs, and the breaks
# themselves: a change to any of them may move any break.
EVERY = {
    "CMakeLists.txt",
    "CMakePresets.json",
    "tests/CMakeLists.txt",
    "tests/harness.py",
    "tests/breaks.py",
}


def named_file(word):
    """The file that a word of tests/CMakeLists.txt names, from the top:
    in the tests' folder, unless the word starts at the top."""
    top = "${PROJECT_SOURCE_DIR}/"
    if word.startswith(top):
        return word[len(top) :]
    return os.path.join("tests", word.replace("${CMAKE_CURRENT_SOURCE_DIR}/", ""))


def registrations(root=ROOT):
    """Each test that tests/CMakeLists.txt defines, on any platform, and
    what defines it: a list of (file, group), the group the TestCase class of
    a driver, None for a file that counts whole."""
    with open(os.path.join(root, "tests", "CMakeLists.txt")) as f:
        text = re.sub(r"#.*", "", f.read())
    while loop := LOOP.search(text):
        var, items, body = loop.groups()
        body = "".join(body.replace(f"${{{var}}}", item) for item in items.split())
        text = text[: loop.start()] + body + text[loop.end() :]
    # The variables that the calls are given, each as it is first set.
    for var, value in re.findall(r"\bset\((\w+)\s*([^)]*)\)", text):
        text = text.replace(f"${{{var}}}", value)
    found = {}
    for call, args in DEFINES.findall(text):
        words = args.split()
        named = [named_file(w) for w in words]
        files = [
            (n, None) for n in named if n not in DRIVERS and os.path.isfile(os.path.join(root, n))
        ]
        if call == "cubes_test":
            name, files = words[0], files + [(DRIVERS[0], words[1])]
        elif call == "checkers_test":
            name, files = f"Checkers.{words[0]}", files + [(DRIVERS[1], words[0])]
        elif call == "faulty_build":
            name, files = f"Literal.{words[0]}", files + [(DRIVERS[0], "Literal")]
        else:
            name = words[1]
            files += [(n, words[-1]) for n in named if n in DRIVERS]
        # A call within a function above, named by its arguments, is none.
        if "${" not in name:
            found[name] = files
    return found


def lint(root=ROOT):
    """The lint script and its checks, as tests/lint.py --list prints them;
    raises Failure when it cannot list them."""
    script = os.path.join(root, "tests", "lint.py")
    done = sh(sys.executable, script, "--list", stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise Failure(f"tests/lint.py --list ended with {done.returncode}:\n{done.stderr}")
    return "tests/lint.py", done.stdout.split()


def stale(root=ROOT):
    """What in BREAKS no longer holds of the tree root."""
    defined, (script, checks), found = registrations(root), lint(root), []
    for name, (_, tests) in BREAKS.items():
        try:
            edited(name, root)
        except Failure as failure:
            found.append(str(failure))
        for build, names in tests.items():
            if build not in BUILDS:
                found.append(f"{name}: no build {build} in CMakePresets.json")
            for test in names:
                check = test[len("lint:") :] if test.startswith("lint:") else test
                if test != check and check not in checks:
                    found.append(f"{name}: no check {check} in {script}")
                if test == check and test not in defined:
                    found.append(f"{name}: no test {test} in tests/CMakeLists.txt")
    return found


def definition(source, group):
    """The source of the class group of a module, and of each module-level
    name that it uses, and that they use in turn, each with its decorators;
    and the files that the class's REACHED names."""
    tree, lines = ast.parse(source), source.splitlines(True)
    names = {}
    for node in tree.body:
        targets = [node] if hasattr(node, "name") else getattr(node, "targets", [])
        names.update(
            (getattr(target, "name", getattr(target, "id", "")), node) for target in targets
        )
    wanted, found = [group], {}
    while wanted:
        name = wanted.pop()
        if name in names and name not in found:
            node = names[name]
            first = min(n.lineno for n in [node, *getattr(node, "decorator_list", [])])
            found[name] = "".join(lines[first - 1 : node.end_lineno])
            wanted += [n.id for n in ast.walk(node) if isinstance(n, ast.Name)]
    # The strings REACHED is written with, those of the names it uses too;
    # each is a file, or a file and its functions after a colon.
    nodes = [
        node
        for node in getattr(names.get(group), "body", [])
        if "REACHED" in [getattr(target, "id", "") for target in getattr(node, "targets", [])]
    ]
    reached, seen = set(), set()
    while nodes:
        for n in ast.walk(nodes.pop()):
            if isinstance(n, ast.Constant) and isinstance(n.value, str):
                reached.add(n.value.partition(":")[0])
            elif isinstance(n, ast.Name) and n.id in names and n.id not in seen:
                seen.add(n.id)
                nodes.append(names[n.id])
    return found, reached


def changed(root=ROOT):
    """The breaks whose files, or the definitions of whose tests, differ
    from the commit that made the last release; all of them when there is
    none to compare with."""
    # A shallow clone's history may stop short of the release, or make its
    # first commit look like one.
    shallow = git("rev-parse", "--is-shallow-repository", tree=root).strip() == "true"
    release = None if shallow else release_made(tree=root)
    if release is None:
        return list(BREAKS)
    files = set(git("diff", "--name-only", release, tree=root).split())
    # The C++ under tests/ is that of the test programs.
    if files & EVERY or any(f.startswith("tests/") and f.endswith((".cpp", ".h")) for f in files):
        return list(BREAKS)
    script, checks = lint(root)
    # The drivers' sources, now and, where they differ, at the release.
    now, then = {}, {}
    for path in DRIVERS:
        with open(os.path.join(root, path)) as f:
            now[path] = f.read()
        if path in files:
            then[path] = git("show", f"{release}:{path}", tree=root)
    moved = {f"lint:{check}" for check in checks} if script in files else set()
    for test, defined in registrations(root).items():
        for path, group in defined:
            if group is None:
                hit = path in files
            else:
                source, reached = definition(now[path], group)
                hit = reached & files or path in then and source != definition(then[path], group)[0]
            if hit:
                moved.add(test)
    return [
        name
        for name, (edits, tests) in BREAKS.items()
        if {path for path, _, _ in edits} & files or moved & set(sum(tests.values(), []))
    ]


def plan(names, only):
    """The breaks of names by build, of the builds only (all if empty)."""
    by_build = {}
    for name in names:
        for build in BREAKS[name][1]:
            if not only or build in only:
                by_build.setdefault(build, []).append(name)
    return by_build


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


def red(src, folder, tests, jobs):
    """Which of tests fail, or are skipped, in the copy src and its build
    folder."""
    ctested = [t for t in tests if not t.startswith("lint:")]
    found = set()
    if ctested:
        try:
            missing = sorted(set(ctested) - set(listed(folder)))
        except ValueError as failed:
            raise Failure(str(failed)) from None
        if missing:
            raise Failure(f"no test {', '.join(missing)}")
        log = os.path.join(folder, "breaks.log")
        pattern = "^(" + "|".join(re.escape(t) for t in ctested) + ")$"
        ctest = ["ctest", "--test-dir", folder, "-R", pattern, "--parallel", str(jobs())]
        # ctest writes its log as it ends: one that died leaves the last.
        with contextlib.suppress(FileNotFoundError):
            os.remove(log)
        sh(*ctest, "--output-log", log)
        got = results(log) if os.path.exists(log) else {}
        # A test that did not run says nothing of the break.
        absent = sorted(set(ctested) - set(got))
        if absent:
            raise Failure(f"no result in ctest's log for {', '.join(absent)}")
        found |= {t for t in ctested if got[t] != "Passed"}
    for test in tests:
        if test.startswith("lint:"):
            check = test[len("lint:") :]
            if sh("python3", os.path.join(src, "tests", "lint.py"), check, cwd=src).returncode != 0:
                found.add(test)
    return found


def build_and_break(build, breaks, jobs):
    """Makes build, then each of breaks in it, each step with jobs() jobs;
    gives a line for each break and how many did not hold, or raises
    Failure when the build itself cannot be made or the tests fail."""
    src, folder, configure = make_copy(build)
    done = sh(*configure, cwd=src)
    if done.returncode != 0:
        raise Failure(f"{build}: it does not configure:\n{done.stdout}")
    tests = sorted({t for name in breaks for t in BREAKS[name][1][build]})
    if sh("cmake", "--build", folder, "--parallel", str(jobs())).returncode != 0:
        raise Failure(f"{build}: it does not build")
    already = red(src, folder, tests, jobs)
    if already:
        raise Failure(f"{build}: {', '.join(sorted(already))} fail or skip before any break")
    lines, faults = [], 0
    for name in breaks:
        try:
            lines.append(break_one(name, build, src, folder, jobs))
        except Failure as failure:
            lines.append(f"FAILED: {failure}")
            faults += 1
    return lines, faults


def break_one(name, build, src, folder, jobs):
    """Makes the break name in the copy src, runs the tests that must then
    fail on build and undoes it; gives what went red, or raises Failure."""
    tests = BREAKS[name][1][build]
    texts = edited(name, src)
    kept = {}
    try:
        for full, text in texts.items():
            with open(full) as f:
                kept[full] = f.read()
            with open(full, "w") as f:
                f.write(text)
        if sh("cmake", "--build", folder, "--parallel", str(jobs())).returncode != 0:
            raise Failure(f"{name}: {build} does not build with it")
        failed = red(src, folder, tests, jobs)
    finally:
        for full, text in kept.items():
            with open(full, "w") as f:
                f.write(text)
    green = [t for t in tests if t not in failed]
    if green:
        raise Failure(f"{name}: on {build}, {', '.join(green)} passed")
    return f"{name}: on {build}, {', '.join(tests)} went red"


def tests_and_breaks():
    """Each test that a break turns red, and its breaks, with their builds."""
    turned = {}
    for name, (_, tests) in BREAKS.items():
        for build, names in tests.items():
            for test in names:
                turned.setdefault(test, {}).setdefault(name, []).append(build)
    lines = []
    for test in sorted(turned, key=str.lower):
        lines.append(test)
        lines += [f"    {name} ({', '.join(b)})" for name, b in turned[test].items()]
    lines.append(
        "and each Checkers group: every fault its checker can report, made by one of its"
        " cases (test_checkers.py)"
    )
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(
        description="Makes each break and checks that the tests that must fail with it go red."
    )
    parser.add_argument(
        "--jobs",
        type=int,
        default=default_jobs(),
        help="jobs at once in all (default: JOBS or all cores)",
    )
    parser.add_argument(
        "--build",
        action="append",
        dest="builds",
        metavar="BUILD",
        help="a build to make (default: all)",
    )
    parser.add_argument(
        "--changed", action="store_true", help="the breaks changed since the last release"
    )
    parser.add_argument(
        "--dry-run", action="store_true", help="print the breaks and builds, make none"
    )
    parser.add_argument(
        "--check", action="store_true", help="check every break against the tree, build nothing"
    )
    parser.add_argument(
        "--list", action="store_true", help="print each test that must fail and its breaks"
    )
    parser.add_argument("breaks", nargs="*", metavar="BREAK", help="a break to make (default: all)")
    args = parser.parse_args()
    if args.list:
        print(tests_and_breaks())
        return 0
    if args.check:
        try:
            found = stale()
        except Failure as failure:
            found = [str(failure)]
        for fault in found:
            print(f"breaks.py: {fault}", file=sys.stderr)
        print(f"{len(BREAKS)} breaks checked, {len(found)} faults")
        return 1 if found else 0
    if args.changed and args.breaks:
        parser.error("--changed chooses the breaks: name none")
    unknown = [name for name in args.breaks if name not in BREAKS]
    if unknown:
        parser.error(f"no break {', '.join(unknown)}")
    try:
        chosen = changed() if args.changed else args.breaks or list(BREAKS)
    except Failure as failure:
        sys.exit(f"tests/breaks.py: {failure}")
    builds = plan(chosen, args.builds)
    if args.dry_run:
        for name in chosen:
            made = [build for build in BREAKS[name][1] if name in builds.get(build, [])]
            if made:
                print(f"{name}: {', '.join(made)}")
        return 0
    if not builds:
        if args.changed:
            print("no break changed since the last release")
            return 0
        sys.exit("tests/breaks.py: no break concerns those builds")
    made = failures = 0
    # JOBS jobs in all, shared by the builds still being made.
    making, lock = [len(builds)], threading.Lock()

    def jobs():
        with lock:
            return max(1, args.jobs // making[0])

    def make(build, names):
        try:
            return build_and_break(build, names, jobs)
        finally:
            with lock:
                making[0] -= 1

    with concurrent.futures.ThreadPoolExecutor(len(builds)) as pool:
        futures = {pool.submit(make, b, names): b for b, names in builds.items()}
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
