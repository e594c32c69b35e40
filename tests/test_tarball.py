"""The .tar.gz that the build's cpack makes passes check_tarball.py (its
folder, its listing and its README), and each bad one made from it is
refused, saying why."""

import os

import pytest

from packages import (
    TEXT_FAULTS,
    UPDATING,
    VERSION,
    WithReadme,
    cannot_make,
    listing_faults,
    passed,
    refused,
    retarred,
    run_check,
    shows,
    tar_entries,
)


class Tarball(WithReadme):
    """The .tar.gz and the bad ones made from it, by edits of its entries
    (names relative to its folder)."""

    GENERATOR = "TGZ"
    EXPECTED = "tarball.txt"
    ARCH = (r"-Linux-.+\.tar\.gz$", "-Linux-m68k.tar.gz")
    ENTRIES = {
        "dropped": "LICENSE",
        "extra": "share/lintian/overrides/cubes",
        "program": "bin/cubes",
        "link": "bin/cube",
        "target": "cubes",
        "retarget": "cubes.1",
    }

    def __init__(self, request, folder):
        super().__init__(request, folder)
        self.top = os.path.basename(self.package)[: -len(".tar.gz")]
        with open(self.package, "rb") as f:
            self.members = tar_entries(f.read())
        readme = dict((m.name, data) for m, data in self.members).get(f"{self.top}/README")
        self.readme = readme or cannot_make(f"{self.package} holds no {self.top}/README")

    def check(self, path, tree=None, env=None):
        out = os.path.join(os.path.dirname(path), "out")
        return run_check("check_tarball.py", path, out, tree=tree, env=env)

    def variant(
        self, folder, files={}, dropped=(), links={}, modes={}, owners={}, version=VERSION, top=None
    ):
        """The tarball with the edits that retarred takes (each file added
        as README is), as version, its folder made top; named as the folder,
        or as the version where top is given; gives its path."""
        called = self.top.replace(VERSION, version)

        def inside(names):
            return {f"{self.top}/{n}": value for n, value in names.items()}

        edits = [inside(files), list(inside(dict.fromkeys(dropped)))]
        edits += [inside(links), inside(modes), inside(owners), (self.top, top or called)]
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{called}.tar.gz")
        with open(path, "wb") as f:
            f.write(retarred(self.members, f"{self.top}/README", *edits))
        return path


@pytest.fixture(scope="session")
def tarball(request, tmp_path_factory):
    return Tarball(request, tmp_path_factory.mktemp("good"))


def test_good(tarball):
    passed(tarball.check(tarball.package, env=UPDATING))


# The lines that its README must not hold, each its name and what the
# check says: Markdown, which a terminal shows as it is, and those of no
# package's text.
README_LINES = [
    *[
        (name, line, "Markdown")
        for name, line in [
            ("a Markdown heading", b"# Use"),
            ("a Markdown fence", b"```"),
            ("a Markdown link", b"See [the manual](cubes.1)."),
        ]
    ],
    *TEXT_FAULTS,
    ("a CR", b"CRLF\r", "README: a line not ended by LF alone"),
    ("an absent file", b"See share/doc/cubes/NEWS.", "names share/doc/cubes/NEWS, which is not"),
]


@pytest.mark.parametrize(
    "make, says",
    [
        *listing_faults(Tarball),
        *[
            pytest.param(lambda k, f, line=line: k.readme_with(f, line), says, id=name)
            for name, line, says in README_LINES
        ],
        pytest.param(
            lambda k, f: k.check(k.other_arch(f)), "top folders", id="another architecture"
        ),
        pytest.param(
            lambda k, f: k.check(k.variant(f, top="cubes")), "top folders", id="another folder"
        ),
        pytest.param(
            lambda k, f: k.readme_made(f, lambda text: text.replace(k.top.encode(), b"cubes-0.9")),
            "does not name its folder",
            id="another folder's README",
        ),
        # Without the entry of a folder, which its files still make as they
        # are unpacked.
        pytest.param(
            lambda k, f: k.check(k.variant(f, dropped=["share/doc"])),
            shows(Tarball, [("-", r"d\S+ .*/share/doc")]),
            id="a folder's entry missing",
        ),
    ],
)
def test_bad(tarball, tmp_path, make, says):
    refused(make(tarball, tmp_path), says)
