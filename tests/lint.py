#!/usr/bin/env python3
"""The format and lint checks that CI makes, to run before a commit.

Each check reads the files that git tracks, picked by their names or, for
the shell scripts, by their first line: a new file is checked wherever it
lies.  tracked: no tracked file is one that .gitignore ignores; format: the
C++ as .clang-format has it; black and flake8: the Python, by
pyproject.toml and .flake8; shellcheck: the shell scripts; tidy: the C++ by
.clang-tidy, with the flags of a build it configures in build-lint/
(nothing is built).  Outside a git work tree nothing is known to be
tracked: it says so and ends with status 1."""

import argparse
import json
import os
import re
import sys
import tempfile

from harness import ROOT, git, is_work_tree, sh, tracked

# Only the Windows headers declare what these use (_control87, the console's
# functions), and the build that clang-tidy takes its flags from is Linux's.
WINDOWS_ONLY = ["tests/x87_24bit.cpp", "tests/console.cpp"]


def setting(name):
    """A settings file of the tree."""
    return os.path.join(ROOT, name)


def cpp():
    return tracked("*.cpp", "*.h", tree=ROOT)


def python():
    return tracked("*.py", tree=ROOT)


def shell():
    """The scripts in .ci/, and every tracked file that bash or sh runs."""
    found = []
    for name in tracked(tree=ROOT):
        with open(os.path.join(ROOT, name), "rb") as f:
            first = f.readline()
        if name.startswith(".ci/") or re.match(rb"#!\s*\S*(/| )(ba)?sh\b", first):
            found.append(name)
    return found


def check_tracked():
    ignored = git("ls-files", "-ci", "--exclude-standard", tree=ROOT)
    if ignored:
        print(f"tracked, yet ignored by .gitignore:\n{ignored}", end="", file=sys.stderr)
        return 1
    return 0


def run(*command):
    """Runs command in the tree; gives its status, and prints what it
    printed if it failed."""
    done = sh(*command, cwd=ROOT)
    if done.returncode != 0:
        print(done.stdout, end="", file=sys.stderr)
    return done.returncode


def check_tidy():
    build = os.path.join(ROOT, "build-lint")
    return run("cmake", "-S", ROOT, "-B", build, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON") or tidy(
        build
    )


def tidy(build):
    # clang-tidy reads each file once, with the flags of its first target
    # (main.cpp is compiled for several); the files this build does not
    # compile get flags inferred from their neighbours.
    with open(os.path.join(build, "compile_commands.json")) as f:
        first = {}
        for entry in json.load(f):
            first.setdefault(entry["file"], entry)
    with tempfile.TemporaryDirectory() as db:
        with open(os.path.join(db, "compile_commands.json"), "w") as f:
            json.dump(list(first.values()), f)
        config = f"--config-file={setting('.clang-tidy')}"
        files = [f for f in cpp() if f not in WINDOWS_ONLY]
        return run("clang-tidy", "--quiet", config, "-p", db, *files)


CHECKS = {
    "tracked": check_tracked,
    "format": lambda: run(
        "clang-format", f"--style=file:{setting('.clang-format')}", "--dry-run", "-Werror", *cpp()
    ),
    "black": lambda: run(
        "black", "--config", setting("pyproject.toml"), "--check", "--diff", *python()
    ),
    "flake8": lambda: run("flake8", "--config", setting(".flake8"), *python()),
    "shellcheck": lambda: run("shellcheck", *shell()),
    "tidy": check_tidy,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "checks",
        nargs="*",
        metavar="CHECK",
        help=f"a check to make, of {', '.join(CHECKS)} (default: all of them, in that order)",
    )
    args = parser.parse_args()
    unknown = [name for name in args.checks if name not in CHECKS]
    if unknown:
        parser.error(f"no check {', '.join(unknown)}")
    if not is_work_tree(ROOT):
        print(
            f"lint.py: needs a git work tree to know what is tracked: {ROOT} is not one",
            file=sys.stderr,
        )
        return 1
    for name in args.checks or CHECKS:
        if CHECKS[name]() != 0:
            print(f"lint.py: the {name} check failed", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
