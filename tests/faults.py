#!/usr/bin/env python3
"""The faults: each something made wrong on purpose, with what must then go
red.  Every fault is one row of FAULTS, of one of two kinds:

- an edit: exact replacements of text in tracked files (the program, a
  text, a package's recipe, a check), and the tests that must then fail on
  each build it names ("default", the README's, or a preset): ctest tests of
  that build, or checks of tests/lint.py, written lint:CHECK;
- a case: a bad artefact given to a check, made by a group of fixtures.py
  from a good one, and what the check must say as it ends with status 1.

    faults.py cases GROUP [OPTION...]
    faults.py run [--jobs N] [--build BUILD]... [--changed] [--dry-run] [FAULT...]
    faults.py check [FOLDER]
    faults.py list

cases runs the cases of GROUP (the ctest test Faults.GROUP): its good
artefacts must pass, each case must fail with its message, and then every
line and branch of the files the group covers must have been reached
(python3-coverage, report --fail-under=100).  Each edit that names
Faults.GROUP on some build and changes no file that is built is made there
too, in a copy of the tracked files: with it in, at least one of the
group's cases must pass.

run makes the edits, every one or those named, on every build each names
(--build: on those builds only), but for the Faults.GROUP tests that make
an edit themselves (it changes no file that is built): each
build once, in a copy of the tracked files in build-faults/BUILD, where the
tests its edits name must pass first, a skip counting as red, as CI fails
a skip; then each edit in turn, the build brought up to date, its tests run
and the edit undone.  The run fails, naming the edit, when one of its tests
passes with it in; and, as faults of the table, when a build lacks a test
that an edit names, when a build does not configure or build, before any
edit or with one in (on a preset, whose builds take -Werror, a build with
an edit in must build with it), or when an edit's text is not in its file
exactly once.
It ends with a line "N passed, N failed", counting an edit on a build as
one.  JOBS (all cores by default), or --jobs, is how many jobs the builds,
made side by side, run at once in all.  --changed makes, of those, the
edits of a file that differs from the commit that made the last release
(changelog.release_made), and every one when a file under tests/, a CMake
file (CMakeLists.txt, *.cmake) or CMakePresets.json differs, or when
there is no release to compare with, or the clone is shallow, whose
history may not hold the release.  --dry-run prints the edits that would
be made, with their builds, and makes none.

check, the ctest test Faults, builds nothing: it fails, naming the row,
when an edit's text is not in its file exactly once or is its own
replacement, when a row names a build that is no preset (nor "default"),
a check that tests/lint.py --list does not list, or a test that is none,
or when a case names no group of fixtures.py.  A test that an edit names
on the README's build must be one that ctest -N lists in FOLDER, that
build's folder ("build" by default); on any other build, one that it lists
or whose last part (after its last dot) stands as a word in
tests/CMakeLists.txt, as the tests of another platform do (Console,
Literal.x87_24bit, Faults.Zip).

list prints each test that a row turns red, and its rows.

FAULTS_TABLE, set in the environment, names another table: a Python file
in the tests/ folder of another tree, which defines FAULTS and GROUPS as
this one does and whose rows are of that tree (the tests of this runner
use it, fixtures.Table)."""

import argparse
import concurrent.futures
import contextlib
import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from typing import Callable, NamedTuple, Optional

import fixtures
import presets
from changelog import release_made
from harness import ROOT, copy_tracked, default_jobs, git, is_work_tree, replaced, sh, tell_skips


class Fault(NamedTuple):
    name: str
    # An edit: (file, old, new) replacements, old standing once in file,
    # and {build: [tests that must then fail]}.
    edits: tuple = ()
    red: Optional[dict] = None
    # A case: its group, what the check must print (a regular expression),
    # and the function of the group's fixture that makes the bad artefact
    # and gives the check's run.
    group: str = ""
    says: str = ""
    bad: Optional[Callable] = None


def edit(name, edits, red):
    return Fault(name, edits=tuple(edits), red=red)


def case(group, name, says, bad):
    return Fault(name, group=group, says=says, bad=bad)


# Files whose edit needs a build of its own: the program, the test programs,
# what configures a build and the packages' texts that it configures.
BUILT = re.compile(
    r"(\.(cpp|h|cmake|in)|CMakeLists\.txt|CMakePresets\.json|packaging/README-\w+\.txt)$"
)
# What Python prints of an exception that nothing caught, or of a script it
# cannot compile: a check that ends so has not judged its artefact,
# whatever its status.  A check that is a run of unittest prints the
# tracebacks of its tests' failures, then its closing line.
TRACED = re.compile(r'^(?:Traceback \(most recent call last\):|  File ".*", line \d+)', re.M)
UNITTEST_CLOSED = re.compile(r"\n(?:OK|FAILED)(?: \(.*\))?\n*\Z")


def crashed(output):
    """Whether the output of a check ends with what an exception that
    nothing caught prints."""
    return bool(TRACED.search(output)) and not UNITTEST_CLOSED.search(output)


# python3-coverage's settings.
RC = os.path.join(ROOT, "tests", "coverage.ini")

# The program's lines that several of its rows edit.
RUN_WIDTHS = "constexpr long long neighbourhood_widths = 8;"
BUFFER = "static constexpr std::size_t buffer_size = 1 << 15;"
WHITE_SPACE = "while (ch == ' ' || (ch >= '\\t' && ch <= '\\r'))"
CLOSE = 'if (std::fclose(stdout) != 0 && written)\n            fail("write error");'
# The builds whose cbrt is skewed, and the runs trusted, by more than its
# list can hide.
SKEWED = [f"Literal.skew{k}" for k in (1, 2, 3, 4)]


FAULTS = [
    # -- The program ------------------------------------------------------
    # The last digit of every number from 1000 on one too high: the list
    # is wrong on every build.
    edit(
        "a wrong digit",
        [("main.cpp", "char('0' + j % 10), ' '", "char('0' + (j + 1) % 10), ' '")],
        {build: ["Oracle", "Literal"] for build in presets.builds(ROOT)},
    ),
    edit(
        "no run trusted",
        [
            (
                "main.cpp",
                "const bool trusted = !coarse && agrees(c, run);",
                "const bool trusted = !coarse && agrees(c, run) && false;",
            )
        ],
        {"default": ["RootCount"], "windows": ["RootCount"]},
    ),
    edit(
        "the spacing above c computed as the one below",
        [("main.cpp", "u = std::nextafter(k, HUGE_VALF) - k;", "u = k - std::nextafter(k, 0.0F);")],
        {"default": ["RootCount"]},
    ),
    edit(
        "the lower end as c^3 - floor(3c^2 d/2)",
        [
            (
                "main.cpp",
                "cube + 1 - static_cast<long long>(std::ceil(w * d))",
                "cube - static_cast<long long>(std::floor(w * d))",
            )
        ],
        {"default": ["RootCount"]},
    ),
    edit(
        "no probe for a coarse cbrt",
        [
            (
                "main.cpp",
                "const bool coarse = coarse_cbrt();",
                "const bool coarse = coarse_cbrt() && false;",
            )
        ],
        {"windows": ["Literal.x87_24bit"]},
    ),
    edit(
        "an untrusted neighbourhood written whole",
        [("main.cpp", "if (trusted)\n            write_run", "if (true)\n            write_run")],
        {"default": SKEWED, "i686": ["Literal.x87_24bit"]},
    ),
    edit(
        "a neighbourhood of 2 run widths",
        [("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8", "2"))],
        {"i686": ["Literal.x87_24bit"]},
    ),
    edit(
        "a neighbourhood of 4 run widths",
        [("main.cpp", RUN_WIDTHS, RUN_WIDTHS.replace("8", "4"))],
        {"default": ["Literal.skew4"], "windows": ["Literal.skew4"]},
    ),
    edit(
        "a neighbourhood of half a run width",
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
    edit(
        "the loop ends at the run's start",
        [("main.cpp", "if (from > *n)", "if (run.lo > *n)")],
        {
            "default": ["Literal.skew1", "Literal.skew2"],
            "i686": ["Literal.skew1", "Literal.skew2", "Literal.x87_24bit"],
            "windows": ["Literal.skew1", "Literal.skew2", "Literal.x87_24bit"],
        },
    ),
    # With input that never ends after the number, cubes never ends.
    edit(
        "the rest of the line read after the number",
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
    edit(
        "the first number not yet covered let go back",
        [("main.cpp", "next = std::max(next, to + 1);", "next = to + 1;")],
        {"default": ["Literal.skew5"], "windows": ["Literal.skew5"]},
    ),
    # What only a person typing at a terminal or a console meets.
    edit(
        "a prompt at a terminal or a console",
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
    edit(
        "standard input in binary mode at a console",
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
    edit(
        "a 64 KiB output buffer",
        [("main.cpp", BUFFER, BUFFER.replace("15", "16"))],
        {"default": ["Writes"], "i686": ["Writes"], "windows": ["Writes"]},
    ),
    # Blocks that go out in more writes than they need, the bytes the same.
    edit(
        "a 16 KiB output buffer",
        [("main.cpp", BUFFER, BUFFER.replace("15", "14"))],
        {"default": ["Writes"], "i686": ["Writes"], "windows": ["Writes"]},
    ),
    edit(
        "stdout left in text mode on Windows",
        [("main.cpp", "_setmode(_fileno(stdout), _O_BINARY);", "")],
        {"windows": ["Writes"]},
    ),
    edit(
        "a block that asks for one number's room too few",
        [("main.cpp", "((end - i + 1) * (width + 4)", "((end - i) * (width + 4)")],
        {"sanitize": ["Oracle", "Literal", "Reading", "Writes", "StreamFailure", *SKEWED]},
    ),
    edit(
        "the read error looked at only when no number was read",
        [("main.cpp", "if (std::ferror(stdin) != 0)", "if (!n && std::ferror(stdin) != 0)")],
        {"default": ["StreamFailure"], "i686": ["StreamFailure"], "aarch64": ["StreamFailure"]},
    ),
    edit(
        "0xA0 skipped as white space",
        [
            (
                "main.cpp",
                WHITE_SPACE,
                WHITE_SPACE.replace("ch == ' ' ||", "ch == ' ' || ch == 0xA0 ||"),
            )
        ],
        {"default": ["Reading"], "windows": ["Reading"], "s390x": ["Reading"]},
    ),
    edit(
        "backspace skipped as white space",
        [("main.cpp", WHITE_SPACE, WHITE_SPACE.replace("'\\t'", "'\\b'"))],
        {"default": ["Reading"], "windows": ["Reading"]},
    ),
    edit(
        "tab and carriage return not skipped",
        [
            (
                "main.cpp",
                WHITE_SPACE,
                WHITE_SPACE.replace("'\\t' && ch <= '\\r'", "'\\n' && ch <= '\\f'"),
            )
        ],
        {"default": ["Reading"], "clang": ["Reading", "FuzzReader"]},
    ),
    edit(
        "digits not held at 2^31",
        [("main.cpp", "n = std::min(n * 10 + (ch - '0'), 1LL << 31);", "n = n * 10 + (ch - '0');")],
        {"default": ["Reading"], "windows": ["Reading"], "clang": ["FuzzReader"]},
    ),
    edit(
        "no clamping to INT_MIN and INT_MAX",
        [
            (
                "main.cpp",
                "minus ? std::max<long long>(-n, INT_MIN) : std::min<long long>(n, INT_MAX)",
                "minus ? -n : n",
            )
        ],
        {"default": ["Reading"], "clang": ["FuzzReader"]},
    ),
    edit(
        "a message without its newline",
        [("main.cpp", '"cubes: %s: %s\\n"', '"cubes: %s: %s"')],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"]},
    ),
    edit(
        "closing an unwritten stdout reported",
        [("main.cpp", CLOSE, CLOSE.replace(" && written", ""))],
        {"default": ["StreamFailure"]},
    ),
    edit(
        "a failed close not reported",
        [("main.cpp", CLOSE, "std::fclose(stdout);")],
        {"default": ["StreamFailure"], "sanitize": ["StreamFailure"]},
    ),
    edit(
        "every failure reported as an input/output error",
        [("main.cpp", "std::strerror(errno)", "std::strerror(EIO)")],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"], "aarch64": ["StreamFailure"]},
    ),
    # A write cut short by a file size limit has written some of its bytes;
    # with the list in one write, no later write fails to tell it.
    edit(
        "a short write taken as done",
        [
            (
                "main.cpp",
                "if (std::fwrite(buf, 1, len, stdout) != len)",
                "if (std::fwrite(buf, 1, len, stdout) == 0 && len > 0)",
            )
        ],
        {"default": ["StreamFailure"], "i686": ["StreamFailure"], "aarch64": ["StreamFailure"]},
    ),
    # -- The tests of the program -----------------------------------------
    # near_cubes lists up to 1000 whatever its input.
    case(
        "Program",
        "a program that ignores its input",
        "\nFAIL: test_reading_rules ",
        lambda f: f.reading("--cubes-args", "1000", cubes=f.args.near_cubes),
    ),
    # No run ends within a microsecond: each raises, as one that hangs would
    # at the whole timeout.
    case(
        "Program",
        "a run that outlasts the timeout",
        "\nERROR: test_reading_rules ",
        lambda f: f.reading("--timeout", "0.000001"),
    ),
    edit(
        "the reading table compared with itself",
        [
            (
                "tests/test_cubes.py",
                'self.assertEqual(out.stdout, b"" if n is None else expected(n))',
                "self.assertEqual(out.stdout, out.stdout)",
            )
        ],
        {"default": ["Faults.Program"]},
    ),
    # -- The packages and the install -------------------------------------
    # The faults of a listing, each made in every group whose listing has it,
    # by the method of the group's fixture named so, and the lines of the
    # diff of the expected copy it must show: each its sign, then its
    # pattern (fixtures.Listing.shows).
    *[
        case(group, fault, fixtures.GROUPS[group].shows(lines), lambda f, m=make: getattr(f, m)())
        for fault, make, lines in [
            ("a file missing", "missing", [("-", r"-\S+ .*(?<![^ /]){dropped}")]),
            ("a file extra", "extra", [("+", r"-\S+ .*(?<![^ /]){extra}")]),
            ("an extra symlink", "symlink", [("+", r"l\S+ .*(?<![^ /]){link} -> {target}")]),
            (
                "a symlink's target changed",
                "relinked",
                [
                    ("-", r"l\S+ .*(?<![^ /]){link} -> {target}"),
                    ("+", r"l\S+ .*(?<![^ /]){link} -> {retarget}"),
                ],
            ),
            ("a mode changed", "mode", [("+", r"-rw-r--r-- .*(?<![^ /]){program}")]),
            ("a day late", "late", [("+", r".* {late} .*(?<![^ /]){program}")]),
            ("another version", "version", [("+", r".*{version}.*")]),
            # The owner of whoever packed it, not root: tar run as root, as
            # an install is, gives each file the owner its entry names.
            ("another owner", "owned", [("+", r"-\S+ {owner} .*(?<![^ /]){program}")]),
        ]
        for group in ("Zip", "Tarball", "Deb", "Install")
        if hasattr(fixtures.GROUPS[group], make)
    ],
    # A package named for another architecture than the one it holds, as
    # cpack names a cross build's .deb for the host: its listing shows it.
    *[
        case(
            group,
            "another architecture",
            fixtures.GROUPS[group].shows(lines),
            lambda f: f.other_arch(),
        )
        for group, lines in [
            ("Deb", [("-", r"Architecture: m68k"), ("+", r"Architecture: \w+")]),
            ("Zip", [("-", r".* cubes-.*-win\d\d/cubes\.exe")]),
        ]
    ],
    case("Tarball", "another architecture", "top folders", lambda f: f.other_arch()),
    case(
        "Deb",
        "named as no package",
        r"\Acheck_deb\.py: .*cubes\.deb: not named as a package of cubes",
        lambda f: f.renamed("cubes.deb"),
    ),
    # A package that cannot be read: one line, no traceback.
    *[
        case(
            group,
            fault,
            rf"\Acheck_\w+\.py: [^\n]*{says}[^\n]*\n\Z",
            lambda f, m=make: getattr(f, m)(),
        )
        for fault, make, says in [
            ("a package that is not there", "absent", "No such file or directory"),
            ("a folder for the package", "folder_given", "Is a directory"),
        ]
        for group in ("Zip", "Tarball", "Deb")
    ],
    case(
        "Zip",
        "README.txt in LF",
        "README.txt: a line not ended by CRLF alone",
        lambda f: f.readme_made("LF", lambda text: text.replace(b"\r\n", b"\n")),
    ),
    case(
        "Zip",
        "LICENSE.txt in LF",
        "LICENSE.txt: a line not ended by CRLF",
        lambda f: f.licence_in_lf(),
    ),
    case(
        "Zip",
        "not ASCII",
        "not ASCII",
        lambda f: f.readme_with("ascii", "caf\xc3\xa9".encode("latin-1")),
    ),
    case("Zip", "81 columns", "a line of 81 columns", lambda f: f.readme_with("wide", b"x" * 81)),
    # A line that only a Linux user could follow, for each kind.
    *[
        case(
            "Zip",
            kind,
            "not for Windows",
            lambda f, kind=kind, line=line: f.readme_with(kind, line),
        )
        for kind, line in [
            ("Ctrl-D", b"Press Ctrl-D."),
            ("SIGPIPE", b"A closed pipe raises SIGPIPE."),
            ("a shell prompt", b"    $ cubes < bound.txt"),
            ("a pipe into tail", b"    C:\\> cubes.exe < bound.txt | tail -n 4"),
            ("a path in bin/", b"Run bin/cubes."),
        ]
    ],
    case("Zip", "dashes one short", "an underline of", lambda f: f.underline_short()),
    case("Zip", "the title's rule one long", "an underline of", lambda f: f.title_rule_long()),
    case("Zip", "another exe", "not .*, the one built", lambda f: f.other_exe()),
    case(
        "Zip",
        "a zip named for another version than its folder",
        r"no cubes-9\.9\.9-win\d\d/cubes.exe, in the folder named as the zip",
        lambda f: f.misnamed(),
    ),
    case("Zip", "a text saying the other bits", r"says \d\d-bit in a", lambda f: f.bits_said()),
    case(
        "Zip",
        "the other bits' name and texts",
        r"cubes\.exe: machine 0x\w+, not a \d\d-bit program",
        lambda f: f.other_bits(),
    ),
    case("Zip", "not stripped", "debug sections", lambda f: f.unstripped()),
    case("Zip", "not a PE file", "not a PE file", lambda f: f.not_pe()),
    case("Tarball", "another folder", "top folders", lambda f: f.changed("folder", top="cubes")),
    case(
        "Tarball",
        "an absent file",
        "names share/doc/cubes/NEWS, which is not there",
        lambda f: f.readme_with("absent", b"See share/doc/cubes/NEWS."),
    ),
    case(
        "Tarball",
        "another folder's README",
        "does not name its folder",
        lambda f: f.readme_made("readme", lambda text: text.replace(f.top.encode(), b"cubes-0.9")),
    ),
    case("Tarball", "a Markdown heading", "Markdown", lambda f: f.readme_with("heading", b"# Use")),
    case("Tarball", "a Markdown fence", "Markdown", lambda f: f.readme_with("fence", b"```")),
    case(
        "Tarball",
        "a Markdown link",
        "Markdown",
        lambda f: f.readme_with("link", b"See [the manual](cubes.1)."),
    ),
    case(
        "Tarball", "81 columns", "a line of 81 columns", lambda f: f.readme_with("wide", b"x" * 81)
    ),
    case(
        "Tarball",
        "a CR",
        "README: a line not ended by LF alone",
        lambda f: f.readme_with("cr", b"CRLF\r"),
    ),
    case(
        "Tarball",
        "not ASCII",
        "not ASCII",
        lambda f: f.readme_with("ascii", "caf\xc3\xa9".encode("latin-1")),
    ),
    case(
        "Tarball",
        "a folder's entry missing",
        fixtures.Tarball.shows([("-", r"d\S+ .*/share/doc")]),
        lambda f: f.folder_entry_missing(),
    ),
    case(
        "Deb",
        "no md5sums",
        fixtures.Deb.shows([("-", r"-\S+ .* \./md5sums")]),
        lambda f: f.no_md5sums(),
    ),
    case("Deb", "an empty override", "statically-linked-binary", lambda f: f.empty_override()),
    case(
        "Install",
        "the .tar.gz's own file",
        fixtures.Install.shows([("+", r"-rw-r--r-- LICENSE")]),
        lambda f: f.tarball_file(),
    ),
    case(
        "Install", "an install that fails", "the install ended with status", lambda f: f.failing()
    ),
    case(
        "Install",
        "a cmake that is not there",
        r"\Acheck_install\.py: [^\n]*No such file or directory[^\n]*\n\Z",
        lambda f: f.no_cmake(),
    ),
    # The checks, each with a rule narrowed: a pattern, a list or a bound
    # that still lets the check report the fault's kind, which the coverage
    # of its cases cannot tell.
    edit(
        "the zip's underlines not checked",
        [("tests/check_zip.py", "and len(line) != len(above):", "and False:")],
        {"windows": ["Faults.Zip"]},
    ),
    edit(
        "the zip's title rule not checked",
        [("tests/check_zip.py", 'r"(=+|-+)"', 'r"(-+)"')],
        {"windows": ["Faults.Zip"]},
    ),
    edit(
        "the zip's licence not checked",
        [("tests/check_zip.py", 'if name.endswith(".txt"):', 'if name.endswith("README.txt"):')],
        {"windows": ["Faults.Zip"]},
    ),
    *[
        edit(
            f"{kind} allowed in the zip's texts",
            [("tests/check_zip.py", f"    {pattern},\n", "")],
            {"windows": ["Faults.Zip"]},
        )
        for kind, pattern in [
            ("Ctrl-D", 'r"Ctrl-D"'),
            ("SIGPIPE", 'r"SIGPIPE"'),
            ("a shell prompt", 'r"^\\s*\\$ "'),
            ("a pipe into tail", 'r"\\|\\s*(tr|tail|wc|head|grep)\\b"'),
            ("bin/", 'r"(^|\\s)(bin|share)/"'),
        ]
    ],
    # Each package named, and its texts saying, another architecture than
    # its program's.
    edit(
        "a cross build's .deb named for the host",
        [("cmake/packaging.cmake", "  if(CMAKE_CROSSCOMPILING)\n", "  if(FALSE)\n")],
        {"aarch64": ["Faults.Deb"]},
    ),
    edit(
        "the .tar.gz's README naming x86_64's folder",
        [
            (
                "packaging/README-tarball.txt",
                "cubes-@CUBES_VERSION@-Linux-@CMAKE_SYSTEM_PROCESSOR@,",
                "cubes-@CUBES_VERSION@-Linux-x86_64,",
            )
        ],
        {"aarch64": ["Faults.Tarball"]},
    ),
    edit(
        "every zip named win32",
        [
            (
                "cmake/packaging.cmake",
                "cubes-${CUBES_VERSION}-win${CUBES_BITS}",
                "cubes-${CUBES_VERSION}-win32",
            )
        ],
        {"windows64": ["Faults.Zip"]},
    ),
    edit(
        "every README.txt saying 32-bit",
        [
            (
                "packaging/README-windows.txt",
                "a @BITS@-bit console program",
                "a 32-bit console program",
            )
        ],
        {"windows64": ["Faults.Zip"]},
    ),
    edit(
        "every version resource saying 32-bit",
        [("cubes.rc.in", "(@CUBES_BITS@-bit)", "(32-bit)")],
        {"windows64": ["Version"]},
    ),
    edit(
        "an unstripped cubes.exe",
        [("CMakeLists.txt", "$<$<CONFIG:Release,MinSizeRel>:-s>", "")],
        {"windows": ["Faults.Zip"]},
    ),
    edit(
        "a text of 81 columns allowed",
        [("tests/package_texts.py", "if len(line) > 80:", "if len(line) > 81:")],
        {"default": ["Faults.Tarball"], "windows": ["Faults.Zip"]},
    ),
    edit(
        "Markdown allowed in the tarball's README",
        [("tests/check_tarball.py", '[r"^(#|```)|\\]\\("]', '[r"^```"]')],
        {"default": ["Faults.Tarball"]},
    ),
    edit(
        "lintian made never to fail",
        [("tests/check_deb.py", '"--fail-on", "error,warning"', '"--fail-on", "none"')],
        {"default": ["Faults.Deb"]},
    ),
    # A listing compared as a set of lines, blind to an entry gone from the
    # expected copy, or added to it; and the file times to the year alone.
    *[
        edit(
            f"a listing's {kind} entries allowed",
            [
                (
                    "tests/harness.py",
                    diff,
                    f'    diff = "" if {test} else {diff[len("    diff = "):]}',
                )
            ],
            {
                "default": ["Faults.Tarball", "Faults.Deb", "Faults.Install"],
                "windows": ["Faults.Zip"],
            },
        )
        for diff in ["    diff = difference(expected, got, os.path.relpath(path, ROOT))\n"]
        for kind, test in [
            ("missing", "set(got.splitlines()) <= set(expected.splitlines())"),
            ("extra", "set(got.splitlines()) >= set(expected.splitlines())"),
        ]
    ],
    edit(
        "the packages' file times listed to the year",
        [("tests/changelog.py", '"%Y-%m-%d %H:%M:%S"', '"%Y"')],
        {"default": ["Faults.Tarball", "Faults.Deb"], "windows": ["Faults.Zip"]},
    ),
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
    case(
        "ManPage",
        "no groff",
        "cannot run .*: No such file",
        lambda f: fixtures.Run(
            ["tests/check_man.py", f.path("no-groff"), f.page("good", "good \\- a page")]
        ),
    ),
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
            (
                "a busy machine",
                r"the machine is busy: its load average is \d+\.\d\d, above its \d+ cores",
                lambda f: f.releasing("busy", load=os.cpu_count() + 1.0),
            ),
            (
                "the medians of cubes spread wide",
                r"the medians of cubes at 2147483647 spread from [\d.]+ to [\d.]+ over the runs,"
                r" \d+% of the lowest, wider than 10%",
                lambda f: f.wide("medians"),
            ),
            (
                "a ratio spread wide",
                r"the medians of cubes / precomputed list \(floor\) spread from [\d.]+ to",
                lambda f: f.wide("ratio", "precomputed list (floor)"),
            ),
            (
                "a fault that does not hold",
                "tests/faults.py run ended with status 1",
                lambda f: f.releasing("faults", faults=1),
            ),
            (
                "a build that fails",
                r"cmake --build \S*/build-release/default ended with status 2 in ",
                lambda f: f.releasing("build", failing=2),
            ),
            (
                "a file that a build ships not made",
                r"cpack did not make build-release/windows64/cubes-[\d.]+-win64\.zip, which its"
                " build ships",
                lambda f: f.releasing("unmade", unmade=f.ships["windows64"][0]),
            ),
            (
                "SHA256SUMS that sha256sum -c does not pass",
                r"build-release/[\d.]+/SHA256SUMS: sha256sum -c ended with status 1:"
                r" cubes_[\d.]+_amd64\.deb: FAILED$",
                lambda f: f.releasing("sums", sums=f"{f.ships['default'][0]}: FAILED"),
            ),
        ]
    ],
    # -- The builds, CI and the lint --------------------------------------
    case(
        "CI",
        "tests that fail",
        "default: tests failed, status 8",
        lambda f: f.build("failing", "false"),
    ),
    case(
        "CI", "no tests", "default: tests failed, status 8", lambda f: f.build("none", "true", ())
    ),
    case("CI", "tests skipped", "default: Oracle Skipped", lambda f: f.skipped),
    case("CI", "a log of tests skipped", "default: Oracle Skipped", lambda f: f.ran()),
    case(
        "CI",
        "another list",
        "cat writes a different full list",
        lambda f: fixtures.Run(["tests/ci.py", "list", "cat", "cat"]),
    ),
    case(
        "CI",
        "a program that fails",
        "false writes a different .*, status 1",
        lambda f: fixtures.Run(["tests/ci.py", "list", "false", "false"]),
    ),
    case(
        "CI",
        "a program missing",
        "(?m)^ci.py: ./no-such-program: No such file or directory$",
        lambda f: fixtures.Run(["tests/ci.py", "list", "missing", "./no-such-program"]),
    ),
    case("CI", "files that differ", "b: .* differ", lambda f: f.same("a", "b", other="c")),
    case("CI", "a file missing", "c: not in both", lambda f: f.same("a", "c")),
    case(
        "CI",
        "a file to size missing",
        "(?m)^ci.py: .*/c: No such file or directory$",
        lambda f: f.sizes("c"),
    ),
    *[
        case(
            "CI",
            f"wine {action}: {command} failing",
            f"(?m)^ci.py: Command .*{', '.join(map(repr, command.split()))}.* returned non-zero",
            lambda f, action=action, at=at: f.wine(action, at),
        )
        # The wine server that keep ends first may have gone already: its
        # -k may fail (CONTRIBUTING.md, Builds).
        for action, at, command in [
            ("keep", 1, "wine cubes.exe 27"),
            ("keep", 3, "wineserver -w"),
            ("keep", 4, "wineserver -p"),
            ("keep", 5, "wine cubes.exe 27"),
            ("end", 7, "wineserver -w"),
        ]
    ],
    *[
        case(
            "CI",
            f"a README without its test command: {' '.join(command) or 'the run'}",
            "\\Aci.py: README.md: no block of one line after 'Build and run the tests:'\n\\Z",
            lambda f, command=command: fixtures.Run(
                ["tests/ci.py", "--tree", f.readme(), *command]
            ),
        )
        for command in [["plan"], []]
    ],
    # The plan, each time without what it must hold.
    case(
        "CI",
        "a preset not tested",
        "the plan has no step that runs the tests of [\\w-]+, after the one that builds",
        lambda f: f.plan_without("^the tests of (?!.*\n(.*\n)*the tests of )"),
    ),
    case(
        "CI",
        "a preset built before it is configured",
        "the plan has no step that builds clang, after the one that configures clang",
        lambda f: f.plan_moved("^configure clang:", "^build clang:"),
    ),
    case(
        "CI",
        "the README's test command not run",
        "the plan has no step that runs the README's test command\n",
        lambda f: f.plan_without("^the README's test command:"),
    ),
    case(
        "CI",
        "no test of the README's build checked",
        "the plan has no step that checks that no test .*, after the one that runs the README's",
        lambda f: f.plan_without("^no test of the README's build skipped:"),
    ),
    case(
        "CI",
        "the lint not run",
        "the plan runs no tests/lint.py",
        lambda f: f.plan_edited("python3 tests/lint.py\n", "python3 tests/lint.py black\n"),
    ),
    case(
        "CI",
        "a command of ci.py's that is none",
        "ci.py size build/.*: argument .*invalid choice: 'size'",
        lambda f: f.plan_edited("python3 tests/ci.py sizes", "python3 tests/ci.py size"),
    ),
    case(
        "CI",
        "the builds made twice not compared",
        "the plan runs no ci.py same\n(.*\n)*.*_amd64.deb is not compared",
        lambda f: f.plan_without("^built twice, the same bytes:"),
    ),
    case(
        "CI",
        "no second copy",
        "the plan makes no second copy",
        lambda f: f.plan_without("^a second copy of the tracked files:"),
    ),
    case(
        "CI",
        "a package made in one tree only",
        "build-windows/cubes-@VERSION@-win32.zip is not made in @SCRATCH@/again by nobody\n",
        lambda f: f.plan_without("^the packages of windows in the copy:"),
    ),
    case(
        "CI",
        "a package not checked",
        "_amd64.deb is not checked by tests/check_deb.py\n",
        lambda f: f.plan_without("^cubes_@VERSION@_amd64.deb checked:"),
    ),
    case(
        "CI",
        "a package not sized",
        "win32.zip is not sized\n",
        lambda f: f.plan_edited(
            "sizes build/cubes_@VERSION@_amd64.deb build/cubes-@VERSION@-Linux-x86_64.tar.gz"
            " build-windows/cubes-@VERSION@-win32.zip build-windows64",
            "sizes build/cubes_@VERSION@_amd64.deb build/cubes-@VERSION@-Linux-x86_64.tar.gz"
            " build-windows64",
        ),
    ),
    case(
        "CI",
        "the copy made as root",
        "build-windows64/cubes-@VERSION@-win64.zip is not made in @SCRATCH@/again by nobody\n",
        lambda f: f.plan_as_root(),
    ),
    case(
        "CI",
        "the installed .deb not run",
        "build/cubes_@VERSION@_amd64.deb is not run\n",
        lambda f: f.plan_without("^cubes from PATH:"),
    ),
    case(
        "CI",
        "a package not run",
        "build-aarch64/cubes_@VERSION@_arm64.deb is not run\n",
        lambda f: f.plan_without("^cubes_@VERSION@_arm64.deb's full list:"),
    ),
    case(
        "CI",
        "the .deb left installed",
        "_amd64.deb installed: no apt-get .* remove -y cubes at the end",
        lambda f: f.plan_without("^    at the end: apt-get"),
    ),
    case(
        "CI",
        "a wine server left up",
        "a wine server for .*: no python3 tests/ci.py wine end build-windows/wine-env at the end",
        lambda f: f.plan_without("^    at the end: python3 tests/ci.py wine end"),
    ),
    # The executor, on plans of steps that fail.
    case(
        "CI",
        "a step that fails",
        "(?s)\\A(?!.*never-ran).*ended\n.*step 2, fails failed, status 3",
        lambda f: f.executed(
            "failing",
            "passes: true\n    at the end: echo ended\nfails: sh -c 'exit 3'\n"
            "never: echo never-ran\n",
        ),
    ),
    case(
        "CI",
        "a step whose program is missing",
        "step 1, no program failed, No such file or directory",
        lambda f: f.executed("missing", "no program: ./no-such-program\n"),
    ),
    case(
        "CI",
        "an end that fails",
        "at the end failed, status 1",
        lambda f: f.executed("an end that fails", "passes: true\n    at the end: false\n"),
    ),
    case(
        "CI",
        "not a plan",
        "ci.py: line 1 is neither a step nor its end",
        lambda f: f.executed("not a plan", "    at the end: true\n"),
    ),
    # ci.py ended by SIGTERM while a step runs, as by a time limit: the
    # step's whole group ends, and a SIGTERM while the ends run is ignored.
    case(
        "CI",
        "ended by SIGTERM",
        "(?s)\\A(?!.*SURVIVED).*again\n.*ended\n.*at the end passed in \\d+ s\n"
        ".*signal 15 ignored: the ends are running\n.*ci.py: stopped by signal 15",
        lambda f: f.executed(
            "ended",
            "begins: true\n    at the end: echo ended\n"
            "ends ci.py: sh -c '(sleep 5; echo survived | tr a-z A-Z) & kill -TERM $PPID; wait'\n"
            "    at the end: sh -c 'kill -TERM $PPID; echo again'\n",
        ),
    ),
    edit(
        "another full list's checksum",
        [("tests/ci.py", 'FULL_LIST = "be0da7e2', 'FULL_LIST = "be0da7e3')],
        {"default": ["FullList"]},
    ),
    edit(
        "the builds made twice not compared",
        [
            (
                "tests/ci.py",
                '[*CI, "same", ".", again, *programs, *packages]',
                '[*CI, "sizes", *programs, *packages]',
            )
        ],
        {"default": ["CIPlan"]},
    ),
    case(
        "Lint",
        "a tracked file .gitignore ignores",
        "the tracked check failed",
        lambda f: f.lint("ignored", {"cache.pyc": "\n"}),
    ),
    case(
        "Lint",
        "outside a git work tree",
        "\\Alint.py: needs a git work tree .*\n\\Z",
        lambda f: f.exported(),
    ),
    *[
        case(
            "Lint",
            f"{check}: {name}",
            f"{re.escape(name)}.*\n(.*\n)*lint.py: the {check} check failed",
            lambda f, name=name, text=text, check=check: f.new(name, text, check),
        )
        for name, text, check in [
            ("spaced.cpp", "int  f( ) {return 0;}\n", "format"),
            ("unused.py", "import os\nx = ( 1 )\n", "black"),
            ("unused.py", "import os\nx = ( 1 )\n", "flake8"),
            ("script", "#!/bin/sh\necho $1\n", "shellcheck"),
            ("spaced-script", "#! /bin/sh\necho $1\n", "shellcheck"),
        ]
    ],
    *[
        case(
            "Lint",
            f"tidy: a fault of {family}",
            f"{family}\\.cpp:.*\\[{family}-[\\w-]+,-warnings-as-errors\\]",
            lambda f, family=family: f.tidy(family),
        )
        for family in ["bugprone", "performance", "readability"]
    ],
    edit(
        "tracked left out of lint.py's checks",
        [("tests/lint.py", "in args.checks or CHECKS:", "in args.checks or list(CHECKS)[1:]:")],
        {"default": ["Faults.Lint"]},
    ),
    *[
        edit(
            f"{family} left out of .clang-tidy",
            [(".clang-tidy", f"  {family}-*,\n", "")],
            {"default": ["Faults.Lint"]},
        )
        for family in ["bugprone", "performance", "readability"]
    ],
    # The checks of tests/lint.py, each given what it must reject.
    edit(
        "a tracked file that .gitignore ignores",
        [(".gitignore", "__pycache__/\n", "__pycache__/\nLICENSE\n")],
        {"default": ["lint:tracked"]},
    ),
    edit(
        "C++ that clang-format would change",
        [("main.cpp", "    out.close();\n    return 0;", "    out.close();\n    return  0;")],
        {"default": ["lint:format"]},
    ),
    edit(
        "Python that black would change",
        [("tests/check_release.py", "FIRST_KEPT = (1, 1, 3)", "FIRST_KEPT = ( 1, 1, 3)")],
        {"default": ["lint:black"]},
    ),
    edit(
        "Python that flake8 flags",
        [("tests/check_release.py", "import email.utils\n", "import email.utils\nimport io\n")],
        {"default": ["lint:flake8"]},
    ),
    edit(
        "a script that shellcheck warns of",
        [(".ci/run", "set -euo pipefail\n", "set -euo pipefail\necho $unset_name\n")],
        {"default": ["lint:shellcheck"]},
    ),
    edit(
        "C++ that clang-tidy warns of",
        [("main.cpp", "    if (!n)\n", "    if (!n.has_value() == true)\n")],
        {"default": ["lint:tidy"]},
    ),
    case(
        "Scripts",
        "a file that is not there",
        "absent.py: No such file or directory",
        lambda f: fixtures.Run(["tests/check_scripts.py", f.path("absent.py")]),
    ),
    case(
        "Scripts",
        "a usage error's line unquoted",
        "--usage-error 'x: No closing quotation",
        lambda f: fixtures.Run(
            ["tests/check_scripts.py", "--usage-error='x", f.write("plain.py", "X = 1\n")]
        ),
    ),
    case(
        "Scripts",
        "a usage error's line empty",
        "--usage-error: an empty command line",
        lambda f: fixtures.Run(
            ["tests/check_scripts.py", "--usage-error= ", f.write("plain.py", "X = 1\n")]
        ),
    ),
    case(
        "Scripts",
        "--help that fails",
        "--help: ended with 1, not 0",
        lambda f: f.script("help-fails", "print('usage: x'); sys.exit(1)"),
    ),
    case(
        "Scripts",
        "--help without its usage",
        "--help: printed no usage on standard output",
        lambda f: f.script("no-usage", "sys.exit(2 if sys.argv[1] != '--help' else 0)"),
    ),
    case(
        "Scripts",
        "an unknown option taken",
        "--no-such-option: ended with 0, not 2",
        lambda f: f.script("taken", "print('usage: x')"),
    ),
    case(
        "Scripts",
        "an unknown option's usage on standard output",
        "--no-such-option: printed no usage on standard error",
        lambda f: f.script(
            "stdout", "print('usage: x'); sys.exit(2 if len(sys.argv[1]) > 6 else 0)"
        ),
    ),
    case(
        "Scripts",
        "a traceback",
        "--no-such-option: a traceback",
        lambda f: f.script(
            "traceback",
            "print('usage: x', file=sys.stderr); sys.exit(0) if sys.argv[1] == '--help' else 1 / 0",
        ),
    ),
    case(
        "Scripts",
        "a module with a __main__ block",
        "no script, yet it has a __main__ block",
        lambda f: f.module("module", 'if __name__ == "__main__":\n    pass\n'),
    ),
    case(
        "Scripts",
        "a usage error taken: the bench's rounds",
        "--rounds 0: ended with 0, not 2",
        lambda f: f.refusing("rounds", "print('timing')", "--rounds 0"),
    ),
    case(
        "Scripts",
        "a usage error found after the work",
        "--runs -1: did not end within 1",
        lambda f: f.refusing("late", "import time; time.sleep(3)", "--runs -1"),
    ),
    case(
        "Scripts",
        "a script that outlasts its time",
        "--no-such-option: did not end within 1",
        lambda f: f.script("slow", "import time; time.sleep(3)", "--timeout=1"),
    ),
    case(
        "Presets",
        "a build with nothing said",
        "no-such-build has no vendor field cubes",
        lambda f: f.check("bare", f.MADE_UP % "", f.ROW),
    ),
    case(
        "Presets",
        "a cross build without its compiler",
        "without g\\+\\+-no-such-linux-gnu",
        lambda f: f.check("compiler", f.MADE_UP % (f.VENDOR % ""), f.ROW),
    ),
    case(
        "Presets",
        "a build with no row",
        "0 rows of the builds table for no-such-build",
        lambda f: f.check("row", f.MADE_UP % (f.VENDOR % f.COMPILER)),
    ),
    case(
        "Presets",
        "a package with no row",
        r"0 rows of the table of packages for cubes_<version>_m68k\.deb",
        lambda f: f.check(
            "shipped",
            f.MADE_UP
            % (f.VENDOR % f.COMPILER).replace("]}", '], "ships": ["cubes_@VERSION@_m68k.deb"]}'),
            f.ROW,
        ),
    ),
    case(
        "Presets",
        "a package's row that no build ships",
        r"a row for cubes-<version>-win16\.zip, which no build ships",
        lambda f: f.check(
            "unshipped", packages="| Windows | 16-bit | `cubes-<version>-win16.zip` | `windows` |\n"
        ),
    ),
    *[
        case("Presets", name, says, lambda f, n=name, o=old, w=new: f.readme_edited(n, o, w))
        for name, says, old, new in [
            (
                "a package's row naming another preset",
                r"the row of cubes_<version>_arm64\.deb names `s390x`, not its build, aarch64",
                "`cubes_<version>_arm64.deb` | `aarch64` |",
                "`cubes_<version>_arm64.deb` | `s390x` |",
            ),
            (
                "a package's row naming another architecture",
                r"the row of cubes_<version>_s390x\.deb gives it the architecture m68k",
                "| s390x | `cubes_<version>_s390x.deb`",
                "| m68k | `cubes_<version>_s390x.deb`",
            ),
            (
                "a zip's row naming other bits",
                r"the row of cubes-<version>-win64\.zip gives it the architecture 32-bit x86",
                "| 64-bit x86-64 | `cubes-<version>-win64.zip`",
                "| 32-bit x86 | `cubes-<version>-win64.zip`",
            ),
            (
                "the plain build's row naming a preset",
                r"the row of cubes_<version>_amd64\.deb names `default`, not its build",
                "`cubes_<version>_amd64.deb` | (the plain build) |",
                "`cubes_<version>_amd64.deb` | `default` |",
            ),
        ]
    ],
    case(
        "Presets",
        "a row for no build",
        "a row for no-such-build, which is no build",
        lambda f: f.check("stray", rows=f.ROW),
    ),
    *[
        case("Presets", name, says, lambda f, name=name, tests=tests: f.ran(name, tests))
        for name, says, tests in [
            ("a test that fails", "Fails Failed", 'add_test(Fails "false")\n'),
            (
                "a program that is not there",
                "Absent Not Run",
                'add_test(Absent "/no/such/program")\n',
            ),
            (
                "a test skipped",
                "Skips Skipped",
                'add_test(Skips "sh" "-c" "exit 77")\n'
                "set_tests_properties(Skips PROPERTIES SKIP_RETURN_CODE 77)\n",
            ),
            (
                "a test that times out",
                "Slow Timeout",
                'add_test(Slow "sleep" "60")\nset_tests_properties(Slow PROPERTIES TIMEOUT 0.5)\n',
            ),
            (
                "a fixture that fails",
                "Fixed Not Run",
                'add_test(Setup "false")\nadd_test(Fixed "true")\n'
                "set_tests_properties(Setup PROPERTIES FIXTURES_SETUP f)\n"
                "set_tests_properties(Fixed PROPERTIES FIXTURES_REQUIRED f)\n",
            ),
            (
                "a test disabled",
                r"Off Not Run \(Disabled\)",
                'add_test(Off "true")\nset_tests_properties(Off PROPERTIES DISABLED TRUE)\n',
            ),
            (
                "a failure found in the output",
                "Said Failed  Error regular expression",
                'add_test(Said "echo" "FAIL")\n'
                "set_tests_properties(Said PROPERTIES FAIL_REGULAR_EXPRESSION FAIL)\n",
            ),
            (
                "a failure found in the output by a pattern of two lines",
                "Told Failed  Error regular expression found in output. Regex=\\[\n",
                'add_test(Told "printf" "said\\\\nFAIL")\n'
                'set_tests_properties(Told PROPERTIES FAIL_REGULAR_EXPRESSION "\\nFAIL")\n',
            ),
        ]
    ],
    case(
        "Presets",
        "a test not in the log",
        "default: Fails not in the log",
        lambda f: f.ran(
            "passing", folder=f.ran("a test that fails", 'add_test(Fails "false")\n').argv[3]
        ),
    ),
    case(
        "Presets",
        "a build with no test",
        "default: ctest lists no test in",
        lambda f: f.ran("passing", folder=f.empty()),
    ),
    case(
        "Presets",
        "a folder ctest cannot list",
        "default: ctest -N ended with 1 in",
        lambda f: f.ran("passing", folder=f.path("no-such-folder")),
    ),
    case(
        "Presets",
        "a log that is missing",
        "\\Apresets.py: .*/no-such-log: No such file or directory\n\\Z",
        lambda f: fixtures.Run(
            ["tests/presets.py", "ran", "default", f.ran("passing").argv[3], f.path("no-such-log")]
        ),
    ),
    # -- The table and its runner -----------------------------------------
    # run: an edit its tests do not see, and the faults of the table.
    case(
        "Table",
        "an edit whose test passes",
        "c differs: on default, Same passed with its edits in",
        lambda f: f.run(["unseen"]),
    ),
    case(
        "Table", "a test that is none", "default has no test Absent", lambda f: f.run(["untested"])
    ),
    case(
        "Table",
        "a build that an edit undoes",
        "a build undone: on default, it does not build with its edits in",
        lambda f: f.run(["unbuilt"]),
    ),
    case(
        "Table",
        "a test that fails before any edit",
        "default: Fails fail or skip before any edit",
        lambda f: f.run(["failing"]),
    ),
    case(
        "Table",
        "a ctest that dies",
        "default: no result in ctest's log for Dies",
        lambda f: f.run(["dying"]),
    ),
    case(
        "Table",
        "a build that does not configure",
        "unconfigured: it does not configure or build",
        lambda f: f.run(["unconfigured"]),
    ),
    case(
        "Table",
        "a tree without git",
        "run needs a git work tree",
        lambda f: f.faults(f.tiny("no git", git=False), ["caught"], "run"),
    ),
    # run --changed: each of these picks the edit that its test does not
    # see.
    case(
        "Table",
        "the file of an edit changed",
        "c differs",
        lambda f: f.changes(f.changed("c changed", "c.txt")),
    ),
    *(
        case("Table", f"{path} changed", "c differs", lambda f, p=path: f.changes(f.changed(p, p)))
        for path in ["tests/check.py", "cmake/tiny.cmake", "CMakeLists.txt", "CMakePresets.json"]
    ),
    case(
        "Table",
        "no release",
        "c differs",
        lambda f: f.changes(f.tiny("unreleased", released=False)),
    ),
    case("Table", "a shallow clone", "c differs", lambda f: f.changes(f.shallow())),
    # check
    case(
        "Table",
        "an edit whose text has gone",
        "a.txt holds 'gone' 0 times",
        lambda f: f.check("gone"),
    ),
    case(
        "Table",
        "an edit that changes nothing",
        "its edit changes nothing",
        lambda f: f.check("idle"),
    ),
    case("Table", "a build that is none", "no build nowhere", lambda f: f.check("no build")),
    case("Table", "a lint check that is none", "no check none", lambda f: f.check("no check")),
    case(
        "Table", "a test that is none", "no test Absent on default", lambda f: f.check("untested")
    ),
    case("Table", "a test of no platform", "no test Nowhere on tiny", lambda f: f.check("nowhere")),
    case("Table", "a case of no group", "no group Nowhere", lambda f: f.check("no group")),
    case(
        "Table",
        "a folder that is no build",
        "faults.py: ctest",
        lambda f: f.faults(f.base, ["caught"], "check", f.path("nothing")),
    ),
    # The rule of --changed narrowed, which no line left unreached shows.
    # (Each text edited is split here, so that it stands once in this file.)
    edit(
        "--changed blind to the tests",
        [("tests/faults.py", 're.compile(r"^tests' "/|(^|/)", 're.compile(r"(^|/)')],
        {"default": ["Faults.Table"]},
    ),
    edit(
        "--changed blind to the presets",
        [("tests/faults.py", r"|\.cmake$|^CMakePresets" r'\.json$")', r'|\.cmake$")')],
        {"default": ["Faults.Table"]},
    ),
    # cases
    case(
        "Table",
        "a branch that no case reaches",
        "a line or branch that no case reaches",
        lambda f: f.faults(f.base, ["unreached"], "cases", "Unreached"),
    ),
    case(
        "Table",
        "an edit that no case shows",
        "the check made no looser: every case still fails",
        lambda f: f.faults(f.base, ["checked", "harmless"], "cases", "Checked"),
    ),
    case(
        "Table",
        "an edit that makes the check end with a traceback",
        "the check of a bad file ended with a traceback",
        lambda f: f.faults(f.base, ["checked", "crash"], "cases", "Checked"),
    ),
    # -- The texts (claims run) ------------------------------------------
    # A claim of a text changed, the program not: the test that runs it
    # goes red.
    *[
        edit(name, [(path, old, new)], {"default": [test]})
        for name, path, old, new, test in [
            (
                "a reading rule's example in the README",
                "README.md",
                "$ echo 08 | cubes\n0 1 8\n",
                "$ echo 08 | cubes\n0 1\n",
                "Docs",
            ),
            (
                "a status in the README",
                "README.md",
                "No space left on device\n1\n$ echo 2147483647",
                "No space left on device\n0\n$ echo 2147483647",
                "Docs",
            ),
            (
                "the list's last number in the README",
                "README.md",
                "tail -n 1\n2146689304\n",
                "tail -n 1\n2147483647\n",
                "Docs",
            ),
            (
                "the man page's path in the README's install",
                "README.md",
                "./share/man/man1/cubes.1.gz\n$ man",
                "./share/man/cubes.1.gz\n$ man",
                "Docs",
            ),
            (
                "a PowerShell example in the README, which nothing runs",
                "README.md",
                "(`bound.txt` holds `1000`.)\n",
                "(`bound.txt` holds `1000`.)\n\n```powershell\nPS C:\\> 1000 | .\\cubes.exe\n"
                "0 1 8\n```\n",
                "Docs",
            ),
            (
                "a reading rule's example in the man page",
                "cubes.1.in",
                "$ echo 08 | cubes\n0 1 8\n",
                "$ echo 08 | cubes\n0 1\n",
                "Docs",
            ),
            (
                "a status in the man page",
                "cubes.1.in",
                "Is a directory\n1\n.EE",
                "Is a directory\n0\n.EE",
                "Docs",
            ),
            (
                "the man page hyphenating a quoted message",
                "cubes.1.in",
                "spaced out.\n.nh\n",
                "spaced out.\n",
                "ManPage",
            ),
            (
                "the sum check failing on a package not there",
                "README.md",
                "sha256sum -c --ignore-missing SHA256SUMS",
                "sha256sum -c SHA256SUMS",
                "TarballReadme",
            ),
            (
                "the tarball's README reading the manual from elsewhere",
                "packaging/README-tarball.txt",
                "    $ man -l share/man/man1/cubes.1.gz\n",
                "    $ man -l share/man1/cubes.1.gz\n",
                "TarballReadme",
            ),
            (
                "a transcript of the tarball's README",
                "packaging/README-tarball.txt",
                "    $ echo 27 | cubes\n    0 1 8 27\n",
                "    $ echo 27 | cubes\n    0 1 8 27 64\n",
                "TarballReadme",
            ),
        ]
    ],
    *[
        edit(name, [(path, old, new)], {build: ["DocsCmd"] for build in builds})
        for name, path, old, new, builds in [
            (
                "PATH replaced, not added to, in README.txt",
                "packaging/README-windows.txt",
                "    C:\\> set PATH=%PATH%;C:\\Tools\n",
                "    C:\\> set PATH=C:\\Tools\n",
                ["windows", "windows64"],
            ),
            (
                "README.txt showing the status of another variable",
                "packaging/README-windows.txt",
                "    C:\\> echo %ERRORLEVEL%\n",
                "    C:\\> echo %STATUS%\n",
                ["windows", "windows64"],
            ),
            (
                "a status in the README's cmd example",
                "README.md",
                "C:\\> echo %ERRORLEVEL%\n0\n",
                "C:\\> echo %ERRORLEVEL%\n1\n",
                ["windows", "windows64"],
            ),
            (
                "every README.txt naming the 32-bit zip's folder",
                "packaging/README-windows.txt",
                "This folder, cubes-@VERSION@-win@BITS@, holds",
                "This folder, cubes-@VERSION@-win32, holds",
                ["windows64"],
            ),
        ]
    ],
]
GROUPS = fixtures.GROUPS

# The tree whose rows FAULTS holds: this one, or that of FAULTS_TABLE.
TREE = ROOT
TABLE = os.environ.get("FAULTS_TABLE")
if TABLE:
    # Its rows are made with this module's edit and case, run as a script.
    sys.modules.setdefault("faults", sys.modules[__name__])
    TREE = os.path.dirname(os.path.dirname(os.path.abspath(TABLE)))
    FAULTS, GROUPS = (runpy.run_path(TABLE)[name] for name in ("FAULTS", "GROUPS"))
# Where run makes its builds.
OUT = os.path.join(TREE, "build-faults")
# A change to what decides which tests there are, and what they run, may
# move any row: the tests and this table, the CMake files and the presets.
EVERY = re.compile(r"^tests/|(^|/)CMakeLists\.txt$|\.cmake$|^CMakePresets\.json$")


def edited(fault, root=None):
    """The files of the edit fault as it makes them in the tree root (the
    table's by default), by path; raises ValueError when a text it
    replaces is not in its file exactly once, or is its own replacement."""
    texts = {}
    for path, old, new in fault.edits:
        full = os.path.join(root or TREE, path)
        if full not in texts:
            with open(full) as f:
                texts[full] = f.read()
        if old == new:
            raise ValueError(f"{path}: its edit changes nothing")
        texts[full] = replaced(texts[full], old, new, path)
    return texts


def builds_nothing(fault):
    """Whether the edit fault changes no file that is built."""
    return not any(BUILT.search(path) for path, _, _ in fault.edits)


def fast_edits(group):
    """The edits that name Faults.group on some build and change no file
    that is built: made in the group's own run."""
    test = f"Faults.{group}"
    return [
        fault
        for fault in FAULTS
        if fault.edits
        and any(test in tests for tests in fault.red.values())
        and builds_nothing(fault)
    ]


def left_to_run(fault):
    """The edit fault as run makes it: without the Faults.GROUP tests that
    make it themselves (fast_edits), as in run's copy, where its edits are
    in already, they could not make it again."""
    fast = builds_nothing(fault)
    red = {
        build: [test for test in tests if not (fast and test.startswith("Faults."))]
        for build, tests in fault.red.items()
    }
    return fault._replace(red={build: tests for build, tests in red.items() if tests})


class Cases(unittest.TestCase):
    """The cases of one group, GROUP, set by cases()."""

    GROUP = None
    ARGS = None

    @classmethod
    def setUpClass(cls):
        kind = GROUPS[cls.GROUP]
        if kind.work_tree and not is_work_tree(TREE):
            raise unittest.SkipTest(f"needs a git work tree: {TREE} is not the top of one")
        cls.work = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.work)
        cls.data = os.path.join(cls.work, "coverage")
        cls.fixture = kind(cls.ARGS, os.path.join(cls.work, "fixture"))
        cls.rows = [fault for fault in FAULTS if fault.group == cls.GROUP]
        # Made once, one after another (a fixture may keep what it made for
        # the next row); the checks then run side by side.
        cls.bad = [fault.bad(cls.fixture) for fault in cls.rows]

    def run_check(self, run, tree=None, measured=True):
        """Runs the check of run, its script in tree (the table's by
        default); under coverage where measured.  Gives its status and
        output."""
        script, *args = run.argv
        prefix = [sys.executable]
        # A check's own skips are none of this test's.
        env = {k: v for k, v in (run.env or os.environ).items() if k != "SKIPS"}
        if measured:
            prefix = ["python3-coverage", "run", f"--rcfile={RC}", f"--data-file={self.data}"]
        done = subprocess.run(
            [*prefix, os.path.join(tree or TREE, script), *map(str, args)],
            capture_output=True,
            text=True,
            timeout=300,
            input=run.input,
            env=env,
            cwd=run.cwd,
        )
        return done.returncode, done.stdout + done.stderr

    def side_by_side(self, runs, tree=None, measured=True):
        """The status and output of each of runs, JOBS at once: most of a
        check's time is Python starting up.  So no two cases of a group
        may share what their checks make or change."""
        with concurrent.futures.ThreadPoolExecutor(int(default_jobs())) as pool:
            return list(pool.map(lambda run: self.run_check(run, tree, measured), runs))

    def test_good(self):
        # One after another: a good run may look at what the one before it
        # left (or did not).
        for run in self.fixture.good():
            with self.subTest(" ".join(map(str, run.argv))):
                status, output = self.run_check(run)
                self.assertEqual(status, 0, output)

    def test_cases(self):
        self.assertTrue(self.rows, f"faults.py: no case of {self.GROUP}")
        for fault, (status, output) in zip(self.rows, self.side_by_side(self.bad)):
            with self.subTest(fault.name):
                self.assertEqual(status, 1, output)
                self.assertFalse(crashed(output), output)
                self.assertRegex(output, fault.says)

    @staticmethod
    def caught(fault, result):
        """Whether the check's status and output, result, are those the case
        fault must see: 1, and its message."""
        status, output = result
        if crashed(output):
            raise AssertionError(f"the check of {fault.name} ended with a traceback:\n{output}")
        return status == 1 and re.search(fault.says, output) is not None

    def test_edits(self):
        edits = fast_edits(self.GROUP)
        if edits and not is_work_tree(TREE):
            self.skipTest(f"needs a git work tree, to copy the tracked files: {TREE} is none")
        trees = []
        for number, fault in enumerate(edits):
            trees.append(os.path.join(self.work, f"tree{number}"))
            copy_tracked(TREE, trees[-1])
            for path, text in edited(fault, trees[-1]).items():
                with open(path, "w") as f:
                    f.write(text)
        # One case that passes shows an edit: each edit tries the cases in
        # turn until one passes, the edits side by side, each from a case of
        # its own onwards.  No case runs twice at once, as its runs share
        # what its fixture made.
        cases = list(zip(self.rows, self.bad, [threading.Lock() for _ in self.rows]))

        def shows(number):
            """Whether a case passes with the edit number in, or the
            traceback of the check that it made end with one."""
            turn = number % max(1, len(cases))
            for row, run, lock in cases[turn:] + cases[:turn]:
                with lock:
                    result = self.run_check(run, trees[number], measured=False)
                try:
                    if not self.caught(row, result):
                        return True
                except AssertionError as crash:
                    return str(crash)
            return False

        jobs = min(len(trees), int(default_jobs())) or 1
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            shown = list(pool.map(shows, range(len(trees))))
        for fault, seen in zip(edits, shown):
            with self.subTest(fault.name):
                self.assertIs(seen, True, seen or f"{fault.name}: every case still fails")

    @classmethod
    def tearDownClass(cls):
        covers = [os.path.join(TREE, name) for name in GROUPS[cls.GROUP].covers]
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
    tell_skips(result)
    return 0 if result.wasSuccessful() else 1


class Failure(Exception):
    """A fault that run finds: of a build, of the table, or one that an
    edit's tests do not see."""


def changed(rows):
    """The edits of rows that --changed makes."""
    # A shallow clone's history may stop short of the release, or make its
    # first commit look like one.
    shallow = git("rev-parse", "--is-shallow-repository", tree=TREE).strip() == "true"
    release = None if shallow else release_made(tree=TREE)
    if release is None:
        return rows
    files = set(git("diff", "--name-only", "-z", release, tree=TREE).split("\0")) - {""}
    if any(EVERY.search(path) for path in files):
        return rows
    return [fault for fault in rows if {path for path, _, _ in fault.edits} & files]


def plan(rows, only):
    """The edits of rows by build, on the builds only (all if None)."""
    by_build = {}
    for fault in rows:
        for build in fault.red:
            if not only or build in only:
                by_build.setdefault(build, []).append(fault)
    return by_build


def make_copy(build):
    """A copy of the tracked files for build: its folder, its build folder
    and the command that configures it."""
    src = os.path.join(OUT, build)
    shutil.rmtree(src, ignore_errors=True)
    copy_tracked(TREE, src)
    if build == "default":
        folder = os.path.join(src, "build")
        return src, folder, ["cmake", "-S", src, "-B", folder]
    return src, os.path.join(src, f"build-{build}"), ["cmake", "--preset", build]


def red(src, folder, tests, jobs):
    """Which of tests fail, or are skipped, in the copy src and its build
    folder."""
    ctested = [t for t in tests if not t.startswith("lint:")]
    found = set()
    if ctested:
        log = os.path.join(folder, "faults.log")
        pattern = "^(" + "|".join(re.escape(t) for t in ctested) + ")$"
        ctest = ["ctest", "--test-dir", folder, "-R", pattern, "--parallel", str(jobs())]
        # ctest writes its log as it ends: one that died leaves none.
        with contextlib.suppress(FileNotFoundError):
            os.remove(log)
        sh(*ctest, "--output-log", log)
        got = presets.results(log) if os.path.exists(log) else {}
        # A test that did not run says nothing of the edit.
        absent = sorted(set(ctested) - set(got))
        if absent:
            raise Failure(f"no result in ctest's log for {', '.join(absent)}")
        found |= {t for t in ctested if got[t] != "Passed"}
    for test in tests:
        if test.startswith("lint:"):
            lint = [sys.executable, os.path.join(src, "tests", "lint.py"), test[len("lint:") :]]
            if sh(*lint, cwd=src).returncode != 0:
                found.add(test)
    return found


def build_and_edit(build, rows, jobs):
    """Makes build, then each edit of rows in it, each step with jobs()
    jobs; gives a line for each edit and how many failed, or raises
    Failure (or ValueError, from presets.listed) when the build itself
    fails."""
    src, folder, configure = make_copy(build)
    build_it = ["cmake", "--build", folder, "--parallel", str(jobs())]
    if sh(*configure, cwd=src).returncode != 0 or sh(*build_it).returncode != 0:
        raise Failure("it does not configure or build")
    defined = set(presets.listed(folder))
    lines, faults, ready = [], 0, []
    for fault in rows:
        missing = [t for t in fault.red[build] if not t.startswith("lint:") and t not in defined]
        if missing:
            lines.append(
                f"FAILED: {fault.name}: {build} has no test {', '.join(missing)}"
                " (a fault of the table)"
            )
            faults += 1
        else:
            ready.append(fault)
    already = red(src, folder, sorted({t for fault in ready for t in fault.red[build]}), jobs)
    if already:
        lines.append(f"FAILED: {build}: {', '.join(sorted(already))} fail or skip before any edit")
        return lines, faults + len(ready)
    for fault in ready:
        try:
            lines.append(edit_one(fault, build, src, folder, jobs))
        except (Failure, ValueError) as failure:
            lines.append(f"FAILED: {fault.name}: on {build}, {failure}")
            faults += 1
    return lines, faults


def edit_one(fault, build, src, folder, jobs):
    """Makes the edit fault in the copy src, runs the tests that must then
    fail on build and undoes it; gives what went red, or raises Failure."""
    tests = fault.red[build]
    texts = edited(fault, src)
    kept = {}
    try:
        for path, text in texts.items():
            with open(path) as f:
                kept[path] = f.read()
            with open(path, "w") as f:
                f.write(text)
        if sh("cmake", "--build", folder, "--parallel", str(jobs())).returncode != 0:
            raise Failure("it does not build with its edits in (a fault of the table)")
        failed = red(src, folder, tests, jobs)
    finally:
        for path, text in kept.items():
            with open(path, "w") as f:
                f.write(text)
    green = [t for t in tests if t not in failed]
    if green:
        raise Failure(f"{', '.join(green)} passed with its edits in")
    return f"{fault.name}: on {build}, {', '.join(tests)} went red"


def run(args):
    """The run command; gives its status."""
    if not is_work_tree(TREE):
        sys.exit(f"faults.py: run needs a git work tree: {TREE} is not the top of one")
    rows = [
        left_to_run(fault)
        for fault in FAULTS
        if fault.edits and (not args.faults or fault.name in args.faults)
    ]
    if args.changed:
        rows = changed(rows)
    by_build = plan(rows, args.builds)
    if args.dry_run:
        for fault in rows:
            made = [build for build in fault.red if fault in by_build.get(build, [])]
            if made:
                print(f"{fault.name}: {', '.join(made)}")
        return 0
    passed = failed = 0
    # JOBS jobs in all, shared by the builds still being made.
    making, lock = [len(by_build)], threading.Lock()

    def jobs():
        with lock:
            return max(1, args.jobs // making[0])

    def make(build, rows):
        try:
            return build_and_edit(build, rows, jobs)
        finally:
            with lock:
                making[0] -= 1

    with concurrent.futures.ThreadPoolExecutor(max(1, len(by_build))) as pool:
        futures = {pool.submit(make, build, rows): build for build, rows in by_build.items()}
        for future in concurrent.futures.as_completed(futures):
            build = futures[future]
            try:
                lines, faults = future.result()
            except (Failure, ValueError) as failure:
                lines, faults = [f"FAILED: {build}: {failure}"], len(by_build[build])
            print("\n".join(lines), flush=True)
            passed += len(by_build[build]) - faults
            failed += faults
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def stale(folder):
    """What in the table no longer holds of its tree, whose README build is
    in folder; raises ValueError when ctest cannot list its tests."""
    builds = presets.builds(TREE)
    listed = set(presets.listed(folder))
    lint = sh(sys.executable, os.path.join(TREE, "tests", "lint.py"), "--list", stderr=None)
    checks = lint.stdout.split()
    with open(os.path.join(TREE, "tests", "CMakeLists.txt")) as f:
        words = set(re.findall(r"\w+", f.read()))
    found = []
    for fault in FAULTS:
        if fault.bad:
            if fault.group not in GROUPS:
                found.append(f"{fault.name}: no group {fault.group} in fixtures.py")
            continue
        try:
            edited(fault)
        except ValueError as gone:
            found.append(f"{fault.name}: {gone}")
        if not fault.red or not all(fault.red.values()):
            found.append(f"{fault.name}: a build of it names no test, or it names no build")
        for build, tests in fault.red.items():
            if build not in builds:
                found.append(f"{fault.name}: no build {build} in CMakePresets.json")
            for test in tests:
                check = test[len("lint:") :]
                if test.startswith("lint:"):
                    if check not in checks:
                        found.append(f"{fault.name}: no check {check} in tests/lint.py --list")
                elif test not in listed and (
                    build == "default" or test.rpartition(".")[2] not in words
                ):
                    found.append(f"{fault.name}: no test {test} on {build}")
    return found


def turned():
    """Each test that a row turns red, and its rows, with their builds."""
    rows = {}
    for fault in FAULTS:
        red = fault.red.items() if fault.edits else [("a case", [f"Faults.{fault.group}"])]
        for build, tests in red:
            for test in tests:
                rows.setdefault(test, {}).setdefault(fault.name, []).append(build)
    lines = []
    for test in sorted(rows, key=str.lower):
        lines.append(test)
        lines += [f"    {name} ({', '.join(builds)})" for name, builds in rows[test].items()]
    return "\n".join(lines)


def row(name):
    """The edit row name, as run takes it: a ValueError, which argparse
    makes a usage error, when there is none."""
    names = [fault.name for fault in FAULTS if fault.edits]
    return names[names.index(name)]


def positive(text):
    """A whole number above 0, as argparse takes one."""
    # A usage error ends with 2, which no case, ending with 1, can reach.
    if not text.isdigit() or int(text) < 1:  # pragma: no cover
        raise argparse.ArgumentTypeError(f"not a whole number above 0: {text}")
    return int(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    run_cases = commands.add_parser("cases", help="run the cases of a group")
    groups = run_cases.add_subparsers(dest="group", required=True, metavar="GROUP")
    for name, kind in sorted(GROUPS.items()):
        group = groups.add_parser(name, help=f"the cases of {name}")
        for option in kind.options:
            group.add_argument(f"--{option}", required=True, help="for its fixture")
    make = commands.add_parser("run", help="make the edits, each on every build it names")
    make.add_argument(
        "--jobs",
        type=positive,
        metavar="N",
        default=default_jobs(),
        help="jobs at once in all (default: JOBS or all cores)",
    )
    make.add_argument(
        "--build",
        action="append",
        dest="builds",
        choices=presets.builds(TREE),
        metavar="BUILD",
        help="a build to make (default: every build that an edit names)",
    )
    make.add_argument(
        "--changed",
        action="store_true",
        help="of those, the edits of what changed since the last release",
    )
    make.add_argument(
        "--dry-run", action="store_true", help="print the edits and builds, make none"
    )
    make.add_argument(
        "faults", nargs="*", type=row, metavar="FAULT", help="an edit to make (default: all)"
    )
    check = commands.add_parser("check", help="check every row against the tree, build nothing")
    check.add_argument(
        "folder", nargs="?", metavar="FOLDER", help="the README's build folder (default: build)"
    )
    commands.add_parser("list", help="print each test that a row turns red, and its rows")
    args = parser.parse_args()
    if args.command == "cases":
        return cases(args.group, args)
    if args.command == "run":
        return run(args)
    if args.command == "list":
        print(turned())
        return 0
    try:
        found = stale(args.folder or os.path.join(TREE, "build"))
    except ValueError as failed:
        sys.exit(f"faults.py: {str(failed).splitlines()[0]}")
    for fault in found:
        print(f"faults.py: {fault}", file=sys.stderr)
    print(f"{len(FAULTS)} rows checked, {len(found)} faults")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
