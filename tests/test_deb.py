"""The .deb that the build's cpack makes passes check_deb.py (its listing,
then lintian), and each bad one made from it is refused, saying why."""

import os

import pytest

from harness import replaced
from packages import (
    UPDATING,
    VERSION,
    Package,
    cannot_make,
    listing_faults,
    naming_faults,
    passed,
    refused,
    retarred,
    run_check,
    shows,
    tar_entries,
)


class Deb(Package):
    """The .deb and the bad ones made from it, each by edits of its data
    archive (names relative to /), of its control file's version and of the
    files of its control archive."""

    GENERATOR = "DEB"
    EXPECTED = "deb.txt"
    ARCH = (r"_[^_]+\.deb$", "_m68k.deb")
    ENTRIES = {
        "dropped": "usr/share/man/man1/cubes.1.gz",
        "extra": "usr/LICENSE",
        "program": "usr/bin/cubes",
        # A man page's link, which lintian lets by: only the listing holds it.
        "link": "usr/share/man/man1/cube.1.gz",
        "target": "cubes.1.gz",
        "retarget": "cubes.1",
    }
    # The file of the data archive that a file added is made as.
    LIKE = "usr/share/doc/cubes/copyright"

    def __init__(self, request, folder):
        super().__init__(request, folder)
        # The .deb's ar members, each its header and its bytes.
        with open(self.package, "rb") as f:
            data = f.read()
        self.parts, at = [], len(b"!<arch>\n")
        while at < len(data):
            size = int(data[at + 48 : at + 58])
            self.parts.append((data[at : at + 60], data[at + 60 : at + 60 + size]))
            at += 60 + size + size % 2

    def check(self, path, tree=None, env=None):
        return run_check("check_deb.py", path, tree=tree, env=env)

    def variant(
        self,
        folder,
        files={},
        dropped=(),
        links={},
        modes={},
        owners={},
        version=VERSION,
        control_dropped=(),
    ):
        """The .deb with its data archive's edits (as retarred takes them),
        its control file's version made version and the files
        control_dropped dropped from its control archive; gives its path."""

        def inside(names):
            return {f"./{n}": value for n, value in names.items()}

        out = [b"!<arch>\n"]
        for header, body in self.parts:
            if header.startswith(b"data.tar"):
                edits = [inside(files), list(inside(dict.fromkeys(dropped)))]
                edits += [inside(links), inside(modes), inside(owners)]
                body = retarred(tar_entries(body), f"./{self.LIKE}", *edits)
            elif header.startswith(b"control.tar"):
                entries = tar_entries(body)
                control = dict((m.name, d) for m, d in entries).get("./control", b"").decode()
                try:
                    control = replaced(
                        control, f"Version: {VERSION}\n", f"Version: {version}\n", "control"
                    )
                except ValueError as fault:
                    cannot_make(fault)
                gone = [f"./{n}" for n in control_dropped]
                body = retarred(entries, "./control", {"./control": control.encode()}, gone)
            size = f"{len(body):<10}".encode()
            out += [header[:48], size, header[58:], body, b"\n" * (len(body) % 2)]
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, os.path.basename(self.package))
        with open(path, "wb") as f:
            f.write(b"".join(out))
        return path


@pytest.fixture(scope="session")
def deb(request, tmp_path_factory):
    return Deb(request, tmp_path_factory.mktemp("good"))


def test_good(deb):
    passed(deb.check(deb.package, env=UPDATING))


@pytest.mark.parametrize(
    "make, says",
    [
        *listing_faults(Deb),
        *naming_faults(Deb, "deb"),
        # Without its md5sums, which lintian lets by: only the listing
        # misses it.
        pytest.param(
            lambda k, f: k.check(k.variant(f, control_dropped=["md5sums"])),
            shows(Deb, [("-", r"-\S+ .* \./md5sums")]),
            id="no md5sums",
        ),
        # The override in its place, overriding nothing: lintian must then
        # see the statically linked program.
        pytest.param(
            lambda k, f: k.check(k.variant(f, files={"usr/share/lintian/overrides/cubes": b""})),
            "statically-linked-binary",
            id="an empty override",
        ),
    ],
)
def test_bad(deb, tmp_path, make, says):
    refused(make(deb, tmp_path), says)
