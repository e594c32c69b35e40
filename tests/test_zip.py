"""The Windows zip that the build's cpack makes passes check_zip.py (its
listing, its texts, true on Windows, and the program the build made,
stripped), and each bad one made from it is refused, saying why."""

import copy
import os
import re
import stat
import struct
import zipfile

import pytest

from packages import (
    OTHER_VERSION,
    TEXT_FAULTS,
    UPDATING,
    VERSION,
    WithReadme,
    cannot_make,
    given,
    listing_faults,
    passed,
    refused,
    run_check,
    shows,
)

# The head of the Unix field of a zip entry (ux): its id, its size, its
# version, then the size of the user's id, which the group's id follows.
UNIX_FIELD = struct.pack("<HHBB", 0x7875, 11, 1, 4)
# Each zip's other bits.
OTHER_BITS = {"32": "64", "64": "32"}


class Zip(WithReadme):
    """The zip and the bad ones made from it, by edits of its entries
    (names relative to its folder)."""

    GENERATOR = "ZIP"
    EXPECTED = "zip.txt"
    README = "README.txt"
    EOL = b"\r\n"
    ARCH = (r"-win(32|64)\.zip$", lambda m: "-win" + OTHER_BITS[m[1]] + ".zip")
    ENTRIES = {
        "dropped": "LICENSE.txt",
        "extra": "cubes.pdb",
        "program": "cubes.exe",
        "link": "cubes",
        "target": "cubes.exe",
        "retarget": "README.txt",
    }

    def __init__(self, request, folder):
        super().__init__(request, folder)
        self.exe = given(request, "--built-exe")
        self.unstripped = given(request, "--package-unstripped")
        self.top = os.path.splitext(os.path.basename(self.package))[0]
        self.bits = self.top[-2:]
        with zipfile.ZipFile(self.package) as z:
            self.files = {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
            self.infos = {info.filename: info for info in z.infolist()}
        self.readme = self.files.get(f"{self.top}/README.txt") or cannot_make(
            f"{self.package} holds no {self.top}/README.txt"
        )

    def check(self, path, program=None, tree=None, env=None):
        """The check's run on the zip at path, which must hold program (the
        exe built, by default)."""
        out = os.path.join(os.path.dirname(path), "out")
        return run_check("check_zip.py", path, program or self.exe, out, tree=tree, env=env)

    def variant(
        self,
        folder,
        files={},
        dropped=(),
        links={},
        modes={},
        owners={},
        version=VERSION,
        arch=None,
    ):
        """The zip with files replaced or added (each added as the exe is),
        entries dropped, symlinks added, modes (their permissions) and owners
        (their ids, in the Unix field that the entries carry) changed; as
        version; named, and its folder, for another arch (win32 or win64);
        gives its path."""
        top = self.top.replace(VERSION, version)
        if arch:
            top = re.sub(r"win(32|64)$", arch, top)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{top}.zip")
        absent = sorted({*dropped, *modes, *owners} - {n.split("/", 1)[1] for n in self.files})
        if absent:
            cannot_make(f"the zip holds no {', '.join(absent)}")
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
                    if UNIX_FIELD not in info.extra:
                        cannot_make(f"{entry} has no Unix field of 4-byte ids")
                    at = info.extra.index(UNIX_FIELD) + len(UNIX_FIELD)
                    ids = struct.pack("<IBI", owners[within][0], 4, owners[within][1])
                    info.extra = info.extra[:at] + ids + info.extra[at + len(ids) :]
                z.writestr(info, data)
        return path


@pytest.fixture(scope="session")
def zip_made(request, tmp_path_factory):
    return Zip(request, tmp_path_factory.mktemp("good"))


def test_good(zip_made):
    passed(zip_made.check(zip_made.package, env=UPDATING))


# The lines that its README.txt must not hold, each its name and what the
# check says: a line that only a Linux user could follow, of each kind, and
# those of no package's text.
README_LINES = [
    *[
        (name, line, "not for Windows")
        for name, line in [
            ("Ctrl-D", b"Press Ctrl-D."),
            ("SIGPIPE", b"A closed pipe raises SIGPIPE."),
            ("a shell prompt", b"    $ cubes < bound.txt"),
            ("a pipe into tail", b"    C:\\> cubes.exe < bound.txt | tail -n 4"),
            ("a path in bin/", b"Run bin/cubes."),
        ]
    ],
    *TEXT_FAULTS,
]


def underline_short(k, folder):
    underline = (re.search(rb"\r\n-+\r\n", k.readme) or cannot_make("README.txt: no underline"))[0]
    short = underline.replace(b"-", b"", 1)
    return k.readme_made(folder, lambda text: text.replace(underline, short, 1))


def title_rule_long(k, folder):
    title, rule = k.readme.split(b"\r\n")[:2]
    heading = title + b"\r\n" + rule
    return k.readme_made(folder, lambda text: text.replace(heading, heading + b"=", 1))


def licence_in_lf(k, folder):
    licence = k.files[f"{k.top}/LICENSE.txt"].replace(b"\r\n", b"\n")
    return k.check(k.variant(folder, files={"LICENSE.txt": licence}))


def other_exe(k, folder):
    exe = k.files[f"{k.top}/cubes.exe"]
    return k.check(k.variant(folder, files={"cubes.exe": exe[:-1] + bytes([exe[-1] ^ 1])}))


def misnamed(k, folder):
    """The good zip, named for another version than its folder's."""
    return k.check(k.renamed(folder, os.path.basename(k.package).replace(VERSION, OTHER_VERSION)))


def bits_said(k, folder):
    """The zip whose README.txt says the other bits of the program."""
    line = f"cubes.exe is a {OTHER_BITS[k.bits]}-bit console program.".encode()
    return k.readme_with(folder, line)


def other_bits(k, folder):
    """The zip named, and its texts saying, the other bits than its
    program's."""
    other = OTHER_BITS[k.bits]
    said = k.readme.replace(f"{k.bits}-bit".encode(), f"{other}-bit".encode())
    return k.check(k.variant(folder, files={"README.txt": said}, arch=f"win{other}"))


def unstripped(k, folder):
    """The zip of the unstripped exe, checked against it, so that only its
    debug sections are wrong."""
    with open(k.unstripped, "rb") as f:
        exe = f.read()
    return k.check(k.variant(folder, files={"cubes.exe": exe}), program=k.unstripped)


def not_pe(k, folder):
    zeros = folder / "zeros.exe"
    zeros.write_bytes(bytes(64))
    return k.check(k.variant(folder / "zip", files={"cubes.exe": bytes(64)}), program=zeros)


@pytest.mark.parametrize(
    "make, says",
    [
        *listing_faults(Zip),
        *[
            pytest.param(lambda k, f, line=line: k.readme_with(f, line), says, id=name)
            for name, line, says in README_LINES
        ],
        # A zip named for another architecture than the one it holds: its
        # listing shows it.
        pytest.param(
            lambda k, f: k.check(k.other_arch(f)),
            shows(Zip, [("-", r".* cubes-.*-win\d\d/cubes\.exe")]),
            id="another architecture",
        ),
        pytest.param(
            lambda k, f: k.readme_made(f, lambda text: text.replace(b"\r\n", b"\n")),
            "README.txt: a line not ended by CRLF alone",
            id="README.txt in LF",
        ),
        pytest.param(
            licence_in_lf, "LICENSE.txt: a line not ended by CRLF", id="LICENSE.txt in LF"
        ),
        pytest.param(underline_short, "an underline of", id="dashes one short"),
        pytest.param(title_rule_long, "an underline of", id="the title's rule one long"),
        pytest.param(other_exe, "not .*, the one built", id="another exe"),
        pytest.param(
            misnamed,
            rf"no cubes-{re.escape(OTHER_VERSION)}-win\d\d/cubes.exe, in the folder named as",
            id="a zip named for another version than its folder",
        ),
        pytest.param(bits_said, r"says \d\d-bit in a", id="a text saying the other bits"),
        pytest.param(
            other_bits,
            r"cubes\.exe: machine 0x\w+, not a \d\d-bit program",
            id="the other bits' name and texts",
        ),
        pytest.param(unstripped, "debug sections", id="not stripped"),
        pytest.param(not_pe, "not a PE file", id="not a PE file"),
    ],
)
def test_bad(zip_made, tmp_path, make, says):
    refused(make(zip_made, tmp_path), says)
