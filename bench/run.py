#!/usr/bin/env python3
"""Times cubes against its floor and against the literal loop.

    python3 bench/run.py [--rounds R]

Builds the Release program and bench/literal.cpp (every integer tried in turn)
in build-bench/, then runs hyperfine (Debian: hyperfine) on:
  - cubes at 10^3, 10^6, 10^9, 5*10^8 and 2147483647, with the input and output
    redirected to files and /dev/null;
  - the floor: cat of a file holding exactly the output for 2147483647;
  - the literal loop at 10^8, 5*10^8 and 2147483647.
cubes at 2147483647 and the floor are timed in R rounds of alternating order,
their medians taken over all runs.  Peak memory comes from /usr/bin/time
(Debian: time).  Times are medians; the machine's noise makes only ratios
within one run worth comparing."""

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
    """Maximum resident set of argv run on the file stdin_path, in KiB."""
    with open(stdin_path) as stdin:
        err = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True,
                             text=True).stderr
    return int(err.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    for tool in ["hyperfine", "/usr/bin/time", "cmake", "c++"]:
        if not shutil.which(tool):
            sys.exit(f"bench/run.py: {tool} is needed (Debian: apt-get install hyperfine time)")

    sh("cmake", "-S", ROOT, "-B", OUT, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
       stdout=subprocess.DEVNULL)
    sh("cmake", "--build", OUT, stdout=subprocess.DEVNULL)
    sh("c++", "-std=c++17", "-O2", "-o", f"{OUT}/literal", f"{ROOT}/bench/literal.cpp")
    sh("c++", "-x", "c++", "-O2", "-o", f"{OUT}/trivial", "-", input=b"int main() {}")
    for n in [10**3, 10**6, 10**8, 5 * 10**8, 10**9, INT_MAX]:
        with open(f"{OUT}/n{n}", "w") as f:
            f.write(f"{n}\n")
    with open(f"{OUT}/n{INT_MAX}") as n, open(f"{OUT}/floor", "wb") as floor:
        sh(f"{OUT}/cubes", stdin=n, stdout=floor)

    def cubes(n):
        return f"{OUT}/cubes < {OUT}/n{n} > /dev/null"

    def literal(n):
        return f"{OUT}/literal < {OUT}/n{n} > /dev/null"

    floor = f"cat {OUT}/floor > /dev/null"
    times = {cubes(INT_MAX): [], floor: []}
    for r in range(args.rounds):
        pair = [cubes(INT_MAX), floor][:: 1 if r % 2 else -1]
        for cmd, t in hyperfine(pair, runs=20, warmup=5).items():
            times[cmd] += t
    times.update(hyperfine([cubes(n) for n in [10**3, 10**6, 10**9, 5 * 10**8]], 50, 5))
    times.update(hyperfine([literal(10**8)], 5, 1))
    times.update(hyperfine([literal(5 * 10**8)], 3, 0))
    times.update(hyperfine([literal(INT_MAX)], 2, 0))

    med = {cmd: statistics.median(t) for cmd, t in times.items()}
    rows = [("cubes", n, cubes(n)) for n in [10**3, 10**6, 10**9, 5 * 10**8, INT_MAX]]
    rows += [("cat of the output for 2147483647 (floor)", "", floor)]
    rows += [("literal loop", n, literal(n)) for n in [10**8, 5 * 10**8, INT_MAX]]
    print("| program | n | median | runs |")
    print("|---|---|---|---|")
    for name, n, cmd in rows:
        print(f"| {name} | {n} | {med[cmd] * 1e3:.2f} ms | {len(times[cmd])} |")
    print()
    print(f"cubes / floor at 2147483647: {med[cubes(INT_MAX)] / med[floor]:.2f}")
    for n in [5 * 10**8, INT_MAX]:
        print(f"literal loop / cubes at {n}: {med[literal(n)] / med[cubes(n)]:.0f}")
    print()
    print("peak memory (maximum resident set):")
    for name, argv, n in [("cubes at 1000", [f"{OUT}/cubes"], 10**3),
                          ("cubes at 2147483647", [f"{OUT}/cubes"], INT_MAX),
                          ("cat (floor)", ["cat", f"{OUT}/floor"], INT_MAX),
                          ("trivial C++ program, int main() {}", [f"{OUT}/trivial"], INT_MAX),
                          ("literal loop at 10^8", [f"{OUT}/literal"], 10**8)]:
        print(f"  {name}: {peak_kib(argv, f'{OUT}/n{n}')} KiB")


if __name__ == "__main__":
    main()
