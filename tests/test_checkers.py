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
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import breaks
import changelog
import check_texts
from harness import (
    ROOT,
    copy_tracked,
    git,
    groups,
    is_work_tree,
    replaced,
    run_group,
    tracked,
)

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release as releaser  # noqa: E402

README = os.path.join(ROOT, "README.md")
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
    WORK_TREE = True
    REACHED = [f"{DOCS_RUNNER},man_blocks,bash_results,run_in_bash", "tests/check_texts.py"]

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

    def test_bad_texts(self):
        work = self.folder()

        def tree(case, edits=()):
            """A copy of the tracked files with the edits (file, old, new)
            made, old None adding new at the end."""
            root = os.path.join(work, case)
            copy_tracked(ROOT, root)
            for name, old, new in edits:
                path = os.path.join(root, name)
                with open(path) as f:
                    now = f.read()
                with open(path, "w") as f:
                    f.write(now + new if old is None else replaced(now, old, new, name))
            return [root, *printed]

        printed = ["--printed", "cubes: read error: <reason>"]
        printed += ["--printed", "cubes: write error: <reason>", "--any-reason"]
        # A quote of another program's message, in each text as its kind
        # marks one.
        quoted = {
            "markdown": "\n`cube: write error: <reason>`\n",
            "text": '\n"cube: write error: <reason>"\n',
            "man": '.RB \\(dq "cube: write error:" "\\ \\fIreason\\fP\\(dq"\n',
        }
        texts = tracked(*check_texts.TEXTS)
        bad = [
            (
                f"another program's quote in {name}",
                f"{re.escape(name)}:\\d+: quotes 'cube: write error: <reason>'",
                tree(name, [(name, None, quoted[check_texts.kind(name)])]),
            )
            for name in texts
        ]
        read = "`cubes: read error: <reason>`"
        pipe = "`cubes: write error: Broken pipe`"

        def readme(old, new):
            return [("README.md", old, new)]

        # The width made 10, as a comment left as it was would not say.
        width = "constexpr long long neighbourhood_widths = 8;"
        ten = ("main.cpp", width, width.replace("8", "10"))
        named = "within neighbourhood_widths run widths"
        tidy = "(1000 for three digits)"
        for case, message, edits, *strict in [
            ("a read error's", "quotes 'cube: read error", readme(read, read.replace("s:", ":"))),
            (
                "a dotted name",
                "quotes 'cubes.exe: read",
                readme(read, read.replace(":", ".exe:", 1)),
            ),
            (
                "a hyphened name",
                "quotes 'my-cubes: read",
                readme(read, read.replace("`", "`my-", 1)),
            ),
            ("a message outside a quote", "outside a quote", readme(read, read.strip("`"))),
            ("another reason's name", "quotes 'cube: write", readme(pipe, pipe.replace("s:", ":"))),
            ("a reason not printed", "quotes 'cubes: write error: Broken pipe'", [], "strict"),
            (
                "the width 10, .clang-tidy's comment 8",
                r"\.clang-tidy:\d+: says 8 run widths, but .* 10",
                [ten, (".clang-tidy", tidy, tidy.replace(")", ", 8 run widths)"))],
            ),
            (
                "the width 10, main.cpp's comment eight, across a line",
                r"main\.cpp:\d+: says eight run widths, but .* 10",
                [ten, ("main.cpp", named, "within eight run\n    // widths")],
            ),
            (
                "a sentence's first word",
                r"main\.cpp:\d+: says Ten run widths, but .* 8",
                [("main.cpp", width, "// Ten run widths would do.\n    " + width)],
            ),
            (
                "the width with a digit separator and a suffix, .clang-tidy's comment 8",
                r"\.clang-tidy:\d+: says 8 run widths, but .* 1000",
                [
                    ("main.cpp", width, width.replace("8", "1'000LL")),
                    (".clang-tidy", tidy, tidy.replace(")", ", 8 run widths)")),
                ],
            ),
            (
                "a word past twelve",
                r"main\.cpp:\d+: says thirteen run widths, but .* 8",
                [("main.cpp", width, "// thirteen run widths.\n    " + width)],
            ),
            (
                "a word past nineteen",
                r"main\.cpp:\d+: says twenty run widths, but .* 8",
                [("main.cpp", width, "// twenty run widths.\n    " + width)],
            ),
            (
                "a message of another fail() of main.cpp",
                "quotes 'cube: input error: <reason>'",
                [
                    ("main.cpp", 'fail("read error");', 'fail("input error");'),
                    ("README.md", read, read.replace("s: read", ": input")),
                ],
            ),
        ]:
            args = tree(case, edits)
            bad.append((case, message, args[: -1 if strict else None]))
        work_tree = ("not a work tree", "not the top of a git work tree", [work, *printed])
        self.cases("check_texts.py", tree("good"), bad + [work_tree])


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
    WORK_TREE = True
    REACHED = ["tests/check_release.py"]

    def test_bad_releases(self):
        work = self.folder()
        # Outside a work tree, which files are tracked is unknown: a skip.
        status, output = self.check("tests/check_release.py", work)
        self.assertEqual(status, 77, output)
        with open(os.path.join(ARGS.source, "packaging/changelog")) as f:
            text = f.read()
        entries = changelog.entries(os.path.join(ARGS.source, "packaging/changelog"))
        newest, before = entries[0], entries[1]
        heading = text.partition("\n")[0]
        signoff = re.search(r"^ -- .*>  (.*)$", text, re.M)[1]

        def variant(case, edits=(), files={}):
            """A copy of the tracked files with the edits (file, old, new)
            made, old None adding new at the end, and files written."""
            root = os.path.join(work, case)
            copy_tracked(ARGS.source, root)
            for name, old, new in edits:
                path = os.path.join(root, name)
                with open(path) as f:
                    now = f.read()
                with open(path, "w") as f:
                    f.write(now + new if old is None else replaced(now, old, new, name))
            for name, data in files.items():
                with open(os.path.join(root, name), "w") as f:
                    f.write(data)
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
        # An old version named in each file that names one and in each
        # text but the copy itself: a line that the copy does not hold.
        copy = "tests/expected/versions-named.txt"
        kept_lines = open(os.path.join(ARGS.source, copy)).read().splitlines()
        names = {line.partition(": ")[0] for line in kept_lines}
        names |= set(tracked(*check_texts.TEXTS))
        names.discard(copy)
        old = before["Version"]
        bad = []
        for name in sorted(names):
            first = open(os.path.join(ARGS.source, name)).readline()
            edit = (name, first, f"{first}As in cubes {old}.\n")
            message = rf"\n\+{re.escape(name)}: As in cubes {re.escape(old)}\.\n"
            bad.append((f"an old version named in {name}", message, variant(name, [edit])))
        # A line of the copy that its file no longer holds.
        gone_name, _, gone = kept_lines[0].partition(": ")
        bad.append(
            (
                f"a line of {copy} gone",
                rf"\n-{re.escape(kept_lines[0])}\n",
                variant("gone", [(gone_name, gone, gone.replace(old[0], "x", 1))]),
            )
        )
        # The figures made from a made-up output of the bench, kept by the
        # release command, as made, with a figure changed, and kept for
        # another release.
        run = {
            "rounds": 15,
            "table": ["| program | n |", "|---|---|", "| cubes | 1000 |"],
            "ratios": {
                f"cubes at {old}": [0.91, 1.01, 1.11],
                "precomputed list (floor)": [1.51, 1.61, 1.71],
                "cat of the list (floor)": [0.51, 0.56, 0.61],
            },
            "cubes_ms": 0.789,
            "literal": 2222.2,
        }
        figures = [release for release in entries if release["Distribution"] != "UNRELEASED"]
        kept = {
            "version": figures[0]["Version"],
            "against": old,
            "machine": ["a 3-core test machine", "Debian 12, GCC 12"],
            "runs": [run, dict(run, cubes_ms=0.912)],
        }

        def kept_tree(case, kept, edits=()):
            """A copy whose figures are made from kept, then edits made."""
            made = {}
            for name, block in releaser.texts(kept).items():
                text = open(os.path.join(ARGS.source, name)).read()
                made[name] = releaser.PLACE.sub(
                    lambda _: f"{releaser.BEGIN}\n{block}\n{releaser.END}", text
                )
            files = {**made, releaser.KEPT: json.dumps(kept)}
            root = variant(case, files=files)
            # Tracked, as the release commit holds it.
            git("add", releaser.KEPT, tree=root[0])
            for name, old, new in edits:
                with open(os.path.join(root[0], name), "r+") as f:
                    text = replaced(f.read(), old, new, name)
                    f.seek(0)
                    f.truncate()
                    f.write(text)
            return root

        end = f"\n{releaser.END}"
        # A release after the newest entry, its bench's output not kept.
        maintainer = re.search(r"^ -- (.*>)  ", text, re.M)[1]
        after = email.utils.parsedate_to_datetime(newest["Date"]) + datetime.timedelta(days=1)
        later = (
            "cubes (99.0.0) unstable; urgency=medium\n\n  * Released.\n\n"
            f" -- {maintainer}  {email.utils.format_datetime(after)}\n\n"
        )
        unkept = variant("unkept", [("packaging/changelog", heading, later + heading)])
        if os.path.exists(os.path.join(unkept[0], releaser.KEPT)):
            os.remove(os.path.join(unkept[0], releaser.KEPT))
        bad += [
            (
                "a figure of the README changed",
                r"--- README\.md\n\+\+\+ found\n(?:.*\n)*"
                r"-.* 0\.79 to 0\.91 ms.*\n\+.* 0\.79 to 0\.92 ms",
                kept_tree("changed", kept, [("README.md", "0.79 to 0.91", "0.79 to 0.92")]),
            ),
            (
                "bench/README.md without its figures' end",
                r"--- bench/README\.md\n",
                kept_tree("end", kept, [("bench/README.md", end, "")]),
            ),
            (
                "the bench's output of another release",
                "the bench's output of cubes 0.0.1, not",
                kept_tree("other", dict(kept, version="0.0.1")),
            ),
            (
                "a release without the bench's output",
                f"{re.escape(releaser.KEPT)}: not in the tree, but the figures of cubes 99.0.0",
                unkept,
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
        # the same; a line that names a version, in the copy too, the
        # newest's and the last release's filled in; figures made from the
        # bench's output kept.
        history = f"// Timed on the code released as {old}.\n"
        named = f"Version {newest['Version']}, after {figures[0]['Version']}.\n"
        for case, args in [
            ("one", kept_tree("one", dict(kept, runs=[run, run]))),
            (
                "named",
                variant(
                    "named",
                    [
                        ("main.cpp", "#include <algorithm>\n", history + "#include <algorithm>\n"),
                        ("README.md", None, named),
                        ("tests/expected/versions-named.txt", None, f"main.cpp: {history}"),
                        (
                            "tests/expected/versions-named.txt",
                            None,
                            "README.md: Version {version}, after {release}.\n",
                        ),
                    ],
                ),
            ),
            ("kept", kept_tree("kept", kept)),
        ]:
            with self.subTest(case):
                status, output = self.check("tests/check_release.py", *args)
                self.assertEqual(status, 0, output)


def files(root):
    """The bytes of each file of the tree at root, by name, but git's own and
    Python's caches: what git status cannot give where there is no git."""
    found = {}
    for top, folders, names in os.walk(root):
        folders[:] = [f for f in folders if f not in (".git", "__pycache__")]
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                found[os.path.relpath(os.path.join(top, name), root)] = f.read()
    return found


class ReleaseCommand(Checker):
    """The release command refuses, with one line and status 1, a version
    that is not the open entry's, a tree with uncommitted changes, a
    release already made, a version below the last release, an entry that
    lists no change or only the empty bullets that dch leaves, a text
    without its place for the figures and a tree that is no git work tree;
    none of them edits the tree.  Each tree has an open entry, one of its
    own where the source's newest is released, but the one whose release is
    already made."""

    WORK_TREE = True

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
            git("add", "-A", tree=root)
            git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", case, tree=root)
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
        # The bullets with no words that dch leaves for the changes.
        bullets = re.sub(r"\A(.*\n)(?:.*\n)*?( -- )", r"\1\n  * \n  * \n\n\2", text, count=1)
        no_git = tree("no-git", text)
        shutil.rmtree(os.path.join(no_git, ".git"))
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
                "an entry of empty bullets",
                "has only empty bullets",
                tree("bullets", bullets),
                opened,
            ),
            ("no git work tree", "needs a git work tree: ", no_git, opened),
            (
                "a README without its place for the figures",
                "README.md has no one place for the figures",
                tree("unmarked", text, unmarked),
                opened,
            ),
        ]:
            with self.subTest(name):
                before = files(root)
                status, output = self.check(
                    os.path.join(root, "packaging/release.py"), version, cwd=root
                )
                self.assertEqual(status, 1, output)
                self.assertRegex(output, r"\Arelease\.py: [^\n]*\n\Z")
                self.assertRegex(output, message)
                after = files(root)
                changed = sorted(
                    n for n in before.keys() | after.keys() if before.get(n) != after.get(n)
                )
                self.assertEqual(changed, [], "the tree is as it was")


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
        with open(os.path.join(ROOT, "tests", "test_checkers.py")) as f:
            reached = breaks.definition(f.read(), "DocsCmd")[1]
        self.assertIn(DOCS_RUNNER.partition(":")[0], reached)

    def test_red(self):
        """A ctest that dies before it writes its log, which still holds
        the run before, gives no results, and so no break that holds."""
        folder = self.folder()
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
            f.write('add_test(Passes "true")\nadd_test(Dies "sh" "-c" "kill -9 $PPID")\n')
        self.assertEqual(breaks.red(folder, folder, ["Passes"], lambda: 1), set())
        with self.assertRaisesRegex(breaks.Failure, "no result in ctest's log for Dies, Passes"):
            breaks.red(folder, folder, ["Passes", "Dies"], lambda: 1)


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
