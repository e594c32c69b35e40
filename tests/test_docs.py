"""The README's and the man page's shell transcripts print what they show
(transcripts.py says how each runs), and each message that a tracked text
quotes is one that cubes prints (check_texts.py).

    pytest-3 tests/test_docs.py --texts-build BUILD

Each transcript is a row, named FILE:LINE.  A transcript runs in bash with
the build's cubes first on PATH, in a folder of its own, where build is the
build folder and the files are that the texts say it reads
(transcripts.FILES), and with a HOME of its own: so the README's install into a
prefix under ~ runs as it is shown, and is checked by the listing that
follows it."""

import os
import re
import subprocess
import sys

import pytest

import check_texts
import transcripts as ts
from harness import ROOT, is_work_tree, tracked

README = os.path.join(ROOT, "README.md")


def texts(config):
    """(name, path) of each text whose shell transcripts run: the man page
    as the build made it, named as its source."""
    build = config.getoption("texts_build")
    return [("README.md", README), ("cubes.1.in", os.path.join(build, "cubes.1"))]


def pytest_generate_tests(metafunc):
    if "transcript" in metafunc.fixturenames:
        rows = [
            t
            for name, path in texts(metafunc.config)
            for t in ts.transcripts(name, ts.read(path), ts.BASH)
        ]
        metafunc.parametrize("transcript", rows, ids=[t.where for t in rows])
    if "document" in metafunc.fixturenames:
        metafunc.parametrize("document", texts(metafunc.config), ids=lambda t: t[0])


def run_bash(transcript, home, build):
    """The transcript's run in home, a folder of its own and its HOME, which
    holds build as "build", with build first on PATH."""
    if not os.path.lexists(home / "build"):
        os.symlink(os.path.abspath(build), home / "build")
        ts.lay_files(home)
    path = os.path.abspath(build) + os.pathsep + os.environ["PATH"]
    return ts.run_bash(transcript, home, dict(os.environ, HOME=str(home), PATH=path))


def test_transcript(transcript, tmp_path, request):
    run = run_bash(transcript, tmp_path, request.config.getoption("texts_build"))
    fault = ts.failure(transcript, run)
    assert fault is None, fault


def document_faults(name, text, prompt):
    """What is wrong with the transcripts of a text as a whole: none, or a
    line that begins with prompt outside the blocks, which nothing runs."""
    ran = [int(t.where.rpartition(":")[2]) for t in ts.transcripts(name, text, prompt)]
    if not ran:
        return [f"{name}: no transcript ran"]
    return [
        f"{name}:{line}: a transcript outside a block, which nothing runs"
        for line in ts.prompt_lines(text, prompt)
        if line not in ran
    ]


def test_every_transcript_runs(document):
    # Every prompt line of a text is a transcript that runs: one outside
    # the blocks would show a command that nothing checks.
    name, path = document
    text = ts.read(path)
    faults = document_faults(name, text, ts.BASH)
    assert not faults, "\n".join(faults)


# Every text a user reads, as its source stands.
SOURCES = [
    "README.md",
    "cubes.1.in",
    "packaging/README-windows.txt",
    "packaging/README-tarball.txt",
]


@pytest.mark.parametrize("name", SOURCES)
def test_no_transcript_of_another_shell(name):
    # The tests run bash's and cmd's transcripts; PowerShell's would stand
    # unrun, so the texts show cmd's alone.
    text = ts.read(os.path.join(ROOT, name))
    other = [m[1] for m in ts.ANY_PROMPT.finditer(text) if m[1] not in ts.PROMPTS]
    assert not other, f"{name} shows prompts of a shell the tests cannot run: {other}"


# -- The documents that the runs must refuse ---------------------------

SHOWN = "0 1 8 27 64 125 216 343 512 729 1000"
COMMAND = "echo 1000 | cubes"
BAD_DOCUMENTS = [
    ("no transcripts", "no transcript ran", f"```\n{COMMAND}\n```\n", "bad.md"),
    ("output not shown", "shown:\n\n", f"```\n$ {COMMAND}\n```\n", "bad.md"),
    (
        "a second transcript wrong",
        "bad.md:4: .*\n  shown:\n0 1 8\n",
        f"```\n$ {COMMAND}\n{SHOWN}\n$ {COMMAND}\n0 1 8\n```\n",
        "bad.md",
    ),
    (
        "a transcript outside the blocks",
        "bad.md:6: a transcript outside a block",
        f"```\n$ {COMMAND}\n{SHOWN}\n```\n\n$ {COMMAND}\n",
        "bad.md",
    ),
    (
        "an indented transcript wrong",
        "shown:\n0 1 8\n",
        f"Text:\n\n    $ {COMMAND}\n    0 1 8\n",
        "bad.txt",
    ),
    ("a command that fails", r"printed \(status 1\)", "```\n$ false\n```\n", "bad.md"),
    ("a pipe that fails first", r"printed \(status 1\)", "```\n$ false | true\n```\n", "bad.md"),
    ("a message not shown", "shown:\n\n", "```\n$ cubes < /\n```\n", "bad.md"),
    (
        "a man page's transcript wrong",
        "shown:\n0 1 8\n",
        f".TH T 1\n.EX\n$ {COMMAND}\n0 1 8\n.EE\n",
        "bad.1",
    ),
    ("more shown than printed", "shown:", f"```\n$ {COMMAND}\n{SHOWN}\n...\n1331\n```\n", "bad.md"),
]


def faults_of_document(name, text, tmp_path, build):
    faults = document_faults(name, text, ts.BASH)
    for transcript in ts.transcripts(name, text, ts.BASH):
        faults.append(ts.failure(transcript, run_bash(transcript, tmp_path, build)))
    return "\n".join(fault for fault in faults if fault)


@pytest.mark.parametrize(
    "says, text, name", [row[1:] for row in BAD_DOCUMENTS], ids=[row[0] for row in BAD_DOCUMENTS]
)
def test_bad_document(says, text, name, tmp_path, request):
    said = faults_of_document(name, text, tmp_path, request.config.getoption("texts_build"))
    assert re.search(says, said), f"expected {says!r} in:\n{said}"


# -- The quotes of messages --------------------------------------------

# The messages of cubes as the texts quote them, each reason as <reason>
# (StreamFailure gives check_texts.py those it caught cubes printing).
PRINTED = {"cubes: read error: <reason>", "cubes: write error: <reason>"}
# A quote of another program's message, in each kind of text as it marks one.
QUOTED = {
    "markdown": "\n`cube: write error: <reason>`\n",
    "text": '\n"cube: write error: <reason>"\n',
    "man": '.RB \\(dq "cube: write error:" "\\ \\fIreason\\fP\\(dq"\n',
}
README_QUOTES = [
    ("a read error's", "`cubes: read error:", "`cube: read error:", "quotes 'cube: read error"),
    ("a dotted name", "`cubes: read error:", "`cubes.exe: read error:", "quotes 'cubes.exe: read"),
    ("a hyphened name", "`cubes: read error:", "`my-cubes: read error:", "quotes 'my-cubes: read"),
    (
        "a message outside a quote",
        "`cubes: read error: <reason>`",
        "cubes: read error: <reason>",
        "outside a quote",
    ),
    (
        "another reason's name",
        "`cubes: write error: Broken",
        "`cube: write error: Broken",
        "quotes 'cube: write",
    ),
    # Whatever its words: a message that cubes does not print, though the
    # program's code might (the check reads no code).
    (
        "a message in other words",
        "`cubes: read error:",
        "`cubes: input error:",
        "quotes 'cubes: input error: <reason>'",
    ),
]
needs_work_tree = pytest.mark.skipif(
    not is_work_tree(), reason=f"{ROOT} is not a git work tree: which texts it tracks is unknown"
)


def tracked_texts():
    return tracked(*check_texts.TEXTS) if is_work_tree() else []


def tracked_text(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


@needs_work_tree
@pytest.mark.parametrize("name", tracked_texts())
def test_another_programs_quote(name):
    text = tracked_text(name) + QUOTED[check_texts.kind(name)]
    said = "\n".join(check_texts.faults_of(name, text, PRINTED, True))
    assert re.search(f"{re.escape(name)}:\\d+: quotes 'cube: write error: <reason>'", said), said


@needs_work_tree
@pytest.mark.parametrize(
    "old, new, says", [row[1:] for row in README_QUOTES], ids=[row[0] for row in README_QUOTES]
)
def test_bad_quote(old, new, says):
    text = tracked_text("README.md").replace(old, new, 1)
    said = "\n".join(check_texts.faults_of("README.md", text, PRINTED, True))
    assert says in said, said


@needs_work_tree
def test_reason_not_printed():
    # On Linux no write fails with a broken pipe: without --any-reason a
    # quote of that reason is one that cubes was not seen printing.
    said = "\n".join(check_texts.faults_of("README.md", tracked_text("README.md"), PRINTED, False))
    assert "quotes 'cubes: write error: Broken pipe'" in said, said


def test_not_a_work_tree(tmp_path):
    check = os.path.join(ROOT, "tests", "check_texts.py")
    done = subprocess.run(
        [sys.executable, check, str(tmp_path), "--printed", "cubes: read error: <reason>"],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 1 and "not the top of a git work tree" in done.stderr, done
