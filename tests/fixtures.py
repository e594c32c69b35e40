"""The groups of faults.py's cases: for each check, the good artefacts
that its bad ones are made from, and the ways to make a bad one.

A group is a class of Group, registered in GROUPS by its name.  It is made
once for a run of the group, in a folder of its own; a row of faults.FAULTS
whose group it is calls one of its methods, which gives the Run of the
check on the bad artefact it makes."""

import copy
import datetime
import email.utils
import io
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import zipfile
from typing import NamedTuple, Optional

import changelog
import check_texts
import presets
from harness import ROOT, UPDATE, copy_tracked, git, is_work_tree, replaced, tracked

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release  # noqa: E402

GROUPS = {}


class Run(NamedTuple):
    """A run of a check: its script, relative to the top of the tree (a
    Python script, run under coverage), then its arguments; the text given
    to its standard input, its environment and its working folder."""

    argv: list
    input: Optional[str] = None
    env: Optional[dict] = None
    cwd: Optional[str] = None


def group(cls):
    """Registers the group cls by its name."""
    GROUPS[cls.__name__] = cls
    return cls


class Group:
    """What a group's rows share.  options: the options of faults.py cases
    that it takes (its checks' programs and the build's files); covers:
    the files whose every line and branch its runs must reach, relative to
    the top; work_tree: whether it is made from the tracked files, so that a
    tree exported without git skips it."""

    options = ()
    covers = ()
    work_tree = False

    def __init__(self, args, work, tree=ROOT):
        self.args, self.work, self.tree = args, work, tree

    def good(self):
        """The runs that its checks must pass."""
        return []

    def path(self, name):
        """A file of the group's folder."""
        return os.path.join(self.work, name)

    def write(self, name, text):
        """Writes text to the file name of the group's folder; gives its path."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path


@group
class ManPage(Group):
    """groff's warnings fail a page."""

    options = ("groff",)
    covers = ("tests/check_man.py",)

    def good(self):
        return [Run(["tests/check_man.py", self.args.groff, self.page("good", "good \\- a page")])]

    def page(self, name, text):
        """A man page whose NAME section says text; gives its path."""
        return self.write(f"{name}.1", f".TH {name.upper()} 1\n.SH NAME\n{text}\n")

    def bad(self, name, text):
        """The check's run on a page whose NAME section says text."""
        return Run(["tests/check_man.py", self.args.groff, self.page(name, text)])


# -- The packages and the install ---------------------------------------

# The packages' file times, when SOURCE_DATE_EPOCH is unset: the changelog's
# newest date; and a day after it, to which every time of a package made a
# day late is listed.
EPOCH = int(changelog.entries(changelog.CHANGELOG)[0]["Timestamp"])
DAY = 86400
LATE = changelog.stamp(EPOCH + DAY)
VERSION = changelog.shown_version(changelog.entries(changelog.CHANGELOG)[0])
# The version of a package made as another version.
OTHER_VERSION = "9.9.9"
# An architecture that no build makes a package for, in Debian's name and
# in uname's alike; and each Windows zip's other bits.
OTHER_ARCH = "m68k"
OTHER_BITS = {"32": "64", "64": "32"}
# The owner of an entry packed by a user who is not root, as its ids and
# names: a user's first on Debian.
OTHER_OWNER = (1000, 1000, "user", "user")


def tar_entries(data):
    """The entries of the tar data, as (TarInfo, bytes or None)."""
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return [(m, tar.extractfile(m).read() if m.isfile() else None) for m in tar]


def retarred(entries, like, files={}, dropped=(), links={}, modes={}, owners={}, rename=("", "")):
    """entries as a gzipped tar, with files replaced or added (each as the
    entry named like is), symlinks added, entries dropped or given other
    modes or owners (each its ids and names, as OTHER_OWNER gives them), and
    rename's first text in each name made its second."""
    names = {m.name for m, _ in entries}
    template = next(m for m, _ in entries if m.name == like)
    extra = []
    for added in [n for n in files if n not in names] + [n for n in links if n not in names]:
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
            if member.name in owners:
                member.uid, member.gid, member.uname, member.gname = owners[member.name]
            member.name = member.name.replace(*rename, 1)
            tar.addfile(member, None if data is None else io.BytesIO(data))
    return out.getvalue()


class Listing(Group):
    """A group whose check compares a listing with its expected copy
    (expected, in tests/expected/), and that makes each of the listing
    faults of faults.FAULTS in its kind of artefact, with variant().
    entries names what the faults touch, relative to the artefact's top: a
    file to drop (dropped), one to add (extra), the program, and a symlink
    (link) to target, then to retarget."""

    work_tree = True
    expected = ""
    entries = {}

    @classmethod
    def shows(cls, lines):
        """What the check must print for a fault whose diff of the expected
        copy shows lines: each its sign, then its pattern, in which each
        {key} of entries stands for its name, {late} for the time of a
        package made a day late, {version} for OTHER_VERSION and {owner}
        for OTHER_OWNER's ids."""
        names = {key: re.escape(name) for key, name in cls.entries.items()}
        owner = "{}/{}".format(*OTHER_OWNER)
        names.update(late=re.escape(LATE), version=re.escape(OTHER_VERSION), owner=owner)
        head = rf"(?m)\A--- tests/expected/{re.escape(cls.expected)}\n\+\+\+ found\n"
        shown = [
            rf"(?:.*\n)*?{re.escape(sign)}{pattern.format(**names)}$\n" for sign, pattern in lines
        ]
        return head + "".join(shown)

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        os.makedirs(work)
        self.made = {}
        # The checks run with the environment of the group's run, but never
        # write an expected copy of the tree.
        self.env = {k: v for k, v in os.environ.items() if k != UPDATE}

    def run(self, script, *args, env=None):
        """The run of the check script (in tests/) on args."""
        return Run([f"tests/{script}", *args], env={**self.env, **(env or {})})

    def once(self, name, make):
        """make(), the run of the case name, made once for the group's run."""
        if name not in self.made:
            self.made[name] = make()
        return self.made[name]

    def changed(self, name, **edits):
        """The check's run on the artefact made with edits (as variant takes
        them), once."""
        return self.once(name, lambda: self.variant(name, **edits))

    def missing(self):
        return self.changed("missing", dropped=[self.entries["dropped"]])

    def extra(self):
        return self.changed("extra", files={self.entries["extra"]: b"extra\n"})

    def symlink(self):
        e = self.entries
        return self.changed("linked", links={e["link"]: e["target"]})

    def mode(self):
        return self.changed("mode", modes={self.entries["program"]: 0o644})

    def relinked(self):
        """The run, on the symlink retargeted, of the check of a copy of the
        tree whose expected copy lists the symlink as the check writes it
        with UPDATE set: a copy of ours but for the symlink's line."""
        return self.once("relinked", self.retargeted)

    def retargeted(self):
        e = self.entries
        tree = self.path("tree")
        copy_tracked(self.tree, tree)
        linked = self.symlink()
        script = os.path.join(tree, linked.argv[0])
        # What the check finds after its listing (lintian's view of the
        # symlink) does not matter here.
        subprocess.run(
            [sys.executable, script, *linked.argv[1:]],
            env={**self.env, UPDATE: "1"},
            capture_output=True,
        )
        name = os.path.join("tests", "expected", self.expected)
        with open(os.path.join(tree, name)) as written, open(os.path.join(ROOT, name)) as kept:
            if [line for line in written if " -> " not in line] != kept.readlines():
                raise AssertionError(f"{name} as {UPDATE} writes it: more than the symlink")
        retargeted = self.variant("relinked", links={e["link"]: e["retarget"]})
        return retargeted._replace(argv=[script, *retargeted.argv[1:]])


class Package(Listing):
    """A package that cpack makes from the build's configuration (the
    options cpack and config), with the generator generator."""

    options = ("cpack", "config")
    generator = ""

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        self.package = self.made_by_cpack("good")

    def made_by_cpack(self, name, later=0):
        """The package cpack makes in the folder name, its file times the
        changelog's newest date, or later seconds after it; gives its path."""
        folder = self.path(name)
        env = {k: v for k, v in self.env.items() if k != "SOURCE_DATE_EPOCH"}
        if later:
            env["SOURCE_DATE_EPOCH"] = str(EPOCH + later)
        subprocess.run(
            [self.args.cpack, "--config", self.args.config, "-G", self.generator, "-B", folder],
            capture_output=True,
            check=True,
            env=env,
        )
        return next(
            os.path.join(folder, name)
            for name in os.listdir(folder)
            if name.endswith((".zip", ".tar.gz", ".deb"))
        )

    def late(self):
        return self.once("late", lambda: self.checked(self.made_by_cpack("late", later=DAY)))

    def version(self):
        return self.changed("version", version=OTHER_VERSION)

    def owned(self):
        return self.changed("owned", owners={self.entries["program"]: OTHER_OWNER})

    def renamed(self, name):
        """The check's run on the good package, named name."""
        path = self.path(f"renamed/{name}")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return self.checked(shutil.copy(self.package, path))

    def other_arch(self):
        """The check's run on the good package, named for another
        architecture (OTHER_ARCH), as it would be with its build's
        architecture taken for the host's."""
        base = os.path.basename(self.package)
        return self.once("other-arch", lambda: self.renamed(re.sub(*self.arch, base)))

    def absent(self):
        """The check's run on a package that is not there."""
        return self.checked(self.path("not-there/" + os.path.basename(self.package)))

    def folder_given(self):
        """The check's run on a folder in place of the package."""
        folder = self.path("a-folder/" + os.path.basename(self.package))
        os.makedirs(folder, exist_ok=True)
        return self.checked(folder)


# The head of the Unix field of a zip entry (ux): its id, its size, its
# version, then the size of the user's id, which the group's id follows.
UNIX_FIELD = struct.pack("<HHBB", 0x7875, 11, 1, 4)


@group
class Zip(Package):
    """The Windows zip: its listing, its texts, true on Windows, and the
    program the build made, stripped (unstripped: one built without the
    strip)."""

    options = ("cpack", "config", "exe", "unstripped")
    covers = ("tests/check_zip.py", "tests/package_texts.py", "tests/listing.py")
    generator = "ZIP"
    expected = "zip.txt"
    # The other bits than the zip's.
    arch = (r"-win(32|64)\.zip$", lambda m: "-win" + OTHER_BITS[m[1]] + ".zip")
    entries = {
        "dropped": "LICENSE.txt",
        "extra": "cubes.pdb",
        "program": "cubes.exe",
        "link": "cubes",
        "target": "cubes.exe",
        "retarget": "README.txt",
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        self.top = os.path.splitext(os.path.basename(self.package))[0]
        with zipfile.ZipFile(self.package) as z:
            self.files = {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
            self.infos = {info.filename: info for info in z.infolist()}
        self.readme = self.files[f"{self.top}/README.txt"]

    def good(self):
        return [self.checked(self.package)]

    def checked(self, path, program=None):
        """The check's run on the zip at path, which must hold program (the
        exe built, by default)."""
        out = os.path.join(os.path.dirname(path), "out")
        return self.run("check_zip.py", path, program or self.args.exe, out)

    def variant(
        self,
        name,
        files={},
        dropped=(),
        links={},
        modes={},
        owners={},
        version=VERSION,
        program=None,
        arch=None,
    ):
        """The check's run on the zip with files (by their names in its
        folder) replaced or added, each added as the exe is; entries dropped;
        symlinks added; modes (their permissions) and owners (their ids, in
        the Unix field that the zip's entries carry) changed; as version;
        and the program it must hold; named, and its folder, for another
        arch (win32 or win64)."""
        top = self.top.replace(VERSION, version)
        if arch:
            top = re.sub(r"win(32|64)$", arch, top)
        path = self.path(f"{name}/{top}.zip")
        os.makedirs(os.path.dirname(path))
        inside = {f"{self.top}/{n}": data for n, data in files.items()}
        inside.update({f"{self.top}/{n}": target.encode() for n, target in links.items()})
        with zipfile.ZipFile(path, "w") as z:
            for entry, data in {**self.files, **inside}.items():
                within = entry.split("/", 1)[1]
                if within in dropped:
                    continue
                info = copy.copy(self.infos.get(entry, self.infos[f"{self.top}/cubes.exe"]))
                info.filename = entry.replace(self.top, top, 1)
                mode = info.external_attr >> 16
                if within in links:
                    mode = stat.S_IFLNK | 0o777
                elif within in modes:
                    mode = stat.S_IFMT(mode) | modes[within]
                info.external_attr = mode << 16
                if within in owners:
                    at = info.extra.index(UNIX_FIELD) + len(UNIX_FIELD)
                    ids = struct.pack("<IBI", owners[within][0], 4, owners[within][1])
                    info.extra = info.extra[:at] + ids + info.extra[at + len(ids) :]
                z.writestr(info, data)
        return self.checked(path, program)

    def readme_made(self, name, how):
        """The check's run on the zip whose README.txt is how(its text)."""
        return self.changed(name, files={"README.txt": how(self.readme)})

    def readme_with(self, name, line):
        """The check's run on the zip whose README.txt ends with line."""
        return self.readme_made(name, lambda text: text + line + b"\r\n")

    def underline_short(self):
        underline = re.search(rb"\r\n-+\r\n", self.readme)[0]
        short = underline.replace(b"-", b"", 1)
        return self.readme_made("underline", lambda text: text.replace(underline, short, 1))

    def title_rule_long(self):
        title, rule = self.readme.split(b"\r\n")[:2]
        heading = title + b"\r\n" + rule
        return self.readme_made("rule", lambda text: text.replace(heading, heading + b"=", 1))

    def licence_in_lf(self):
        licence = self.files[f"{self.top}/LICENSE.txt"].replace(b"\r\n", b"\n")
        return self.changed("licence", files={"LICENSE.txt": licence})

    def other_exe(self):
        exe = self.files[f"{self.top}/cubes.exe"]
        return self.changed("exe", files={"cubes.exe": exe[:-1] + bytes([exe[-1] ^ 1])})

    def misnamed(self):
        """The good zip, named for another version than its folder's."""
        name = os.path.basename(self.package).replace(VERSION, OTHER_VERSION)
        return self.once("misnamed", lambda: self.renamed(name))

    def bits_said(self):
        """The check's run on the zip whose README.txt says the other bits
        of the program."""
        bits = self.top[-2:]
        line = f"cubes.exe is a {OTHER_BITS[bits]}-bit console program.".encode()
        return self.readme_with("bits", line)

    def other_bits(self):
        """The check's run on the zip named, and its texts saying, the other
        bits than its program's."""
        bits = self.top[-2:]
        other = OTHER_BITS[bits]
        said = self.readme.replace(f"{bits}-bit".encode(), f"{other}-bit".encode())
        return self.changed("other-bits", files={"README.txt": said}, arch=f"win{other}")

    def unstripped(self):
        """The zip of the unstripped exe, checked against it, so that only its
        debug sections are wrong."""
        with open(self.args.unstripped, "rb") as f:
            exe = f.read()
        return self.changed("strip", files={"cubes.exe": exe}, program=self.args.unstripped)

    def not_pe(self):
        zeros = self.write("zeros.exe", "\0" * 64)
        return self.changed("pe", files={"cubes.exe": bytes(64)}, program=zeros)


@group
class Tarball(Package):
    """The Linux .tar.gz: its folder, its listing and its README."""

    covers = ("tests/check_tarball.py", "tests/package_texts.py", "tests/listing.py")
    generator = "TGZ"
    expected = "tarball.txt"
    arch = (r"-Linux-.+\.tar\.gz$", f"-Linux-{OTHER_ARCH}.tar.gz")
    entries = {
        "dropped": "LICENSE",
        "extra": "share/lintian/overrides/cubes",
        "program": "bin/cubes",
        "link": "bin/cube",
        "target": "cubes",
        "retarget": "cubes.1",
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        self.top = os.path.basename(self.package)[: -len(".tar.gz")]
        with open(self.package, "rb") as f:
            self.members = tar_entries(f.read())
        self.readme = dict((m.name, data) for m, data in self.members)[f"{self.top}/README"]

    def good(self):
        return [self.checked(self.package)]

    def checked(self, path):
        return self.run("check_tarball.py", path, os.path.join(os.path.dirname(path), "out"))

    def variant(
        self, name, files={}, dropped=(), links={}, modes={}, owners={}, version=VERSION, top=None
    ):
        """The check's run on the tarball with the edits that retarred takes
        (names relative to its folder; each file added as README is), as
        version, its folder made top; named as the folder, or as the version
        where top is given."""
        called = self.top.replace(VERSION, version)
        top = top or called

        def inside(names):
            return {f"{self.top}/{n}": value for n, value in names.items()}

        path = self.path(f"{name}/{called}.tar.gz")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(
                retarred(
                    self.members,
                    f"{self.top}/README",
                    inside(files),
                    list(inside(dict.fromkeys(dropped))),
                    inside(links),
                    inside(modes),
                    inside(owners),
                    (self.top, top),
                )
            )
        return self.checked(path)

    def readme_made(self, name, how):
        """The check's run on the tarball whose README is how(its text)."""
        return self.changed(name, files={"README": how(self.readme)})

    def readme_with(self, name, line):
        """The check's run on the tarball whose README ends with line."""
        return self.readme_made(name, lambda text: text + line + b"\n")

    def folder_entry_missing(self):
        """The tarball without the entry of a folder, which its files still
        make as they are unpacked."""
        return self.changed("folder-entry", dropped=["share/doc"])


@group
class Deb(Package):
    """The .deb: its listing, then lintian."""

    covers = ("tests/check_deb.py", "tests/listing.py")
    generator = "DEB"
    expected = "deb.txt"
    arch = (r"_[^_]+\.deb$", f"_{OTHER_ARCH}.deb")
    entries = {
        "dropped": "usr/share/man/man1/cubes.1.gz",
        "extra": "usr/LICENSE",
        "program": "usr/bin/cubes",
        # A man page's link, which lintian lets by: only the listing holds it.
        "link": "usr/share/man/man1/cube.1.gz",
        "target": "cubes.1.gz",
        "retarget": "cubes.1",
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        # The .deb's ar members, each its header and its bytes.
        with open(self.package, "rb") as f:
            data = f.read()
        self.parts, at = [], len(b"!<arch>\n")
        while at < len(data):
            size = int(data[at + 48 : at + 58])
            self.parts.append((data[at : at + 60], data[at + 60 : at + 60 + size]))
            at += 60 + size + size % 2

    def good(self):
        """The good .deb, checked with a TMPDIR that must stay empty:
        lintian's files go with the TMPDIR of its own that the check gives
        it."""
        tmp = self.path("tmp")
        os.makedirs(tmp)
        yield self.checked(self.package, env={"TMPDIR": tmp})
        if os.listdir(tmp):
            raise AssertionError(f"what check_deb.py left in TMPDIR: {os.listdir(tmp)}")

    def checked(self, path, env=None):
        return self.run("check_deb.py", path, env=env)

    def variant(
        self,
        name,
        files={},
        dropped=(),
        links={},
        modes={},
        owners={},
        version=VERSION,
        control_dropped=(),
    ):
        """The check's run on the .deb with its data archive's edits (as
        retarred takes them, names relative to /; each file added as the
        copyright is), its control file's version made version and the files
        control_dropped dropped from its control archive."""

        def inside(names):
            return {f"./{n}": value for n, value in names.items()}

        out = [b"!<arch>\n"]
        for header, body in self.parts:
            if header.startswith(b"data.tar"):
                copyright = "./usr/share/doc/cubes/copyright"
                edits = [inside(files), list(inside(dict.fromkeys(dropped)))]
                edits += [inside(links), inside(modes), inside(owners)]
                body = retarred(tar_entries(body), copyright, *edits)
            elif header.startswith(b"control.tar"):
                entries = tar_entries(body)
                text = dict((m.name, d) for m, d in entries)["./control"].decode()
                text = replaced(text, f"Version: {VERSION}\n", f"Version: {version}\n", "control")
                files_of_control = {"./control": text.encode()}
                gone = [f"./{n}" for n in control_dropped]
                body = retarred(entries, "./control", files_of_control, gone)
            size = f"{len(body):<10}".encode()
            out += [header[:48], size, header[58:], body, b"\n" * (len(body) % 2)]
        path = self.path(f"{name}/{os.path.basename(self.package)}")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(b"".join(out))
        return self.checked(path)

    def no_md5sums(self):
        """The .deb without its md5sums, which lintian lets by: only the
        listing misses it."""
        return self.changed("md5sums", control_dropped=["md5sums"])

    def empty_override(self):
        """The override in its place, overriding nothing: lintian must then
        see the statically linked program."""
        return self.changed("override", files={"usr/share/lintian/overrides/cubes": b""})


@group
class Install(Listing):
    """What an install of the build lays out."""

    options = ("cmake", "build")
    covers = ("tests/check_install.py", "tests/listing.py")
    expected = "install.txt"
    entries = {
        "dropped": "share/man/man1/cubes.1.gz",
        "extra": "share/lintian/overrides/cubes",
        "program": "bin/cubes",
        "link": "bin/cube",
        "target": "cubes",
        "retarget": "cubes.1",
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        self.installed = self.path("installed")
        subprocess.run(
            [args.cmake, "--install", args.build, "--prefix", self.installed],
            capture_output=True,
            check=True,
        )

    def good(self):
        """The check's own install of the build."""
        return [self.installing(self.args.build, self.path("good"))]

    def installing(self, build, prefix, cmake=None):
        """The check's run that installs build into prefix with cmake."""
        cmake = cmake or self.args.cmake
        return self.run("check_install.py", "--cmake", cmake, "--build", build, prefix)

    def variant(self, name, files={}, dropped=(), links={}, modes={}):
        """The check's run on a copy of the install with files added, entries
        dropped, symlinks added and modes changed."""
        folder = self.path(name)
        shutil.copytree(self.installed, folder, symlinks=True)
        for entry, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, entry)), exist_ok=True)
            with open(os.path.join(folder, entry), "wb") as f:
                f.write(data)
        for entry in dropped:
            os.remove(os.path.join(folder, entry))
        for entry, target in links.items():
            os.symlink(target, os.path.join(folder, entry))
        for entry, mode in modes.items():
            os.chmod(os.path.join(folder, entry), mode)
        return self.run("check_install.py", folder)

    def tarball_file(self):
        """The .tar.gz's own LICENSE, in the install."""
        return self.changed("tgz", files={"LICENSE": b"MIT\n"})

    def failing(self):
        """An install of a folder that holds no build."""
        return self.installing(self.path("none"), self.path("failing"))

    def no_cmake(self):
        """An install by a cmake that is not there."""
        return self.installing(self.args.build, self.path("no-cmake"), self.path("none/cmake"))


# -- The texts and the release ----------------------------------------------

# The messages of cubes as the texts quote them, each reason as <reason>:
# StreamFailure gives check_texts.py those it caught cubes printing.
PRINTED = ["--printed", "cubes: read error: <reason>", "--printed", "cubes: write error: <reason>"]
# A quote of another program's message, in each text as its kind marks one.
QUOTED = {
    "markdown": "\n`cube: write error: <reason>`\n",
    "text": '\n"cube: write error: <reason>"\n',
    "man": '.RB \\(dq "cube: write error:" "\\ \\fIreason\\fP\\(dq"\n',
}
# cmd as sh stands in for it, run as test_docs.py runs cmd under an
# emulator (emulator cmd /c COMMAND), in a folder where cubes.exe is cubes.
SH_AS_CMD = 'sh;-c;PATH=.:$PATH exec sh -c "$2"'
SHOWN = "0 1 8 27 64 125 216 343 512 729 1000"
# The tests' environment, less the one that would make a check write its
# expected copy rather than compare with it.
QUIET = {key: value for key, value in os.environ.items() if key != UPDATE}


def tracked_texts():
    """The texts whose quotes check_texts.py reads: none outside a work tree,
    where the groups that read them skip."""
    return tracked(*check_texts.TEXTS) if is_work_tree() else []


def transcript_faults(prompt, lang, command):
    """(name, what the check says, document, suffix) for documents that
    test_docs.py must reject, their transcripts of command, which prints
    SHOWN."""
    return [
        ("no transcripts", "no transcript ran", f"```{lang}\n{command}\n```\n", ".md"),
        ("output not shown", "shown:", f"```{lang}\n{prompt}{command}\n```\n", ".md"),
        (
            "a second transcript wrong",
            "shown:\n0 1 8\n",
            f"```{lang}\n{prompt}{command}\n{SHOWN}\n{prompt}{command}\n0 1 8\n```\n",
            ".md",
        ),
        (
            "a transcript outside the blocks",
            "1 of its 2 transcripts ran",
            f"```{lang}\n{prompt}{command}\n{SHOWN}\n```\n\n{prompt}{command}\n",
            ".md",
        ),
        (
            "an indented transcript wrong",
            "shown:\n0 1 8\n",
            f"Text:\n\n    {prompt}{command}\n    0 1 8\n",
            ".txt",
        ),
    ]


def tree_of(source, root, edits=(), files={}):
    """A copy at root of the files that the work tree source tracks, with
    the edits (file, old, new) made, old None adding new at the end, and
    files written; gives root."""
    copy_tracked(source, root)
    for name, old, new in edits:
        path = os.path.join(root, name)
        with open(path) as f:
            now = f.read()
        with open(path, "w") as f:
            f.write(now + new if old is None else replaced(now, old, new, name))
    for name, data in files.items():
        with open(os.path.join(root, name), "w") as f:
            f.write(data)
    return root


@group
class Docs(Group):
    """test_docs.py fails a transcript that prints other than it shows, that
    fails or that does not run, in each kind of document, with sh standing
    in for cmd so that this build reaches the cmd transcripts too (DocsCmd
    runs them in cmd); check_texts.py fails a quote of a message that cubes
    does not print, whatever its words or its program's name, in every
    tracked text, and a message outside a quote."""

    options = ("bin",)
    covers = ("tests/test_docs.py", "tests/check_texts.py")
    work_tree = True

    def good(self):
        readme = os.path.join(ROOT, "README.md")
        return [
            Run(["tests/test_docs.py", "--bin", self.args.bin, readme]),
            Run(["tests/test_docs.py", "--cmd", SH_AS_CMD, "--bin", self.sh_bin(), readme]),
            Run(["tests/check_texts.py", ROOT, *PRINTED, "--any-reason"]),
        ]

    def sh_bin(self):
        """A folder whose cubes.exe is cubes, for sh as cmd."""
        path = self.path("sh/cubes.exe")
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(self.args.bin, "cubes"), path)
        return os.path.dirname(path)

    def document(self, name, text, suffix):
        return self.write(name.replace(" ", "-") + suffix, text)

    def bad(self, name, text, suffix=".md"):
        """test_docs.py's run on the document text."""
        return Run(
            ["tests/test_docs.py", "--bin", self.args.bin, self.document(name, text, suffix)]
        )

    def bad_cmd(self, name, text, suffix=".md"):
        """test_docs.py --cmd's run on the document text, in sh as cmd."""
        path = self.document(f"cmd {name}", text, suffix)
        return Run(["tests/test_docs.py", "--cmd", SH_AS_CMD, "--bin", self.sh_bin(), path])

    def texts(self, name, edits=(), any_reason=True):
        """check_texts.py's run on a copy of the tracked files with the edits
        (file, old, new) made, old None adding new at the end."""
        root = tree_of(ROOT, self.path(f"texts/{name}"), edits)
        return Run(["tests/check_texts.py", root, *PRINTED, *["--any-reason"][: int(any_reason)]])

    def quoted(self, name):
        """check_texts.py's run on the texts, another program's message
        quoted at the end of the text name."""
        return self.texts(name, [(name, None, QUOTED[check_texts.kind(name)])])

    def readme(self, name, old, new, any_reason=True):
        """check_texts.py's run on the texts, old made new in README.md."""
        return self.texts(name, [("README.md", old, new)], any_reason)

    def not_work_tree(self):
        return Run(["tests/check_texts.py", self.work, *PRINTED])


@group
class DocsCmd(Group):
    """test_docs.py --cmd, in cmd under the build's emulator: the
    transcripts that Docs gives sh as cmd, and one that reads a file that is
    not there, for which wine's cmd says so and ends with status 0.  Docs
    reaches every line."""

    options = ("cmd", "bin")

    def good(self):
        return [self.run(os.path.join(ROOT, "README.md"))]

    def run(self, path):
        return Run(["tests/test_docs.py", "--cmd", self.args.cmd, "--bin", self.args.bin, path])

    def bad(self, name, text, suffix=".md"):
        return self.run(self.write(name.replace(" ", "-") + suffix, text))

    def missing_file(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        missing = readme.replace("cubes.exe < bound.txt", "cubes.exe < no-such-file.txt")
        return self.run(self.write("missing.md", missing))


@group
class Version(Group):
    """pe_version.py on the resource that cubes.rc.in makes for the made-up
    version 3.5.7~dev, whose numbers all differ, compiled by windres and
    read back as cubes.exe is: with one field wrong it fails, naming the
    field; without windres, or on a file that is none, it says why in a
    line."""

    options = ("windres", "rc", "description", "bits")
    covers = ("tests/pe_version.py",)
    FIELDS = {
        "CUBES_VERSION": "3.5.7~dev",
        "PROJECT_VERSION": "3.5.7",
        "PROJECT_VERSION_MAJOR": "3",
        "PROJECT_VERSION_MINOR": "5",
        "PROJECT_VERSION_PATCH": "7",
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        with open(args.rc) as f:
            self.template = f.read()
        fields = {**self.FIELDS, "PROJECT_DESCRIPTION": args.description, "CUBES_BITS": args.bits}
        for name, value in fields.items():
            self.template = self.template.replace(f"@{name}@", value)

    def good(self):
        return [self.resource("good")]

    def run(self, windres, res):
        described = f"{self.args.description} ({self.args.bits}-bit)"
        return Run(["tests/pe_version.py", windres, res, "3.5.7~dev", described])

    def resource(self, name, old=None, new=None):
        """The check's run on the resource with old made new."""
        rc, res = self.path(f"{name}.rc"), self.path(f"{name}.res")
        self.write(
            f"{name}.rc", replaced(self.template, old, new, "cubes.rc.in") if old else self.template
        )
        subprocess.run([self.args.windres, "-i", rc, "-o", res], check=True)
        return self.run(self.args.windres, res)

    def value(self, key, wrong):
        """The check's run on the resource whose VALUE key is wrong."""
        given = re.search(rf'VALUE "{key}", "([^"]*)"', self.template)[0]
        return self.resource(key, given, f'VALUE "{key}", "{wrong}"')

    def no_windres(self):
        return self.run(self.path("no-such-windres"), self.resource("good").argv[2])

    def no_file(self):
        return self.run(self.args.windres, self.path("no-such.res"))


@group
class Release(Group):
    """check_release.py on copies of the tracked files: the changelog's
    entries out of order, misdated or UNRELEASED below the newest; a version
    named in a line of a file that its expected copy does not hold, and a
    line of the copy gone; the texts' figures of the wrong release, changed,
    not the ones the kept output of the bench makes, or given without it;
    and a man page of another date.  Sound: the figures made from the
    bench's output kept, the time as one figure, and lines that name
    versions in the copy too, the newest's and the last release's filled
    in."""

    options = ("source",)
    covers = ("tests/check_release.py",)
    work_tree = True
    # A made-up output of the bench, kept by the release command.
    RUN = {
        "rounds": 15,
        "table": ["| program | n |", "|---|---|", "| cubes | 1000 |"],
        "ratios": {
            "precomputed list (floor)": [1.51, 1.61, 1.71],
            "cat of the list (floor)": [0.51, 0.56, 0.61],
        },
        "cubes_ms": 0.789,
        "literal": 2222.2,
    }

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        path = os.path.join(args.source, "packaging/changelog")
        with open(path) as f:
            self.changelog = f.read()
        entries = changelog.entries(path)
        self.newest, self.before = entries[0], entries[1]
        self.heading = self.changelog.partition("\n")[0]
        self.signoff = re.search(r"^ -- .*>  (.*)$", self.changelog, re.M)[1]
        # The last release, whose figures the texts give between releases.
        self.figures = next(e for e in entries if e["Distribution"] != "UNRELEASED")["Version"]
        old = self.before["Version"]
        run = dict(self.RUN, ratios={f"cubes at {old}": [0.91, 1.01, 1.11], **self.RUN["ratios"]})
        self.kept = {
            "version": self.figures,
            "against": old,
            "machine": ["a 3-core test machine", "Debian 12, GCC 12"],
            "runs": [run, dict(run, cubes_ms=0.912)],
        }

    def good(self):
        run = self.kept["runs"][0]
        old = self.before["Version"]
        history = f"// Timed on the code released as {old}.\n"
        named = f"Version {self.newest['Version']}, after {self.figures}.\n"
        copy = "tests/expected/versions-named.txt"
        with open(os.path.join(self.args.source, copy)) as f:
            lines = f.readlines()
        lines += [f"main.cpp: {history}", "README.md: Version {version}, after {release}.\n"]
        return [
            self.run(self.copy("good"), self.man_page("good", *self.shown())),
            self.run(self.kept_tree("one", dict(self.kept, runs=[run, run]))),
            self.run(
                self.copy(
                    "named",
                    [
                        ("main.cpp", "#include <algorithm>\n", history + "#include <algorithm>\n"),
                        ("README.md", None, named),
                    ],
                    {copy: "".join(sorted(lines))},
                )
            ),
            self.run(self.kept_tree("kept", self.kept)),
        ]

    def run(self, root, *man):
        return Run(["tests/check_release.py", root, *man], env=QUIET)

    def copy(self, name, edits=(), files={}):
        return tree_of(self.args.source, self.path(f"trees/{name}"), edits, files)

    def shown(self):
        """The date and version that the man page built from the newest
        entry shows."""
        date = email.utils.parsedate_to_datetime(self.newest["Date"]).date().isoformat()
        return date, changelog.shown_version(self.newest)

    def man_page(self, name, date, version):
        return self.write(
            f"{name}/cubes.1", f'.TH CUBES 1 {date} "cubes {version}" "User Commands"\n'
        )

    def edited(self, name, edits):
        """The check's run on a copy with the edits made."""
        return self.run(self.copy(name, edits))

    def changelog_edited(self, name, old, new):
        return self.edited(name, [("packaging/changelog", old, new)])

    def kept_tree(self, name, kept, edits=()):
        """A copy whose figures are made from the bench's output kept, then
        the edits made, and tracked, as the release commit holds them."""
        made = {}
        for text, block in release.texts(kept).items():
            with open(os.path.join(self.args.source, text)) as f:
                made[text] = release.PLACE.sub(
                    lambda _: f"{release.BEGIN}\n{block}\n{release.END}", f.read()
                )
        root = self.copy(name, files={**made, release.KEPT: json.dumps(kept)})
        git("add", release.KEPT, tree=root)
        for text, old, new in edits:
            with open(os.path.join(root, text), "r+") as f:
                now = replaced(f.read(), old, new, text)
                f.seek(0)
                f.truncate()
                f.write(now)
        return root

    def version_named(self, name, entry):
        """A line naming the version of the changelog's entry added to the
        file name."""
        with open(os.path.join(self.args.source, name)) as f:
            first = f.readline()
        line = f"As in cubes {entry['Version']}.\n"
        return self.edited(f"{name} {entry['Version']}", [(name, first, first + line)])

    def old_version_named(self, name):
        return self.version_named(name, self.before)

    def newest_named(self):
        return self.version_named("README.md", self.newest)

    def line_gone(self):
        """The first line of the expected copy no longer in its file."""
        with open(os.path.join(self.args.source, "tests/expected/versions-named.txt")) as f:
            name, _, line = f.readline().rstrip("\n").partition(": ")
        old = self.before["Version"]
        return self.edited("gone", [(name, line, line.replace(old[0], "x", 1))])

    def figure_changed(self):
        return self.run(
            self.kept_tree("changed", self.kept, [("README.md", "0.79 to 0.91", "0.79 to 0.92")])
        )

    def figures_end_gone(self):
        return self.run(
            self.kept_tree("end", self.kept, [("bench/README.md", f"\n{release.END}", "")])
        )

    def other_release_kept(self):
        return self.run(self.kept_tree("other", dict(self.kept, version="0.0.1")))

    def unkept(self):
        """A release after the newest entry, the bench's output not kept."""
        maintainer = re.search(r"^ -- (.*>)  ", self.changelog, re.M)[1]
        after = email.utils.parsedate_to_datetime(self.newest["Date"]) + datetime.timedelta(days=1)
        later = (
            "cubes (99.0.0) unstable; urgency=medium\n\n  * Released.\n\n"
            f" -- {maintainer}  {email.utils.format_datetime(after)}\n\n"
        )
        root = self.copy("unkept", [("packaging/changelog", self.heading, later + self.heading)])
        if os.path.exists(os.path.join(root, release.KEPT)):
            os.remove(os.path.join(root, release.KEPT))
        return self.run(root)

    def flipped(self):
        """The newest entry's heading made a release's if it is none, and
        UNRELEASED if it is one."""
        now = self.newest["Distribution"]
        return self.heading.replace(now, "unstable" if now == "UNRELEASED" else "UNRELEASED")

    def release_figures(self):
        return self.changelog_edited("figures", self.heading, self.flipped())

    def speed(self):
        """A time of a whole run that the bench did not give."""
        with open(os.path.join(self.args.source, "README.md")) as f:
            given = re.search(r"in ([\d.]+)(?: to [\d.]+)? ms", f.read())
        return self.edited("speed", [("README.md", given[0], f"in {given[1]} to 9.87 ms")])

    def second_heading(self):
        before = re.escape(self.before["Version"])
        return re.search(rf"^cubes \({before}\) \w+", self.changelog, re.M)[0]

    def older_unreleased(self):
        second = self.second_heading()
        return self.changelog_edited("unreleased", second, second.rsplit(" ", 1)[0] + " UNRELEASED")

    def out_of_order(self):
        second = self.second_heading()
        return self.changelog_edited(
            "order", second, second.replace(self.before["Version"], "99.0.0")
        )

    def dated_before(self):
        """The newest entry a release, dated at the start of the day of the
        entry before it."""
        date = self.before["Date"]
        released = self.newest["Distribution"] != "UNRELEASED"
        heading = (
            "packaging/changelog",
            self.heading,
            self.heading if released else self.flipped(),
        )
        signoff = (
            "packaging/changelog",
            self.signoff,
            date.replace(date[-14:-6], "00:00:00"),
        )
        return self.edited("date", [heading, signoff] if not released else [signoff])

    def other_weekday(self):
        day = self.signoff[:3]
        other = "Mon" if day != "Mon" else "Tue"
        return self.changelog_edited("weekday", self.signoff, self.signoff.replace(day, other))

    def man_other_date(self):
        man = self.man_page("other", "2026-00-20", self.newest["Version"])
        return self.run(self.copy("man"), man)


def names_of_versions():
    """The files where Release names an old version: each that a line of
    the expected copy comes from, and each text but the copy itself."""
    with open(os.path.join(ROOT, "tests/expected/versions-named.txt")) as f:
        names = {line.partition(": ")[0] for line in f}
    names |= set(tracked_texts())
    return sorted(names - {"tests/expected/versions-named.txt"})


@group
class ReleaseCommand(Group):
    """The release command refuses, with one line and status 1, a version
    that is not the open entry's, a tree with uncommitted changes, a
    release already made, a version below the last release, an entry that
    lists no change or only the empty bullets that dch leaves, a text
    without its place for the figures, fewer than two runs of the bench and
    a tree that is no git work tree.  Each tree has an open entry, one of
    its own where the source's newest is released, but the one whose
    release is already made.  Its figures' blocks are made by
    check_release.py from the bench's output kept.

    The release goes on, in a copy, with stand-ins for what takes minutes
    to hours: the copy's bench gives the runs of the bench's output kept,
    its faults.py ends at once, and cmake and cpack, first on PATH, make
    the build folders and the files that the builds ship.  With them it
    makes a whole release, and refuses a busy machine, a figure spread
    wide over the runs, a fault that does not hold, a build that fails, a
    file that a build ships and cpack did not make and SHA256SUMS that
    sha256sum -c does not pass.  The load average it reads is os's, which
    no case can make high at will, and which the tests run beside it can:
    a sitecustomize module on PYTHONPATH gives it."""

    options = ("source",)
    covers = ("packaging/release.py",)
    work_tree = True

    def __init__(self, args, work, tree=ROOT):
        super().__init__(args, work, tree)
        path = os.path.join(args.source, "packaging/changelog")
        newest = changelog.entries(path)[0]
        with open(path) as f:
            text = f.read()
        if newest["Distribution"] != "UNRELEASED":
            later = email.utils.parsedate_to_datetime(newest["Date"]) + datetime.timedelta(days=1)
            signoff = re.search(r"^ -- (.*>)  ", text, re.M)[1]
            text = (
                "cubes (99.0.0) UNRELEASED; urgency=medium\n\n  * Opened.\n\n"
                f" -- {signoff}  {email.utils.format_datetime(later)}\n\n" + text
            )
        self.text = text
        found = changelog.entries_of(text)
        self.opened = found[0]["Version"]
        last = [e["Version"] for e in found if e["Distribution"] != "UNRELEASED"][0]
        with open(os.path.join(args.source, release.KEPT)) as f:
            kept = json.load(f)
        # The runs of the bench's output kept, as a bench against last gives
        # them.
        self.runs = []
        for run in kept["runs"]:
            before = f"cubes at {run['against']}"
            ratios = {k.replace(before, f"cubes at {last}"): v for k, v in run["ratios"].items()}
            self.runs.append({**run, "against": last, "ratios": ratios})
        self.ships = {
            build: [os.path.basename(p).replace("@VERSION@", self.opened) for p in paths]
            for build, paths in presets.shipped(args.source).items()
        }

    def good(self):
        # The figures' blocks of a release, as check_release.py makes them
        # again from the bench's output kept.
        kept = Release(self.args, self.path("release"))
        return [kept.run(kept.kept_tree("kept", kept.kept)), self.releasing("whole")]

    def copy(self, name, entries=None, readme=None, files={}):
        """A copy of the tracked files with the changelog entries (the open
        one, by default), the README text if given and files, {name:
        text}, committed."""
        root = tree_of(self.args.source, self.path(name), files=files)
        with open(os.path.join(root, "packaging/changelog"), "w") as f:
            f.write(self.text if entries is None else entries)
        if readme is not None:
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(readme)
        git("config", "user.name", "t", tree=root)
        git("config", "user.email", "t@t", tree=root)
        git("add", "-A", tree=root)
        git("commit", "-qm", name, tree=root)
        return root

    def program(self, name, body):
        """A Python program of the folder name, body after its imports."""
        path = self.write(name, f"#!{sys.executable}\nimport json, os, sys\n{body}\n")
        os.chmod(path, 0o755)
        return path

    def releasing(self, name, load=0.0, runs=None, faults=0, failing=0, unmade="", sums=None):
        """The release, in a copy, with the stand-ins: a load average load;
        a bench that gives runs (the kept ones by default), one a run; a
        faults.py that ends with status faults; a cmake --build that ends
        with status failing; a cpack that makes what each build ships but the
        file unmade; and, where sums is given, a sha256sum -c that says
        sums and fails."""
        queue = self.write(f"{name}/runs.json", json.dumps(runs or self.runs))
        bench = (
            f"with open({queue!r}) as f:\n    runs = json.load(f)\n"
            f"with open({queue!r}, 'w') as f:\n    json.dump(runs[1:], f)\n"
            "with open(sys.argv[sys.argv.index('--json') + 1], 'w') as f:\n"
            "    json.dump(runs[0], f)"
        )
        root = self.copy(
            f"{name}/tree",
            files={
                "bench/run.py": f"import json, sys\n{bench}\n",
                "tests/faults.py": f"import sys\nsys.exit({faults})\n",
            },
        )
        made = {build: [f for f in files if f != unmade] for build, files in self.ships.items()}
        self.program(
            f"{name}/bin/cmake",
            "if '--build' in sys.argv:\n"
            f"    sys.exit({failing})\n"
            "os.makedirs(sys.argv[sys.argv.index('-B') + 1])",
        )
        self.program(
            f"{name}/bin/cpack",
            f"for name in {made!r}[os.path.basename(os.getcwd())]:\n"
            "    with open(name, 'w') as f:\n"
            "        f.write(name)",
        )
        if sums is not None:
            self.program(f"{name}/bin/sha256sum", f"print({sums!r})\nsys.exit(1)")
        self.write(
            f"{name}/site/sitecustomize.py", f"import os\nos.getloadavg = lambda: {(load,) * 3}\n"
        )
        env = {
            **os.environ,
            "PATH": self.path(f"{name}/bin") + os.pathsep + os.environ["PATH"],
            "PYTHONPATH": os.pathsep.join(
                [self.path(f"{name}/site")] + os.environ.get("PYTHONPATH", "").split(os.pathsep)
            ).rstrip(os.pathsep),
        }
        return self.run(root)._replace(env=env)

    def wide(self, name, ratio=None):
        """The release with runs of the bench whose last gives half as much
        again as the kept one of the medians of cubes, or of the ratio's
        median if given."""
        runs = copy.deepcopy(self.runs)
        if ratio:
            runs[-1]["ratios"][ratio][1] *= 1.5
        else:
            runs[-1]["cubes_ms"] *= 1.5
        return self.releasing(name, runs=runs)

    def run(self, root, version=None, *options):
        return Run(["packaging/release.py", "-C", root, version or self.opened, *options])

    def version(self, version):
        return self.run(self.copy("version"), version)

    def dirty(self):
        root = self.copy("dirty")
        with open(os.path.join(root, "README.md"), "a") as f:
            f.write("\n")
        return self.run(root)

    def made(self):
        return self.run(self.copy("made", self.text.replace(") UNRELEASED;", ") unstable;", 1)))

    def lower(self):
        heading = f"cubes ({self.opened}) UNRELEASED"
        lower = self.text.replace(heading, "cubes (0.0.1) UNRELEASED", 1)
        return self.run(self.copy("lower", lower), "0.0.1")

    def changes(self, name, changes):
        """The open entry's heading, then changes, then its sign-off."""
        entries = re.sub(r"\A(.*\n)(?:.*\n)*?( -- )", rf"\1{changes}\2", self.text, count=1)
        return self.run(self.copy(name, entries))

    def no_git(self):
        root = self.copy("no-git")
        shutil.rmtree(os.path.join(root, ".git"))
        return self.run(root)

    def unmarked(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        unmarked = readme.replace(release.BEGIN, "", 1)
        return self.run(self.copy("unmarked", readme=unmarked))

    def one_run(self):
        return self.run(self.copy("runs"), None, "--runs", "1")


# -- The builds ---------------------------------------------------------


def ctest_folder(folder, tests, log=None):
    """A folder of ctest's whose CTestTestfile.cmake holds the lines tests;
    with log, ctest's log of a run of them is written there."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        f.write(tests)
    if log:
        subprocess.run(["ctest", "--test-dir", folder, "--output-log", log], capture_output=True)
    return folder


@group
class Presets(Group):
    """The list of builds: a build added with nothing else said of it; and
    ctest runs in which a test did not pass, in each way that ctest prints,
    or is not in the log, or of a build folder whose tests ctest cannot
    list, or that has none, or a log that is missing."""

    covers = ("tests/presets.py",)
    # A build no one would add, whose compiler no one could install.
    MADE_UP = (
        '{"name": "no-such-build", "inherits": "cross", %s'
        '"cacheVariables": {"CUBES_TRIPLET": "no-such-linux-gnu"}},'
    )
    VENDOR = '"vendor": {"cubes": {"packages": [%s]}}, '
    ROW = "| `no-such-build` | g++ | qemu |\n"
    COMPILER = '"g++-no-such-linux-gnu"'

    def good(self):
        return [
            Run(["tests/presets.py", "builds"]),
            Run(["tests/presets.py", "packages"]),
            Run(["tests/presets.py", "check"]),
            # A package named twice in a build's lineage is one of its needs.
            self.check(
                "twice", self.MADE_UP % (self.VENDOR % ", ".join([self.COMPILER] * 2)), self.ROW
            ),
            self.ran("passing"),
        ]

    def ran(self, name, tests="", folder=None):
        """presets.py ran on a run of ctest, with its log, of a test that
        passes and the tests given as CTestTestfile.cmake lines; on the
        folder, if given."""
        made = self.path(f"runs/{name}")
        log = os.path.join(made, "ctest.log")
        if not os.path.isdir(made):
            ctest_folder(made, 'add_test(Passes "true")\n' + tests, log)
        return Run(["tests/presets.py", "ran", "default", folder or made, log])

    def empty(self):
        """A folder with no tests."""
        os.makedirs(self.path("empty"), exist_ok=True)
        return self.path("empty")

    def readme_edited(self, name, old, new):
        """presets.py check on a tree whose README has old made new."""
        root = self.check(name).argv[-1]
        with open(os.path.join(root, "README.md")) as f:
            text = replaced(f.read(), old, new, name)
        self.write(f"trees/{name}/README.md", text)
        return Run(["tests/presets.py", "check", root])

    def check(self, name, preset="", rows="", packages=""):
        """presets.py check on a tree with preset and rows added to the
        presets and to CONTRIBUTING.md's table of builds, and packages to
        the README's table of packages."""
        root = self.path(f"trees/{name}")
        with open(os.path.join(self.tree, "CMakePresets.json")) as f:
            start = '"configurePresets": ['
            self.write(
                f"trees/{name}/CMakePresets.json", replaced(f.read(), start, start + preset, name)
            )
        with open(os.path.join(self.tree, "CONTRIBUTING.md")) as f:
            table = "|---|---|---|\n"
            self.write(
                f"trees/{name}/CONTRIBUTING.md", replaced(f.read(), table, table + rows, name)
            )
        with open(os.path.join(self.tree, "README.md")) as f:
            table = "|---|---|---|---|\n"
            self.write(f"trees/{name}/README.md", replaced(f.read(), table, table + packages, name))
        return Run(["tests/presets.py", "check", root])
