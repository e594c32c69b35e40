#!/usr/bin/env python3
"""Black-box tests of cubes: bytes in on standard input, bytes out compared
exactly, exit status and standard error checked.

    test_cubes.py --cubes PATH [--cubes-args ARGS] --near-cubes PATH
                  [--emulator CMD] [--wineserver CMD] [--windows]
                  [--console PATH] [--faulty [--exact-list] [--widths-out N]]
                  [--literal-bound N] [--timeout SECONDS] GROUP[.TEST]

GROUP is one of the TestCase classes below (or TEST, one test of it), run
with unittest's own runner: the status is 0 when no test failed, and then
the last line says "OK", with the number of tests skipped in brackets if any
were, each skip's reason printed beside its test.  A test that a build
cannot run is left out of the group there, not skipped (only_where)."""

import argparse
import contextlib
import fcntl
import itertools
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest
from fractions import Fraction
from math import ceil, floor

from harness import (
    ROOT,
    emulator_command,
    end_wine_server,
    is_work_tree,
    keep_wine_server,
    output_files,
    quietly,
    tell_skips,
)

INT_MAX = 2**31 - 1
INT_MIN = -(2**31)
ARGS = None
CUBES = None  # the program under test and its arguments


def command(argv):
    return emulator_command(ARGS.emulator) + argv


def only_where(condition):
    """Makes a test one that only the builds for which condition(ARGS)
    holds run: the others leave it out rather than skip it, since a skip
    fails CI and a build that cannot run the test is no fault of cubes."""

    def mark(test):
        test.runs_here = condition
        return test

    return mark


class Loader(unittest.TestLoader):
    """unittest's loader, leaving out the tests that only_where() keeps
    from this build."""

    def getTestCaseNames(self, group):
        names = super().getTestCaseNames(group)
        everywhere = lambda args: True  # noqa: E731
        return [n for n in names if getattr(getattr(group, n), "runs_here", everywhere)(ARGS)]


@contextlib.contextmanager
def started(stdout=None, program=None, **kwargs):
    """Starts cubes, or another program given as an argument list, and gives
    the process and a function that waits for it and returns it completed,
    with its output, caught in harness.output_files."""
    with output_files() as (out, err, read):
        proc = subprocess.Popen(
            command(program or CUBES), stdout=stdout or out, stderr=err, **kwargs
        )

        def finish(data=None):
            try:
                proc.communicate(data, timeout=ARGS.timeout)
            finally:
                proc.kill()
                proc.wait()
            return subprocess.CompletedProcess(proc.args, proc.returncode, *read())

        yield proc, finish


def run(data, stdin=None, **kwargs):
    """Runs cubes, or another program given as an argument list, on the bytes
    data; returns the completed process with its output."""
    with started(stdin=subprocess.PIPE if data is not None else stdin, **kwargs) as (_, finish):
        return finish(data)


def runs():
    """The runs of listed numbers, derived from the exact rounding bounds:
    i is listed for the whole root c when (c - d/2)^3 <= i <= (c + u/2)^3,
    u being the float spacing just above c and d the one just below it
    (half of u when c is a power of two)."""
    out = [(0, 0)]
    # Up to the first run past INT_MAX, which cubes works out too.
    for c in itertools.count(1):
        if out[-1][0] > INT_MAX:
            return out
        e = c.bit_length() - 1
        u = Fraction(2) ** (e - 23)
        d = u / 2 if c == 2**e else u
        out.append((ceil((c - d / 2) ** 3), floor((c + u / 2) ** 3)))


RUNS = runs()


def expected(n):
    """The exact list for the bound n."""
    return "".join(f"{i} " for lo, hi in RUNS for i in range(lo, min(hi, n, INT_MAX) + 1)).encode()


class EmulatorSetup(unittest.TestCase):
    def test_first_run(self):
        # An emulator may set itself up on its first run and say so on
        # standard error; this run, a fixture of the others, takes that.
        quietly(command(CUBES), check=True)
        if ARGS.wineserver:
            # A server that stays up until EmulatorCleanup.
            keep_wine_server(emulator_command(ARGS.wineserver), command(CUBES))


class EmulatorCleanup(unittest.TestCase):
    def test_server_ends(self):
        # The server that EmulatorSetup started ends; ctest --repeat runs
        # this again, when there is none.
        end_wine_server(emulator_command(ARGS.wineserver))


class Oracle(unittest.TestCase):
    def test_oracle_agrees_with_known_runs(self):
        # Run ends relative to c^3, worked out by hand for telling cubes.
        for c, below, above in [
            (209, 0, 0),
            (210, 1, 1),
            (255, 1, 1),
            (256, 1, 3),
            (257, 3, 3),
            (295, 3, 3),
            (491, 11, 11),
            (511, 11, 11),
            (512, 11, 24),
            (513, 24, 24),
            (768, 53, 54),
            (1000, 91, 91),
            (1024, 95, 192),
            (1025, 192, 192),
            (1152, 242, 243),
            (1280, 299, 300),
            (1290, 304, 304),
        ]:
            self.assertEqual(RUNS[c], (c**3 - below, c**3 + above), c)

    def test_whole_range(self):
        out = run(b"2147483647\n")
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stderr, b"")
        self.assertEqual(len(out.stdout), 2057941)
        self.assertEqual(out.stdout, expected(INT_MAX))

    def test_bounds_on_run_ends(self):
        edges = [
            0,
            1,
            7,
            8,
            26,
            27,
            1000,
            210**3 - 2,
            210**3 - 1,
            210**3 + 1,
            256**3 - 2,
            256**3 - 1,
            256**3 + 3,
            256**3 + 4,
            512**3 - 12,
            512**3 - 11,
            512**3 + 24,
            512**3 + 25,
            1000**3 - 1,
            10**9,
            1024**3 - 96,
            1024**3 - 95,
            1024**3 + 192,
            1290**3 - 305,
            1290**3 - 304,
            1290**3 + 303,
            1290**3 + 304,
            INT_MAX - 1,
        ]
        for n in edges:
            with self.subTest(n=n):
                out = run(f"{n}\n".encode())
                self.assertEqual((out.returncode, out.stderr), (0, b""))
                self.assertEqual(out.stdout, expected(n))


def first_below_runs(listed):
    """The least of the listed numbers that lie below the exact run of their
    cube, for each cube that has any."""
    first = {}
    for i in listed:
        c = round(i ** (1 / 3))
        if i < RUNS[c][0]:
            first.setdefault(c, i)
    return sorted(first.values())


def widths_out(listed):
    """How far out of the exact run of its cube the farthest of the listed
    numbers lies, in widths of that run, rounded up: how far a search of a
    run's neighbourhood must reach to find it."""
    most = 0
    for i in listed:
        lo, hi = RUNS[round(i ** (1 / 3))]
        most = max(most, ceil(max(lo - i, i - hi, 0) / (hi - lo + 1)))
    return most


class Literal(unittest.TestCase):
    """near_cubes tries the cube test itself on every integer it is given,
    with this build's math library: what cubes finds by searching must be
    exactly what it finds by trying them all.  On a build whose cube test is
    faulty on purpose (--faulty) that list is not the exact one, unless the
    fault lies only where nothing is listed (--exact-list), and its farthest
    number lies --widths-out run widths out of its run, which cubes must
    then reach."""

    def near_cubes(self, *args):
        near = run(b"", program=[ARGS.near_cubes, *map(str, args)])
        self.assertEqual((near.returncode, near.stderr), (0, b""))
        return near.stdout

    def cubes(self, n):
        out = run(f"{n}\n".encode())
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        return out.stdout

    def test_every_integer_near_a_cube(self):
        # 2000 is well past the farthest number that any faulty build passes:
        # 1077 from its cube, with the x87 unit at 24 bits on 32-bit Linux
        # (382 on Windows; 1050 with skew4, whose far numbers are five run
        # widths beyond 1023^3's run; 304 with the other skewed cbrts).
        near = self.near_cubes(INT_MAX, 2000)
        self.assertEqual(self.cubes(INT_MAX), near)
        listed = [int(i) for i in near.split()]
        bounds = {listed[len(listed) * j // 8] + d for j in range(8) for d in (-1, 0)}
        if ARGS.faulty:
            exact = near == expected(INT_MAX)
            self.assertEqual(exact, ARGS.exact_list, "the fault shows in the list, if it can")
            self.assertEqual(widths_out(listed), ARGS.widths_out, "run widths out")
            # A faulty test passes numbers outside the exact runs; a bound
            # at the first of them below a run is where a search that ends
            # too early, at the run's start rather than its neighbourhood's,
            # drops one.
            first = first_below_runs(listed)
            bounds |= {first[len(first) * j // 32] for j in range(32) if first}
        for n in sorted(bounds):
            with self.subTest(n=n):
                self.assertEqual(self.cubes(n), "".join(f"{i} " for i in listed if i <= n).encode())

    def test_every_integer_up_to_a_bound(self):
        n = ARGS.literal_bound
        self.assertEqual(self.cubes(n), self.near_cubes(n, n))


# The cube roots cubes takes to check each run: its two ends, the numbers
# just outside them and its cube (main.cpp's header comment says why those
# are enough); and the one it takes to find whether the cbrt is coarse.
ROOTS_A_RUN = 5
ROOTS_TO_PROBE = 1


class RootCount(unittest.TestCase):
    """A build whose cbrt counts its calls and reports the count on standard
    error.  With an accurate cbrt every run is trusted, and the full range
    takes ROOTS_A_RUN for each run up to the first past INT_MAX, which
    cubes works out too, and ROOTS_TO_PROBE: a few thousand.  A run that is
    not trusted costs hundreds more, as its neighbourhood is tried number by
    number."""

    def test_full_range(self):
        out = run(b"2147483647\n")
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout, expected(INT_MAX))
        count = re.fullmatch(rb"cbrt calls: ([0-9]+)\r?\n", out.stderr)
        self.assertIsNotNone(count, out.stderr)
        self.assertGreater(int(count[1]), 0, "the count is live")
        self.assertLessEqual(int(count[1]), ROOTS_A_RUN * len(RUNS) + ROOTS_TO_PROBE)


# Input bytes and the bound they must read as; None lists nothing at all.
READING = [
    (b"27", 27),
    (b"27\n", 27),
    (b"27\r\n", 27),
    (b" \t\n\v\f\r27xyz", 27),
    (b"+8", 8),
    (b"08", 8),
    (b"-0", 0),
    (b"-1", -1),
    (b"1000", 1000),
    (b"12 34", 12),
    (b"1,000", 1),
    (b"0x10", 0),
    (b"1e3", 1),
    (b"7.9", 7),
    (b"abc", 0),
    (b"-", 0),
    (b"+", 0),
    (b"- 5", 0),
    (b"+\n", 0),
    (b"2147483647", INT_MAX),
    (b"2147483648", INT_MAX),
    (b"99999999999999999999999", INT_MAX),
    # 2^64 + 5: digits that were not held would wrap round to 5.
    (b"18446744073709551621", INT_MAX),
    (b"-2147483648", INT_MIN),
    (b"-2147483649", INT_MIN),
    (b"-99999999999999999999999", INT_MIN),
    (b"", None),
    (b" \t\r\n\v\f ", None),
    # Backspace, next below tab, is no white space.
    (b"\x0827", 0),
    # Only ASCII white space is skipped, and no byte of 0x80 or above (as
    # no-break space, NEL or a UTF-8 lead byte) is white space or a digit.
    (b"\xa027", 0),
    (b"\x8527", 0),
    (b"\xc2\xa027", 0),
    (b"\xff27", 0),
    (b"27\xa0", 27),
    (b"27\x85", 27),
    (b"27\xff", 27),
    (b"-\xa05", 0),
]


# A Ctrl-Z byte ends the input on Windows, which reads standard input in text
# mode; elsewhere it is an ordinary character.  (input, bound on Windows,
# bound elsewhere)
CTRL_Z = [(b"27\x1a99", 27, 27), (b"\x1a27", None, 0), (b"\x1a", None, 0), (b"8\r\n\x1a", 8, 8)]


# The seconds cubes may take to end once it has its number: it takes
# milliseconds, and well under a second under qemu or wine.
ENDLESS_WAIT = 30


class Reading(unittest.TestCase):
    def test_reading_rules(self):
        table = READING + [
            (data, on_windows if ARGS.windows else elsewhere)
            for data, on_windows, elsewhere in CTRL_Z
        ]
        for data, n in table:
            with self.subTest(data=data):
                out = run(data)
                self.assertEqual((out.returncode, out.stderr), (0, b""))
                self.assertEqual(out.stdout, b"" if n is None else expected(n))

    def test_endless_input(self):
        # A number, then input that never ends: cubes reads no further than
        # the number, lists and ends, and the writer stops at the pipe that
        # its end closes.  A cubes that read on would never end: it is given
        # ENDLESS_WAIT, not the whole timeout, so that its break costs less.
        def write_on(pipe):
            try:
                pipe.write(b"27")
                while True:
                    pipe.write(b"x" * 65536)
            except (BrokenPipeError, ValueError):
                pass

        with started(stdin=subprocess.PIPE, bufsize=0) as (proc, finish):
            threading.Thread(target=write_on, args=(proc.stdin,), daemon=True).start()
            try:
                proc.wait(timeout=min(ARGS.timeout, ENDLESS_WAIT))
            finally:
                out = finish()
        self.assertEqual((out.returncode, out.stderr, out.stdout), (0, b"", expected(27)))

    def test_utf16_file(self):
        # Windows PowerShell 5.1's "1000 > bound.txt" writes UTF-16 with a
        # byte order mark: no number begins the file, so it reads as 0.
        with tempfile.TemporaryFile() as bound:
            bound.write("\ufeff1000\r\n".encode("utf-16-le"))
            bound.seek(0)
            out = run(None, stdin=bound)
        self.assertEqual((out.returncode, out.stderr, out.stdout), (0, b"", b"0 "))


# The largest write that older Windows consoles take: they refuse a single
# write near 64 KiB, and take 32 KiB.
CONSOLE_WRITE = 32 * 1024


class Writes(unittest.TestCase):
    def test_full_blocks_that_old_consoles_take(self):
        # Every build writes its list in writes that a console takes, of at
        # most CONSOLE_WRITE bytes, and in few of them, each a system call:
        # each write but the last is more than half of CONSOLE_WRITE, so the
        # list takes less than twice the fewest writes it could.  strace
        # shows the writes that reach the system, under an emulator too:
        # qemu and wine make the program's writes from the thread that
        # starts them, to the same file.  On Windows a stdout left in text
        # mode goes out in writes of 2 KiB.
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("no strace")
        with tempfile.TemporaryDirectory() as folder:
            log, listing = os.path.join(folder, "writes"), os.path.join(folder, "list")
            # LeakSanitizer cannot run under ptrace; the sanitizer build's
            # leaks are checked by the other groups.
            with open(listing, "wb") as out:
                proc = subprocess.run(
                    [strace, "-y", "-e", "trace=write", "-o", log, *command(CUBES)],
                    input=b"2147483647",
                    stdout=out,
                    stderr=subprocess.PIPE,
                    timeout=300,
                    env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"),
                )
            # write(fd<path>, "bytes"..., size) = done
            call = (
                rf'^write\([0-9]+<{re.escape(listing)}>, ".*"(?:\.\.\.)?, ([0-9]+)\) += ([0-9]+)$'
            )
            writes = [
                (int(size), int(done)) for size, done in re.findall(call, open(log).read(), re.M)
            ]
            listed = open(listing, "rb").read()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(listed == expected(INT_MAX), "the list is exact")
        self.assertEqual(sum(done for _, done in writes), len(listed))
        sizes = [size for size, _ in writes]
        self.assertLessEqual(max(sizes), CONSOLE_WRITE, sizes)
        self.assertGreater(min(sizes[:-1]), CONSOLE_WRITE // 2, sizes)


# What the C runtime says of each failure: glibc's words and, on Windows,
# those of its runtime as wine runs it, which reads a closed or unreadable
# standard input as an invalid argument.
REASONS = {
    "a directory": ("Is a directory", "Invalid argument"),
    "a closed input": ("Bad file descriptor", "Invalid argument"),
    "a closed output": ("Bad file descriptor", "Bad file descriptor"),
    "a full device": ("No space left on device", "No space left on device"),
    "a broken pipe": (None, "Broken pipe"),
}


def reason(case):
    return REASONS[case][1 if ARGS.windows else 0]


def wait_until(test, ready, what):
    deadline = time.monotonic() + 60
    while not ready():
        test.assertLess(time.monotonic(), deadline, what)
        time.sleep(0.01)


def pending(terminal):
    """The bytes the terminal holds for its reader."""
    got = fcntl.ioctl(terminal, termios.FIONREAD, bytes(4))
    return int.from_bytes(got, sys.byteorder)


def reading(pid):
    """Whether the process sleeps in a terminal read."""
    with open(f"/proc/{pid}/wchan") as wchan:
        return wchan.read() in ("wait_woken", "n_tty_read")


# As "ulimit -f 1" sets it: one block of 1024 bytes.  The list for the bound
# FILE_LIMIT_BOUND is longer, and shorter than a console's write.
FILE_LIMIT = 1024
FILE_LIMIT_BOUND = b"100000000"


class StreamFailure(unittest.TestCase):
    def check_failure(self, out, what="write error", reason=r"[^\r\n]+"):
        # One line, its end as the platform's text mode writes it.
        self.assertEqual((out.returncode, out.stdout), (1, b""))
        end = r"\r\n" if ARGS.windows else r"\n"
        self.assertRegex(out.stderr.decode(), rf"\Acubes: {what}: {reason}{end}\Z")

    def unreadable(self):
        """cubes run on a directory as its input."""
        folder = os.open(os.sep, os.O_RDONLY)
        try:
            return run(None, stdin=folder)
        finally:
            os.close(folder)

    def full(self, n):
        """cubes run with n as its input and /dev/full as its output."""
        with open("/dev/full", "wb") as full:
            return run(n, stdout=full)

    def test_unreadable_input(self):
        # A directory opens but cannot be read; a closed descriptor fails too.
        self.check_failure(self.unreadable(), "read error", reason("a directory"))
        closed = run(None, preexec_fn=lambda: os.close(0))
        self.check_failure(closed, "read error", reason("a closed input"))

    def test_full_device(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        for n in [b"0", b"2147483647"]:
            self.check_failure(self.full(n), reason=reason("a full device"))

    def test_texts_say_what_cubes_does(self):
        # check_texts.py: each message a tracked text quotes is one that
        # cubes printed here, its reason given as <reason> or as printed, so
        # that a text left quoting words the program no longer prints fails.
        # On Linux no write fails with a broken pipe, so a quote of that is
        # checked up to its reason, and whole on Windows.
        if not is_work_tree():
            self.skipTest(f"{ROOT} is not a work tree: which texts it tracks is unknown")
        printed = {"a directory": self.unreadable(), "a full device": self.full(b"0")}
        if ARGS.windows:
            printed["a broken pipe"] = self.reader_gone()
        forms = []
        for case, out in printed.items():
            line = out.stderr.decode().rstrip("\r\n")
            forms += ["--printed", line, "--printed", line.replace(reason(case), "<reason>")]
        check = os.path.join(ROOT, "tests", "check_texts.py")
        loose = [] if ARGS.windows else ["--any-reason"]
        done = subprocess.run(
            [sys.executable, check, ROOT, *forms, *loose], capture_output=True, text=True
        )
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_closed_stdout(self):
        # Closing a stdout that nothing was written to is no error, even when
        # it was never open; writing to it is one.
        for n, written in [
            (b"-1", False),
            (b"", False),
            (b"0", True),
            (b"5", True),
            (b"2147483647", True),
        ]:
            with self.subTest(n=n):
                out = run(n, preexec_fn=lambda: os.close(1))
                if written:
                    self.check_failure(out, reason=reason("a closed output"))
                else:
                    self.assertEqual((out.returncode, out.stdout, out.stderr), (0, b"", b""))

    # No pseudo-terminals on Windows.
    @only_where(lambda args: not args.windows)
    def test_read_fails_after_the_number(self):
        # "27" on a terminal whose other end then closes: the read that looks
        # past the 7 fails (EIO), and that is reported rather than taken as
        # the end of the number.
        master, slave = os.openpty()
        tty.setraw(slave)
        # Both bytes wait on the terminal before cubes starts, so its first
        # read takes them; its next read, the one that looks past the 7,
        # waits, and fails once the master is closed.  Closed before cubes
        # sleeps in that read, the terminal would hang up first, and a read
        # of a hung-up terminal ends the input instead of failing.
        os.write(master, b"27")
        wait_until(self, lambda: pending(slave) == 2, "the bytes reach the terminal")
        with started(stdin=slave) as (proc, finish):
            wait_until(self, lambda: pending(slave) == 0, "cubes reads the bytes")
            wait_until(self, lambda: reading(proc.pid), "cubes waits to read more")
            os.close(master)
            os.close(slave)
            self.check_failure(finish(), "read error", "Input/output error")

    # strace injects a failure only into a native build's own close.
    @only_where(lambda args: not args.emulator)
    def test_close_fails(self):
        # Every write has gone through and only closing stdout fails, as a
        # file system may report a failed write then; strace makes that
        # close fail.
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("no strace")
        with tempfile.TemporaryDirectory() as folder:
            listing = os.path.join(folder, "list")
            probe = [strace, "-o", os.devnull, "-P", listing, "-e", "inject=close:error=EIO"]
            if quietly([*probe, "true"]).returncode != 0:
                self.skipTest("this strace cannot inject a failure")
            for n in [b"0", b"2147483647"]:
                with self.subTest(n=n), open(listing, "wb") as out:
                    # LeakSanitizer cannot run under ptrace (as in Writes).
                    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
                    failed = run(n, stdout=out, program=[*probe, *CUBES], env=env)
                    self.check_failure(failed, reason="Input/output error")

    # A limit on the size of the files a process writes is a limit of
    # Linux's, which Windows has not.
    @only_where(lambda args: not args.windows)
    def test_file_too_large(self):
        # The list for FILE_LIMIT_BOUND goes out in one write, which the
        # limit cuts short: the bytes up to the limit are written, and the
        # write of the rest fails.  SIGXFSZ ignored, as by the shell's "trap
        # '' XFSZ", the failure is cubes' to report.
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with tempfile.TemporaryFile() as out:
            failed = run(FILE_LIMIT_BOUND, stdout=out, preexec_fn=limited)
            self.assertEqual(os.fstat(out.fileno()).st_size, FILE_LIMIT)
        self.check_failure(failed, reason="File too large")

    def reader_gone(self):
        """cubes run on a pipe whose reader closed it before cubes writes."""
        read, write = os.pipe()
        os.close(read)
        with os.fdopen(write, "wb") as pipe:
            return run(b"2147483647", stdout=pipe)

    def test_reader_gone(self):
        out = self.reader_gone()
        if ARGS.windows:
            # No SIGPIPE on Windows: the failed write is reported, in words a
            # user knows rather than the C runtime's EINVAL.
            self.check_failure(out, reason=reason("a broken pipe"))
        else:
            # As for any filter, SIGPIPE ends the program silently.
            self.assertEqual((out.returncode, out.stderr), (-signal.SIGPIPE, b""))


# What Enter and Ctrl-D send at a terminal.
ENTER, CTRL_D = b"\n", b"\x04"


class Terminal(unittest.TestCase):
    """cubes typed at on a pseudo-terminal in the mode a shell leaves it in,
    canonical and echoing: what the terminal shows, the echo and the list,
    is compared exactly."""

    def typed(self, *keys):
        """What the terminal shows when each of keys is typed once cubes
        waits to read; cubes must end with status 0 and nothing on standard
        error."""
        master, slave = os.openpty()
        with started(stdin=slave, stdout=slave) as (proc, finish):

            def waiting():
                self.assertIsNone(proc.poll(), "cubes ended before the keys")
                return pending(slave) == 0 and reading(proc.pid)

            for key in keys:
                wait_until(self, waiting, "cubes waits to read")
                os.write(master, key)
            os.close(slave)
            shown = b""
            # The terminal's other end is gone once cubes has ended.
            with contextlib.suppress(OSError):
                while chunk := os.read(master, 65536):
                    shown += chunk
            os.close(master)
            out = finish()
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        return shown

    def test_a_number_and_enter(self):
        # The line is echoed, its newline as the terminal shows one.
        self.assertEqual(self.typed(b"1000" + ENTER), b"1000\r\n" + expected(1000))

    def test_ctrl_d_before_any_number(self):
        self.assertEqual(self.typed(CTRL_D), b"")

    def test_ctrl_d_after_digits(self):
        # The first Ctrl-D hands the digits over and cubes waits for more;
        # the second ends the input.
        self.assertEqual(self.typed(b"27" + CTRL_D, CTRL_D), b"27" + expected(27))


# The console's screen buffer, columns by rows, as console.cpp makes it.
CONSOLE = (80, 300)


def console_screen(echo, n):
    """What the console shows once echo is typed, Enter pressed and the list
    for n (None: no list) written: the list wraps at the last column and
    the top rows scroll away; a row shows no trailing blanks, and the blank
    rows at the bottom are left out."""
    columns, lines = CONSOLE
    listing = "" if n is None else expected(n).decode()
    rows = [echo] + [listing[i : i + columns] for i in range(0, len(listing), columns)]
    if listing and len(listing) % columns == 0:
        rows.append("")
    rows = [row.rstrip(" ") for row in rows[-lines:]]
    while rows and not rows[-1]:
        rows.pop()
    return "".join(f"{row}\n" for row in rows)


# The keys typed at a console (console.cpp), the echo they leave and the
# bound they read as, as README.md and README.txt tell them.
TYPED = [
    (["1000", "Enter"], "1000", 1000),
    (["Ctrl-Z", "Enter"], "^Z", None),
    (["27", "Ctrl-Z", "99", "Enter"], "27^Z99", 27),
    (["2147483647", "Enter"], "2147483647", INT_MAX),
]


class Console(unittest.TestCase):
    """cubes.exe on a Windows console, typed at: console.cpp makes the
    console, types the keys and reads the screen back.  wine's console needs
    an X display, and the group starts an X server of its own.  The wine
    server that the tests share runs its default desktop with no display
    (EmulatorSetup), so the console opens on a desktop of its own, a window
    on that X server."""

    @classmethod
    def setUpClass(cls):
        read, write = os.pipe()
        devnull = subprocess.DEVNULL
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
            pass_fds=[write],
            stdin=devnull,
            stdout=devnull,
            stderr=devnull,
        )
        cls.addClassCleanup(lambda: (xvfb.terminate(), xvfb.wait(60)))
        os.close(write)
        with os.fdopen(read) as displayed:
            display = displayed.readline().strip()
        if not display:
            raise RuntimeError("Xvfb started no display")
        cls.env = dict(os.environ, DISPLAY=f":{display}")

    def typed(self, keys, *options):
        """What console.cpp reports of cubes.exe typed at."""
        exe = "Z:" + os.path.abspath(ARGS.cubes).replace("/", "\\")
        desktop = ["explorer", "/desktop=cubes,1024x768"]
        size = [str(k) for k in CONSOLE]
        program = [*desktop, ARGS.console, *options, *size, exe, *keys]
        out = run(b"", program=program, env=self.env)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        return out.stdout.decode()

    def report(self, echo, n, *more):
        """console.cpp's report of a cubes that waited with a blank screen
        and ended with status 0, showing echo and the list for n."""
        screen = console_screen(echo, n)
        waited = "waiting before the keys: yes\nscreen before the keys:\n"
        return f"{waited}screen after:\n{screen}status: 0\n" + "".join(more)

    def test_typed(self):
        for keys, echo, n in TYPED:
            with self.subTest(keys=keys):
                self.assertEqual(self.typed(keys), self.report(echo, n))

    def test_ctrl_c(self):
        # Ctrl-C stops cubes, which lists nothing.  Its status is not
        # compared: Windows ends it with STATUS_CONTROL_C_EXIT, where wine's
        # console ends its read instead, and cubes ends with 0.
        got = self.typed(["27", "Ctrl-C"])
        status = re.search(r"^status: (\d+)\n", got, re.M)
        self.assertIsNotNone(status, got)
        self.assertEqual(got.replace(status[0], "status: 0\n"), self.report("27", None))

    def test_started_as_explorer_starts_it(self):
        # A console of its own, which waits with no prompt and closes once
        # cubes has written the list.
        got = self.typed(["1000", "Enter"], "--new-console")
        self.assertEqual(got, self.report("1000", 1000, "window closed: yes\n"))


def main():
    global ARGS, CUBES
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cubes", required=True, help="the program under test")
    parser.add_argument(
        "--cubes-args", default="", help="words to give it as arguments (default: none)"
    )
    parser.add_argument(
        "--near-cubes", required=True, help="near_cubes, built as the program under test is"
    )
    parser.add_argument(
        "--emulator", default="", help="what runs the programs, ';' between words (default: none)"
    )
    parser.add_argument("--windows", action="store_true", help="cubes is a Windows program")
    parser.add_argument(
        "--wineserver", default="", help="wine's server, ';' between words (default: none)"
    )
    parser.add_argument(
        "--console", help="console.cpp's program, which types at cubes.exe (default: none)"
    )
    parser.add_argument(
        "--faulty", action="store_true", help="cubes' cube test misbehaves on purpose"
    )
    parser.add_argument(
        "--exact-list",
        action="store_true",
        help="with --faulty: the cube test still passes the exact list",
    )
    parser.add_argument(
        "--widths-out",
        type=int,
        default=0,
        help="with --faulty: how many run widths out of its run the farthest passing number"
        " lies (default: %(default)s)",
    )
    parser.add_argument(
        "--literal-bound",
        type=int,
        default=10**6,
        help="the bound up to which Literal tries every integer (default: %(default)s)",
    )
    parser.add_argument(
        "--timeout", type=float, default=300, help="seconds a run may take (default: %(default)s)"
    )
    groups = sorted(
        name
        for name, value in globals().items()
        if isinstance(value, type) and issubclass(value, unittest.TestCase)
    )

    def group_or_test(name):
        group, _, test = name.partition(".")
        if group not in groups or (
            test and test not in unittest.TestLoader().getTestCaseNames(globals()[group])
        ):
            raise argparse.ArgumentTypeError(f"no group or test {name}")
        return name

    parser.add_argument(
        "group",
        metavar="GROUP[.TEST]",
        type=group_or_test,
        help=f"the group to run, or one test of it: {', '.join(groups)}",
    )
    ARGS = parser.parse_args()
    CUBES = [ARGS.cubes, *ARGS.cubes_args.split()]
    # Verbose, so that each skip's reason is printed.
    program = unittest.main(
        argv=[sys.argv[0], ARGS.group], testLoader=Loader(), verbosity=2, exit=False
    )
    tell_skips(program.result)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
