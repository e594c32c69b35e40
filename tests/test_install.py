"""An install of the build passes check_install.py: it lays out the
program and its man page, and none of the files that belong to one package
alone.  Each bad install made from it is refused, saying why."""

import os
import shutil
import subprocess

import pytest

from packages import (
    LISTING_FAULTS,
    UPDATING,
    cannot_make,
    given,
    listing_faults,
    passed,
    refused,
    run_check,
    shows,
)


class Install:
    """The build installed, and the bad installs made from a copy of it."""

    EXPECTED = "install.txt"
    ENTRIES = {
        "dropped": "share/man/man1/cubes.1.gz",
        "extra": "share/lintian/overrides/cubes",
        "program": "bin/cubes",
        "link": "bin/cube",
        "target": "cubes",
        "retarget": "cubes.1",
    }

    def __init__(self, request, folder):
        self.cmake = given(request, "--install-cmake")
        self.build = given(request, "--install-build")
        self.installed = os.path.join(folder, "installed")
        argv = [self.cmake, "--install", self.build, "--prefix", self.installed]
        done = subprocess.run(argv, capture_output=True, text=True)
        if done.returncode != 0:
            pytest.fail(f"{' '.join(argv)}:\n{done.stdout}{done.stderr}", pytrace=False)

    def installing(self, build, prefix, env=None):
        """The check's run that installs build into prefix."""
        argv = ["--cmake", self.cmake, "--build", build, prefix]
        return run_check("check_install.py", *argv, env=env)

    def check(self, prefix, tree=None, env=None):
        return run_check("check_install.py", prefix, tree=tree, env=env)

    def variant(self, folder, files={}, dropped=(), links={}, modes={}):
        """A copy of the install with files added, entries dropped,
        symlinks added and modes changed; gives its path."""
        prefix = os.path.join(folder, "prefix")
        shutil.copytree(self.installed, prefix, symlinks=True)
        absent = [n for n in [*dropped, *modes] if not os.path.lexists(os.path.join(prefix, n))]
        if absent:
            cannot_make(f"the install holds no {', '.join(absent)}")
        for entry, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(prefix, entry)), exist_ok=True)
            with open(os.path.join(prefix, entry), "wb") as f:
                f.write(data)
        for entry in dropped:
            os.remove(os.path.join(prefix, entry))
        for entry, target in links.items():
            os.symlink(target, os.path.join(prefix, entry))
        for entry, mode in modes.items():
            os.chmod(os.path.join(prefix, entry), mode)
        return prefix


@pytest.fixture(scope="session")
def install(request, tmp_path_factory):
    return Install(request, tmp_path_factory.mktemp("good"))


def test_good(install, tmp_path):
    """The check's own install of the build."""
    passed(install.installing(install.build, tmp_path / "prefix", env=UPDATING))


@pytest.mark.parametrize(
    "make, says",
    [
        # An install is no package: its times and owners are whoever's
        # installed it.
        *listing_faults(Install, LISTING_FAULTS),
        pytest.param(
            lambda k, f: k.check(k.variant(f, files={"LICENSE": b"MIT\n"})),
            shows(Install, [("+", r"-rw-r--r-- LICENSE")]),
            id="the .tar.gz's own file",
        ),
        # An install of a folder that holds no build.
        pytest.param(
            lambda k, f: k.installing(f / "none", f / "prefix"),
            "the install ended with status",
            id="an install that fails",
        ),
    ],
)
def test_bad(install, tmp_path, make, says):
    refused(make(install, tmp_path), says)
