"""The same bytes: a second build of the tracked files, configured like this
one but without its tests, made in another path, at another time (Debian's
faketime puts the clock 400 days on) and, where the tests run as root, as
another user, nobody, with a TMPDIR of its own, gives the same program and
the same packages (cpack) as this build, byte for byte: no path, clock or
owner of whoever makes them leaks into what a user gets.  diffoscope shows
any difference.  SOURCE_DATE_EPOCH is unset for both, as a user has it:
the packages take their date from the changelog."""

import os
import shutil
import subprocess
import tempfile

import pytest

from harness import ROOT, copy_tracked, is_work_tree

# Far enough on that a day's date, or a year's, differs too.
LATER = "+400d"
# What the second build needs, by the Debian package that has it.
TOOLS = {"faketime": "faketime", "diffoscope": "diffoscope-minimal"}
PACKAGES = (".deb", ".rpm", ".tar.gz", ".zip", ".msi")
# A folder that every user can enter, where the second build is made.
SHARED = "/var/tmp"
# Where diffoscope's report of a difference is cut: enough to see it.
REPORT = 20000


@pytest.fixture(scope="session")
def build(request):
    folder = request.config.getoption("same_build")
    if not folder:
        pytest.skip("needs --same-build, the build folder whose packages are made again")
    if not is_work_tree(ROOT):
        pytest.skip(f"needs a git work tree, whose tracked files are built again: {ROOT} is none")
    for tool, package in TOOLS.items():
        if not shutil.which(tool):
            pytest.skip(f"needs {tool}, of Debian's {package}, for the second build")
    return folder


def environment():
    """The tests' environment as a user has it: no SOURCE_DATE_EPOCH."""
    return {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}


def packages(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(PACKAGES))


@pytest.fixture(scope="session")
def here(build, tmp_path_factory):
    """This build's packages, made by cpack in a folder of their own."""
    out = tmp_path_factory.mktemp("here")
    config = os.path.join(build, "CPackConfig.cmake")
    subprocess.run(["cpack", "--config", config, "-B", out], env=environment(), check=True)
    return str(out)


@pytest.fixture(scope="session")
def again(build, request):
    """The second build's folder, its packages made there by cpack."""
    # Not under TMPDIR, which is in the build folder: nobody may not enter
    # the folders above a clone (root's home, say).
    work = tempfile.mkdtemp(prefix="same bytes ", dir=SHARED)
    request.addfinalizer(lambda: shutil.rmtree(work))
    source, folder, tmp = (os.path.join(work, name) for name in ("another path", "b", "tmp"))
    copy_tracked(ROOT, source)
    os.makedirs(tmp)
    user = []
    if os.geteuid() == 0:
        os.chmod(work, 0o755)
        subprocess.run(["chown", "-R", "nobody", work], check=True)
        user = ["runuser", "-u", "nobody", "--"]
    # The clock alone: faketime would put the times that stat gives on too,
    # which are the files' own.
    later = [*user, "env", f"TMPDIR={tmp}", "NO_FAKE_STAT=1", "faketime", "-f", LATER]
    defines = [f"-D{entry}" for entry in request.config.getoption("same_define")]
    for step, cwd in [
        (["cmake", "-S", source, "-B", folder, *defines, "-DBUILD_TESTING=OFF"], work),
        (["cmake", "--build", folder], work),
        (["cpack"], folder),
    ]:
        subprocess.run([*later, *step], cwd=cwd, env=environment(), check=True)
    return folder


def differences(a, b):
    """What diffoscope shows of the differences of the files a and b."""
    shown = subprocess.run(
        ["diffoscope", "--max-text-report-size", str(REPORT), a, b],
        capture_output=True,
        text=True,
    )
    return shown.stdout + shown.stderr


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def test_program(request, again):
    """The program is this build's: neither the folders it was built in
    nor the time it was linked at is in its bytes (a link time stamp in a
    PE header would be)."""
    program = request.config.getoption("same_program")
    other = os.path.join(again, os.path.basename(program))
    assert same(program, other), differences(program, other)


def test_packages(here, again):
    """Each package is this build's: its files' times are the changelog's
    and its owners root's, whoever packs it and whenever."""
    assert packages(here), f"cpack made no package in {here}"
    assert packages(again) == packages(here)
    differ = [name for name in packages(here) if not same(f"{here}/{name}", f"{again}/{name}")]
    assert not differ, "\n".join(differences(f"{here}/{n}", f"{again}/{n}") for n in differ)
