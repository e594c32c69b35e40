"""The Windows .msi that the build's cpack makes beside the zip passes
check_msi.py, and each bad one made from it is refused, saying why; and,
installed under wine in a prefix of its own, it does what a user installs
it for: a new console finds cubes on the Path and it writes the list, an
uninstall leaves neither its folder nor its Path entry, and a newer
version installed over it replaces it in place."""

import os
import re
import shutil
import subprocess

import pytest

from harness import end_wine_server, keep_wine_server, output_files
from packages import UPDATING, VERSION, given, passed, refused, run_check

# The system's environment, whose Path the .msi adds its folder to.
ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
# Where Windows Installer registers each installed product, one key for
# 32-bit and 64-bit programs alike (unlike the list of Settings > Apps).
PRODUCTS = r"HKLM\Software\Classes\Installer\Products"
# A bound whose list a test compares, as the README's examples give it.
BOUND = "1000"
# wine's messages but its notes of what it does not implement, which every
# run prints: shown when a run fails.
WINEDEBUG = "fixme-all"
# wine with the addresses of its process laid out the same way every time,
# as the build's emulator runs it (cmake/mingw-w64.cmake says why).
WINE = ["setarch", "-R", "wine"]
# Long enough for a first wineboot, which makes the prefix; a run that
# hangs fails then.
TIMEOUT = 300


def cpack_msi(request, folder, version=VERSION):
    """The .msi that the build's cpack makes beside the zip in folder, as
    the version given."""
    argv = [given(request, "--package-cpack"), "--config", given(request, "--package-config")]
    name = f"cubes-{version}-win{given(request, '--version-bits')}"
    defines = ["-D", f"CPACK_PACKAGE_VERSION={version}", "-D", f"CPACK_PACKAGE_FILE_NAME={name}"]
    env = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    done = subprocess.run(
        [*argv, *(defines if version != VERSION else []), "-G", "ZIP", "-B", folder],
        capture_output=True,
        text=True,
        env=env,
    )
    path = os.path.join(folder, f"{name}.msi")
    if done.returncode != 0 or not os.path.isfile(path):
        pytest.fail(f"cpack made no {path}:\n{done.stdout}{done.stderr}", pytrace=False)
    return path


@pytest.fixture(scope="session")
def msi(request, tmp_path_factory):
    return cpack_msi(request, tmp_path_factory.mktemp("good"))


def check(path, exe, folder, env=None):
    """The check's run on the .msi at path, which must hold exe, unpacking
    it in folder."""
    return run_check("check_msi.py", path, exe, os.path.join(folder, "out"), env=env)


def test_good(request, msi, tmp_path):
    passed(check(msi, given(request, "--built-exe"), tmp_path, env=UPDATING))


def edited(msi, folder, *queries):
    """A copy of msi in folder, changed by msibuild's SQL queries."""
    path = os.path.join(folder, os.path.basename(msi))
    shutil.copy(msi, path)
    if queries:
        argv = ["msibuild", path, *[a for q in queries for a in ("-q", q)]]
        subprocess.run(argv, check=True, capture_output=True)
    return path


# What check_msi.py shows of a bad .msi: the diff of its tables and the
# expected copy, with the line that tells the fault.
DIFF = r"(?m)\A--- tests/expected/msi\.txt\n\+\+\+ found\n(?:.*\n)*?"
OTHER_CODE = "{0D0E0A0D-0B0E-4E0F-8A0C-0E0D0A0B0E0F}"


@pytest.mark.parametrize(
    "queries, exe, says",
    [
        pytest.param(
            ["DELETE FROM `Environment`"],
            "--built-exe",
            DIFF + r"-Path\t=-\*Path\t",
            id="no Path entry",
        ),
        pytest.param(
            ["DELETE FROM `InstallExecuteSequence` WHERE `Action` = 'RemoveEnvironmentStrings'"],
            "--built-exe",
            DIFF + r"-RemoveEnvironmentStrings\t",
            id="the Path entry left on uninstall",
        ),
        pytest.param(
            [
                f"UPDATE `Property` SET `Value` = '{OTHER_CODE}' WHERE `Property` = 'UpgradeCode'",
                f"UPDATE `Upgrade` SET `UpgradeCode` = '{OTHER_CODE}'",
            ],
            "--built-exe",
            DIFF + r"\+UpgradeCode\t\{0D0E0A0D-",
            id="another upgrade code",
        ),
        pytest.param(
            ["DELETE FROM `File` WHERE `File` = 'LICENSE.txt'"],
            "--built-exe",
            DIFF + r"-LICENSE\.txt\tLICENSE\.txt\tLICENSE\.txt\t",
            id="a file missing",
        ),
        pytest.param(
            ["UPDATE `Directory` SET `DefaultDir` = 'cube' WHERE `Directory` = 'INSTALLDIR'"],
            "--built-exe",
            DIFF + r"\+INSTALLDIR\t\S+\tcube\n",
            id="another folder",
        ),
        # The one built is the unstripped exe here.
        pytest.param([], "--package-unstripped", "not .*, the one built", id="another exe"),
    ],
)
def test_bad(request, msi, tmp_path, queries, exe, says):
    refused(check(edited(msi, tmp_path, *queries), given(request, exe), tmp_path), says)


class Wine:
    """wine with a prefix of its own in folder, as a new user's Windows, and
    its server kept up until end() (CONTRIBUTING.md, Builds, says why).  Its
    commands run in an empty folder, where cmd finds no cubes but on the
    Path."""

    def __init__(self, folder):
        self.prefix = os.path.join(folder, "prefix")
        self.cwd = os.path.join(folder, "empty")
        os.makedirs(self.cwd)
        self.env = {**os.environ, "WINEPREFIX": self.prefix, "WINEDEBUG": WINEDEBUG}
        self.server = ["env", f"WINEPREFIX={self.prefix}", "wineserver"]
        self.run("wineboot", "-i")
        keep_wine_server(
            self.server, ["env", f"WINEPREFIX={self.prefix}", *WINE, "cmd", "/c", "ver"]
        )

    def run(self, *args, data=None, ok=True):
        """What wine's run of args writes; fails, showing wine's messages,
        unless its status is 0 (or ok is False).  Its output goes to files,
        which wine's helper processes cannot hold open as they would a pipe."""
        with output_files() as (out, err, read):
            done = subprocess.run(
                [*WINE, *args],
                input=data.encode() if data is not None else None,
                stdout=out,
                stderr=err,
                env=self.env,
                cwd=self.cwd,
                timeout=TIMEOUT,
            )
            stdout, stderr = (text.decode(errors="replace") for text in read())
        if ok and done.returncode != 0:
            shown = f"{stdout}{stderr}"
            pytest.fail(f"wine {' '.join(args)} ended with status {done.returncode}:\n{shown}")
        return stdout

    def end(self):
        """Ends its server, and removes the prefix, a Windows' worth of
        files."""
        end_wine_server(self.server)
        shutil.rmtree(self.prefix)

    def raw_path(self):
        """The system's Path, as the registry holds it."""
        value = self.run("reg", "query", ENVIRONMENT, "/v", "Path")
        found = re.search(r"^\s*Path\s+REG_EXPAND_SZ\s+(.*?)\s*$", value, re.M)
        assert found, f"no Path in {ENVIRONMENT}:\n{value}"
        return found[1]

    def path(self):
        """The system's Path, its entries.  wine leaves the separator of a
        removed entry, an empty entry, which names no folder."""
        return [entry for entry in self.raw_path().split(";") if entry]

    def set_path(self, value):
        self.run("reg", "add", ENVIRONMENT, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", value, "/f")

    def products(self):
        """The names of the installed products."""
        # None, where no product was ever installed.
        listed = self.run("reg", "query", PRODUCTS, "/s", ok=False)
        return re.findall(r"^\s*ProductName\s+REG_SZ\s+(.*?)\s*$", listed, re.M)

    def folder(self, entry):
        """The host's path of a Windows path on drive C:."""
        assert entry.upper().startswith("C:\\"), f"{entry} is not on drive C:"
        return os.path.join(self.prefix, "drive_c", *entry[3:].split("\\"))


@pytest.fixture(scope="session")
def wine(tmp_path_factory):
    if not shutil.which("wine"):
        pytest.skip("needs wine, of Debian's wine, to install the .msi")
    w = Wine(tmp_path_factory.mktemp("wine"))
    yield w
    w.end()


@pytest.fixture(scope="session")
def listed(request, wine):
    """The list that the cubes built writes for BOUND."""
    return wine.run(given(request, "--built-exe"), data=BOUND)


@pytest.fixture(scope="session")
def newer(request, tmp_path_factory):
    """The .msi of the next version, made by the same recipe."""
    major, minor, patch = re.match(r"(\d+)\.(\d+)\.(\d+)", VERSION).groups()
    return cpack_msi(request, tmp_path_factory.mktemp("newer"), f"{major}.{minor}.{int(patch) + 1}")


@pytest.fixture
def installed(wine, msi, newer):
    """The .msi installed, with the Path's entries before it.  Whatever a
    test leaves installed is uninstalled after it, and the Path made what
    it was: wine's cmd searches no further than an empty entry, which
    wine's uninstall leaves (Windows' does not), so that it would not find
    the next install's."""
    before = wine.raw_path()
    wine.run("msiexec", "/i", msi, "/qn")
    yield [entry for entry in before.split(";") if entry]
    for package in (msi, newer):
        wine.run("msiexec", "/x", package, "/qn", ok=False)
    wine.set_path(before)


def added(wine, before):
    """The entries the install added to the Path: cubes's folder alone."""
    entries = wine.path()
    new = [entry for entry in entries if entry not in before]
    assert len(new) == 1 and entries == before + new, f"Path {entries}, was {before}"
    return new[0]


def test_installed(wine, installed, listed):
    """The folder cubes under Program Files holds the program and its texts,
    and it is on the Path, where a new cmd, in a folder without cubes, finds
    cubes and runs it."""
    folder = added(wine, installed)
    assert re.search(r"\\Program Files( \(x86\))?\\cubes\\?$", folder), folder
    assert sorted(os.listdir(wine.folder(folder))) == ["LICENSE.txt", "README.txt", "cubes.exe"]
    assert wine.run("cmd", "/c", f"echo {BOUND}| cubes") == listed


def test_uninstalled(wine, installed, msi):
    """An uninstall leaves the Path as it was, and no folder of cubes."""
    folder = wine.folder(added(wine, installed))
    wine.run("msiexec", "/x", msi, "/qn")
    assert wine.path() == installed
    assert not os.path.exists(folder)
    assert "cubes" not in wine.products()


def test_upgrade(wine, installed, newer, listed):
    """A newer version installed over the .msi replaces it: one cubes among
    the installed products, one Path entry, which runs; its uninstall leaves
    the Path as it was."""
    wine.run("msiexec", "/i", newer, "/qn")
    assert wine.products().count("cubes") == 1
    added(wine, installed)
    # The old one's uninstall left its separator, as wine's does.
    wine.set_path(";".join(wine.path()))
    assert wine.run("cmd", "/c", f"echo {BOUND}| cubes") == listed
    wine.run("msiexec", "/x", newer, "/qn")
    assert wine.path() == installed
