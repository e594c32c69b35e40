#!/usr/bin/env python3
"""Times cubes against two floors and the literal loop, and optionally
against cubes as built from another revision.

    python3 bench/run.py [--rounds R] [--runs N] [--against REV]

Builds, in build-bench/, the Release program, bench/literal.cpp (every
integer tried in turn), a writer of the precomputed list and bench/spawn.cpp,
which starts each run directly (no shell) with its input from a file and its
output to /dev/null, and times it from the start to the reaping.  It times:
  - cubes at 10^3, 10^6, 10^8, 10^9 and 2147483647;
  - the floors for 2147483647: "precomputed", a program built like cubes that
    holds the full list (embedded when it is compiled) and writes it in one
    block, and "cat" of a file holding the list;
  - with --against, cubes built the same way from REV, at 2147483647: a
    release's version (the last commit whose packaging/changelog has that
    release as its newest entry) or a revision git knows;
  - the literal loop at 10^8, against cubes at 10^8 side by side: in each
    of 5 rounds, one run of the loop between two halves of N runs of cubes.
Runs of different programs take turns one by one.  cubes at 2147483647, REV
and the two floors are timed in R rounds of N runs each, each round from
fresh copies of the programs (the same bytes in another file can run several
per cent faster or slower) and with an untimed run of true after cat (the
same bytes run a few per cent slower right after cat); a ratio is given as
the min, median and max over the rounds of the ratio of that round's
medians: the two sides of a ratio are timed side by side, so that what
slows the machine for a while slows both.  CPU time is user + system
time of the same runs.  Memory is the median over 5 further runs, traced and
stopped as they exit, of each program's own high-water resident set (which
also counts the pages of its file that the kernel maps, a number that
depends on the page cache) and of its anonymous memory then (what the
program itself has written).  Times this short are mostly process start-up:
only figures from one run of this script are worth comparing."""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import changelog  # noqa: E402
from harness import ROOT, copy_tracked, git, is_work_tree, sh  # noqa: E402

OUT = os.path.join(ROOT, "build-bench")
INT_MAX = 2**31 - 1
PRECOMPUTED_NAME = "precomputed list (floor)"
CAT = "cat of the list (floor)"
SETTLE = ("true, untimed", 0)
# The rounds of the literal loop against cubes: each takes about 2 s.
LITERAL_ROUNDS = 5

# Writes the list held in list.bin, which the assembler embeds, in one block.
PRECOMPUTED = r"""
#include <cstdio>
__asm__(".section .rodata\n.global list_begin\nlist_begin:\n.incbin \"list.bin\"\n"
        ".global list_end\nlist_end:\n.previous\n");
extern "C" const char list_begin[], list_end[];
int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const auto size = static_cast<std::size_t>(list_end - list_begin);
    return std::fwrite(list_begin, 1, size, stdout) == size ? 0 : 1;
}
"""


def spawn(jobs, runs, warmup=0, peak=False):
    """jobs: {name: (argv, n)}.  Runs them in turn, runs times each after
    warmup untimed turns, and gives each name's list of (wall s, CPU s), or
    with peak its list of (peak resident set, anonymous memory at exit) in
    KiB."""
    cmd = [f"{OUT}/spawn", *(["--peak"] if peak else []), str(warmup + runs)]
    for i, (argv, n) in enumerate(jobs.values()):
        cmd += [*(["--"] if i else []), f"{OUT}/n{n}", *argv]
    lines = sh(*cmd, check=True, stderr=None).stdout.splitlines()
    names = list(jobs)
    got = {name: [] for name in names}
    for line in lines[warmup * len(names) :]:
        index, *values = line.split()
        got[names[int(index)]].append(tuple(map(int if peak else float, values)))
    return got


def build_cubes(source, folder):
    """Builds the Release program from the tree at source into folder."""
    sh(
        "cmake",
        "-S",
        source,
        "-B",
        folder,
        "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF",
        check=True,
    )
    sh("cmake", "--build", folder, "--target", "cubes", check=True)
    return f"{folder}/cubes"


def resolve(rev):
    """The commit of rev: a release's version, or a revision git knows."""
    if not is_work_tree(ROOT):
        sys.exit(f"bench/run.py: --against needs a git work tree: {ROOT} is not the top of one")
    commit = changelog.release_commit(rev) if re.fullmatch(r"\d+\.\d+\.\d+", rev) else None
    if commit:
        return commit
    try:
        return git("rev-parse", "--verify", "--quiet", f"{rev}^{{commit}}").strip()
    except subprocess.CalledProcessError:
        sys.exit(f"bench/run.py: {rev} is neither a release in packaging/changelog nor a revision")


def build_programs(against):
    """Builds cubes, cubes at the revision against (if any), the literal loop,
    spawn and the precomputed writer, writes the bounds' input files and the
    full list; gives the name and path of each program that writes it."""
    programs = {"cubes": build_cubes(ROOT, OUT)}
    if against:
        commit = resolve(against)
        tree = f"{OUT}/against"
        shutil.rmtree(tree, ignore_errors=True)
        copy_tracked(ROOT, tree, commit)
        programs[f"cubes at {against}"] = build_cubes(tree, f"{tree}/build")
    for tool in ["literal", "spawn"]:
        sh(
            "c++",
            "-std=c++17",
            "-O2",
            "-o",
            f"{OUT}/{tool}",
            f"{ROOT}/bench/{tool}.cpp",
            check=True,
        )
    for n in [10**3, 10**6, 10**8, 10**9, INT_MAX]:
        with open(f"{OUT}/n{n}", "w") as f:
            f.write(f"{n}\n")
    with open(f"{OUT}/n{INT_MAX}") as n, open(f"{OUT}/list.bin", "wb") as full:
        sh(programs["cubes"], stdin=n, stdout=full, stderr=None, check=True)
    sh(
        "c++",
        "-std=c++17",
        "-O2",
        "-static",
        "-x",
        "c++",
        "-o",
        f"{OUT}/precomputed",
        "-",
        input=PRECOMPUTED,
        cwd=OUT,
        check=True,
    )
    programs[PRECOMPUTED_NAME] = f"{OUT}/precomputed"
    return programs


def check_lists(programs):
    """Each program must write the full list."""
    for name, path in programs.items():
        with open(f"{OUT}/n{INT_MAX}") as n:
            written = subprocess.run([path], stdin=n, capture_output=True).stdout
        if written != open(f"{OUT}/list.bin", "rb").read():
            sys.exit(f"bench/run.py: {name} does not write the list")


def time_rounds(programs, rounds, runs):
    """The full list's programs and cat, in rounds of fresh copies: each
    job's runs, and each round's median for each job."""
    results, medians = {}, []
    for turn in range(rounds):
        # Turns in the order: the cubes builds (each round led by the next),
        # the precomputed writer, cat, and then an untimed run of true, as a
        # run right after cat is a few per cent slower.
        builds = [name for name in programs if name != PRECOMPUTED_NAME]
        shift = turn % len(builds)
        together, copies = {}, []
        for name in builds[shift:] + builds[:shift] + [PRECOMPUTED_NAME]:
            copies.append(f"{OUT}/round{turn}-{len(copies)}")
            shutil.copy2(programs[name], copies[-1])
            together[name, INT_MAX] = ([copies[-1]], INT_MAX)
        together[CAT, INT_MAX] = cat_job()
        together[SETTLE] = ([shutil.which("true")], INT_MAX)
        got = spawn(together, runs, warmup=5)
        for copy in copies:
            os.remove(copy)
        del got[SETTLE]
        medians.append({name: statistics.median(r[0] for r in runs) for name, runs in got.items()})
        for name, job_runs in got.items():
            results.setdefault(name, []).extend(job_runs)
    return results, medians


def cat_job():
    return [shutil.which("cat"), f"{OUT}/list.bin"], INT_MAX


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms"


def table(results, peaks):
    """The table of every job's times and memory, as Markdown lines."""
    lines = [
        "| program | n | median | min | max | CPU (median) | peak resident set | anonymous"
        " memory | runs |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for name in sorted(results, key=lambda name: name[1]):
        walls = [r[0] for r in results[name]]
        cpu = statistics.median(r[1] for r in results[name])
        memory = " | ".join(
            f"{statistics.median(p[i] for p in peaks[name]):.0f} KiB" for i in range(2)
        )
        lines.append(
            f"| {name[0]} | {name[1]} | {ms(statistics.median(walls))} | {ms(min(walls))}"
            f" | {ms(max(walls))} | {ms(cpu)} | {memory} | {len(walls)} |"
        )
    return lines


def spread(each):
    """The min, median and max of the rounds' ratios each."""
    return [min(each), statistics.median(each), max(each)]


def ratios(programs, results, medians):
    """For each program the full list's cubes is compared with, the min,
    median and max over the rounds of the ratio of their medians."""
    got = {}
    for other in [name for name in programs if name != "cubes"] + [CAT]:
        got[other] = spread([r["cubes", INT_MAX] / r[other, INT_MAX] for r in medians])
    return got


def literal_rounds(cubes, runs):
    """The literal loop at 10^8 against cubes, side by side: in each of
    LITERAL_ROUNDS rounds, one run of the loop between two halves of runs
    of cubes, so that whatever else slows the machine in that round slows
    both.  Gives the loop's runs and each round's ratio of its run to the
    median of cubes's."""
    loop, each = [], []
    for _ in range(LITERAL_ROUNDS):
        half = {("cubes", 10**8): (cubes, 10**8)}
        before = spawn(half, max(runs // 2, 1), warmup=5)[("cubes", 10**8)]
        ran = spawn({("literal loop", 10**8): ([f"{OUT}/literal"], 10**8)}, 1)
        after = spawn(half, max(runs // 2, 1), warmup=5)[("cubes", 10**8)]
        loop += ran[("literal loop", 10**8)]
        each.append(loop[-1][0] / statistics.median(r[0] for r in before + after))
    return loop, each


def positive(text):
    """An argument that must be a whole number above 0."""
    number = int(text) if re.fullmatch(r"\d+", text) else 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number above 0")
    return number


def main():
    parser = argparse.ArgumentParser(
        description="Times cubes against two floors, the literal loop and, with --against,"
        " cubes built from another revision (bench/README.md).",
    )
    parser.add_argument(
        "--rounds",
        type=positive,
        default=15,
        help="rounds of the full range, each from fresh copies of the programs;"
        " a ratio is the min, median and max over them (default: %(default)s)",
    )
    parser.add_argument(
        "--runs",
        type=positive,
        default=100,
        help="timed runs of each program in a round (default: %(default)s)",
    )
    parser.add_argument(
        "--against",
        metavar="REV",
        help="also time cubes built from REV: a release's version X.Y.Z or a revision git knows"
        " (default: none)",
    )
    parser.add_argument(
        "--json", metavar="FILE", help="also write the figures to FILE (default: none)"
    )
    args = parser.parse_args()
    # Refused before the run, not after it, when its figures would be lost.
    if args.json:
        folder = os.path.dirname(os.path.abspath(args.json))
        if not os.path.isdir(folder) or not os.access(folder, os.W_OK | os.X_OK):
            parser.exit(2, f"bench/run.py: --json {args.json}: no folder {folder} to write in\n")
    if not shutil.which("cmake") or not shutil.which("c++"):
        sys.exit("bench/run.py: cmake and a C++ compiler (c++) are needed")

    try:
        programs = build_programs(args.against)
    except subprocess.CalledProcessError as failed:
        sys.exit(
            f"bench/run.py: {' '.join(failed.cmd)}: status {failed.returncode}\n{failed.stdout}"
        )
    check_lists(programs)
    results, medians = time_rounds(programs, args.rounds, args.runs)
    cubes = [programs["cubes"]]
    smaller = {("cubes", n): (cubes, n) for n in [10**3, 10**6, 10**8, 10**9]}
    results.update(spawn(smaller, args.runs, warmup=5))
    literal = {("literal loop", 10**8): ([f"{OUT}/literal"], 10**8)}
    results[("literal loop", 10**8)], literal_ratios = literal_rounds(cubes, args.runs)
    full = {(name, INT_MAX): ([path], INT_MAX) for name, path in programs.items()}
    peaks = spawn({**full, (CAT, INT_MAX): cat_job(), **smaller, **literal}, 5, peak=True)

    def median(job):
        return statistics.median(r[0] for r in results[job])

    figures = {
        "against": args.against,
        "rounds": args.rounds,
        "runs": args.runs,
        "table": table(results, peaks),
        "ratios": ratios(programs, results, medians),
        "cubes_ms": median(("cubes", INT_MAX)) * 1e3,
        "literal": spread(literal_ratios),
        "literal_rounds": LITERAL_ROUNDS,
    }
    print("\n".join(figures["table"]))
    print(
        f"\nratios of medians at {INT_MAX}, over {args.rounds} rounds of {args.runs} runs"
        " (min/median/max):"
    )
    for other, (low, mid, high) in figures["ratios"].items():
        print(f"  cubes / {other}: {low:.2f}/{mid:.2f}/{high:.2f}")
    low, mid, high = figures["literal"]
    print(f"  literal loop / cubes at {10**8}: {low:.0f}/{mid:.0f}/{high:.0f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
