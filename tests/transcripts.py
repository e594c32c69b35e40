"""The transcripts of the texts a user reads, and their runs as a user types
them.

A transcript is a prompt line and the output shown under it, up to the next
prompt line or the end of its block.  The blocks are where each kind of text
shows commands: a Markdown code block (those for cmd are ```bat or ```cmd),
a man page's .EX to .EE, and a plain text's lines indented by four spaces.
Each command runs after the commands above it in its block, as a user types
them in one shell: so a block can make a file, or change PATH, and show its
effect.  What a command prints, standard output and error together as a
terminal shows them, must be what is shown, trailing blanks and CRs aside,
and its status 0.  A line "..." of shown output stands for any lines."""

import os
import re
import subprocess
import tempfile
from typing import NamedTuple

BASH = "$ "
CMD = "C:\\> "
# The prompts of the shells whose transcripts a text may show.  A transcript
# of any other (PowerShell's, "PS C:\> ") would stand unrun: the tests have
# no shell for it.
PROMPTS = {BASH: "bash", CMD: "cmd"}
ANY_PROMPT = re.compile(r"^[ \t]*(\$ |C:\\> |PS [^>\n]*> )", re.M)
CMD_LANGS = ("bat", "cmd")
# roff's escapes in a man page's examples, and the characters they print.
ROFF = {r"\e": "\\", r"\-": "-", r"\(ha": "^", r"\(aq": "'", r"\&": ""}


# The files that the texts say their transcripts read, which stand in the
# folder where each runs.
FILES = {
    "bound.txt": b"1000\r\n",
    "bound16.txt": "\ufeff1000\r\n".encode("utf-16-le"),
    "ctrl-z.txt": b"27\x1a99",
}


def read(path):
    """The text at path.  A text that is not there raises, naming it, where
    a test's rows are read: its tests would otherwise have no rows, and
    pass without running one."""
    with open(path, encoding="utf-8") as f:
        return f.read()


def lay_files(folder):
    for name, data in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


class Transcript(NamedTuple):
    where: str  # file:line of its prompt line
    before: tuple  # the commands above it in its block
    command: str
    shown: str


def markdown_blocks(lines, prompt):
    """(line number of its first line, its lines) of each code block of a
    Markdown text that is for the shell of prompt."""
    start = lang = None
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            if start is None:
                start, lang = number, line[3:].strip()
            else:
                if (lang in CMD_LANGS) == (prompt == CMD):
                    yield start + 1, lines[start : number - 1]
                start = None


def man_blocks(lines):
    """The .EX blocks of a man page, its escapes undone."""
    start = None
    for number, line in enumerate(lines, 1):
        if line == ".EX":
            start = number
        elif line == ".EE" and start is not None:
            body = []
            for text in lines[start : number - 1]:
                for escape, plain in ROFF.items():
                    text = text.replace(escape, plain)
                body.append(text)
            yield start + 1, body
            start = None


def indented_blocks(lines):
    """The runs of lines of a plain text indented by four spaces, dedented."""
    start = None
    for number, line in enumerate([*lines, ""], 1):
        if line.startswith("    "):
            start = number if start is None else start
        elif start is not None:
            yield start, [text[4:] for text in lines[start - 1 : number - 1]]
            start = None


def blocks(name, text, prompt):
    lines = text.replace("\r\n", "\n").split("\n")
    if name.endswith(".md"):
        return markdown_blocks(lines, prompt)
    if re.search(r"\.1(\.in)?$", name):
        return man_blocks(lines)
    return indented_blocks(lines)


def block_transcripts(name, first, lines, prompt, before=()):
    """The transcripts of prompt in a block whose lines start at line first
    of the file name, after the commands before."""
    found, before = [], list(before)
    # A transcript's output ends at the next prompt, of any shell.
    prompts = [i for i, line in enumerate(lines) if ANY_PROMPT.match(line)]
    for i, end in zip(prompts, [*prompts[1:], len(lines)]):
        if not lines[i].startswith(prompt):
            continue
        command = lines[i][len(prompt) :]
        shown = "\n".join(lines[i + 1 : end])
        found.append(Transcript(f"{name}:{first + i}", tuple(before), command, shown))
        before.append(command)
    return found


def transcripts(name, text, prompt):
    """The transcripts of prompt in the text whose file is name, each run
    after the commands above it in its block."""
    return [
        t
        for first, lines in blocks(name, text, prompt)
        for t in block_transcripts(name, first, lines, prompt)
    ]


def prompt_lines(text, prompt):
    """Where the lines that begin with prompt stand, blocks or not."""
    return [text.count("\n", 0, m.start()) + 1 for m in ANY_PROMPT.finditer(text) if m[1] == prompt]


def plain(output):
    return "\n".join(line.rstrip() for line in output.replace("\r", "").rstrip().splitlines())


def matches(shown, got):
    """Whether got is the output shown, "..." standing for any lines."""
    pattern = "".join(
        "(?:.*\n)*?" if line == "..." else re.escape(line) + "\n"
        for line in plain(shown).splitlines()
    )
    return re.fullmatch(pattern, plain(got) + "\n" if plain(got) else "") is not None


class Run(NamedTuple):
    status: int
    output: str


def run_bash(transcript, cwd, env, within=()):
    """The transcript's command run in bash, in cwd with env, after the
    commands above it, their output dropped; within, the command that bash
    runs under, if any."""
    script = "".join(f"{{ {command}\n}} >/dev/null 2>&1\n" for command in transcript.before)
    done = subprocess.run(
        [*within, "bash", "-o", "pipefail", "-c", script + transcript.command],
        cwd=cwd,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        timeout=120,
    )
    return Run(done.returncode, done.stdout)


# What a batch file echoes between the commands above a transcript and its
# own: the output that follows it is the transcript's.  (echo leaves the
# status, %ERRORLEVEL%, as it was.)
MARK = "=====cubes-transcript====="


def run_cmd(transcript, emulator, cwd):
    """The transcript's command run in cmd under emulator (a list, empty on
    Windows), in cwd, as a batch file after the commands above it.  The
    output goes to a file, not a pipe: wine's helper processes keep a pipe
    open."""
    lines = ["@echo off", *transcript.before, f"echo {MARK}", transcript.command]
    with tempfile.NamedTemporaryFile("w", suffix=".bat", dir=cwd, delete=False) as batch:
        batch.write("\r\n".join(lines) + "\r\n")
    try:
        with tempfile.TemporaryFile() as out:
            status = subprocess.run(
                [*emulator, "cmd", "/c", os.path.basename(batch.name)],
                cwd=cwd,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                timeout=120,
            ).returncode
            out.seek(0)
            got = out.read().decode("utf-8", "replace")
    finally:
        os.remove(batch.name)
    return Run(status, got.partition(MARK + "\r\n")[2] if MARK in got else got)


def failure(transcript, run):
    """What a transcript's run failed in, or None."""
    if run.status == 0 and matches(transcript.shown, run.output):
        return None
    return (
        f"{transcript.where}: {transcript.command}\n  shown:\n{plain(transcript.shown)}\n"
        f"  printed (status {run.status}):\n{run.output}"
    )


def followed(name, text, prompt):
    """The transcripts of a text that a user follows from its top, each run
    after every command above it: a block whose lead-in begins "or" is
    another way to do what the block before it does, and each way is
    followed to the end, once, as its own route."""
    lines = text.replace("\r\n", "\n").split("\n")
    ways, end = [], 0
    for first, body in blocks(name, text, prompt):
        lead = " ".join(line.strip() for line in lines[end : first - 1]).strip()
        if ways and re.match(r"or\b", lead) and not lead.endswith(("```", ".EX")):
            ways[-1].append((first, body))
        else:
            ways.append([(first, body)])
        end = first - 1 + len(body)
    found = {}
    for route in range(max((len(way) for way in ways), default=0)):
        before = []
        for way in ways:
            first, body = way[min(route, len(way) - 1)]
            for t in block_transcripts(name, first, body, prompt, before):
                if (t.where, t.before) not in found:
                    where = t.where + (f" (way {route + 1})" if route else "")
                    found[t.where, t.before] = t._replace(where=where)
            before = [*before, *[line[len(prompt) :] for line in body if line.startswith(prompt)]]
    return list(found.values())
