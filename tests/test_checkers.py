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
import ast
import copy
import datetime
import email.utils
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import breaks
import changelog
from harness import ROOT, copy_tracked, replaced, run_group

README = os.path.join(ROOT, "README.md")
ARGS = None


def spans(path, functions):
    """The lines of the functions of the Python file at path."""
    with open(path) as f:
        tree = ast.parse(f.read())
    found = {
        node.name: range(node.lineno, node.end_lineno + 1)
        for node in ast.walk(tree)
        if isinstance(node, ast.FunctionDef) and node.name in functions
    }
    missing = sorted(set(functions) - set(found))
    if missing:
        raise AssertionError(f"{path} has no function {', '.join(missing)}")
    return {line for span in found.values() for line in span}


class Checker(unittest.TestCase):
    """A group of cases that a checker must reject.  Its checkers run under
    Debian's python3-coverage, and once the group's tests have run, every
    line and branch of the code it holds (REACHED: files relative to the
    top, each whole or, as "file:function,...", only those functions) must
    have been reached: a fault that a checker can report and no case makes
    fails the group, with its file and line.  Lines no case can reach, as
    the status of a check that passes on a real package, are marked
    "# pragma: no cover" with the reason."""

    REACHED = []

    @classmethod
    def setUpClass(cls):
        cls.coverage = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.coverage)
        # The trees whose checkers ran: ours, or copies of it.
        cls.trees = {ROOT}
        cls.skipped = False

    def skip(self, reason):
        type(self).skipped = True
        self.skipTest(reason)

    @classmethod
    def tearDownClass(cls):
        # Nothing is held when the group was skipped.
        if cls.skipped or not any(n.startswith("data.") for n in os.listdir(cls.coverage)):
            return
        unreached = cls.unreached()
        if unreached:
            raise AssertionError("no case reaches:\n" + "\n".join(unreached))

    @classmethod
    def unreached(cls):
        """The lines and branches of REACHED that no run reached."""
        data, rc = os.path.join(cls.coverage, "data"), os.path.join(cls.coverage, "rc")
        copies = "".join(f"\n    {tree}/" for tree in sorted(cls.trees - {ROOT}))
        with open(rc, "w") as f:
            f.write(f"[run]\nbranch = True\n[paths]\nsource =\n    {ROOT}/{copies}\n")
            # A checker runs as a script, never imported.
            f.write("[report]\nexclude_lines =\n    pragma: no cover\n    ^if __name__ ==\n")
        coverage = ["python3-coverage"]
        subprocess.run(
            [*coverage, "combine", f"--rcfile={rc}", f"--data-file={data}", cls.coverage],
            check=True,
            capture_output=True,
        )
        held = {}
        for item in cls.REACHED:
            name, _, functions = item.partition(":")
            held[os.path.join(ROOT, name)] = functions.split(",") if functions else []
        report = os.path.join(cls.coverage, "report.json")
        subprocess.run(
            [*coverage, "json", f"--rcfile={rc}", f"--data-file={data}", "-o", report]
            + ["--include=" + ",".join(held)],
            check=True,
            capture_output=True,
        )
        with open(report) as f:
            files = json.load(f)["files"]
        found = []
        for path, functions in held.items():
            name = os.path.relpath(path, ROOT)
            if path not in files:
                found.append(f"{name}: no run of it")
                continue
            lines = spans(path, functions) if functions else None
            measured = files[path]
            for line in measured["missing_lines"]:
                if lines is None or line in lines:
                    found.append(f"{name}:{line}: this line")
            for line, to in measured.get("missing_branches", []):
                if line not in measured["missing_lines"] and (lines is None or line in lines):
                    where = f"line {to}" if to > 0 else "the end"
                    found.append(f"{name}:{line}: its branch to {where}")
        return found

    def check(self, script, *args, cwd=None):
        """Runs the checker script on args, under coverage; gives its
        status and output."""
        script = os.path.join(ROOT, script)
        # Each checker lies one folder below the top of its tree.
        type(self).trees.add(os.path.dirname(os.path.dirname(script)))
        data = os.path.join(self.coverage, "data")
        coverage = ["python3-coverage", "run", "--branch", "--parallel-mode", f"--data-file={data}"]
        out = subprocess.run(
            [*coverage, script, *map(str, args)],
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
        """The bad cases of faults (name, message, text[, suffix]), each
        text written to a document of its own, Markdown unless suffix says
        otherwise, and given to the docs runner after args."""
        work, bad = self.folder(), []
        for name, message, text, *suffix in faults:
            path = os.path.join(work, name.replace(" ", "-") + "".join(suffix or [".md"]))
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
    fails, or raises, with status 1: not 0, nor the 77 of a skip; the group
    on cubes itself passes."""

    REACHED = ["tests/harness.py:run_group"]

    def test_bad_programs(self):
        def driver(cubes):
            args = ["--cubes", cubes, "--near-cubes", ARGS.near_cubes, "--emulator", ARGS.emulator]
            return args + (["--windows"] if ARGS.windows else []) + ["Reading"]

        self.cases(
            "test_cubes.py",
            driver(ARGS.cubes),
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
    REACHED = ["tests/check_zip.py", "tests/package_texts.py:reject,lines_of,crlf_lines,forbid"]

    def test_bad_zips(self):
        work, package = self.folder(), self.package("ZIP")
        good = zipfile.ZipFile(package)
        top = os.path.splitext(os.path.basename(package))[0]
        files_of = {n: good.read(n) for n in good.namelist() if not n.endswith("/")}
        readme, licence, exe = f"{top}/README.txt", f"{top}/LICENSE.txt", f"{top}/cubes.exe"
        unstripped = open(ARGS.unstripped, "rb").read()
        zeros = os.path.join(work, "zeros.exe")
        with open(zeros, "wb") as f:
            f.write(bytes(64))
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
                ("not a PE file", "not a PE file", variant("pe", {exe: bytes(64)}, program=zeros)),
            ],
        )


class Tarball(Checker):
    REACHED = ["tests/check_tarball.py", "tests/package_texts.py:reject,lines_of,lf_lines,forbid"]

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
    REACHED = ["tests/check_deb.py"]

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
    REACHED = ["tests/check_install.py"]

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
    REACHED = ["tests/check_man.py"]

    def test_bad_pages(self):
        folder = self.folder()
        good, page = os.path.join(folder, "good.1"), os.path.join(folder, "bad.1")
        with open(good, "w") as f:
            f.write(".TH GOOD 1\n.SH NAME\ngood \\- a page\n")
        with open(page, "w") as f:
            f.write(".TH BAD 1\n.SH NAME\nbad \\(zz\n")
        self.cases(
            "check_man.py",
            [ARGS.groff, good],
            [("an undefined character", "warning", [ARGS.groff, page])],
        )


class Version(Checker):
    """The resource that cubes.rc.in makes for the made-up version 3.5.7~dev,
    whose numbers all differ, and for it with one field wrong, each compiled
    by windres and read back as cubes.exe is."""

    REACHED = ["tests/pe_version.py"]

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

        def resource(case, old=None, new=None):
            rc, res = os.path.join(work, f"{case}.rc"), os.path.join(work, f"{case}.res")
            with open(rc, "w") as f:
                f.write(replaced(template, old, new, "cubes.rc.in") if old else template)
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
    """The list of builds: a build added with nothing else said of it; and
    ctest runs in which a test did not pass, in each way that ctest prints,
    or is not in the log."""

    REACHED = ["tests/presets.py:faults,ran"]

    def test_bad_lists(self):
        work = self.folder()
        presets = open(os.path.join(ROOT, "CMakePresets.json")).read()
        contributing = open(os.path.join(ROOT, "CONTRIBUTING.md")).read()
        row = "| `riscv64` |"
        self.assertTrue(row in contributing, f"CONTRIBUTING.md no longer holds {row!r}")
        # A build no one would add, whose compiler no one could install.
        made_up = (
            '{"name": "no-such-build", "inherits": "cross", %s'
            '"cacheVariables": {"CUBES_TRIPLET": "no-such-linux-gnu"}},'
        )
        vendor = '"vendor": {"cubes": {"packages": [%s]}}, '

        def tree(case, preset="", rows=""):
            root = os.path.join(work, case)
            os.makedirs(root)
            start = '"configurePresets": ['
            with open(os.path.join(root, "CMakePresets.json"), "w") as f:
                f.write(replaced(presets, start, start + preset, "CMakePresets.json"))
            with open(os.path.join(root, "CONTRIBUTING.md"), "w") as f:
                f.write(replaced(contributing, row, rows + row, "CONTRIBUTING.md"))
            return ["check", root]

        made_up_row = "| `no-such-build` | g++ | qemu |\n"

        def ctest_run(case, tests=""):
            """A run of ctest, with its log, on a test that passes and the
            tests given as CTestTestfile.cmake lines."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                f.write('add_test(Passes "true")\n' + tests)
            log = os.path.join(folder, "ctest.log")
            subprocess.run(
                ["ctest", "--test-dir", folder, "--output-log", log], capture_output=True
            )
            return ["ran", "default", folder, log]

        good = ctest_run("passing")
        # Each result that ctest prints of a test that did not pass.
        runs = [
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
        ]
        self.cases("presets.py", good, [(n, m, ctest_run(n, tests)) for n, m, tests in runs])
        self.cases(
            "presets.py",
            ["check"],
            [
                (
                    "a build with nothing said",
                    "no-such-build has no vendor field cubes",
                    tree("bare", made_up % "", made_up_row),
                ),
                (
                    "a cross build without its compiler",
                    "without g\\+\\+-no-such-linux-gnu",
                    tree("compiler", made_up % (vendor % ""), made_up_row),
                ),
                (
                    "a build with no row",
                    "0 rows of the builds table for no-such-build",
                    tree("row", made_up % (vendor % '"g++-no-such-linux-gnu"')),
                ),
                (
                    "a row for no build",
                    "a row for no-such-build, which is no build",
                    tree("stray", rows=made_up_row),
                ),
                (
                    "a test not in the log",
                    "default: Fails not in the log",
                    ["ran", "default", ctest_run("unlogged", runs[0][2])[2], good[3]],
                ),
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
        (
            "a transcript outside the blocks",
            "1 of its 2 transcripts ran",
            f"```{lang}\n{prompt}{command}\n{output}\n```\n\n{prompt}{command}\n",
        ),
        (
            "an indented transcript wrong",
            "shown:\n0 1 8\n",
            f"Text:\n\n    {prompt}{command}\n    0 1 8\n",
            ".txt",
        ),
    ]


DOCS_RUNNER = "tests/test_docs.py:markdown_blocks,indented_blocks,transcripts,plain,main"


class Docs(Checker):
    REACHED = [f"{DOCS_RUNNER},man_blocks,bash_results,run_in_bash"]

    def test_bad_documents(self):
        args = ["--bin", ARGS.bin]
        shown = "0 1 8 27 64 125 216 343 512 729 1000"
        faults = transcript_faults("$ ", "", "echo 1000 | cubes", shown) + [
            ("a command that fails", r"printed \(status 1\)", "```\n$ false\n```\n"),
            ("a pipe that fails first", r"printed \(status 1\)", "```\n$ false | true\n```\n"),
            (
                "a man page's transcript wrong",
                "shown:\n0 1 8\n",
                ".TH T 1\n.EX\n$ echo 1000 | cubes\n0 1 8\n.EE\n",
                ".1",
            ),
        ]
        self.cases("test_docs.py", [*args, README], self.documents(faults, *args))


class DocsCmd(Checker):
    REACHED = [f"{DOCS_RUNNER},cmd_results,run_in_cmd"]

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
    REACHED = ["tests/check_release.py"]

    def test_bad_releases(self):
        work = self.folder()
        if self.check("tests/check_release.py", ARGS.source)[0] == 77:
            self.skip(f"{ARGS.source} is not the top of a git work tree")
        # Outside a work tree, which files are tracked is unknown: a skip.
        status, output = self.check("tests/check_release.py", work)
        self.assertEqual(status, 77, output)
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
                with open(path, "w") as f:
                    f.write(replaced(now, old, new, name))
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
        # An old version named in each text that names one: the README's
        # figures line and bench/README.md may name some, and no other.
        oldest = entries[-1]["Version"]
        bad = []
        for name, old in [
            ("README.md", before["Version"]),
            ("packaging/README-windows.txt", before["Version"]),
            ("packaging/README-tarball.txt", before["Version"]),
            ("cubes.1.in", before["Version"]),
            ("main.cpp", before["Version"]),
            ("bench/README.md", oldest),
        ]:
            first = open(os.path.join(ARGS.source, name)).readline()
            edit = (name, first, f"{first}As in cubes {old}.\n")
            message = f"{re.escape(name)}:2: names {re.escape(old)}"
            bad.append((f"an old version named in {name}", message, variant(name, [edit])))
        bad += [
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
                "no Speed section",
                "README.md: no Speed section",
                variant("no-speed", [("README.md", "## Speed\n", "## Timing\n")]),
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
        # The man page as the build makes it, from the changelog's newest
        # entry.
        good = os.path.join(work, "good.1")
        date = email.utils.parsedate_to_datetime(newest["Date"]).date().isoformat()
        with open(good, "w") as page:
            version = changelog.shown_version(newest)
            page.write(f'.TH CUBES 1 {date} "cubes {version}" "User Commands"\n')
        self.cases("check_release.py", [*variant("good"), good], bad)
        # Sound too: the time as one figure, where the bench's medians were
        # the same, and what held of an older release's code.
        history = f"// Timed on the code released as {before['Version']}.\n"
        for case, edit in [
            ("one", ("README.md", speed[0], f"in {speed[1]} ms")),
            ("history", ("main.cpp", "#include <algorithm>\n", history + "#include <algorithm>\n")),
        ]:
            with self.subTest(case):
                status, output = self.check("tests/check_release.py", *variant(case, [edit]))
                self.assertEqual(status, 0, output)


class ReleaseCommand(Checker):
    """The release command refuses, with one line and status 1, a version
    that is not the open entry's, a tree with uncommitted changes, a
    release already made, a version below the last release, an entry that
    lists no change and a text without its place for the figures; none of
    them edits the tree.  Each tree has an open entry, one of its own where
    the source's newest is released, but the one whose release is already
    made."""

    REACHED = ["packaging/release.py:check_release"]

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


class Gates(Checker):
    """The gates of .ci/run (gates.py) fail a build whose tests fail or
    skip, a program that writes another full list, and files built twice
    that differ; and .ci/run applies each of them."""

    REACHED = ["tests/gates.py"]

    def test_bad_builds(self):
        work = self.folder()

        def build(case, command):
            """A folder of ctest's with two tests, each running command."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                for name in ["Oracle", "Reading"]:
                    f.write(f"add_test({name} {command})\n")
                    f.write(f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77)\n")
            return ["tests", "default", folder, os.path.join(folder, "ctest.log")]

        def tree(case, files):
            folder = os.path.join(work, case)
            os.makedirs(folder)
            for name, data in files.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(data)
            return folder

        one, other = tree("one", {"a": "a", "b": "b"}), tree("other", {"a": "a", "b": "c"})
        self.cases(
            "gates.py",
            build("passing", "true"),
            [
                ("tests that fail", "default: tests failed, status 8", build("failing", "false")),
                ("tests skipped", "default: Oracle Skipped", build("skipped", 'sh -c "exit 77"')),
            ],
        )
        self.cases(
            "gates.py",
            ["list", "cubes", ARGS.cubes],
            [
                ("another list", "cat writes a different full list", ["list", "cat", "cat"]),
                (
                    "a program that fails",
                    "false writes a different .*, status 1",
                    ["list", "false", "false"],
                ),
            ],
        )
        self.cases(
            "gates.py",
            ["same", one, one, "a", "b"],
            [
                ("files that differ", "b: .* differ", ["same", one, other, "a", "b"]),
                ("a file missing", "c: not in both", ["same", one, one, "a", "c"]),
            ],
        )

    def test_ci_applies_each_gate(self):
        with open(os.path.join(ROOT, ".ci", "run")) as f:
            run = [line for line in f if not line.lstrip().startswith("#")]
        for gate in ["tests", "list", "same"]:
            with self.subTest(gate):
                self.assertTrue(any(re.match(rf"\s*gates {gate} ", line) for line in run), gate)


class Breaks(Checker):
    """breaks.py --check fails a tree in which a break's text has gone from
    its file, or a break names a test that tests/CMakeLists.txt does not
    define, a check that the lint script does not have or a build that is
    none; --changed selects the breaks whose files, or whose tests'
    definitions, differ from the last release commit, and every break when
    the tests' registrations or the harness differ.  Each tree is a copy
    of ours, committed as a release, then changed."""

    REACHED = ["tests/breaks.py:edited,registrations,lint,stale,definition,changed,plan"]

    def tree(self, case, edits=(), files={}, committed=()):
        """A copy of the tracked files, committed with the changelog's newest
        entry released, then the commits of committed (each a list of
        edits), and the edits (file, old, new) and files written made."""
        root = os.path.join(self.work, case)
        copy_tracked(ROOT, root)
        git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t"]
        path = os.path.join(root, "packaging/changelog")
        released = open(path).read().replace(") UNRELEASED;", ") unstable;", 1)
        open(path, "w").write(released)

        def edit(changes):
            for name, old, new in changes:
                with open(os.path.join(root, name)) as f:
                    now = replaced(f.read(), old, new, name)
                with open(os.path.join(root, name), "w") as f:
                    f.write(now)

        for message, changes in [("release", ()), *committed]:
            edit(changes)
            subprocess.run([*git, "commit", "-qam", message], check=True)
        edit(edits)
        for name, text in files.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        return os.path.join(root, "tests", "breaks.py")

    def test_check(self):
        self.work = self.folder()
        main = open(os.path.join(ROOT, "main.cpp")).read()
        lists = open(os.path.join(ROOT, "tests", "CMakeLists.txt")).read()
        lint = open(os.path.join(ROOT, ".ci", "lint")).read()
        skews = re.search(r"foreach\(skew [\d ]+\)", lists)[0]
        bad = [
            (
                "a function renamed that only a Windows break names",
                r"no probe for a coarse cbrt: main.cpp holds .* 0 times",
                [],
                {"main.cpp": main.replace("coarse_cbrt", "cbrt_is_coarse")},
            ),
            (
                "a test dropped",
                "Checkers.Lint in tests/CMakeLists.txt",
                [("tests/CMakeLists.txt", "  checkers_test(Lint)\n", "")],
                {},
            ),
            (
                "a skew dropped from its loop",
                "Literal.skew5 in tests/CMakeLists.txt",
                [("tests/CMakeLists.txt", skews, skews.replace(" 5", ""))],
                {},
            ),
            (
                "a check that .ci/lint lacks",
                "no check tidy in .ci/lint",
                [],
                {".ci/lint": lint.replace("check_tidy()", "check_clang_tidy()")},
            ),
            (
                "a check that tests/lint.py lacks",
                "no check tidy in tests/lint.py",
                [],
                {"tests/lint.py": 'print("tracked format black flake8 shellcheck")\n'},
            ),
            (
                "a build that is none",
                "no build s390x in CMakePresets.json",
                [("CMakePresets.json", '"name": "s390x"', '"name": "s390x-linux"')],
                {},
            ),
        ]
        status, output = self.check(self.tree("good"), "--check")
        self.assertEqual(status, 0, output)
        for name, message, edits, files in bad:
            with self.subTest(name):
                status, output = self.check(self.tree(name, edits, files), "--check")
                self.assertEqual(status, 1, output)
                self.assertRegex(output, message)

    def test_changed(self):
        self.work = self.folder()

        def concerning(*named, path=None):
            """The breaks that name any of the tests named or edit path."""
            return {
                name
                for name, (edits, tests) in breaks.BREAKS.items()
                if set(named) & set(sum(tests.values(), []))
                or any(edit[0] == path for edit in edits)
            }

        comment = ("main.cpp", "#include <algorithm>\n", "// A change.\n#include <algorithm>\n")
        reading = (
            "tests/test_cubes.py",
            '    (b"27", 27),\n',
            '    (b"27", 27),\n    (b"9", 9),\n',
        )
        everything = set(breaks.BREAKS)
        with open(os.path.join(ROOT, "packaging/changelog")) as f:
            heading = f.readline().replace(") UNRELEASED;", ") unstable;")
        opened = (
            "cubes (99.0.0) UNRELEASED; urgency=medium\n\n  * Opened.\n\n"
            " -- t <t@t>  Mon, 01 Jan 2029 00:00:00 +0000\n\n"
        )
        for name, edits, committed, args, want in [
            ("nothing changed", [], [], [], set()),
            ("main.cpp", [comment], [], [], concerning(path="main.cpp")),
            # The next version opened, and main.cpp changed in it.
            (
                "after a release",
                [],
                [
                    ("open", [("packaging/changelog", heading, opened + heading)]),
                    ("change", [comment]),
                ],
                [],
                concerning(path="main.cpp") | concerning(path="packaging/changelog"),
            ),
            # A table of cases that one group uses.
            (
                "a group's table",
                [reading],
                [],
                [],
                concerning("Reading", path=reading[0]),
            ),
            # (The text edited is split here, so that it stands once in
            # test_checkers.py.)
            (
                "a group's class",
                [("tests/test_checkers.py", '"README.txt: not' ' CRLF"', '"README.txt: LF"')],
                [],
                [],
                concerning("Checkers.Zip", path="tests/test_checkers.py"),
            ),
            (
                "a table a checker group uses",
                [("tests/test_checkers.py", "TIDY = [\n", 'TIDY = [\n    ("bugprone", ""),\n')],
                [],
                [],
                concerning("Checkers.Lint", path="tests/test_checkers.py"),
            ),
            (
                "a test's script",
                [("tests/test_docs.py", "import argparse\n", "import argparse\n\n")],
                [],
                [],
                concerning("Docs", "DocsCmd", path="tests/test_docs.py"),
            ),
            (
                "the lint script",
                [(".ci/lint", "set -euo pipefail\n", "set -euo pipefail\n\n")],
                [],
                [],
                concerning(*(f"lint:{check}" for check in breaks.lint()[1]), path=".ci/lint"),
            ),
            (
                "the harness",
                [("tests/harness.py", "import os\n", "import os\n\n")],
                [],
                [],
                everything,
            ),
            (
                "a test's registration",
                [("tests/CMakeLists.txt", "  checkers_test(Lint)\n", "  checkers_test(Lint)\n\n")],
                [],
                [],
                everything,
            ),
            ("one build", [comment], [], ["--build", "windows"], concerning(path="main.cpp")),
        ]:
            with self.subTest(name):
                script = self.tree(name, edits, committed=committed)
                status, output = self.check(script, "--changed", "--dry-run", *args)
                self.assertEqual(status, 0, output)
                only = args[1:]
                lines = {
                    f"{n}: {', '.join(b for b in tests if not only or b in only)}"
                    for n, (_, tests) in breaks.BREAKS.items()
                    if n in want and (not only or set(only) & set(tests))
                }
                self.assertEqual(set(output.splitlines()), lines)


# A fault of each family of checks that .clang-tidy turns on.
TIDY = [
    ("bugprone", "int f(double d)\n{\n    int i = d;\n    return i;\n}\n"),
    ("performance", "#include <string>\nstd::size_t f(const std::string s) { return s.size(); }\n"),
    (
        "readability",
        "bool f(int x)\n{\n    if (x > 0)\n        return true;\n    return false;\n}\n",
    ),
]


class Lint(Checker):
    """.ci/lint, as CI runs it with no check named, fails a tree with a
    tracked file that .gitignore ignores (its first check); and .clang-tidy
    turns on each family of checks it names, each failing a fault of its
    own."""

    def test_default_checks(self):
        root = os.path.join(self.folder(), "tree")
        copy_tracked(ROOT, root)
        with open(os.path.join(root, "cache.pyc"), "w") as f:
            f.write("\n")
        subprocess.run(["git", "-C", root, "add", "-f", "cache.pyc"], check=True)
        done = subprocess.run(["bash", ".ci/lint"], cwd=root, capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn(".ci/lint: the tracked check failed", done.stderr)

    def test_tidy_families(self):
        work = self.folder()
        for family, code in TIDY:
            with self.subTest(family):
                path = os.path.join(work, f"{family}.cpp")
                with open(path, "w") as f:
                    f.write(code)
                config = os.path.join(ROOT, ".clang-tidy")
                done = subprocess.run(
                    ["clang-tidy", "--quiet", f"--config-file={config}", path, "--", "-std=c++17"],
                    capture_output=True,
                    text=True,
                )
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertRegex(done.stdout, rf"\[{family}-[\w-]+,-warnings-as-errors\]")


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
