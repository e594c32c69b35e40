#!/usr/bin/env python3
"""The checkers of the packages, the documents and the release, each held to
inputs it must reject: each bad input is made from a good package or text,
with one fault, and the checker must fail on it, saying what is wrong.

    test_checkers.py [--cpack CPACK --config FILE] [--exe EXE --unstripped EXE]
                     [--bin DIR] [--cmd EMULATOR] [--source DIR --version V]
                     GROUP

GROUP is one of the TestCase classes below; each takes the options it
names.  Zip and Tarball make the package with cpack from the build's
configuration FILE, in a folder of their own.  The exit status is 77 when
every test of the group was skipped."""

import argparse
import copy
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

from groups import run_group
from tracked import copy_tracked

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "README.md")
ARGS = None


class Checker(unittest.TestCase):
    def check(self, script, *args):
        """Runs the checker script on args; gives its status and output."""
        out = subprocess.run(
            [sys.executable, os.path.join(HERE, script), *map(str, args)],
            capture_output=True,
            text=True,
            timeout=300,
        )
        return out.returncode, out.stdout + out.stderr

    def cases(self, script, good, bad):
        """good: the arguments the checker must pass; bad: (name, message,
        arguments), each of which it must reject with a message that
        matches."""
        status, output = self.check(script, *good)
        self.assertEqual(status, 0, output)
        for name, message, args in bad:
            with self.subTest(name):
                status, output = self.check(script, *args)
                self.assertNotEqual(status, 0, output)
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
            if name.endswith((".zip", ".tar.gz"))
        )


class Zip(Checker):
    def test_bad_zips(self):
        work, package = self.folder(), self.package("ZIP")
        good = zipfile.ZipFile(package)
        top = os.path.splitext(os.path.basename(package))[0]
        files_of = {n: good.read(n) for n in good.namelist() if not n.endswith("/")}
        readme, exe = f"{top}/README.txt", f"{top}/cubes.exe"
        unstripped = open(ARGS.unstripped, "rb").read()
        changed = files_of[exe][:-1] + bytes([files_of[exe][-1] ^ 1])

        def variant(name, files={}, rename={}):
            """The zip with files replaced and entries renamed."""
            folder = os.path.join(work, name)
            os.makedirs(folder)
            path = os.path.join(folder, os.path.basename(package))
            with zipfile.ZipFile(path, "w") as z:
                for entry, data in {**files_of, **files}.items():
                    z.writestr(rename.get(entry, entry), data)
            return path

        text = files_of[readme]
        underline = re.search(rb"\r\n-+\r\n", text)[0]
        short = text.replace(underline, underline.replace(b"-", b"", 1), 1)
        out = os.path.join(work, "out")
        self.cases(
            "check_zip.py",
            [package, ARGS.exe, os.path.join(work, "good")],
            [
                (
                    "LF",
                    "not CRLF",
                    [variant("LF", {readme: text.replace(b"\r\n", b"\n")}), ARGS.exe, out],
                ),
                (
                    "Ctrl-D",
                    "not for Windows",
                    [variant("Ctrl-D", {readme: text + b"Press Ctrl-D.\r\n"}), ARGS.exe, out],
                ),
                (
                    "underline one short",
                    "an underline of",
                    [variant("underline", {readme: short}), ARGS.exe, out],
                ),
                (
                    "another exe",
                    "not .*, the one built",
                    [variant("exe", {exe: changed}), ARGS.exe, out],
                ),
                (
                    "another folder",
                    "holds",
                    [variant("folder", rename={readme: "cubes/README.txt"}), ARGS.exe, out],
                ),
                # The exe compared is the unstripped one, so that only its
                # debug sections are wrong.
                (
                    "not stripped",
                    "debug sections",
                    [variant("strip", {exe: unstripped}), ARGS.unstripped, out],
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

        def variant(case, files={}, rename=None):
            """The tarball with files replaced or added, its folder renamed."""
            folder = os.path.join(work, case)
            os.makedirs(folder)
            path = os.path.join(folder, name)
            with tarfile.open(path, "w:gz") as tar:
                for member, data in members:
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

        lintian = f"{top}/share/lintian/overrides/cubes"
        self.cases(
            "check_tarball.py",
            [package, os.path.join(work, "good")],
            [
                ("lintian override", "lintian", variant("lintian", {lintian: b"cubes\n"})),
                ("another folder", "top folders", variant("folder", rename="cubes")),
                (
                    "an absent file",
                    "names share/doc/cubes/NEWS, which is not there",
                    variant("absent", {readme: text + b"See share/doc/cubes/NEWS.\n"}),
                ),
                (
                    "another folder's README",
                    "does not name its folder",
                    variant("readme", {readme: text.replace(top.encode(), b"cubes-0.9")}),
                ),
            ],
        )


def transcript_faults(prompt, lang, command):
    """Documents that the docs runner must reject: one whose transcripts are
    gone, and one whose command is shown without the output it prints."""
    return [
        ("no transcripts", "no transcript ran", f"```{lang}\n{command}\n```\n"),
        ("output not shown", "shown:", f"```{lang}\n{prompt}{command}\n```\n"),
    ]


class Docs(Checker):
    def test_bad_documents(self):
        args = ["--bin", ARGS.bin]
        faults = transcript_faults("$ ", "", "echo 1000 | cubes")
        self.cases("test_docs.py", [*args, README], self.documents(faults, *args))


class DocsCmd(Checker):
    def test_bad_documents(self):
        args = ["--cmd", ARGS.cmd, "--bin", ARGS.bin]
        missing = (
            open(README).read().replace("cubes.exe < bound.txt", "cubes.exe < no-such-file.txt")
        )
        faults = transcript_faults("C:\\> ", "bat", "echo 1000 | cubes.exe") + [
            ("a file that is not there", "no-such-file.txt", missing)
        ]
        self.cases("test_docs.py", [*args, README], self.documents(faults, *args))


class Release(Checker):
    def test_bad_releases(self):
        work = self.folder()
        if self.check("check_release.py", ARGS.source, ARGS.version)[0] == 77:
            self.skipTest(f"{ARGS.source} is not the top of a git work tree")
        changelog = open(os.path.join(ARGS.source, "packaging/changelog")).read()
        newest = re.match(r"cubes \(([\d.]+)\) ([\w-]+);", changelog)
        older = re.findall(r"^cubes \(([\d.]+)\) (?!UNRELEASED)", changelog, re.M)
        older = [v for v in older if v != newest[1]][0]

        def variant(case, edits=(), version=ARGS.version):
            """A copy of the tracked files with the edits (file, old, new) made."""
            root = os.path.join(work, case)
            copy_tracked(ARGS.source, root)
            for name, old, new in edits:
                path = os.path.join(root, name)
                text = open(path).read()
                self.assertIn(old, text, f"{name} no longer holds what the fault edits")
                open(path, "w").write(text.replace(old, new, 1))
            return [root, version]

        # The newest entry made a release if it is none, and none if it is.
        flipped = newest[0].replace(
            newest[2], "UNRELEASED" if newest[2] != "UNRELEASED" else "unstable"
        )
        speed = re.search(
            r"in ([\d.]+) to ([\d.]+) ms", open(os.path.join(ARGS.source, "README.md")).read()
        )
        bad = [
            ("another version", "its newest entry is", variant("version", version="9.9.9")),
            (
                "an old version named",
                "README.md:[0-9]+: names " + re.escape(older),
                variant("old", [("README.md", f"-{ARGS.version}-", f"-{older}-")]),
            ),
            (
                "a release's figures",
                "README.md: gives the figures of cubes",
                variant("figures", [("packaging/changelog", newest[0], flipped)]),
            ),
            (
                "a figure the bench did not give",
                "its Speed section gives 9.87",
                variant("speed", [("README.md", speed[0], f"in {speed[1]} to 9.87 ms")]),
            ),
        ]
        man = os.path.join(work, "cubes.1")
        with open(man, "w") as page:
            page.write(f'.TH CUBES 1 2026-00-20 "cubes {ARGS.version}" "User Commands"\n')
        bad.append(
            ("a man page of another date", "cubes.1: its first line is", [*variant("man"), man])
        )
        self.cases("check_release.py", variant("good"), bad)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ["cpack", "config", "exe", "unstripped", "bin", "cmd", "source", "version"]:
        parser.add_argument(f"--{option}")
    parser.add_argument("group")
    ARGS = parser.parse_args()
    return run_group(__name__, ARGS.group)


if __name__ == "__main__":
    sys.exit(main())
