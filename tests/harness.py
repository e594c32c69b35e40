"""What the tests, the checks and the faults share, each written once: the
top of the tree, running a command, its output caught in files, asking git,
naming and copying the tracked files, editing a file on purpose, comparing
a text whole with its expected copy, the programs under test through the
emulator and the wine server kept up for them."""

import contextlib
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

# The top of the source tree.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def default_jobs():
    """How many jobs to run at once in all: JOBS, else one for each core.
    As text, which argparse checks as it checks the option's value."""
    return os.environ.get("JOBS", str(os.cpu_count()))


def sh(*cmd, check=False, **kwargs):
    """Runs cmd; gives the completed process, standard output and error
    together as text in its stdout, unless kwargs send them elsewhere."""
    streams = {"stdout": subprocess.PIPE, "stderr": subprocess.STDOUT, "text": True}
    return subprocess.run(cmd, check=check, **{**streams, **kwargs})


@contextlib.contextmanager
def output_files():
    """Two files for a process's standard output and error, and a function
    that gives their bytes.  The output goes to files, not pipes: wine's
    helper processes inherit the standard streams and would hold a pipe
    open until they exit."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:

        def read():
            out.seek(0)
            err.seek(0)
            return out.read(), err.read()

        yield out, err, read


class Refused(subprocess.CalledProcessError):
    """A run that failed, shown with what it printed on standard error:
    wine's own messages say why wine could not run a program."""

    def __str__(self):
        said = self.stderr.decode(errors="replace").strip() or "nothing"
        return f"{super().__str__()}  It printed: {said}"


def quietly(argv, check=False, **kwargs):
    """Runs argv with none of our streams, which a process it leaves behind
    (wine's server and helpers) could otherwise hold open: its standard
    error goes to a file, and where check is set and argv fails, the error
    raised (Refused) shows it."""
    with tempfile.TemporaryFile() as err:
        devnull = subprocess.DEVNULL
        done = subprocess.run(
            argv, stdin=devnull, stdout=devnull, stderr=err, timeout=300, **kwargs
        )
        if check and done.returncode != 0:
            err.seek(0)
            raise Refused(done.returncode, argv, stderr=err.read())
        return done


def end_wine_server(wineserver):
    """Ends the wine server that the command line wineserver reaches, once
    it has ended."""
    quietly([*wineserver, "-k"])
    quietly([*wineserver, "-w"], check=True)


def keep_wine_server(wineserver, program):
    """Ends the wine server of a first run of wine, starts one that stays up
    until end_wine_server, and runs program, a command line under wine,
    once more, so that wine's helper processes start there and not in a
    later run: CONTRIBUTING.md, Builds, says why."""
    end_wine_server(wineserver)
    quietly([*wineserver, "-p"], check=True)
    quietly(program, check=True)


def git(*args, tree=ROOT):
    """git's output for args in tree; raises CalledProcessError on a fault."""
    return subprocess.run(
        ["git", "-C", tree, *args], capture_output=True, text=True, check=True
    ).stdout


def tracked(*patterns, tree=ROOT):
    """The names of the files that the work tree tree tracks, relative to
    its top: all of them, or those that git's pathspecs patterns match."""
    return [name for name in git("ls-files", "-z", "--", *patterns, tree=tree).split("\0") if name]


def is_work_tree(tree=ROOT):
    """Whether tree is the top of a git work tree, which the checks of what
    is tracked need."""
    top = subprocess.run(
        ["git", "-C", tree, "rev-parse", "--show-toplevel"], capture_output=True, text=True
    )
    return top.returncode == 0 and os.path.samefile(top.stdout.strip(), tree)


def copy_tracked(source, dest, revision=None):
    """Copies into dest the files that the work tree source tracks, as they
    stand, or as they are at revision, and makes dest a work tree of its
    own: for the checks that read which files are tracked, the builds made
    from another folder and the bench's build of a release."""
    os.makedirs(dest, exist_ok=True)
    if revision:
        archive = subprocess.run(
            ["git", "-C", source, "archive", revision], capture_output=True, check=True
        ).stdout
        subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)
    else:
        for name in tracked(tree=source):
            if os.path.exists(os.path.join(source, name)):
                os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
                shutil.copy2(os.path.join(source, name), os.path.join(dest, name))
    for args in (["init", "-q"], ["add", "-A"]):
        git(*args, tree=dest)


def replaced(text, old, new, where):
    """text with old, which must stand in it exactly once, made new: the
    one way the tests edit a file on purpose, so that an edit whose text has
    gone says so rather than changing nothing."""
    count = text.count(old)
    if count != 1:
        raise ValueError(f"{where} holds {old!r} {count} times, not once")
    return text.replace(old, new)


def difference(expected, got, name):
    """A unified diff of the text got against the text expected, which is
    named name; empty where they are the same."""
    lines = difflib.unified_diff(expected.splitlines(True), got.splitlines(True), name, "found")
    return "".join(lines)


# Set in the environment, it makes every check that compares a text with
# its expected copy write the copy instead: the one way a copy is updated,
# as in "UPDATE_EXPECTED=1 ctest --test-dir build".
UPDATE = "UPDATE_EXPECTED"


def same_as_expected(got, path, fills):
    """Whether the text got is the expected copy kept at path, in which each
    {key} of fills stands for its value; on a difference prints a unified
    diff of the two.  Where UPDATE is set, writes got to path as the
    expected copy, each value of fills written as its {key}, and gives
    True."""
    if os.environ.get(UPDATE):
        for key, value in fills.items():
            got = got.replace(value, "{" + key + "}")
        with open(path, "w") as f:
            f.write(got)
        return True
    with open(path) as f:
        expected = f.read()
    for key, value in fills.items():
        expected = expected.replace("{" + key + "}", value)
    diff = difference(expected, got, os.path.relpath(path, ROOT))
    sys.stdout.write(diff)
    return not diff


def emulator_command(emulator):
    """The emulator's command line, given as CMake passes a list: its words
    separated by semicolons, or empty where there is none."""
    return [word for word in emulator.split(";") if word]
