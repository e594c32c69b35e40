"""The cmd transcripts of the README, the man page and the zip's README.txt
print what they show, run in cmd (under wine, the build's emulator) in the
folder that the zip unpacks to, as the zip holds it; and what they say of
the zip and of PATH holds.

    pytest-3 tests/test_docs_cmd.py --texts-build BUILD --texts-emulator RUN
            --texts-cpack CPACK

RUN runs a Windows program (the build's run-target).  Each transcript runs
in a copy of the unpacked folder, which also holds the files that the
texts say it reads (transcripts.FILES)."""

import os
import re
import shutil
import subprocess
import zipfile

import pytest

import transcripts as ts
from harness import ROOT

# The folder that README.txt has the user copy cubes.exe to, for PATH.
TOOLS = "C:\\Tools"


def texts(config):
    """(name, path) of each text with cmd transcripts: README.txt as the
    build made it for the zip (the zip holds the same, test_zip_folder),
    named as their sources."""
    build = config.getoption("texts_build")
    return [
        ("README.md", os.path.join(ROOT, "README.md")),
        ("cubes.1.in", os.path.join(build, "cubes.1")),
        ("README-windows.txt", os.path.join(build, "README.txt")),
    ]


def pytest_generate_tests(metafunc):
    if "transcript" in metafunc.fixturenames:
        rows = [
            t
            for name, path in texts(metafunc.config)
            for t in ts.transcripts(name, ts.read(path), ts.CMD)
        ]
        metafunc.parametrize("transcript", rows, ids=[t.where for t in rows])
    if "document" in metafunc.fixturenames:
        metafunc.parametrize("document", texts(metafunc.config), ids=lambda t: t[0])


@pytest.fixture(scope="session")
def emulator(request):
    return [word for word in [request.config.getoption("texts_emulator")] if word]


@pytest.fixture(scope="session")
def unzipped(request, tmp_path_factory):
    """The folder that the build's zip, made by cpack, unpacks to."""
    build = request.config.getoption("texts_build")
    made = tmp_path_factory.mktemp("zip")
    subprocess.run(
        [request.config.getoption("texts_cpack"), "-G", "ZIP", "-B", str(made)],
        cwd=build,
        check=True,
        capture_output=True,
    )
    (package,) = made.glob("*.zip")
    with zipfile.ZipFile(package) as z:
        z.extractall(made / "unzipped")
    (folder,) = (made / "unzipped").iterdir()
    return folder


@pytest.fixture(scope="session")
def tools(emulator, unzipped, tmp_path_factory):
    """C:\\Tools, holding cubes.exe, as README.txt has the user make it."""
    work = tmp_path_factory.mktemp("tools")
    shutil.copy(unzipped / "cubes.exe", work)
    for command in [f"mkdir {TOOLS}", f"copy cubes.exe {TOOLS}"]:
        ts.run_cmd(ts.Transcript("", (), command, ""), emulator, work)
    yield
    ts.run_cmd(ts.Transcript("", (), f"rmdir /s /q {TOOLS}", ""), emulator, work)


def folder_for(transcript, unzipped, tmp_path):
    """A copy of the unzipped folder, with the files the texts name."""
    work = tmp_path / unzipped.name
    shutil.copytree(unzipped, work)
    ts.lay_files(work)
    return work


def test_transcript(transcript, emulator, unzipped, tools, tmp_path):
    run = ts.run_cmd(transcript, emulator, folder_for(transcript, unzipped, tmp_path))
    fault = ts.failure(transcript, run)
    assert fault is None, fault


def document_faults(name, text):
    ran = [int(t.where.rpartition(":")[2]) for t in ts.transcripts(name, text, ts.CMD)]
    if not ran:
        return [f"{name}: no transcript ran"]
    return [
        f"{name}:{line}: a transcript outside a block, which nothing runs"
        for line in ts.prompt_lines(text, ts.CMD)
        if line not in ran
    ]


def test_every_transcript_runs(document):
    name, path = document
    text = ts.read(path)
    faults = document_faults(name, text)
    assert not faults, "\n".join(faults)


def test_zip_folder(unzipped, request):
    # The zip unpacks to the folder that its README.txt names, which is the
    # README.txt that the transcripts ran, and the title's bits are the
    # folder's.
    with open(unzipped / "README.txt", encoding="utf-8", newline="") as f:
        readme = f.read()
    build_readme = os.path.join(request.config.getoption("texts_build"), "README.txt")
    with open(build_readme, encoding="utf-8", newline="") as f:
        assert readme == f.read(), "the zip's README.txt is not the build's"
    named = re.search(r"The zip's folder, (\S+), and", readme)
    assert named and named[1] == unzipped.name, f"README.txt names {named and named[1]}"
    bits = re.match(r"cubes \S+ for (\d+)-bit Windows", readme)
    assert bits and unzipped.name.endswith(f"-win{bits[1]}"), readme.splitlines()[0]


def path_command(name, text):
    """The transcript of the text that sets PATH."""
    (found,) = [t for t in ts.transcripts(name, text, ts.CMD) if t.command.startswith("set PATH")]
    return found


def test_path_kept(emulator, unzipped, tmp_path, request):
    # PATH, set as README.txt says, holds what it held, the folder added.
    (_, readme) = texts(request.config)[2]
    set_path = path_command("README.txt", ts.read(readme))
    work = folder_for(set_path, unzipped, tmp_path)
    echo = "echo %PATH%"
    before = ts.run_cmd(ts.Transcript("", (), echo, ""), emulator, work).output.strip()
    after = ts.run_cmd(
        ts.Transcript("", (*set_path.before, set_path.command), echo, ""), emulator, work
    )
    assert after.output.strip() == f"{before};{TOOLS}"


# -- The documents that the runs must refuse ---------------------------

SHOWN = "0 1 8 27 64 125 216 343 512 729 1000"
COMMAND = "echo 1000 | cubes.exe"
BAD_DOCUMENTS = [
    ("no transcripts", "no transcript ran", f"```bat\n{COMMAND}\n```\n", "bad.md"),
    ("output not shown", "shown:\n\n", f"```bat\nC:\\> {COMMAND}\n```\n", "bad.md"),
    (
        "a second transcript wrong",
        "bad.md:4: .*\n  shown:\n0 1 8\n",
        f"```bat\nC:\\> {COMMAND}\n{SHOWN}\nC:\\> {COMMAND}\n0 1 8\n```\n",
        "bad.md",
    ),
    (
        "a transcript outside the blocks",
        "bad.md:6: a transcript outside a block",
        f"```bat\nC:\\> {COMMAND}\n{SHOWN}\n```\n\nC:\\> {COMMAND}\n",
        "bad.md",
    ),
    (
        "an indented transcript wrong",
        "shown:\n0 1 8\n",
        f"Text:\n\n    C:\\> {COMMAND}\n    0 1 8\n",
        "bad.txt",
    ),
    # wine's cmd says so, and ends with status 0.
    (
        "a file that is not there",
        r"printed \(status \d+\):\n\S",
        f"```bat\nC:\\> cubes.exe < no-such-file.txt\n{SHOWN}\n```\n",
        "bad.md",
    ),
    (
        "a command that sets nothing",
        "shown:\n0 1 8 27\n",
        "    C:\\> set PATH=%PATH%;C:\\Tool\n"
        "    C:\\> cd \\\n"
        "    C:\\> echo 27 | cubes\n"
        "    0 1 8 27\n",
        "bad.txt",
    ),
    (
        "a status of another variable",
        "shown:\n0\n",
        f"```bat\nC:\\> {COMMAND}\nC:\\> echo %STATUS%\n0\n```\n",
        "bad.md",
    ),
]


@pytest.mark.parametrize(
    "says, text, name", [row[1:] for row in BAD_DOCUMENTS], ids=[row[0] for row in BAD_DOCUMENTS]
)
def test_bad_document(says, text, name, emulator, unzipped, tools, tmp_path):
    faults = document_faults(name, text)
    for transcript in ts.transcripts(name, text, ts.CMD):
        work = folder_for(transcript, unzipped, tmp_path / transcript.where.replace(":", "-"))
        run = ts.run_cmd(transcript, emulator, work)
        faults.append(ts.failure(transcript, run))
    said = "\n".join(fault for fault in faults if fault)
    assert re.search(says, said), f"expected {says!r} in:\n{said}"
