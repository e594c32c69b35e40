#!/usr/bin/env python3
"""The faults: each something made wrong on purpose in the program, a text,
a package's recipe or the release, and the ctest tests that must then fail
on each build it names ("default", the README's build, or a preset).

    faults.py run [--jobs N] [--build BUILD]... [--changed] [--dry-run] [NAME...]
    faults.py list

run makes each build in a copy of the tracked files, build-faults/BUILD,
where the rows' tests must pass; then each row's edits in turn, where its
tests must fail.  CONTRIBUTING.md, "Adding a fault", says the rest."""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import sys
import xml.etree.ElementTree as ElementTree
from typing import NamedTuple

from changelog import release_made
from harness import ROOT, copy_tracked, default_jobs, git, is_work_tree, replaced, sh
from presets import builds


class Fault(NamedTuple):
    name: str
    # (file, old, new) replacements, old standing once in file.
    edits: tuple
    # {build: [tests that must then fail]}.
    red: dict


def edit(name, edits, red):
    return Fault(name, tuple(edits), red)


# The program's lines that several of its rows edit, and the messages of
# the program that they quote.
MESSAGE = '"cubes: %s: %s\\n"'
WRITE_ERROR = 'fail("write error");'
CANNOT_WRITE = 'fail("cannot write");'
RUN_WIDTHS = "constexpr long long neighbourhood_widths = 8;"
BUFFER = "static constexpr std::size_t buffer_size = 1 << 15;"
WHITE_SPACE = "while (ch == ' ' || (ch >= '\\t' && ch <= '\\r'))"
CLOSE = f"if (std::fclose(stdout) != 0 && written)\n            {WRITE_ERROR}"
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
        {build: ["Oracle", "Literal"] for build in builds()},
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
        [("main.cpp", MESSAGE, MESSAGE.replace("\\n", ""))],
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
    # -- The packages ---------------------------------------------------
    # Each package named, and its texts saying, another architecture than
    # its program's.
    edit(
        "a cross build's .deb named for the host",
        [("cmake/packaging.cmake", "  if(CMAKE_CROSSCOMPILING)\n", "  if(FALSE)\n")],
        {"aarch64": ["Deb"]},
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
        {"aarch64": ["Tarball"]},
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
        {"windows64": ["Zip"]},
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
        {"windows64": ["Zip"]},
    ),
    edit(
        "every version resource saying 32-bit",
        [("cubes.rc.in", "(@CUBES_BITS@-bit)", "(32-bit)")],
        {"windows64": ["Version"]},
    ),
    edit(
        "an unstripped cubes.exe",
        [("CMakeLists.txt", "$<$<CONFIG:Release,MinSizeRel>:-s>", "")],
        {"windows": ["Zip"]},
    ),
    # -- The texts --------------------------------------------------------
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
            ("main.cpp", CLOSE, CLOSE.replace(WRITE_ERROR, CANNOT_WRITE)),
            (
                "main.cpp",
                f"if (std::fwrite(buf, 1, len, stdout) != len)\n            {WRITE_ERROR}",
                f"if (std::fwrite(buf, 1, len, stdout) != len)\n            {CANNOT_WRITE}",
            ),
        ],
        {"default": ["StreamFailure"]},
    ),
    edit(
        "the message reworded, the texts not",
        [
            ("main.cpp", MESSAGE, MESSAGE.replace(": %s:", ": %s failed:")),
            ("tests/test_cubes.py", 'rf"\\Acubes: {what}: ', 'rf"\\Acubes: {what} failed: '),
        ],
        {"default": ["StreamFailure"], "windows": ["StreamFailure"]},
    ),
    # -- The release's steps ----------------------------------------------
    edit(
        "the release folder and SHA256SUMS leaving out a package",
        [("packaging/release.py", "    for path in files:\n", "    for path in files[1:]:\n")],
        {"default": ["ReleaseCommand"]},
    ),
    edit(
        "the release building another build type",
        [("packaging/release.py", 'BUILD_TYPE = "Release"', 'BUILD_TYPE = "RelWithDebInfo"')],
        {"default": ["ReleaseCommand"]},
    ),
    # -- The release's sums, toolchain, wait and figures -------------------
    *[
        edit(name, [("packaging/release.py", old, new)], {"default": ["ReleaseCommand"]})
        for name, old, new in [
            (
                "the sums leaving out the toolchain record",
                '        *(f"{name} {v}" for name, v in toolchain(tree).items()),\n',
                "",
            ),
            (
                "the committed sums not written",
                "    shutil.copy(os.path.join(folder, SUMS), os.path.join(tree, COMMITTED_SUMS))\n",
                "",
            ),
            (
                "a busy machine refused without saying how long, or the wait",
                'f" it falls to them in {soonest} minutes at the soonest,',
                'f" it may fall to them some day,',
            ),
            (
                "the literal loop's ratio let spread",
                '    values["the literal loop / cubes at 10^8"] =',
                "    _ =",
            ),
        ]
    ],
    # -- The same bytes ---------------------------------------------------
    edit(
        "a link time stamp in cubes.exe",
        [
            (
                "CMakeLists.txt",
                "    target_link_options(cubes PRIVATE -Wl,--no-insert-timestamp)\n",
                "",
            )
        ],
        {"windows": ["Reproducible"], "windows64": ["Reproducible"]},
    ),
    edit(
        "the packer's group in the .tar.gz",
        [("cmake/tarball-owner.cmake", " --group=root:0", "")],
        {"default": ["Reproducible"]},
    ),
    edit(
        "the packer's owners in the zip",
        [("cmake/zip-owner.cmake", "-pe [[s/ux", "-pe [[s/no-ux")],
        {"windows": ["Reproducible"], "windows64": ["Reproducible"]},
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
                "The zip's folder, cubes-@VERSION@-win@BITS@, and",
                "The zip's folder, cubes-@VERSION@-win32, and",
                ["windows64"],
            ),
        ]
    ],
    # -- The .rpm ---------------------------------------------------------
    # A cross build's .rpm named for the host, as rpmbuild names it unless
    # told otherwise.
    edit(
        "the .rpm named for the host",
        [
            (
                "cmake/rpm.cmake",
                "  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})\n",
                "",
            )
        ],
        {"aarch64": ["Rpm"]},
    ),
    edit(
        "the .rpm's changelog left out",
        [
            (
                "cmake/rpm.cmake",
                "set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)\n",
                "",
            )
        ],
        {"default": ["Rpm"]},
    ),
    edit(
        "the .rpm's license left out",
        [("cmake/rpm.cmake", "set(CPACK_RPM_PACKAGE_LICENSE MIT)\n", "")],
        {"default": ["Rpm"]},
    ),
    edit(
        "the x86_64 .rpm named i686",
        [("cmake/rpm.cmake", "set(rpm_arch_armv7l armv7hl)\n", "set(rpm_arch_x86_64 i686)\n")],
        {"default": ["Rpm"]},
    ),
    # rpmbuild in a folder whose path holds a space, as the second build's
    # does, which CPack refuses.
    edit(
        "the .rpm made where a path holds a space",
        [("cmake/cpack-generator.cmake", 'if(CPACK_PACKAGE_DIRECTORY MATCHES " ")', "if(FALSE)")],
        {"default": ["Reproducible"]},
    ),
    # The time it is made at as its build time, which the second build,
    # made later, does not share.
    edit(
        "the .rpm's build time the clock's",
        [("cmake/rpm.cmake", "%define use_source_date_epoch_as_buildtime 1\n", "")],
        {"default": ["Rpm", "Reproducible"]},
    ),
    # -- The .msi ---------------------------------------------------------
    # Without its Path entry, a new console finds no cubes.
    edit(
        "the .msi's Path entry left out",
        [("packaging/msi-path.idt", "Path\t=-*Path\t[~];[INSTALLDIR]\tcubes.exe\n", "")],
        {"windows": ["Msi"], "windows64": ["Msi"]},
    ),
    # An upgrade code of each version's own: a newer version installs
    # beside the older, two products, two Path entries.
    edit(
        "the .msi's upgrade code made for each version",
        [
            (
                "packaging/cubes.wxs.in",
                'UpgradeCode="@CPACK_CUBES_MSI_UPGRADE_CODE@"',
                'UpgradeCode="@product_code@"',
            )
        ],
        {"windows": ["Msi"], "windows64": ["Msi"]},
    ),
    # The 64-bit program installed among the 32-bit ones.
    edit(
        "the 64-bit .msi's folder under 32-bit Program Files",
        [
            (
                "cmake/packaging.cmake",
                "set(CPACK_CUBES_MSI_FOLDER ProgramFiles64Folder)",
                "set(CPACK_CUBES_MSI_FOLDER ProgramFilesFolder)",
            )
        ],
        {"windows64": ["Msi"]},
    ),
]

# Where run makes its builds.
OUT = os.path.join(ROOT, "build-faults")
# A change to what decides which tests there are, and what they run, may
# move any row: the tests and this table, the CMake files and the presets.
EVERY = re.compile(r"^tests/|(^|/)CMakeLists\.txt$|\.cmake$|^CMakePresets\.json$")


class Failure(Exception):
    """A build that fails, or a test that does not pass before the edits."""


def edited(fault, root):
    """The files of the tree root as fault's edits make them, by path."""
    texts = {}
    for path, old, new in fault.edits:
        full = os.path.join(root, path)
        texts.setdefault(full, read(full))
        texts[full] = replaced(texts[full], old, new, path)
    return texts


def read(path):
    with open(path) as f:
        return f.read()


def stale(rows):
    """What no longer holds of rows in this tree: each a line."""
    found = []
    for fault in rows:
        try:
            edited(fault, ROOT)
        except (ValueError, OSError) as gone:
            found.append(f"{fault.name}: {gone}")
        found += [f"{fault.name}: no build {b}" for b in fault.red if b not in builds()]
    return found


def changed(rows):
    """The rows that --changed keeps."""
    shallow = git("rev-parse", "--is-shallow-repository").strip() == "true"
    release = None if shallow else release_made()
    if release is None:
        return rows
    files = set(git("diff", "--name-only", "-z", release).split("\0")) - {""}
    if any(EVERY.search(path) for path in files):
        return rows
    return [fault for fault in rows if {path for path, _, _ in fault.edits} & files]


def passed(folder, tests, jobs):
    """{test: whether it passed} for those of tests that the build folder
    has (a skip fails, as in CI), and ctest's output."""
    junit = os.path.join(folder, "faults.xml")
    if os.path.exists(junit):
        os.remove(junit)
    pattern = "^(" + "|".join(map(re.escape, tests)) + ")$"
    done = sh(
        *["ctest", "--test-dir", folder, "-R", pattern, "-j", str(jobs), "--output-on-failure"],
        *["--output-junit", junit],
    )
    if not os.path.exists(junit):
        raise Failure(f"ctest wrote no results:\n{done.stdout}")
    cases = ElementTree.parse(junit).iter("testcase")
    return {
        case.get("name"): case.get("status") == "run" and case.find("skipped") is None
        for case in cases
    }, done.stdout


def build(src, folder, jobs):
    """Brings the build folder of the copy src up to date, or raises
    Failure with the build's output."""
    done = sh("cmake", "--build", folder, "--parallel", str(jobs), cwd=src)
    if done.returncode != 0:
        raise Failure(f"it does not build:\n{done.stdout}")


def try_build(name, rows, jobs):
    """Makes the build name, then each edit of rows there; gives the lines
    to print and how many rows failed."""
    src = os.path.join(OUT, name)
    shutil.rmtree(src, ignore_errors=True)
    copy_tracked(ROOT, src)
    folder = os.path.join(src, "build" if name == "default" else f"build-{name}")
    configure = (
        ["cmake", "-S", src, "-B", folder] if name == "default" else ["cmake", "--preset", name]
    )
    done = sh(*configure, cwd=src)
    if done.returncode != 0:
        raise Failure(f"it does not configure:\n{done.stdout}")
    build(src, folder, jobs)
    got, output = passed(folder, sorted({t for fault in rows for t in fault.red[name]}), jobs)
    red = sorted(test for test, ok in got.items() if not ok)
    if red:
        raise Failure(f"{', '.join(red)} do not pass before any edit:\n{output}")
    lines = []
    for fault in rows:
        absent = [test for test in fault.red[name] if test not in got]
        if absent:
            lines.append(f"FAILED: {fault.name}: {name} has no test {', '.join(absent)}")
        else:
            lines.append(try_edit(fault, name, src, folder, jobs))
    return lines, sum(line.startswith("FAILED") for line in lines)


def try_edit(fault, name, src, folder, jobs):
    """Makes fault's edits in the copy src, builds and runs its tests on
    the build name, and undoes the edits; gives the line to print."""
    texts = edited(fault, src)
    kept = {path: read(path) for path in texts}
    try:
        for path, text in texts.items():
            with open(path, "w") as f:
                f.write(text)
        build(src, folder, jobs)
        got, _ = passed(folder, fault.red[name], jobs)
    except Failure as failure:
        return f"FAILED: {fault.name}: on {name}, {failure}"
    finally:
        for path, text in kept.items():
            with open(path, "w") as f:
                f.write(text)
    # A test that no longer runs has not seen the fault.
    green = [test for test in fault.red[name] if got.get(test, True)]
    if green:
        return f"FAILED: {fault.name}: on {name}, {', '.join(green)} did not fail with its edits in"
    return f"{fault.name}: on {name}, {', '.join(fault.red[name])} went red"


def run(args):
    """The run command; gives its status."""
    rows = [fault for fault in FAULTS if not args.names or fault.name in args.names]
    found = stale(FAULTS)
    if found:
        sys.exit("\n".join(f"faults.py: {line}" for line in found))
    if args.changed:
        rows = changed(rows)
    by_build = {}
    for fault in rows:
        for name in fault.red:
            if not args.builds or name in args.builds:
                by_build.setdefault(name, []).append(fault)
    if args.dry_run:
        for fault in rows:
            made = [name for name in fault.red if fault in by_build.get(name, [])]
            if made:
                print(f"{fault.name}: {', '.join(made)}")
        return 0
    jobs = max(1, args.jobs // max(1, len(by_build)))
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, len(by_build))) as pool:
        made = {pool.submit(try_build, name, by_build[name], jobs): name for name in by_build}
        for future in concurrent.futures.as_completed(made):
            name = made[future]
            try:
                lines, faults = future.result()
            except Failure as failure:
                lines, faults = [f"FAILED: {name}: {failure}"], len(by_build[name])
            print("\n".join(lines), flush=True)
            passed += len(by_build[name]) - faults
            failed += faults
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def turned():
    """Each test that a row turns red, and its rows, with their builds."""
    rows = {}
    for fault in FAULTS:
        for name, tests in fault.red.items():
            for test in tests:
                rows.setdefault(test, {}).setdefault(fault.name, []).append(name)
    for test in sorted(rows, key=str.lower):
        yield test
        yield from (f"    {name} ({', '.join(on)})" for name, on in rows[test].items())


def row(name):
    """The row name, as argparse takes it: a ValueError, which it makes a
    usage error, when there is none."""
    names = [fault.name for fault in FAULTS]
    return names[names.index(name)]


def main():
    # Cut short by its reader (| head), it ends quietly, as a Unix tool does.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("run", help="make the edits, each on every build it names")
    make.add_argument(
        "--jobs",
        type=int,
        default=default_jobs(),
        help="jobs at once, shared by the builds (default: JOBS or all cores)",
    )
    make.add_argument(
        "--build",
        action="append",
        dest="builds",
        choices=builds(),
        metavar="BUILD",
        help="a build to make (default: each that a row names)",
    )
    make.add_argument(
        "--changed", action="store_true", help="the rows of what changed since the last release"
    )
    make.add_argument("--dry-run", action="store_true", help="print the rows, make none")
    make.add_argument("names", nargs="*", type=row, metavar="NAME", help="a row (default: all)")
    commands.add_parser("list", help="print each test that a row turns red, and its rows")
    args = parser.parse_args()
    if args.command == "list":
        print("\n".join(turned()))
        return 0
    if not is_work_tree(ROOT):
        sys.exit(f"faults.py: run needs a git work tree, to copy the tracked files: {ROOT} is none")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
