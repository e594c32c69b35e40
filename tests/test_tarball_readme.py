"""The .tar.gz's README, followed as a user follows it from the folder the
.tar.gz unpacks to: each transcript runs after every command above it,
each way to install (for yourself, or for every user) followed to its end;
and the README's check of a package's sum, run on the .tar.gz.

    pytest-3 tests/test_tarball_readme.py --texts-build BUILD --texts-cpack CPACK

A transcript runs in bash, in the unpacked folder, with a HOME of its own
whose ~/.local/bin is on PATH (as a login puts it once it exists), and in
a mount namespace of its own where /usr/local is an empty folder but for
bin, as on a fresh system; sudo stands for a command that runs its
arguments, as the tests run as root, or as root of that namespace."""

import hashlib
import os
import re
import shutil
import subprocess
import tarfile

import pytest

import transcripts as ts
from harness import ROOT

NAME = "README-tarball.txt"


def readme_path(config):
    """The README as the build made it for the .tar.gz (which holds the
    same, test_readme_is_the_builds), its lines those of its source."""
    return os.path.join(config.getoption("texts_build"), "README")


def pytest_generate_tests(metafunc):
    if "transcript" in metafunc.fixturenames:
        rows = ts.followed(NAME, ts.read(readme_path(metafunc.config)), ts.BASH)
        metafunc.parametrize("transcript", rows, ids=[t.where for t in rows])


@pytest.fixture(scope="session")
def made(request, tmp_path_factory):
    """The build's .tar.gz, made by cpack, in a folder of its own."""
    folder = tmp_path_factory.mktemp("tgz")
    subprocess.run(
        [request.config.getoption("texts_cpack"), "-G", "TGZ", "-B", str(folder)],
        cwd=request.config.getoption("texts_build"),
        check=True,
        capture_output=True,
    )
    (package,) = folder.glob("*.tar.gz")
    return package


@pytest.fixture(scope="session")
def unpacked(made, tmp_path_factory):
    """The folder that the .tar.gz unpacks to."""
    into = tmp_path_factory.mktemp("unpacked")
    with tarfile.open(made) as tar:
        tar.extractall(into)
    (folder,) = into.iterdir()
    return folder


def sudo_stand_in(folder):
    """A folder whose sudo runs its arguments."""
    folder.mkdir()
    sudo = folder / "sudo"
    sudo.write_text('#!/bin/sh\nexec "$@"\n')
    sudo.chmod(0o755)
    return folder


def namespace(local):
    """The command that runs a command where local is /usr/local."""
    root = [] if os.geteuid() == 0 else ["--map-root-user"]
    bind = 'mount --bind "$1" /usr/local && shift && exec "$@"'
    return ["unshare", "--mount", *root, "--", "sh", "-c", bind, "sh", str(local)]


def run(transcript, folder, tmp_path):
    home, local = tmp_path / "home", tmp_path / "local"
    (local / "bin").mkdir(parents=True)
    home.mkdir()
    path = [str(home / ".local/bin"), str(sudo_stand_in(tmp_path / "stand-in")), os.defpath]
    env = {key: value for key, value in os.environ.items() if key != "MANPATH"}
    env.update(HOME=str(home), PATH=os.pathsep.join([*path, os.environ["PATH"]]), MANWIDTH="80")
    within = namespace(local)
    if subprocess.run([*within, "true"], capture_output=True).returncode != 0:
        pytest.skip("cannot give /usr/local a folder of its own (unshare --mount)")
    return ts.run_bash(transcript, folder, env, within)


def test_transcript(transcript, unpacked, tmp_path):
    fault = ts.failure(transcript, run(transcript, unpacked, tmp_path))
    assert fault is None, fault


def test_readme_is_the_builds(unpacked, request):
    with open(unpacked / "README", encoding="utf-8") as f:
        assert f.read() == ts.read(readme_path(request.config))


def test_every_transcript_runs(request):
    text = ts.read(readme_path(request.config))
    ran = {int(re.match(r".*:(\d+)", t.where)[1]) for t in ts.followed(NAME, text, ts.BASH)}
    outside = [line for line in ts.prompt_lines(text, ts.BASH) if line not in ran]
    assert ran and not outside, f"{NAME}: transcripts outside a block, at lines {outside}"


# A README that misleads, and the transcript of it that must fail.
BAD_READMES = [
    (
        "the manual's path wrong",
        ("man -l share/man/man1/cubes.1.gz", "man -l share/man/cubes.1.gz"),
        "man -l share/man/cubes.1.gz",
    ),
    (
        "the manual copied where man does not look",
        (
            "cp share/man/man1/cubes.1.gz ~/.local/share/man/man1/",
            "cp share/man/man1/cubes.1.gz ~/",
        ),
        "man cubes",
    ),
    ("a transcript's output wrong", ("    0 1 8 27\n", "    0 1 8 27 64\n"), "echo 27 | cubes"),
]


@pytest.mark.parametrize(
    "edit, command", [row[1:] for row in BAD_READMES], ids=[row[0] for row in BAD_READMES]
)
def test_bad_readme(edit, command, unpacked, tmp_path, request):
    text = ts.read(readme_path(request.config)).replace(*edit)
    rows = [t for t in ts.followed(NAME, text, ts.BASH) if t.command == command]
    failed = [ts.failure(t, run(t, unpacked, tmp_path / str(i))) for i, t in enumerate(rows)]
    assert rows and any(failed), f"{command} ran as shown"


# -- The README's check of a package's sum -----------------------------


def sum_command():
    """The command of README.md that checks a package against SHA256SUMS."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        (command,) = re.findall(r"^```\n(sha256sum [^\n]*)\n```$", f.read(), re.M)
    return command


def release_folder(made, tmp_path, data=None):
    """A folder that holds the .tar.gz, its bytes data if given, and a
    SHA256SUMS of the true sums of it and of a package not there."""
    tmp_path.mkdir(exist_ok=True)
    shutil.copy(made, tmp_path)
    if data is not None:
        (tmp_path / made.name).write_bytes(data)
    sums = [
        f"{hashlib.sha256(made.read_bytes()).hexdigest()}  {made.name}",
        f"{hashlib.sha256(b'another').hexdigest()}  cubes_0.0.0_amd64.deb",
    ]
    (tmp_path / "SHA256SUMS").write_text("\n".join(sums) + "\n")
    return tmp_path


def test_sum_checked(made, tmp_path):
    # A package beside SHA256SUMS, the other packages not there: OK after
    # its name, and status 0.
    folder = release_folder(made, tmp_path)
    done = subprocess.run(sum_command(), shell=True, cwd=folder, capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, f"{made.name}: OK\n"), done


def test_sum_of_another_file(made, tmp_path):
    folder = release_folder(made, tmp_path, made.read_bytes() + b"\0")
    done = subprocess.run(sum_command(), shell=True, cwd=folder, capture_output=True, text=True)
    assert done.returncode != 0 and f"{made.name}: FAILED" in done.stdout, done
