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
import hashlib
import io
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
from unittest import mock

import breaks
import changelog
from harness import (
    ROOT,
    SKIPPED,
    copy_tracked,
    groups,
    is_work_tree,
    replaced,
    run_group,
    tracked,
)

ARGS = None
# The packages' file times, when SOURCE_DATE_EPOCH is unset: the changelog's
# newest date; and a day after it, to which every time of a package made a
# day late is listed.
EPOCH = int(changelog.entries(changelog.CHANGELOG)[0]["Timestamp"])
DAY = 86400
LATE = re.escape(changelog.stamp(EPOCH + DAY))
VERSION = changelog.package_fills()["version"]


def tar_entries(data):
    """The entries of the tar data, as (TarInfo, bytes or None)."""
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return [(m, tar.extractfile(m).read() if m.isfile() else None) for m in tar]


def retarred(entries, like, files={}, dropped=(), links={}, modes={}, rename=("", "")):
    """entries as a gzipped tar, with files replaced or added (each as the
    entry named like is), symlinks added, entries dropped or given other
    modes, and rename's first text in each name made its second."""
    names = {m.name for m, _ in entries}
    template = next(m for m, _ in entries if m.name == like)
    extra = []
    for added in [n for n in files if n not in names] + list(links):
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
            member.name = member.name.replace(*rename, 1)
            tar.addfile(member, None if data is None else io.BytesIO(data))
    return out.getvalue()


def diff(sign, pattern):
    """A line of a listing's diff: sign (- for the expected, + for what
    was found), then pattern, a regular expression."""
    return "\n" + re.escape(sign) + pattern + "\n"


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
    "# pragma: no cover" with the reason.  A group whose cases are made
    from the tracked files (WORK_TREE) skips where the tree is no git work
    tree, as one exported without git is."""

    REACHED = []
    WORK_TREE = False

    @classmethod
    def setUpClass(cls):
        if cls.WORK_TREE and not is_work_tree(ROOT):
            raise unittest.SkipTest(f"needs a git work tree: {ROOT} is not the top of one")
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
        # A skipped test may have been the one that reaches a line.
        if cls.skipped or not cls.REACHED:
            return
        unreached = cls.unreached()
        if unreached:
            raise AssertionError("no case reaches:\n" + "\n".join(unreached))

    @classmethod
    def unreached(cls):
        """The lines and branches of REACHED that no run reached."""
        if not any(name.startswith("data.") for name in os.listdir(cls.coverage)):
            return [f"{item.partition(':')[0]}: no run of it" for item in cls.REACHED]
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
        reached = {}
        for item in cls.REACHED:
            name, _, functions = item.partition(":")
            reached[os.path.join(ROOT, name)] = functions.split(",") if functions else []
        report = os.path.join(cls.coverage, "report.json")
        subprocess.run(
            [*coverage, "json", f"--rcfile={rc}", f"--data-file={data}", "-o", report]
            + ["--include=" + ",".join(reached)],
            check=True,
            capture_output=True,
            cwd=cls.coverage,
        )
        # The report names a file below its working folder relative to it.
        with open(report) as f:
            files = {os.path.join(cls.coverage, n): v for n, v in json.load(f)["files"].items()}
        found = []
        for path, functions in reached.items():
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

    def check(self, script, *args, cwd=None, input=None, env=None):
        """Runs the checker script on args, under coverage, with the text
        input as its standard input and in the environment env, if given;
        gives its status and output."""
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
            input=input,
            env=env,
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

    def package(self, generator, later=0):
        """The package that cpack makes with generator, its file times the
        changelog's newest date, or later seconds after it."""
        folder, env = self.folder(), dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        if later:
            env["SOURCE_DATE_EPOCH"] = str(EPOCH + later)
        made = subprocess.run(
            [ARGS.cpack, "--config", ARGS.config, "-G", generator, "-B", folder],
            capture_output=True,
            text=True,
            env=env,
        )
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        return next(
            os.path.join(folder, name)
            for name in os.listdir(folder)
            if name.endswith((".zip", ".tar.gz", ".deb"))
        )

    def expecting(self, script, args):
        """The checker script of a copy of the tree whose expected listing
        is that of args, as --update writes it: for a package with a
        symlink, which the real one lacks.  The copy must be ours but for
        the symlink's line: --update writes the listing, the version and the
        date as they stand in ours."""
        root = os.path.join(self.folder(), "tree")
        copy_tracked(ROOT, root)
        script = os.path.join(root, "tests", script)
        self.check(script, "--update", *args)
        name = os.path.join("tests", "expected", script.split("check_")[-1][: -len("py")] + "txt")
        with open(os.path.join(root, name)) as written, open(os.path.join(ROOT, name)) as kept:
            lines = [line for line in written if " -> " not in line]
            self.assertEqual(lines, kept.readlines(), f"{name} as --update writes it")
        return script


class Driver(Checker):
    """The driver of the program's tests fails a group in which a test
    fails, or raises, with status 1: not 0, nor the 77 of a skip; the group
    on cubes itself passes.  A group of cases whose tests run no checker
    fails, its REACHED unchecked."""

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

    def test_no_run_of_a_checker(self):
        class Unrun(Checker):
            REACHED = ["tests/check_man.py"]

            def test_nothing(self):
                pass

        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(Unrun).run(result)
        self.assertRegex(str(result.errors), r"tests/check_man\.py: no run of it")


class Zip(Checker):
    WORK_TREE = True
    REACHED = ["tests/check_zip.py", "tests/package_texts.py:reject,lines_of,crlf_lines,forbid"]

    def test_bad_zips(self):
        work, package = self.folder(), self.package("ZIP")
        late = self.package("ZIP", later=DAY)
        late = [late, ARGS.exe, os.path.join(work, "late")]
        good = zipfile.ZipFile(package)
        top = os.path.splitext(os.path.basename(package))[0]
        files_of = {n: good.read(n) for n in good.namelist() if not n.endswith("/")}
        readme, licence, exe = f"{top}/README.txt", f"{top}/LICENSE.txt", f"{top}/cubes.exe"
        unstripped = open(ARGS.unstripped, "rb").read()
        zeros = os.path.join(work, "zeros.exe")
        with open(zeros, "wb") as f:
            f.write(bytes(64))
        changed = files_of[exe][:-1] + bytes([files_of[exe][-1] ^ 1])
        infos = {info.filename: info for info in good.infolist()}

        def variant(name, files={}, modes={}, dropped=(), top_as=top, program=ARGS.exe):
            """The zip, named top_as and its folder too, with files replaced
            or added (each as the exe is, but for its mode, from modes),
            entries dropped, the program it must hold, and a folder to
            unpack it in."""
            folder = os.path.join(work, name)
            os.makedirs(folder)
            path = os.path.join(folder, f"{top_as}.zip")
            with zipfile.ZipFile(path, "w") as z:
                for entry, data in {**files_of, **files}.items():
                    if entry in dropped:
                        continue
                    info = copy.copy(infos.get(entry, infos[exe]))
                    info.filename = entry.replace(top, top_as, 1)
                    info.external_attr = modes.get(entry, info.external_attr >> 16) << 16
                    z.writestr(info, data)
            return [path, program, os.path.join(folder, "out")]

        link, symlink = f"{top}/cubes", stat.S_IFLNK | 0o777
        linked = variant("linked", {link: b"cubes.exe"}, {link: symlink})
        relinked = self.expecting("check_zip.py", linked)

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
                (
                    "a zip named other than its folder",
                    "no cubes-other/cubes.exe, in the folder named as the zip",
                    [shutil.copy(package, os.path.join(work, "cubes-other.zip")), *late[1:]],
                ),
                # The exe compared is the unstripped one, so that only its
                # debug sections are wrong.
                (
                    "not stripped",
                    "debug sections",
                    variant("strip", {exe: unstripped}, program=ARGS.unstripped),
                ),
                ("not a PE file", "not a PE file", variant("pe", {exe: bytes(64)}, program=zeros)),
                # The listing, shown as a diff of the expected copy.
                (
                    "a file missing",
                    r"\A--- tests/expected/zip\.txt\n\+\+\+ found\n@@ .*(\n.*)*"
                    + diff("-", rf"-rw-r--r-- 0/0 \S+ \S+ {top}/LICENSE\.txt"),
                    variant("missing", dropped=[licence]),
                ),
                (
                    "an extra file",
                    diff("+", rf"-rwxr-xr-x 0/0 \S+ \S+ {top}/cubes\.pdb"),
                    variant("extra", {f"{top}/cubes.pdb": b"symbols"}),
                ),
                ("an extra symlink", diff("+", rf"l\S+ .* {link} -> cubes\.exe"), linked),
                (
                    "a mode changed",
                    diff("+", rf"-rw-r--r-- .* {exe}"),
                    variant("mode", modes={exe: stat.S_IFREG | 0o644}),
                ),
                ("a day late", diff("+", f".* {LATE} {readme}"), late),
                (
                    "another version",
                    diff("+", r".* cubes-9\.9\.9-win32/cubes\.exe"),
                    variant("version", top_as="cubes-9.9.9-win32"),
                ),
            ],
        )
        # Checked by a copy of the checker that expects the link to
        # cubes.exe.
        self.cases(
            relinked,
            None,
            [
                (
                    "a symlink's target changed",
                    diff("-", rf"l\S+ .* {link} -> cubes\.exe") + r"\+l\S+ .* -> README\.txt\n",
                    variant("relinked", {link: b"README.txt"}, {link: symlink}),
                )
            ],
        )


class Tarball(Checker):
    WORK_TREE = True
    REACHED = ["tests/check_tarball.py", "tests/package_texts.py:reject,lines_of,lf_lines,forbid"]

    def test_bad_tarballs(self):
        work, package = self.folder(), self.package("TGZ")
        late = [self.package("TGZ", later=DAY), os.path.join(work, "late")]
        name = os.path.basename(package)
        top = name[: -len(".tar.gz")]
        members = tar_entries(open(package, "rb").read())
        readme = f"{top}/README"
        text = dict((m.name, data) for m, data in members)[readme]

        def variant(case, files={}, rename=top, called=None, **edits):
            """The tarball with files and edits (as retarred takes them,
            each file added as README is), its folder made rename and its
            name called, or rename."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            path = os.path.join(folder, f"{called or rename}.tar.gz")
            with open(path, "wb") as f:
                f.write(retarred(members, readme, files, rename=(top, rename), **edits))
            return [path, os.path.join(folder, "out")]

        def added(line):
            return {readme: text + line + b"\n"}

        lintian = f"{top}/share/lintian/overrides/cubes"
        link = f"{top}/bin/cube"
        linked = variant("linked", links={link: "cubes"})
        relinked = self.expecting("check_tarball.py", linked)
        self.cases(
            "check_tarball.py",
            [package, os.path.join(work, "good")],
            [
                (
                    "another folder",
                    "top folders",
                    variant("folder", rename="cubes", called=top),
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
                (
                    "a CR",
                    "a CR",
                    variant("cr", added(b"CRLF\r")),
                ),
                (
                    "not ASCII",
                    "not ASCII",
                    variant("ascii", added("caf\xc3\xa9".encode("latin-1"))),
                ),
                # The listing, shown as a diff of the expected copy.
                (
                    "no LICENSE",
                    r"\A--- tests/expected/tarball\.txt\n\+\+\+ found\n@@ .*(\n.*)*"
                    + diff("-", rf"-rw-r--r-- 0/0 root/root \S+ \S+ {top}/LICENSE"),
                    variant("licence", dropped=[f"{top}/LICENSE"]),
                ),
                (
                    "the .deb's lintian override",
                    diff("+", rf"-rw-r--r-- 0/0 root/root \S+ \S+ {lintian}"),
                    variant("lintian", {lintian: b"cubes\n"}),
                ),
                ("an extra symlink", diff("+", rf"l\S+ .* {link} -> cubes"), linked),
                (
                    "a mode changed",
                    diff("+", rf"-rw-r--r-- .* {top}/bin/cubes"),
                    variant("mode", modes={f"{top}/bin/cubes": 0o644}),
                ),
                ("a day late", diff("+", f".* {LATE} {readme}"), late),
                (
                    "another version",
                    diff("+", r".* cubes-9\.9\.9-Linux-x86_64/bin/cubes"),
                    variant("version", rename=top.replace(VERSION, "9.9.9")),
                ),
            ],
        )
        # Checked by a copy of the checker that expects the link to cubes.
        self.cases(
            relinked,
            None,
            [
                (
                    "a symlink's target changed",
                    diff("-", rf"l\S+ .* {link} -> cubes") + r"\+l\S+ .* -> cubes\.1\n",
                    variant("relinked", links={link: "cubes.1"}),
                )
            ],
        )


class Deb(Checker):
    WORK_TREE = True
    REACHED = ["tests/check_deb.py"]

    def test_bad_debs(self):
        work, package = self.folder(), self.package("DEB")
        late = self.package("DEB", later=DAY)
        # The .deb's ar members, each its header and its bytes.
        data, parts, at = open(package, "rb").read(), [], len(b"!<arch>\n")
        while at < len(data):
            size = int(data[at + 48 : at + 58])
            parts.append((data[at : at + 60], data[at + 60 : at + 60 + size]))
            at += 60 + size + size % 2
        copyright = "./usr/share/doc/cubes/copyright"

        def variant(case, control=lambda text: text, **edits):
            """The .deb with its data archive's edits (as retarred takes
            them, each file added as the copyright is) and its control file
            made control(text)."""
            out = [b"!<arch>\n"]
            for header, body in parts:
                if header.startswith(b"data.tar"):
                    body = retarred(tar_entries(body), copyright, **edits)
                elif header.startswith(b"control.tar"):
                    entries = tar_entries(body)
                    text = dict((m.name, d) for m, d in entries)["./control"].decode()
                    files = {"./control": control(text).encode()}
                    body = retarred(entries, "./control", files)
                size = f"{len(body):<10}".encode()
                out += [header[:48], size, header[58:], body, b"\n" * (len(body) % 2)]
            path = os.path.join(work, f"{case}.deb")
            with open(path, "wb") as f:
                f.write(b"".join(out))
            return [path]

        def version(text):
            return replaced(text, f"Version: {VERSION}\n", "Version: 9.9.9\n", "control")

        link = "./usr/bin/cube"
        linked = variant("linked", links={link: "cubes"})
        relinked = self.expecting("check_deb.py", linked)
        man = "./usr/share/man/man1/cubes.1.gz"
        # lintian's files go with its TMPDIR: the one given stays empty.
        tmp = self.folder()
        status, output = self.check(
            "tests/check_deb.py", package, env={**os.environ, "TMPDIR": tmp}
        )
        self.assertEqual(status, 0, output)
        self.assertEqual(os.listdir(tmp), [], "what check_deb.py left in TMPDIR")
        self.cases(
            "check_deb.py",
            None,
            [
                # The override in its place, overriding nothing: lintian
                # must then see the statically linked program.
                (
                    "an empty override",
                    "statically-linked-binary",
                    variant("override", files={"./usr/share/lintian/overrides/cubes": b""}),
                ),
                # The listing, shown as a diff of the expected copy.
                (
                    "no man page",
                    r"\A--- tests/expected/deb\.txt\n\+\+\+ found\n@@ .*(\n.*)*"
                    + diff("-", rf"-rw-r--r-- 0/0 root/root \S+ \S+ {man}"),
                    variant("man", dropped=[man]),
                ),
                (
                    "a LICENSE in /usr",
                    diff("+", r"-rw-r--r-- 0/0 root/root \S+ \S+ \./usr/LICENSE"),
                    variant("licence", files={"./usr/LICENSE": b"MIT\n"}),
                ),
                ("an extra symlink", diff("+", r"l\S+ .* \./usr/bin/cube -> cubes"), linked),
                (
                    "a mode changed",
                    diff("+", r"-rwx------ .* \./usr/bin/cubes"),
                    variant("mode", modes={"./usr/bin/cubes": 0o700}),
                ),
                ("a day late", diff("+", rf".* {LATE} \./usr/bin/cubes"), [late]),
                ("another version", diff("+", r"Version: 9\.9\.9"), variant("version", version)),
            ],
        )
        # Checked by a copy of the checker that expects the link to cubes.
        self.cases(
            relinked,
            None,
            [
                (
                    "a symlink's target changed",
                    diff("-", r"l\S+ .* \./usr/bin/cube -> cubes") + r"\+l\S+ .* -> cubes\.1\n",
                    variant("relinked", links={link: "cubes.1"}),
                )
            ],
        )


class Install(Checker):
    WORK_TREE = True
    REACHED = ["tests/check_install.py"]

    def test_bad_installs(self):
        work = self.folder()
        good = os.path.join(work, "good")
        self.cases("check_install.py", ["--cmake", ARGS.cmake, "--build", ARGS.build, good], [])

        def variant(case, edit):
            """The good install after edit(folder)."""
            folder = os.path.join(work, case)
            shutil.copytree(good, folder, symlinks=True)
            edit(folder)
            return [folder]

        def add(name):
            def edit(folder):
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                open(os.path.join(folder, name), "w").close()

            return edit

        def link(target):
            return lambda folder: os.symlink(target, os.path.join(folder, "bin/cube"))

        man, override = "share/man/man1/cubes.1.gz", "share/lintian/overrides/cubes"
        linked = variant("linked", link("cubes"))
        relinked = self.expecting("check_install.py", linked)
        self.cases(
            "check_install.py",
            None,
            [
                (
                    "no man page",
                    r"\A--- tests/expected/install\.txt\n\+\+\+ found\n@@ .*(\n.*)*"
                    + diff("-", rf"-rw-r--r-- {man}"),
                    variant("man", lambda f: os.remove(os.path.join(f, man))),
                ),
                (
                    "the .deb's own file",
                    diff("+", f"-rw-r--r-- {override}"),
                    variant("deb", add(override)),
                ),
                (
                    "the .tar.gz's own file",
                    diff("+", "-rw-r--r-- LICENSE"),
                    variant("tgz", add("LICENSE")),
                ),
                ("an extra symlink", diff("+", r"l\S+ bin/cube -> cubes"), linked),
                (
                    "a mode changed",
                    diff("+", "-rw-r--r-- bin/cubes"),
                    variant("mode", lambda f: os.chmod(os.path.join(f, "bin/cubes"), 0o644)),
                ),
                (
                    "an install that fails",
                    "the install ended with status",
                    ["--cmake", ARGS.cmake, "--build", work, os.path.join(work, "none")],
                ),
            ],
        )
        # Checked by a copy of the checker that expects the link to cubes.
        self.cases(
            relinked,
            None,
            [
                (
                    "a symlink's target changed",
                    diff("-", r"l\S+ bin/cube -> cubes") + r"\+l\S+ bin/cube -> cubes\.1\n",
                    variant("relinked", link("cubes.1")),
                )
            ],
        )


class Presets(Checker):
    """The list of builds: a build added with nothing else said of it; and
    ctest runs in which a test did not pass, in each way that ctest prints,
    or is not in the log, or of a build folder whose tests ctest cannot
    list, or that has none."""

    REACHED = ["tests/presets.py:faults,listed,ran"]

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
            (
                "a failure found in the output by a pattern of two lines",
                "Told Failed  Error regular expression found in output. Regex=\\[\n",
                'add_test(Told "printf" "said\\\\nFAIL")\n'
                'set_tests_properties(Told PROPERTIES FAIL_REGULAR_EXPRESSION "\\nFAIL")\n',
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
                (
                    "a build with no test",
                    "default: ctest lists no test in",
                    ["ran", "default", self.folder(), good[3]],
                ),
                (
                    "a folder ctest cannot list",
                    "default: ctest -N ended with 1 in",
                    ["ran", "default", os.path.join(work, "no-such-folder"), good[3]],
                ),
            ],
        )


class CI(Checker):
    """CI's checkers (ci.py) fail a build whose tests fail or skip, a
    program that writes another full list, files built twice that differ or
    are missing, and a plan that is not the expected copy; its executor
    stops at the first step that fails, naming it, runs what the steps
    began name for the end, and leaves nothing behind, in $TMPDIR least of
    all."""

    WORK_TREE = True

    REACHED = ["tests/ci.py"]

    def test_bad_builds(self):
        work = self.folder()

        def build(case, command, names=("Oracle", "Reading")):
            """A folder of ctest's with a test of each name, running command."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                for name in names:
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

        skipped = build("skipped", 'sh -c "exit 77"')
        self.cases(
            "ci.py",
            build("passing", "true"),
            [
                ("tests that fail", "default: tests failed, status 8", build("failing", "false")),
                ("no tests", "default: tests failed, status 8", build("none", "true", ())),
                ("tests skipped", "default: Oracle Skipped", skipped),
                (
                    "a log of tests skipped",
                    "default: Oracle Skipped",
                    ["ran", "default", skipped[2], skipped[-1]],
                ),
            ],
        )
        self.cases(
            "ci.py",
            ["list", "cubes", ARGS.cubes],
            [
                ("another list", "cat writes a different full list", ["list", "cat", "cat"]),
                (
                    "a program that fails",
                    "false writes a different .*, status 1",
                    ["list", "false", "false"],
                ),
                (
                    "a program missing",
                    "(?m)^ci.py: ./no-such-program: No such file or directory$",
                    ["list", "missing", "./no-such-program"],
                ),
            ],
        )
        one, other = tree("one", {"a": "a", "b": "b"}), tree("other", {"a": "a", "b": "c"})
        self.cases(
            "ci.py",
            ["same", one, one, "a", "b"],
            [
                ("files that differ", "b: .* differ", ["same", one, other, "a", "b"]),
                ("a file missing", "c: not in both", ["same", one, one, "a", "c"]),
                (
                    "a file to size missing",
                    "(?m)^ci.py: .*/c: No such file or directory$",
                    ["sizes", os.path.join(one, "c")],
                ),
            ],
        )
        status, output = self.check("tests/ci.py", "sizes", os.path.join(one, "b"))
        self.assertEqual(
            (status, output), (0, f"b: 1 bytes, sha256 {hashlib.sha256(b'b').hexdigest()}\n")
        )

    def test_wine(self):
        """The wine server kept up and ended through harness, by a wine
        environment that logs what it runs and fails where it runs with
        any of ci.py's streams, or the command given it to fail."""
        work = self.folder()
        log = os.path.join(work, "log")

        def env(failing):
            path = os.path.join(work, failing.replace(" ", "-") or "passing")
            with open(path, "w") as f:
                f.write(
                    "#!/bin/sh\nfor fd in 0 1 2; do\n"
                    '  test "$(readlink /proc/$$/fd/$fd)" = /dev/null || exit 1\ndone\n'
                    f'echo "$*" >>{log}\ntest "$*" != "{failing}"\n'
                )
            os.chmod(path, 0o755)
            return path

        passing = env("")
        server = "wineserver -k\nwineserver -w\n"
        # keep: a first run, which makes the prefix, its server ended, one
        # that stays, and the run again; end: the server ended, and gone.
        for action, ran in [
            ("keep", f"wine cubes.exe 27\n{server}wineserver -p\nwine cubes.exe 27\n"),
            ("end", server),
        ]:
            with self.subTest(action):
                status, output = self.check(
                    "tests/ci.py", "wine", action, passing, "cubes.exe", "27"
                )
                with open(log) as f:
                    found = f.read()
                os.remove(log)
                self.assertEqual((status, found), (0, ran), output)
        self.cases(
            "ci.py",
            None,
            [
                (
                    "no server kept",
                    "(?m)^ci.py: Command .*'wineserver', '-p'.* returned non-zero exit status 1",
                    ["wine", "keep", env("wineserver -p"), "cubes.exe"],
                ),
                (
                    "a first run that fails",
                    "(?m)^ci.py: Command .*'wine', 'cubes.exe'.* returned non-zero exit status 1",
                    ["wine", "keep", env("wine cubes.exe"), "cubes.exe"],
                ),
                (
                    "a server that does not end",
                    "(?m)^ci.py: Command .*'wineserver', '-w'.* returned non-zero exit status 1",
                    ["wine", "end", env("wineserver -w")],
                ),
            ],
        )

    def test_plan(self):
        """The plan, compared whole with its expected copy: the tree's is
        it, and the copy of a tree whose plan has lost a step differs, with
        a diff; a README without its test command has no plan, and nothing
        is run."""
        work = self.folder()

        def variant(case, name, old, new):
            root = os.path.join(work, case)
            copy_tracked(ROOT, root)
            path = os.path.join(root, name)
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(replaced(text, old, new, name))
            return os.path.join(root, "tests", "ci.py")

        expected = os.path.join(ROOT, "tests", "expected", "ci-plan.txt")
        status, output = self.check("tests/ci.py", "plan", "--expected", expected)
        self.assertEqual(status, 0, output)
        dropped = variant("dropped", "tests/ci.py", LINT_STEP, "")
        status, output = self.check(dropped, "plan", "--expected", expected)
        self.assertEqual(status, 1, output)
        self.assertRegex(output, r"\n\+\+\+ found\n(.*\n)*-the lint: python3 tests/lint.py\n")
        heading = "Build and run the tests:\n"
        untold = variant("untold", "README.md", heading, "Build the tests:\n")
        for args in [["plan"], []]:
            with self.subTest(args):
                status, output = self.check(untold, *args)
                self.assertEqual(status, 1, output)
                message = (
                    "ci.py: README.md: no block of one line after 'Build and run the tests:'\n"
                )
                self.assertEqual(output, message)

    def test_executor(self):
        """Plans of steps that pass and fail, run in a $TMPDIR that must be
        left empty, SOURCE_DATE_EPOCH set."""
        work, tmp = self.folder(), self.folder()
        # Each step sees a TMPDIR of the run's own, JOBS, no SOURCE_DATE_EPOCH,
        # and /dev/null as its standard input.
        sees = (
            'test "$TMPDIR" != "$CALLER" && touch "$TMPDIR/left" @SCRATCH@/left'
            ' && test "$JOBS" = 3 && test -z "${SOURCE_DATE_EPOCH+set}"'
            ' && test "$(readlink /proc/self/fd/0)" = /dev/null'
        )
        plans = {
            "passing": f"sees: sh -c {shlex.quote(sees)}\n    at the end: echo ended\n",
            "failing": "passes: true\n    at the end: echo ended\nfails: sh -c 'exit 3'\n"
            "never: echo never-ran\n",
            "missing": "no program: ./no-such-program\n",
            "an end that fails": "passes: true\n    at the end: false\n",
            "not a plan": "    at the end: true\n",
            # ci.py ended by SIGTERM while a step runs, as by a time limit:
            # the step's whole group ends, and a SIGTERM while the ends run
            # is ignored.
            "ended": "begins: true\n    at the end: echo ended\n"
            "ends ci.py: sh -c '(sleep 5; echo survived | tr a-z A-Z) & kill -TERM $PPID; wait'\n"
            "    at the end: sh -c 'kill -TERM $PPID; echo again'\n",
        }
        for name, text in plans.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        caller = {"TMPDIR": tmp, "CALLER": tmp, "SOURCE_DATE_EPOCH": "1"}
        with mock.patch.dict(os.environ, caller):
            for name, status, message in [
                ("passing", 0, r"step 1, sees passed in \d+ s\n.*\nended\n.*at the end passed"),
                ("failing", 1, "ended\n.*step 2, fails failed, status 3"),
                ("missing", 1, "step 1, no program failed, No such file or directory"),
                ("an end that fails", 1, "at the end failed, status 1"),
                ("not a plan", 1, "ci.py: line 1 is neither a step nor its end"),
                (
                    "ended",
                    1,
                    r"again\n.*ended\n.*at the end passed in \d+ s\n"
                    ".*signal 15 ignored: the ends are running\n.*ci.py: stopped by signal 15",
                ),
            ]:
                with self.subTest(name):
                    plan = os.path.join(work, name)
                    done, output = self.check(
                        "tests/ci.py", "--jobs", "3", "--plan", plan, input=""
                    )
                    self.assertEqual(done, status, output)
                    self.assertRegex(output, re.compile(message, re.S))
                    self.assertNotIn("never-ran", output)
                    self.assertNotIn("SURVIVED", output)
                    self.assertEqual(os.listdir(tmp), [], "nothing is left in $TMPDIR")


# The step of the plan that runs the lint.
LINT_STEP = '        Step("the lint", ["python3", "tests/lint.py"]),\n'

MAIN = re.compile(r"^if __name__ == [\"']__main__[\"']:", re.M)


class Scripts(Checker):
    """Every tracked Python file that starts with a #! line is a script
    that behaves as a Unix tool: --help prints its usage on standard output
    and ends with status 0, and an option it does not know prints the usage
    on standard error and ends with status 2, with no traceback.  Any other
    is a module, which has no __main__ block."""

    WORK_TREE = True

    def test_scripts(self):
        for name in tracked("*.py"):
            path = os.path.join(ROOT, name)
            with open(path) as f:
                text = f.read()
            if not text.startswith("#!"):
                with self.subTest(f"{name}, a module"):
                    self.assertIsNone(MAIN.search(text), f"{name} is no script, yet has a __main__")
                continue
            with self.subTest(name):
                done = subprocess.run(
                    [sys.executable, path, "--help"], capture_output=True, text=True, timeout=60
                )
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, r"\Ausage: ")
            with self.subTest(f"{name} --no-such-option"):
                done = subprocess.run(
                    [sys.executable, path, "--no-such-option"],
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertRegex(done.stderr, r"\Ausage: ")
                self.assertNotIn("Traceback", done.stderr)


class Breaks(Checker):
    """breaks.py --check fails a tree in which a break's text has gone from
    its file, or a break names a test that tests/CMakeLists.txt does not
    define, a check that the lint script does not have or a build that is
    none, or when the lint script cannot list its checks; --changed selects
    the breaks whose files, or whose tests' definitions, differ from the
    last release commit, and every break when what decides the tests
    differs, or there is no release to compare with; a break whose tests
    ctest did not run is no break that holds.  Each tree is a copy of ours,
    committed as a release, then changed."""

    WORK_TREE = True

    REACHED = ["tests/breaks.py:edited,registrations,lint,stale,definition,changed,plan"]

    def tree(self, case, edits=(), files={}, committed=(), released=True):
        """A copy of the tracked files, committed with the changelog's newest
        entry released (or not), then the commits of committed (each a list
        of edits), and the edits (file, old, new) and files written made."""
        root = os.path.join(self.work, case)
        copy_tracked(ROOT, root)
        git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t"]
        path = os.path.join(root, "packaging/changelog")
        newest = "unstable" if released else "UNRELEASED"
        text = re.sub(r"\) [\w-]+;", f") {newest};", open(path).read(), count=1)
        open(path, "w").write(text)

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
            (
                "a lint script that cannot list its checks",
                "tests/lint.py --list ended with 1:\nno list",
                [],
                {"tests/lint.py": 'import sys\nsys.exit("no list")\n'},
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

        def selects(script, args, want):
            """That breaks.py --changed --dry-run, with args, selects the
            breaks want."""
            status, output = self.check(script, "--changed", "--dry-run", *args)
            self.assertEqual(status, 0, output)
            only = args[1:]
            lines = {
                f"{n}: {', '.join(b for b in tests if not only or b in only)}"
                for n, (_, tests) in breaks.BREAKS.items()
                if n in want and (not only or set(only) & set(tests))
            }
            self.assertEqual(set(output.splitlines()), lines)

        def concerning(*named, path=None):
            """The breaks that name any of the tests named or edit path."""
            return {
                name
                for name, (edits, tests) in breaks.BREAKS.items()
                if set(named) & set(sum(tests.values(), []))
                or any(edit[0] == path for edit in edits)
            }

        def appended(path):
            """An edit that adds a blank line at the end of the file at path."""
            with open(os.path.join(ROOT, path)) as f:
                text = f.read()
            return (path, text, text + "\n")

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
            # A commit since the release that leaves the changelog alone.
            (
                "committed since the release",
                [],
                [("change", [comment])],
                [],
                concerning(path="main.cpp"),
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
                concerning(
                    "Docs",
                    "DocsCmd",
                    "Checkers.Docs",
                    "Checkers.DocsCmd",
                    path="tests/test_docs.py",
                ),
            ),
            # A checker that a group's REACHED names, and a decorator of a
            # group's class.
            (
                "a checker's script",
                [appended("tests/check_zip.py")],
                [],
                [],
                concerning("Checkers.Zip", path="tests/check_zip.py"),
            ),
            (
                "a group's decorator",
                [
                    (
                        "tests/test_checkers.py",
                        "\nclass Zip" "(Checker):",
                        "\n@unittest.skipIf(False, '')\nclass Zip" "(Checker):",
                    )
                ],
                [],
                [],
                concerning("Checkers.Zip", path="tests/test_checkers.py"),
            ),
            # A file that a registration names from the top of the tree.
            (
                "a file of the top",
                [appended("cubes.rc.in")],
                [],
                [],
                concerning("Checkers.Version", path="cubes.rc.in"),
            ),
            (
                "the lint script",
                [("tests/lint.py", "import argparse\n", "import argparse\n\n")],
                [],
                [],
                concerning(
                    "Checkers.Lint",
                    *(f"lint:{check}" for check in breaks.lint()[1]),
                    path="tests/lint.py",
                ),
            ),
            ("one build", [comment], [], ["--build", "windows"], concerning(path="main.cpp")),
            # What decides which tests there are and what they run, and the
            # breaks themselves.
            *(
                (path, [appended(path)], [], [], everything)
                for path in [
                    "tests/harness.py",
                    "tests/CMakeLists.txt",
                    "CMakeLists.txt",
                    "CMakePresets.json",
                    "tests/breaks.py",
                    "tests/fuzz/reader.cpp",
                ]
            ),
        ]:
            with self.subTest(name):
                selects(self.tree(name, edits, committed=committed), args, want)
        # Nothing to compare with: no release, or a history cut short.
        shallow = os.path.join(self.work, "shallow")
        cloned = os.path.dirname(os.path.dirname(self.tree("cloned")))
        subprocess.run(
            ["git", "clone", "-q", "--depth", "1", f"file://{cloned}", shallow], check=True
        )
        for name, script in [
            ("no release", self.tree("no release", released=False)),
            ("a shallow clone", os.path.join(shallow, "tests", "breaks.py")),
        ]:
            with self.subTest(name):
                selects(script, [], everything)
        # REACHED written with a module-level name.
        source = (
            'RUNNER = "tests/test_docs.py:main"\n\n\nclass G:\n    REACHED = [f"{RUNNER},plain"]\n'
        )
        self.assertIn("tests/test_docs.py", breaks.definition(source, "G")[1])

    def test_red(self):
        """A ctest that dies before it writes its log, which still holds
        the run before, gives no results, and so no break that holds."""
        folder = self.folder()
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
            f.write('add_test(Passes "true")\nadd_test(Dies "sh" "-c" "kill -9 $PPID")\n')
        self.assertEqual(breaks.red(folder, folder, ["Passes"], lambda: 1), set())
        with self.assertRaisesRegex(breaks.Failure, "no result in ctest's log for Dies, Passes"):
            breaks.red(folder, folder, ["Passes", "Dies"], lambda: 1)


# A fault of each family of checks that .clang-tidy turns on.
TIDY = [
    ("bugprone", "int f(double d)\n{\n    int i = d;\n    return i;\n}\n"),
    ("performance", "#include <string>\nstd::size_t f(const std::string s) { return s.size(); }\n"),
    (
        "readability",
        "bool f(int x)\n{\n    if (x > 0)\n        return true;\n    return false;\n}\n",
    ),
]

# Files in a folder that no check names, each a fault of the checks named.
NEW_FILES = {
    "new/deep/spaced.cpp": ("int  f( ) {return 0;}\n", ["format"]),
    "new/deep/unused.py": ("import os\nx = ( 1 )\n", ["black", "flake8"]),
    "new/deep/script": ("#!/bin/sh\necho $1\n", ["shellcheck"]),
    "new/deep/spaced-script": ("#! /bin/sh\necho $1\n", ["shellcheck"]),
    "new/deep/readability.cpp": (TIDY[2][1], ["tidy"]),
}


# The expected copy of lint.py --list: its checks, in the order it makes
# them, written out so that a check dropped, added or moved is seen.
LINT_CHECKS = ["tracked", "format", "black", "flake8", "shellcheck", "tidy"]


class Lint(Checker):
    """lint.py, with no check named as CI runs it, fails a tree with a
    tracked file that .gitignore ignores (its first check); each check
    finds its fault in a file of a new folder, which no list names; outside
    a git work tree it skips; and .clang-tidy turns on each family of
    checks it names, each failing a fault of its own."""

    WORK_TREE = True

    REACHED = ["tests/lint.py"]

    def test_checks(self):
        work = self.folder()

        def tree(case, files={}):
            """A copy of the tracked files with files added, and tracked."""
            root = os.path.join(work, case)
            copy_tracked(ROOT, root)
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            subprocess.run(["git", "-C", root, "add", "-f", "--", *files, "."], check=True)
            return os.path.join(root, "tests", "lint.py")

        good = tree("good")
        exported = tree("exported")
        shutil.rmtree(os.path.join(work, "exported", ".git"))
        for name, lint, args, status, message in [
            ("passing", good, ["tracked", "format", "black", "flake8", "shellcheck"], 0, r"\A\Z"),
            ("--list", good, ["--list"], 0, "\\A" + "\n".join(LINT_CHECKS) + "\n\\Z"),
            ("a check that is none", good, ["nosuch"], 2, "lint.py: error: no check nosuch"),
            ("outside a work tree", exported, [], SKIPPED, r"\Alint.py: needs a git work tree"),
        ]:
            with self.subTest(name):
                done, output = self.check(lint, *args)
                self.assertEqual(done, status, output)
                self.assertRegex(output, message)
        bad = [("a tracked file .gitignore ignores", "the tracked check failed", [])]
        self.cases(tree("ignored", {"cache.pyc": "\n"}), None, bad)
        bad = [
            (
                f"{check}: {name}",
                f"{re.escape(name)}.*\n(.*\n)*lint.py: the {check} check failed",
                [check],
            )
            for name, (_, checks) in NEW_FILES.items()
            for check in checks
        ]
        added = {name: text for name, (text, _) in NEW_FILES.items()}
        self.cases(tree("added", added), None, bad)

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
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in [
        "cpack",
        "config",
        "exe",
        "unstripped",
        "bin",
        "cmd",
        "source",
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
        parser.add_argument(
            f"--{option}", default="", help="for the groups that take it (default: none)"
        )
    parser.add_argument("--windows", action="store_true", help="the build is for Windows")
    parser.add_argument(
        "group", metavar="GROUP", choices=groups(__name__), help="the group to run: %(choices)s"
    )
    ARGS = parser.parse_args()
    return run_group(__name__, ARGS.group)


if __name__ == "__main__":
    sys.exit(main())
