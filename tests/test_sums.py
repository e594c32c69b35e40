"""At a release, the packages that a build makes are the ones released:
each file that the build's plain cpack makes is one that it ships (the
presets' ships), has its line in the committed sums, packaging/SHA256SUMS,
and passes `sha256sum -c --ignore-missing` against them, as the README says
that anyone who builds the release commit can check.  Between releases the
sums are the last release's and the build is another version: the test
says so and skips, and CMake defines it at a release only."""

import os
import re
import subprocess
import sys

import pytest

import presets
from harness import ROOT
from packages import QUIET, VERSION, given

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import release  # noqa: E402

SUMS = os.path.join(ROOT, release.COMMITTED_SUMS)


def summed():
    """The version whose files the committed sums name, or None."""
    if not os.path.exists(SUMS):
        return None
    with open(SUMS) as f:
        found = release.SUMMED.fullmatch(f.readline().rstrip("\n"))
    return found[2] if found else None


def unsummed():
    """Why the build's packages have no sums to be checked against."""
    when = "between releases: " if VERSION.endswith("~dev") else ""
    sums = f"the sums are {summed()}'s" if summed() else "no sums are committed"
    return f"{when}{sums}, this build is {VERSION}"


if summed() != VERSION:
    pytest.skip(unsummed(), allow_module_level=True)


@pytest.fixture(scope="session")
def made(request, tmp_path_factory):
    """The folder where the build's plain cpack made its packages, and
    their names."""
    # build/ beside packaging/, as the README's command has them.
    top = tmp_path_factory.mktemp("sums")
    os.symlink(os.path.join(ROOT, "packaging"), top / "packaging")
    folder = top / "build"
    folder.mkdir()
    argv = [given(request, "--package-cpack"), "--config", given(request, "--package-config")]
    done = subprocess.run([*argv, "-B", folder], capture_output=True, text=True, env=QUIET)
    assert done.returncode == 0, done.stdout + done.stderr
    return folder, sorted(p.name for p in folder.iterdir() if p.is_file())


def test_shipped(made):
    """The files made are the ones that a build ships."""
    _, names = made
    ships = [
        sorted(os.path.basename(p).replace("@VERSION@", VERSION) for p in paths)
        for paths in presets.shipped().values()
    ]
    assert names in ships, f"cpack made {names}, which no build ships"


def test_each_summed(made):
    """Every file made has its line in the committed sums."""
    _, names = made
    with open(SUMS) as f:
        lines = [release.SUMMED.fullmatch(line.rstrip("\n")) for line in f]
    listed = [line[1] for line in lines if line]
    assert [n for n in names if n not in listed] == [], f"no line in {release.COMMITTED_SUMS}"


def readme_check():
    """The README's command that checks the plain build's packages against
    the committed sums, run in build/."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        (command,) = re.findall(r"^\(cd build && (sha256sum [^\n]*)\)$", f.read(), re.M)
    return command


def test_sums_pass(made):
    """The README's sha256sum -c passes the files made against the
    committed sums, each OK."""
    folder, names = made
    done = subprocess.run(
        ["bash", "-c", readme_check()], cwd=folder, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert sorted(done.stdout.splitlines()) == [f"{name}: OK" for name in names]
