#!/usr/bin/env python3
"""Times cubes against two floors and against the literal loop.

    python3 bench/run.py [--rounds R]

Builds the Release program, bench/literal.cpp (every integer tried in turn)
and a writer of the precomputed list in build-bench/, then runs hyperfine
(Debian: hyperfine) with the input and output redirected to files and
/dev/null, on:
  - cubes at 10^3, 10^6, 5*10^8, 10^9 and 2147483647;
  - the floors for 2147483647: "precomputed", a program built like cubes that
    holds the full list (embedded when it is compiled) and writes it in one
    block, and "cat" of a file holding the list;
  - the literal loop at 10^8, 5*10^8 and 2147483647.
cubes at 2147483647 and the two floors are timed together in R rounds of
alternating order; each ratio is given as the min, median and max over the
rounds of the ratio of that round's medians.  Peak memory (maximum resident
set, from /usr/bin/time; Debian: time) is the median of 5 runs.  Times this
short are mostly process start-up: only ratios within one run are worth
comparing."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build-bench")
INT_MAX = 2**31 - 1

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


def sh(*cmd, **kwargs):
    return subprocess.run(cmd, check=True, **kwargs)


def hyperfine(commands, runs, warmup):
    """The times in seconds of each shell command's runs, by hyperfine."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run(["hyperfine", "--style", "none", "--warmup", str(warmup),
                               "--runs", str(runs), "--export-json", out.name, *commands],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode:
            sys.exit(done.stderr)
        return {r["command"]: r["times"] for r in json.load(open(out.name))["results"]}


def peak_kib(argv, stdin_path):
    """Median maximum resident set of argv over 5 runs on stdin_path, in KiB."""
    peaks = []
    for _ in range(5):
        with open(stdin_path) as stdin:
            err = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdin=stdin,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True,
                                 text=True).stderr
        peaks.append(int(err.split()[-1]))
    return statistics.median(peaks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    for tool in ["hyperfine", "/usr/bin/time", "cmake", "c++"]:
        if not shutil.which(tool):
            sys.exit(f"bench/run.py: {tool} is needed (Debian: apt-get install hyperfine time)")

    sh("cmake", "-S", ROOT, "-B", OUT, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
       stdout=subprocess.DEVNULL)
    sh("cmake", "--build", OUT, stdout=subprocess.DEVNULL)
    sh("c++", "-std=c++17", "-O2", "-o", f"{OUT}/literal", f"{ROOT}/bench/literal.cpp")
    for n in [10**3, 10**6, 10**8, 5 * 10**8, 10**9, INT_MAX]:
        with open(f"{OUT}/n{n}", "w") as f:
            f.write(f"{n}\n")
    with open(f"{OUT}/n{INT_MAX}") as n, open(f"{OUT}/list.bin", "wb") as full:
        sh(f"{OUT}/cubes", stdin=n, stdout=full)
    sh("c++", "-std=c++17", "-O2", "-static", "-x", "c++", "-o", f"{OUT}/precomputed", "-",
       input=PRECOMPUTED.encode(), cwd=OUT)
    with open(f"{OUT}/n{INT_MAX}") as n:
        written = subprocess.run([f"{OUT}/precomputed"], stdin=n, capture_output=True).stdout
    if written != open(f"{OUT}/list.bin", "rb").read():
        sys.exit("bench/run.py: the precomputed writer does not write the list")

    def cubes(n):
        return f"{OUT}/cubes < {OUT}/n{n} > /dev/null"

    def literal(n):
        return f"{OUT}/literal < {OUT}/n{n} > /dev/null"

    precomputed = f"{OUT}/precomputed < {OUT}/n{INT_MAX} > /dev/null"
    cat = f"cat {OUT}/list.bin > /dev/null"
    together = [cubes(INT_MAX), precomputed, cat]
    times = {cmd: [] for cmd in together}
    rounds = []
    for r in range(args.rounds):
        got = hyperfine(together[r % 3:] + together[:r % 3], runs=30, warmup=5)
        rounds.append({cmd: statistics.median(t) for cmd, t in got.items()})
        for cmd, t in got.items():
            times[cmd] += t
    times.update(hyperfine([cubes(n) for n in [10**3, 10**6, 5 * 10**8, 10**9]], 50, 5))
    times.update(hyperfine([literal(10**8)], 5, 1))
    times.update(hyperfine([literal(5 * 10**8)], 3, 0))
    times.update(hyperfine([literal(INT_MAX)], 2, 0))

    def spread(values, digits=2):
        return "/".join(f"{v:.{digits}f}" for v in
                        (min(values), statistics.median(values), max(values)))

    rows = [("cubes", n, cubes(n)) for n in [10**3, 10**6]]
    rows += [("literal loop", 10**8, literal(10**8))]
    rows += [(name, 5 * 10**8, cmd(5 * 10**8)) for name, cmd in [("cubes", cubes),
                                                                  ("literal loop", literal)]]
    rows += [("cubes", 10**9, cubes(10**9))]
    rows += [(name, INT_MAX, cmd) for name, cmd in [("cubes", cubes(INT_MAX)),
                                                     ("precomputed list (floor)", precomputed),
                                                     ("cat of the list (floor)", cat),
                                                     ("literal loop", literal(INT_MAX))]]
    print("| program | n | median | min | max | runs |")
    print("|---|---|---|---|---|---|")
    for name, n, cmd in rows:
        t = times[cmd]
        print(f"| {name} | {n} | {statistics.median(t) * 1e3:.2f} ms | {min(t) * 1e3:.2f} ms"
              f" | {max(t) * 1e3:.2f} ms | {len(t)} |")
    print()
    print(f"ratios at 2147483647 over {args.rounds} rounds (min/median/max):")
    for name, floor in [("precomputed", precomputed), ("cat", cat)]:
        print(f"  cubes / {name}: {spread([r[cubes(INT_MAX)] / r[floor] for r in rounds])}")
    for n in [5 * 10**8, INT_MAX]:
        ratio = statistics.median(times[literal(n)]) / statistics.median(times[cubes(n)])
        print(f"  literal loop / cubes at {n} (medians): {ratio:.0f}")
    print()
    print("peak memory (maximum resident set, median of 5 runs):")
    for name, argv, n in [("cubes at 1000", [f"{OUT}/cubes"], 10**3),
                          ("cubes at 2147483647", [f"{OUT}/cubes"], INT_MAX),
                          ("precomputed list", [f"{OUT}/precomputed"], INT_MAX),
                          ("cat of the list", ["cat", f"{OUT}/list.bin"], INT_MAX),
                          ("literal loop at 10^8", [f"{OUT}/literal"], 10**8)]:
        print(f"  {name}: {peak_kib(argv, f'{OUT}/n{n}'):.0f} KiB")


if __name__ == "__main__":
    main()
