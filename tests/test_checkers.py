#!/usr/bin/env python3
"""The checkers of the program, the packages, the documents and the release,
each held to inputs it must reject: each bad input is made from a good
package, text or tree, with one fault, and the checker must end with status
1 on it, saying what is wrong.

    test_checkers.py [OPTION...] GROUP

GROUP is one of the TestCase classes below; each takes the options it
names.  Zip, Tarball and Deb make the package with cpack from the build's
configuration, in a folder of their own.  The exit status is 77 when every
test of the group was skipped."""

import argparse
import copy
import datetime
import email.utils
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import changelog
from groups import run_group
from tracked import copy_tracked

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
README = os.path.join(ROOT, "README.md")
ARGS = None


class Checker(unittest.TestCase):
    def check(self, script, *args, cwd=None):
        """Runs the checker script on args; gives its status and output."""
        out = subprocess.run(
            [sys.executable, os.path.join(ROOT, script), *map(str, args)],
            capture_output=True,
            text=True,
            timeout=300,
            cwd=cwd,
        )
        return out.returncode, out.stdout + out.stderr

    def cases(self, script, good, bad):
        """good: the arguments the checker must pass, or None where another
        test runs it on them; bad: (name, message, arguments), each of which
        it must fail, with status 1 (not a skip) and a message that matches.
        script is relative to the repository's top; a bare name is in
        tests/."""
        script = script if "/" in script else os.path.join("tests", script)
        if good is not None:
            status, output = self.check(script, *good)
            self.assertEqual(status, 0, output)
        for name, message, args in bad:
            with self.subTest(name):
                status, output = self.check(script, *args)
                self.assertEqual(status, 1, output)
                self.assertRegex(output, message)

    def folder(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def documents(self, faults, *args):
        """The bad cases of faults (name, message, text), each text written
        to a document of its own and given to the docs runner after args."""
        work, bad = self.folder(), []
        for name, message, text in faults:
            path = os.path.join(work, name.replace(" ", "-") + ".md")
            with open(path, "w") as document:
                document.write(text)
            bad.append((name, message, [*args, path]))
        return bad

    def package(self, generator):
        """The package that cpack makes with generator."""
        folder = self.folder()
        made = subprocess.run(
            [ARGS.cpack, "--config", ARGS.config, "-G", generator, "-B", folder],
            capture_output=True,
            text=True,
        )
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        return next(
            os.path.join(folder, name)
            for name in os.listdir(folder)
            if name.endswith((".zip", ".tar.gz", ".deb"))
        )


class Driver(Checker):
    """The driver of the program's tests fails a group in which a test
    fails, or raises, with status 1: not 0, nor the 77 of a skip.  (Reading
    runs the same group on the program itself.)"""

    def test_bad_programs(self):
        def driver(cubes):
            args = ["--cubes", cubes, "--near-cubes", ARGS.near_cubes, "--emulator", ARGS.emulator]
            return args + (["--windows"] if ARGS.windows else []) + ["Reading"]

        self.cases(
            "test_cubes.py",
            None,
            [
                # near_cubes lists up to 1000 whatever its input.
                (
                    "a program that ignores its input",
                    "\nFAIL: test_reading_rules ",
                    driver(ARGS.near_cubes) + ["--cubes-args", "1000"],
                ),
                # No run ends within a microsecond: each raises, as one
                # that hangs would at the driver's own timeout.
                (
                    "a program that outlasts the timeout",
                    "\nERROR: test_reading_rules ",
                    driver(ARGS.cubes) + ["--timeout", "0.000001"],
                ),
            ],
        )


class Zip(Checker):
    def test_bad_zips(self):
        work, package = self.folder(), self.package("ZIP")
        good = zipfile.ZipFile(package)
        top = os.path.splitext(os.path.basename(package))[0]
        files_of = {n: good.read(n) for n in good.namelist() if not n.endswith("/")}
        readme, licence, exe = f"{top}/README.txt", f"{top}/LICENSE.txt", f"{top}/cubes.exe"
        unstripped = open(ARGS.unstripped, "rb").read()
        changed = files_of[exe][:-1] + bytes([files_of[exe][-1] ^ 1])

        def variant(name, files={}, rename={}, program=ARGS.exe):
            """The zip with files replaced and entries renamed, the program
            it must hold, and a folder to unpack it in."""
            folder = os.path.join(work, name)
            os.makedirs(folder)
            path = os.path.join(folder, os.path.basename(package))
            with zipfile.ZipFile(path, "w") as z:
                for entry, data in {**files_of, **files}.items():
                    z.writestr(rename.get(entry, entry), data)
            return [path, program, os.path.join(folder, "out")]

        text = files_of[readme]
        title, rule = text.split(b"\r\n")[:2]
        underline = re.search(rb"\r\n-+\r\n", text)[0]
        short = text.replace(underline, underline.replace(b"-", b"", 1), 1)

        def added(line):
            return {readme: text + line + b"\r\n"}

        # A line that only a Linux user could follow, for each kind.
        linux = [
            ("Ctrl-D", b"Press Ctrl-D."),
            ("SIGPIPE", b"A closed pipe raises SIGPIPE."),
            ("a shell prompt", b"    $ cubes < bound.txt"),
            ("a pipe into tail", b"    C:\\> cubes.exe < bound.txt | tail -n 4"),
            ("a path in bin/", b"Run bin/cubes."),
        ]
        self.cases(
            "check_zip.py",
            [package, ARGS.exe, os.path.join(work, "good")],
            [
                (
                    "README.txt in LF",
                    "README.txt: not CRLF",
                    variant("LF", {readme: text.replace(b"\r\n", b"\n")}),
                ),
                (
                    "LICENSE.txt in LF",
                    "LICENSE.txt: not CRLF",
                    variant("LF-licence", {licence: files_of[licence].replace(b"\r\n", b"\n")}),
                ),
                (
                    "not ASCII",
                    "not ASCII",
                    variant("ascii", added("caf\xc3\xa9".encode("latin-1"))),
                ),
                ("81 columns", "a line of 81 columns", variant("wide", added(b"x" * 81))),
                *[(kind, "not for Windows", variant(kind, added(line))) for kind, line in linux],
                ("dashes one short", "an underline of", variant("underline", {readme: short})),
                (
                    "the title's rule one long",
                    "an underline of",
                    variant(
                        "rule",
                        {
                            readme: text.replace(
                                title + b"\r\n" + rule, title + b"\r\n" + rule + b"=", 1
                            )
                        },
                    ),
                ),
                ("another exe", "not .*, the one built", variant("exe", {exe: changed})),
                ("another folder", "holds", variant("folder", rename={readme: "cubes/README.txt"})),
                # The exe compared is the unstripped one, so that only its
                # debug sections are wrong.
                (
                    "not stripped",
                    "debug sections",
                    variant("strip", {exe: unstripped}, program=ARGS.unstripped),
                ),
            ],
        )


class Tarball(Checker):
    def test_bad_tarballs(self):
        work, package = self.folder(), self.package("TGZ")
        name = os.path.basename(package)
        top = name[: -len(".tar.gz")]
        with tarfile.open(package) as tar:
            members = [(m, tar.extractfile(m).read() if m.isfile() else None) for m in tar]
        readme = f"{top}/README"
        text = dict((m.name, data) for m, data in members)[readme]

        def variant(case, files={}, rename=None, dropped=()):
            """The tarball with files replaced or added and dropped, its
            folder renamed."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            path = os.path.join(folder, name)
            with tarfile.open(path, "w:gz") as tar:
                for member, data in members:
                    if member.name in dropped:
                        continue
                    member = copy.copy(member)
                    data = files.get(member.name, data)
                    if data is not None:
                        member.size = len(data)
                    if rename:
                        member.name = member.name.replace(top, rename, 1)
                    tar.addfile(member, None if data is None else io.BytesIO(data))
                for extra in set(files) - {m.name for m, _ in members}:
                    info = tarfile.TarInfo(extra)
                    info.size = len(files[extra])
                    tar.addfile(info, io.BytesIO(files[extra]))
            return [path, os.path.join(folder, "out")]

        def added(line):
            return {readme: text + line + b"\n"}

        lintian = f"{top}/share/lintian/overrides/cubes"
        self.cases(
            "check_tarball.py",
            [package, os.path.join(work, "good")],
            [
                ("lintian override", "lintian", variant("lintian", {lintian: b"cubes\n"})),
                ("another folder", "top folders", variant("folder", rename="cubes")),
                (
                    "no LICENSE",
                    "no LICENSE at the top",
                    variant("licence", dropped=[f"{top}/LICENSE"]),
                ),
                (
                    "an absent file",
                    "names share/doc/cubes/NEWS, which is not there",
                    variant("absent", added(b"See share/doc/cubes/NEWS.")),
                ),
                (
                    "another folder's README",
                    "does not name its folder",
                    variant("readme", {readme: text.replace(top.encode(), b"cubes-0.9")}),
                ),
                ("a Markdown heading", "Markdown", variant("heading", added(b"# Use"))),
                ("a Markdown fence", "Markdown", variant("fence", added(b"```"))),
                (
                    "a Markdown link",
                    "Markdown",
                    variant("link", added(b"See [the manual](cubes.1).")),
                ),
                ("81 columns", "a line of 81 columns", variant("wide", added(b"x" * 81))),
                ("a CR", "a CR", variant("cr", added(b"CRLF\r"))),
                (
                    "not ASCII",
                    "not ASCII",
                    variant("ascii", added("caf\xc3\xa9".encode("latin-1"))),
                ),
            ],
        )


class Deb(Checker):
    def test_bad_debs(self):
        work, package = self.folder(), self.package("DEB")
        raw = os.path.join(work, "raw")
        subprocess.run(["dpkg-deb", "-R", package, raw], check=True)

        def variant(case, edit):
            """The .deb rebuilt from its files after edit(folder)."""
            folder = os.path.join(work, case)
            shutil.copytree(raw, folder, symlinks=True)
            edit(folder)
            path = os.path.join(work, f"{case}.deb")
            subprocess.run(
                ["dpkg-deb", "--root-owner-group", "-b", folder, path],
                check=True,
                capture_output=True,
            )
            return [path, ARGS.version]

        def write(name, data):
            return lambda folder: open(os.path.join(folder, name), "w").write(data)

        self.cases(
            "check_deb.py",
            [package, ARGS.version],
            [
                ("another version", "its version is", [package, "9.9.9"]),
                (
                    "a LICENSE in /usr",
                    "usr/LICENSE, which the .deb must not ship",
                    variant("licence", write("usr/LICENSE", "MIT\n")),
                ),
                (
                    "no man page",
                    "no usr/share/man/man1/cubes.1.gz",
                    variant(
                        "man", lambda f: os.remove(os.path.join(f, "usr/share/man/man1/cubes.1.gz"))
                    ),
                ),
                # The override in its place, overriding nothing: lintian
                # must then see the statically linked program.
                (
                    "an empty override",
                    "statically-linked-binary",
                    variant("override", write("usr/share/lintian/overrides/cubes", "")),
                ),
            ],
        )


class Install(Checker):
    def test_bad_installs(self):
        work = self.folder()
        good = os.path.join(work, "good")
        self.cases("check_install.py", ["--cmake", ARGS.cmake, "--build", ARGS.build, good], [])

        def variant(case, add=None, remove=None):
            """The good install with a file added or removed."""
            folder = os.path.join(work, case)
            shutil.copytree(good, folder)
            if add:
                os.makedirs(os.path.dirname(os.path.join(folder, add)), exist_ok=True)
                open(os.path.join(folder, add), "w").close()
            if remove:
                os.remove(os.path.join(folder, remove))
            return [folder]

        stray = "{}, which an install does not lay"
        override = "share/lintian/overrides/cubes"
        self.cases(
            "check_install.py",
            None,
            [
                ("the .deb's own file", stray.format(override), variant("deb", add=override)),
                ("the .tar.gz's own file", stray.format("LICENSE"), variant("tgz", add="LICENSE")),
                (
                    "no man page",
                    "no share/man/man1/cubes.1.gz",
                    variant("man", remove="share/man/man1/cubes.1.gz"),
                ),
                (
                    "an install that fails",
                    "the install ended with status",
                    ["--cmake", ARGS.cmake, "--build", work, os.path.join(work, "none")],
                ),
            ],
        )


class ManPage(Checker):
    def test_bad_pages(self):
        page = os.path.join(self.folder(), "bad.1")
        with open(page, "w") as f:
            f.write(".TH BAD 1\n.SH NAME\nbad \\(zz\n")
        self.cases(
            "check_man.py", None, [("an undefined character", "warning", [ARGS.groff, page])]
        )


class Version(Checker):
    """The resource that cubes.rc.in makes for the made-up version 3.5.7~dev,
    whose numbers all differ, and for it with one field wrong, each compiled
    by windres and read back as cubes.exe is."""

    def test_bad_resources(self):
        work = self.folder()
        fields = {
            "CUBES_VERSION": "3.5.7~dev",
            "PROJECT_VERSION": "3.5.7",
            "PROJECT_VERSION_MAJOR": "3",
            "PROJECT_VERSION_MINOR": "5",
            "PROJECT_VERSION_PATCH": "7",
            "PROJECT_DESCRIPTION": ARGS.description,
        }
        template = open(ARGS.rc).read()
        for name, value in fields.items():
            template = template.replace(f"@{name}@", value)

        def resource(case, old="", new=""):
            self.assertTrue(old in template, f"cubes.rc.in no longer holds {old!r}")
            rc, res = os.path.join(work, f"{case}.rc"), os.path.join(work, f"{case}.res")
            with open(rc, "w") as f:
                f.write(template.replace(old, new, 1))
            subprocess.run([ARGS.windres, "-i", rc, "-o", res], check=True)
            return [ARGS.windres, res, "3.5.7~dev", ARGS.description]

        def value(key, wrong):
            got = re.search(rf'VALUE "{key}", "([^"]*)"', template)[0]
            return (
                f"{key} {wrong}",
                re.escape(f"{key} is {wrong!r}"),
                resource(key, got, f'VALUE "{key}", "{wrong}"'),
            )

        self.cases(
            "pe_version.py",
            resource("good"),
            [
                (
                    "FILEVERSION",
                    "FILEVERSION is 3, 5, 0, 0",
                    resource("file", "FILEVERSION 3,5,7,0", "FILEVERSION 3,5,0,0"),
                ),
                (
                    "PRODUCTVERSION",
                    "PRODUCTVERSION is 3, 5, 7, 1",
                    resource("product", "PRODUCTVERSION 3,5,7,0", "PRODUCTVERSION 3,5,7,1"),
                ),
                value("FileVersion", "3.5.7~dev"),
                value("ProductVersion", "3.5.7"),
                value("ProductName", "cube"),
                value("OriginalFilename", "cube.exe"),
                value("FileDescription", "cubes"),
                value("LegalCopyright", "Copyright (c) the cubes authors"),
            ],
        )


class Presets(Checker):
    """The list of builds: a build added with nothing else said of it, and
    ctest runs in which a test skipped or is missing."""

    def test_bad_lists(self):
        work = self.folder()
        presets = open(os.path.join(ROOT, "CMakePresets.json")).read()
        contributing = open(os.path.join(ROOT, "CONTRIBUTING.md")).read()
        row = "| `riscv64` |"
        self.assertTrue(row in contributing, f"CONTRIBUTING.md no longer holds {row!r}")
        mips = (
            '{"name": "mips64el", "inherits": "cross", %s'
            '"cacheVariables": {"CUBES_TRIPLET": "mips64el-linux-gnuabi64"}},'
        )
        vendor = '"vendor": {"cubes": {"packages": [%s]}}, '

        def tree(case, preset="", rows=""):
            root = os.path.join(work, case)
            os.makedirs(root)
            with open(os.path.join(root, "CMakePresets.json"), "w") as f:
                f.write(
                    presets.replace('"configurePresets": [', '"configurePresets": [' + preset, 1)
                )
            with open(os.path.join(root, "CONTRIBUTING.md"), "w") as f:
                f.write(contributing.replace(row, rows + row, 1))
            return ["check", root]

        mips_row = "| `mips64el` | g++ | qemu |\n"
        log = os.path.join(work, "ctest.log")
        with open(log, "w") as f:
            f.write("1/2 Test #1: Oracle ....................***Skipped   0.05 sec\n")
        self.cases(
            "presets.py",
            ["check"],
            [
                (
                    "a build with nothing said",
                    "mips64el has no vendor field cubes",
                    tree("bare", mips % "", mips_row),
                ),
                (
                    "a cross build without its compiler",
                    "without g\\+\\+-mips64el",
                    tree("compiler", mips % (vendor % ""), mips_row),
                ),
                (
                    "a build with no row",
                    "0 rows of the builds table for mips64el",
                    tree("row", mips % (vendor % '"g++-mips64el-linux-gnuabi64"')),
                ),
                (
                    "a row for no build",
                    "a row for mips64el, which is no build",
                    tree("stray", rows=mips_row),
                ),
                ("a test skipped", "default: Oracle Skipped", ["ran", "default", log]),
                ("a test missing", "default: no test Literal", ["ran", "default", log]),
            ],
        )


def transcript_faults(prompt, lang, command, output):
    """Documents that the docs runner must reject, for transcripts of
    command, which prints output."""
    return [
        ("no transcripts", "no transcript ran", f"```{lang}\n{command}\n```\n"),
        ("output not shown", "shown:", f"```{lang}\n{prompt}{command}\n```\n"),
        (
            "a second transcript wrong",
            "shown:\n0 1 8\n",
            f"```{lang}\n{prompt}{command}\n{output}\n{prompt}{command}\n0 1 8\n```\n",
        ),
    ]


class Docs(Checker):
    def test_bad_documents(self):
        args = ["--bin", ARGS.bin]
        shown = "0 1 8 27 64 125 216 343 512 729 1000"
        faults = transcript_faults("$ ", "", "echo 1000 | cubes", shown) + [
            ("a command that fails", r"printed \(status 1\)", "```\n$ false\n```\n"),
            ("a pipe that fails first", r"printed \(status 1\)", "```\n$ false | true\n```\n"),
        ]
        self.cases("test_docs.py", [*args, README], self.documents(faults, *args))


class DocsCmd(Checker):
    def test_bad_documents(self):
        args = ["--cmd", ARGS.cmd, "--bin", ARGS.bin]
        missing = (
            open(README).read().replace("cubes.exe < bound.txt", "cubes.exe < no-such-file.txt")
        )
        shown = "0 1 8 27 64 125 216 343 512 729 1000"
        faults = transcript_faults("C:\\> ", "bat", "echo 1000 | cubes.exe", shown) + [
            ("a file that is not there", "no-such-file.txt", missing)
        ]
        self.cases("test_docs.py", [*args, README], self.documents(faults, *args))


class Release(Checker):
    def test_bad_releases(self):
        work = self.folder()
        if self.check("tests/check_release.py", ARGS.source)[0] == 77:
            self.skipTest(f"{ARGS.source} is not the top of a git work tree")
        with open(os.path.join(ARGS.source, "packaging/changelog")) as f:
            text = f.read()
        entries = changelog.entries(os.path.join(ARGS.source, "packaging/changelog"))
        newest, before = entries[0], entries[1]
        heading = text.partition("\n")[0]
        signoff = re.search(r"^ -- .*>  (.*)$", text, re.M)[1]

        def variant(case, edits=()):
            """A copy of the tracked files with the edits (file, old, new) made."""
            root = os.path.join(work, case)
            copy_tracked(ARGS.source, root)
            for name, old, new in edits:
                path = os.path.join(root, name)
                with open(path) as f:
                    now = f.read()
                self.assertTrue(old in now, f"{name} no longer holds {old!r}")
                with open(path, "w") as f:
                    f.write(now.replace(old, new, 1))
            return [root]

        # The newest entry made a release if it is none, and none if it is.
        released = newest["Distribution"] != "UNRELEASED"
        flipped = heading.replace(newest["Distribution"], "UNRELEASED" if released else "unstable")
        release = ("packaging/changelog", heading, heading if released else flipped)
        second = re.search(rf"^cubes \({re.escape(before['Version'])}\) \w+", text, re.M)[0]
        # The time of a whole run: a range of the bench's medians, or one
        # where they were the same.
        speed = re.search(r"in ([\d.]+)(?: to [\d.]+)? ms", open(README).read())
        day = signoff[:3]
        other_day = "Mon" if day != "Mon" else "Tue"
        bad = [
            (
                "an old version named in a package's text",
                "packaging/README-windows.txt:[0-9]+: names " + re.escape(before["Version"]),
                variant(
                    "old",
                    [("packaging/README-windows.txt", "\n\n", f"\n\nAs {before['Version']}.\n\n")],
                ),
            ),
            (
                "an old version named in the README",
                "README.md:[0-9]+: names " + re.escape(before["Version"]),
                variant(
                    "old-readme",
                    [("README.md", "\n\n", f"\n\nAs in cubes {before['Version']}.\n\n")],
                ),
            ),
            (
                "a release's figures",
                "README.md: gives the figures of cubes",
                variant("figures", [("packaging/changelog", heading, flipped)]),
            ),
            (
                "a figure the bench did not give",
                "its Speed section gives 9.87",
                variant("speed", [("README.md", speed[0], f"in {speed[1]} to 9.87 ms")]),
            ),
            (
                "an older entry UNRELEASED",
                f"{re.escape(before['Version'])} is UNRELEASED, but only the newest",
                variant(
                    "unreleased",
                    [("packaging/changelog", second, second.rsplit(" ", 1)[0] + " UNRELEASED")],
                ),
            ),
            (
                "entries out of order",
                "not newest first",
                variant(
                    "order",
                    [("packaging/changelog", second, second.replace(before["Version"], "99.0.0"))],
                ),
            ),
            (
                "a release dated before the entry before it",
                "is dated .*, not after",
                variant(
                    "date",
                    [
                        release,
                        (
                            "packaging/changelog",
                            signoff,
                            before["Date"].replace(before["Date"][-14:-6], "00:00:00"),
                        ),
                    ],
                ),
            ),
            (
                "a date of another weekday",
                f"is dated {other_day}, .* a {day}",
                variant(
                    "weekday", [("packaging/changelog", signoff, signoff.replace(day, other_day))]
                ),
            ),
        ]
        man = os.path.join(work, "cubes.1")
        with open(man, "w") as page:
            page.write(f'.TH CUBES 1 2026-00-20 "cubes {newest["Version"]}" "User Commands"\n')
        bad.append(
            ("a man page of another date", "cubes.1: its first line is", [*variant("man"), man])
        )
        self.cases("check_release.py", variant("good"), bad)
        # The time as one figure, where the bench's medians were the same,
        # is sound too.
        one = variant("one", [("README.md", speed[0], f"in {speed[1]} ms")])
        with self.subTest("the time as one figure"):
            status, output = self.check("tests/check_release.py", *one)
            self.assertEqual(status, 0, output)


class ReleaseCommand(Checker):
    """The release command refuses, with one line and status 1, a version
    that is not the open entry's, a tree with uncommitted changes, a
    release already made, a version below the last release, an entry that
    lists no change and a text without its place for the figures; none of
    them edits the tree.  Each tree has an
    open entry, one of its own where the source's newest is released, but
    the one whose release is already made."""

    def test_refusals(self):
        work = self.folder()
        path = os.path.join(ARGS.source, "packaging/changelog")
        newest = changelog.entries(path)[0]
        text = open(path).read()
        if newest["Distribution"] != "UNRELEASED":
            later = email.utils.parsedate_to_datetime(newest["Date"]) + datetime.timedelta(days=1)
            signoff = re.search(r"^ -- (.*>)  ", text, re.M)[1]
            text = (
                "cubes (99.0.0) UNRELEASED; urgency=medium\n\n  * Opened.\n\n"
                f" -- {signoff}  {email.utils.format_datetime(later)}\n\n" + text
            )
        opened = changelog.entries_of(text)[0]["Version"]

        def tree(case, entries, readme=None):
            """A copy of the tracked files with the changelog entries, and
            the README text if given, committed."""
            root = os.path.join(work, case)
            copy_tracked(ARGS.source, root)
            with open(os.path.join(root, "packaging/changelog"), "w") as f:
                f.write(entries)
            if readme is not None:
                with open(os.path.join(root, "README.md"), "w") as f:
                    f.write(readme)
            git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t"]
            subprocess.run([*git, "add", "-A"], check=True)
            subprocess.run([*git, "commit", "-qm", case], check=True)
            return root

        dirty = tree("dirty", text)
        open(os.path.join(dirty, "README.md"), "a").write("\n")
        released = text.replace(") UNRELEASED;", ") unstable;", 1)
        heading = f"cubes ({opened}) UNRELEASED"
        lower = text.replace(heading, "cubes (0.0.1) UNRELEASED", 1)
        entries = changelog.entries_of(text)
        last = next(e["Version"] for e in entries if e["Distribution"] != "UNRELEASED")
        # The open entry's heading, then its sign-off alone.
        empty = re.sub(r"\A(.*\n)(?:.*\n)*?( -- )", r"\1\n\2", text, count=1)
        readme = open(README).read()
        unmarked = readme.replace("<!-- figures: written by packaging/release.py -->", "", 1)
        for name, message, root, version in [
            (
                "another version",
                f"9.9.9 is not {re.escape(opened)}",
                tree("version", text),
                "9.9.9",
            ),
            ("uncommitted changes", "uncommitted changes", dirty, opened),
            ("a release already made", "already released", tree("made", released), opened),
            (
                "a version below the last release",
                f"0.0.1 is not above {re.escape(last)}",
                tree("lower", lower),
                "0.0.1",
            ),
            ("an entry that lists no change", "lists no change", tree("empty", empty), opened),
            (
                "a README without its place for the figures",
                "README.md has no one place for the figures",
                tree("unmarked", text, unmarked),
                opened,
            ),
        ]:
            with self.subTest(name):
                state = ["git", "-C", root, "status", "--porcelain"]
                before = subprocess.run(state, capture_output=True, text=True).stdout
                status, output = self.check(
                    os.path.join(root, "packaging/release.py"), version, cwd=root
                )
                self.assertEqual(status, 1, output)
                self.assertRegex(output, r"\Arelease\.py: [^\n]*\n\Z")
                self.assertRegex(output, message)
                after = subprocess.run(state, capture_output=True, text=True).stdout
                self.assertEqual(before, after, "the tree is as it was")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in [
        "cpack",
        "config",
        "exe",
        "unstripped",
        "bin",
        "cmd",
        "source",
        "version",
        "cubes",
        "near-cubes",
        "emulator",
        "cmake",
        "build",
        "groff",
        "windres",
        "rc",
        "description",
    ]:
        parser.add_argument(f"--{option}", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("group")
    ARGS = parser.parse_args()
    return run_group(__name__, ARGS.group)


if __name__ == "__main__":
    sys.exit(main())
