"""Black-box tests of cubes: bytes in on standard input, bytes out compared
exactly, exit status and standard error checked.  Each class is a group,
which a ctest test of its name runs (tests/CMakeLists.txt), giving the
build's programs by the options of tests/conftest.py.  A test that a build
cannot run is marked for what it needs, and that build leaves it out (-m)
rather than skip it, since a skip fails CI and a build that cannot run the
test is no fault of cubes.

Each assertion says the behaviour it holds and where a list differs, and
pytest rewrites none of them: its own explanation diffs two whole lists,
which takes minutes where CI is set in the environment, as pytest then
shows it uncut.  PYTEST_DONT_REWRITE"""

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
from fractions import Fraction
from math import ceil, floor

import pytest

from harness import (
    ROOT,
    emulator_command,
    end_wine_server,
    is_work_tree,
    keep_wine_server,
    output_files,
    quietly,
)

INT_MAX = 2**31 - 1
INT_MIN = -(2**31)


class Programs:
    """The programs of a build as its tests run them: through the build's
    emulator, if it has one, cubes by default, with their output caught in
    harness.output_files."""

    def __init__(self, cubes, emulator, timeout):
        self.cubes, self.emulator, self.timeout = cubes, emulator, timeout

    def command(self, program=None):
        return [*self.emulator, *(program or [self.cubes])]

    @contextlib.contextmanager
    def started(self, stdout=None, program=None, **kwargs):
        """Starts cubes, or another program given as an argument list, and
        gives the process and a function that waits for it and returns it
        completed, with its output."""
        with output_files() as (out, err, read):
            proc = subprocess.Popen(
                self.command(program), stdout=stdout or out, stderr=err, **kwargs
            )

            def finish(data=None):
                try:
                    proc.communicate(data, timeout=self.timeout)
                finally:
                    proc.kill()
                    proc.wait()
                return subprocess.CompletedProcess(proc.args, proc.returncode, *read())

            yield proc, finish

    def run(self, data, stdin=None, **kwargs):
        """Runs cubes, or another program given as an argument list, on the
        bytes data; returns the completed process with its output."""
        stdin = subprocess.PIPE if data is not None else stdin
        with self.started(stdin=stdin, **kwargs) as (_, finish):
            return finish(data)


@pytest.fixture(scope="session")
def programs(pytestconfig):
    option = pytestconfig.getoption
    if not option("cubes"):
        pytest.fail("no --cubes: the program under test is not given", pytrace=False)
    return Programs(option("cubes"), emulator_command(option("emulator")), option("run_timeout"))


@pytest.fixture(scope="session")
def windows(pytestconfig):
    return pytestconfig.getoption("windows")


def ended_well(out, what="cubes"):
    assert (out.returncode, out.stderr) == (0, b""), (
        f"{what} ends with status 0 and nothing on standard error, and ended with status"
        f" {out.returncode} and {out.stderr!r}"
    )
    return out.stdout


def listing(programs, n):
    """cubes' list for the bound n, once it has ended well."""
    return ended_well(programs.run(f"{n}\n".encode()), f"cubes, given {n},")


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


# What a list that differs from the exact one fails to be.
EXACT = "cubes lists exactly the numbers whose cube root rounds to a whole float, "


def first_difference(got, want):
    """Where the list got first differs from the list want, shown from the
    start of the number there."""
    at = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    start = got.rfind(b" ", 0, at) + 1
    return f"first at byte {at}: {got[start : at + 24]!r} where {want[start : at + 24]!r}"


class TestEmulatorSetup:
    def test_first_run(self, programs, pytestconfig):
        # An emulator may set itself up on its first run and say so on
        # standard error (wine makes its prefix); this run, a fixture of
        # the others, takes that.
        quietly(programs.command(), check=True)
        wineserver = emulator_command(pytestconfig.getoption("wineserver"))
        if wineserver:
            # A server that stays up until EmulatorCleanup.
            keep_wine_server(wineserver, programs.command())


class TestEmulatorCleanup:
    def test_server_ends(self, pytestconfig):
        # The server that EmulatorSetup started ends; ctest --repeat runs
        # this again, when there is none.
        end_wine_server(emulator_command(pytestconfig.getoption("wineserver")))


# Run ends relative to c^3, worked out by hand for telling cubes.
KNOWN_RUNS = [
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
]

# Bounds at, and one either side of, the ends of runs, the largest that cubes
# can read but one, and a round number.
EDGES = [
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


class TestOracle:
    @pytest.mark.parametrize("c, below, above", KNOWN_RUNS, ids=[f"{c}" for c, _, _ in KNOWN_RUNS])
    def test_oracle_agrees_with_known_runs(self, c, below, above):
        assert RUNS[c] == (c**3 - below, c**3 + above), (
            f"the run that the tests expect cubes to list around {c}^3 is the one worked out by"
            " hand"
        )

    def test_whole_range(self, programs):
        got = listing(programs, INT_MAX)
        # The README and the man page say so.
        assert len(got) == 2057941, "the full list is 2057941 bytes long"
        assert got == expected(INT_MAX), EXACT + first_difference(got, expected(INT_MAX))

    @pytest.mark.parametrize("n", EDGES)
    def test_bounds_on_run_ends(self, programs, n):
        got = listing(programs, n)
        assert got == expected(n), EXACT + first_difference(got, expected(n))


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


class TestLiteral:
    """near_cubes tries the cube test itself on every integer it is given,
    with this build's math library: what cubes finds by searching must be
    exactly what it finds by trying them all.  On a build whose cube test is
    faulty on purpose (--faulty) cubes' list is not the exact one, unless the
    fault lies only where nothing is listed (--exact-list), and the test
    passes numbers up to --widths-out run widths out of their runs, which
    cubes must reach."""

    @pytest.fixture
    def near_cubes(self, programs, pytestconfig):
        def near_cubes(*args):
            program = [pytestconfig.getoption("near_cubes"), *map(str, args)]
            return ended_well(programs.run(b"", program=program), "near_cubes")

        return near_cubes

    def test_every_integer_near_a_cube(self, programs, near_cubes, pytestconfig):
        option = pytestconfig.getoption
        # 2000 is well past the farthest number that any faulty build passes:
        # 1077 from its cube, with the x87 unit at 24 bits on 32-bit Linux
        # (382 on Windows; 1050 with skew4, whose far numbers are five run
        # widths beyond 1023^3's run; 304 with the other skewed cbrts).
        near = near_cubes(INT_MAX, 2000)
        got = listing(programs, INT_MAX)
        listed = [int(i) for i in near.split()]
        bounds = {listed[len(listed) * j // 8] + d for j in range(8) for d in (-1, 0)}
        if option("faulty"):
            widths = option("widths_out")
            assert (near == expected(INT_MAX)) == option("exact_list"), (
                "this build's cube test passes another list than the exact one, unless its fault"
                " lies only where nothing is listed (else the build shows nothing of cubes)"
            )
            # A guard on the build, not a test of cubes: what follows holds
            # only for the faulty build that CMake describes.
            assert widths_out(listed) == widths, (
                f"the faulty build is not the one described: its cube test passes numbers"
                f" {widths_out(listed)} run widths out of their runs, not --widths-out {widths}"
            )
            far = [i for i in listed if widths and widths_out([i]) == widths]
            # Held before the whole list, for the reason it gives.
            missed = sorted(set(far) - {int(i) for i in got.split()})
            assert not missed, (
                f"cubes lists each number that the cube test passes, and leaves out {missed[:5]},"
                f" which lie {widths} run widths out of their runs: a run that the test does not"
                " agree with is searched far enough around to find what passes there"
            )
            # A faulty test passes numbers outside the exact runs; a bound
            # at the first of them below a run is where a search that ends
            # too early, at the run's start rather than its neighbourhood's,
            # drops one.
            first = first_below_runs(listed)
            bounds |= {first[len(first) * j // 32] for j in range(32) if first}
        assert got == near, "cubes lists what the cube test passes, " + first_difference(got, near)
        wrong = [n for n in sorted(bounds) if listing(programs, n) != expected_of(listed, n)]
        assert (
            not wrong
        ), f"cubes lists for a bound the full list cut there, and not for the bounds {wrong}"

    def test_every_integer_up_to_a_bound(self, programs, near_cubes, pytestconfig):
        n = pytestconfig.getoption("literal_bound")
        got, near = listing(programs, n), near_cubes(n, n)
        assert got == near, "cubes lists what the cube test passes, " + first_difference(got, near)


def expected_of(listed, n):
    """The list of the numbers listed up to n."""
    return "".join(f"{i} " for i in listed if i <= n).encode()


# A cube costs a few cube roots: cubes checks its run with a handful of them
# (main.cpp's header says which), where trying the run's neighbourhood number
# by number takes one a number: some 600 for 512^3, and 5,000 for a cube near
# the top of the range.  FEW_ROOTS a cube, on the whole range, is few enough
# that one run near the top tried so shows, or a few smaller ones.
FEW_ROOTS = 6
CUBES_LISTED = sum(1 for lo, _ in RUNS if lo <= INT_MAX)


class TestRootCount:
    """A build whose cbrt counts its calls and reports the count on standard
    error, "cbrt calls: N"."""

    def test_full_range(self, programs):
        out = programs.run(b"2147483647\n")
        assert out.returncode == 0, f"status {out.returncode}, standard error {out.stderr!r}"
        assert out.stdout == expected(INT_MAX), EXACT + first_difference(
            out.stdout, expected(INT_MAX)
        )
        count = re.fullmatch(rb"cbrt calls: ([0-9]+)\r?\n", out.stderr)
        assert count, f"the counting cbrt reports its count, and cubes no more: {out.stderr!r}"
        roots = int(count[1])
        assert roots > 0, "the counting cbrt is the one that cubes calls"
        assert roots <= FEW_ROOTS * CUBES_LISTED, (
            f"cubes took {roots} cube roots for the {CUBES_LISTED} cubes up to {INT_MAX},"
            f" {roots / CUBES_LISTED:.1f} a cube: a cube costs a few ({FEW_ROOTS} at most),"
            " its run checked, not tried number by number"
        )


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


def shown(data):
    """A row's input as its test's id."""
    return repr(data)[2:-1] or "nothing"


def read_as(n):
    return "nothing listed" if n is None else f"the list for {n}"


# The seconds cubes may take to end once it has its number: it takes
# milliseconds, and well under a second under qemu or wine.
ENDLESS_WAIT = 30


class TestReading:
    @pytest.mark.parametrize("data, n", READING, ids=[shown(data) for data, _ in READING])
    def test_reading_rules(self, programs, data, n):
        got = ended_well(programs.run(data))
        assert got == (b"" if n is None else expected(n)), f"{data!r} reads as {read_as(n)}"

    @pytest.mark.parametrize(
        "data, on_windows, elsewhere", CTRL_Z, ids=[shown(c[0]) for c in CTRL_Z]
    )
    def test_ctrl_z(self, programs, windows, data, on_windows, elsewhere):
        n = on_windows if windows else elsewhere
        got = ended_well(programs.run(data))
        assert got == (b"" if n is None else expected(n)), f"{data!r} reads as {read_as(n)}"

    def test_endless_input(self, programs):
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

        with programs.started(stdin=subprocess.PIPE, bufsize=0) as (proc, finish):
            threading.Thread(target=write_on, args=(proc.stdin,), daemon=True).start()
            try:
                proc.wait(timeout=min(programs.timeout, ENDLESS_WAIT))
            except subprocess.TimeoutExpired:
                pytest.fail(
                    f"cubes reads no further than its number, and still ran after {ENDLESS_WAIT} s"
                )
            finally:
                out = finish()
        assert ended_well(out) == expected(27), "cubes lists for the number that starts its input"

    def test_utf16_file(self, programs):
        # Windows PowerShell 5.1's "1000 > bound.txt" writes UTF-16 with a
        # byte order mark: no number begins the file, so it reads as 0.
        with tempfile.TemporaryFile() as bound:
            bound.write("\ufeff1000\r\n".encode("utf-16-le"))
            bound.seek(0)
            out = programs.run(None, stdin=bound)
        assert ended_well(out) == b"0 ", "a file in UTF-16 begins with no number and reads as 0"


# The largest write that older Windows consoles take: they refuse a single
# write near 64 KiB, and take 32 KiB.
CONSOLE_WRITE = 32 * 1024


class TestWrites:
    def test_writes_that_old_consoles_take(self, programs):
        # Every build writes its list in writes of at most CONSOLE_WRITE
        # bytes.  strace shows the writes that reach the system, under an
        # emulator too: qemu and wine make the program's writes from the
        # thread that starts them, to the same file.
        strace = shutil.which("strace")
        if not strace:
            pytest.skip("no strace, which shows the writes")
        with tempfile.TemporaryDirectory() as folder:
            log, listed = os.path.join(folder, "writes"), os.path.join(folder, "list")
            # LeakSanitizer cannot run under ptrace; the sanitizer build's
            # leaks are checked by the other groups.
            with open(listed, "wb") as out:
                proc = subprocess.run(
                    [strace, "-y", "-e", "trace=write", "-o", log, *programs.command()],
                    input=b"2147483647",
                    stdout=out,
                    stderr=subprocess.PIPE,
                    timeout=300,
                    env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"),
                )
            # write(fd<path>, "bytes"..., size) = done
            call = rf'^write\([0-9]+<{re.escape(listed)}>, ".*"(?:\.\.\.)?, ([0-9]+)\) += ([0-9]+)$'
            with open(log) as f:
                writes = [(int(size), int(done)) for size, done in re.findall(call, f.read(), re.M)]
            with open(listed, "rb") as f:
                got = f.read()
        assert (
            proc.returncode == 0
        ), f"cubes under strace ended with {proc.returncode}: {proc.stderr!r}"
        assert got == expected(INT_MAX), "the list under strace is the full list"
        assert sum(done for _, done in writes) == len(got), "strace shows every write of the list"
        too_large = [size for size, _ in writes if size > CONSOLE_WRITE]
        assert not too_large, (
            f"cubes writes at most 32 KiB at a time, as older Windows consoles refuse a single"
            f" write near 64 KiB; it wrote {too_large[0]} bytes at once"
        )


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


def wait_until(ready, what):
    deadline = time.monotonic() + 60
    while not ready():
        assert time.monotonic() < deadline, f"{what}, within 60 s"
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

# Bounds for which cubes writes nothing or something: closing a stdout that
# nothing was written to is no error, even when it was never open; writing
# to it is one.
WRITTEN = [(b"-1", False), (b"", False), (b"0", True), (b"5", True), (b"2147483647", True)]


class TestStreamFailure:
    @pytest.fixture
    def failed(self, windows):
        """A check that a run failed as cubes says a failure: status 1,
        nothing on standard output and one line on standard error, what
        failed and the reason (the runtime's words for case), its end as
        the platform's text mode writes it."""

        def failed(out, what="write error", case=None, reason=None):
            if case:
                reason = REASONS[case][windows]
            words = re.escape(reason) if reason else r"[^\r\n]+"
            end = r"\r\n" if windows else r"\n"
            said = out.stderr.decode(errors="replace")
            assert (out.returncode, out.stdout) == (1, b""), (
                f"a failure ends cubes with status 1 and nothing written, and it ended with"
                f" status {out.returncode}, {len(out.stdout)} bytes written, saying {said!r}"
            )
            assert re.search(rf"\Acubes: {what}: {words}{end}\Z", said), (
                f"a failure is told in one line, 'cubes: {what}: {reason or '<reason>'}',"
                f" not {said!r}"
            )

        return failed

    @staticmethod
    def unreadable(programs):
        """cubes run on a directory as its input."""
        folder = os.open(os.sep, os.O_RDONLY)
        try:
            return programs.run(None, stdin=folder)
        finally:
            os.close(folder)

    @staticmethod
    def full(programs, n):
        """cubes run with n as its input and /dev/full as its output."""
        with open("/dev/full", "wb") as full:
            return programs.run(n, stdout=full)

    @staticmethod
    def reader_gone(programs):
        """cubes run on a pipe whose reader closed it before cubes writes."""
        read, write = os.pipe()
        os.close(read)
        with os.fdopen(write, "wb") as pipe:
            return programs.run(b"2147483647", stdout=pipe)

    def test_unreadable_input(self, programs, failed):
        # A directory opens but cannot be read; a closed descriptor fails too.
        failed(self.unreadable(programs), "read error", "a directory")
        closed = programs.run(None, preexec_fn=lambda: os.close(0))
        failed(closed, "read error", "a closed input")

    @pytest.mark.parametrize("n", [b"0", b"2147483647"], ids=shown)
    def test_full_device(self, programs, failed, n):
        if not os.path.exists("/dev/full"):
            pytest.skip("no /dev/full here")
        failed(self.full(programs, n), case="a full device")

    def test_texts_say_what_cubes_does(self, programs, windows):
        # check_texts.py: each message a tracked text quotes is one that
        # cubes printed here, its reason given as <reason> or as printed, so
        # that a text left quoting words the program no longer prints fails.
        # On Linux no write fails with a broken pipe, so a quote of that is
        # checked up to its reason, and whole on Windows.
        if not is_work_tree():
            pytest.skip(f"{ROOT} is not a work tree: which texts it tracks is unknown")
        printed = {
            "a directory": self.unreadable(programs),
            "a full device": self.full(programs, b"0"),
        }
        if windows:
            printed["a broken pipe"] = self.reader_gone(programs)
        forms = []
        for case, out in printed.items():
            line = out.stderr.decode().rstrip("\r\n")
            forms += [
                "--printed",
                line,
                "--printed",
                line.replace(REASONS[case][windows], "<reason>"),
            ]
        check = os.path.join(ROOT, "tests", "check_texts.py")
        loose = [] if windows else ["--any-reason"]
        done = subprocess.run(
            [sys.executable, check, ROOT, *forms, *loose], capture_output=True, text=True
        )
        assert done.returncode == 0, done.stdout + done.stderr

    @pytest.mark.parametrize("n, written", WRITTEN, ids=[shown(n) for n, _ in WRITTEN])
    def test_closed_stdout(self, programs, failed, n, written):
        out = programs.run(n, preexec_fn=lambda: os.close(1))
        if written:
            failed(out, case="a closed output")
        else:
            assert (out.returncode, out.stdout, out.stderr) == (
                0,
                b"",
                b"",
            ), "closing a stdout that nothing was written to is no error"

    @pytest.mark.unix
    def test_read_fails_after_the_number(self, programs, failed):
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
        wait_until(lambda: pending(slave) == 2, "the bytes reach the terminal")
        with programs.started(stdin=slave) as (proc, finish):
            wait_until(lambda: pending(slave) == 0, "cubes reads the bytes")
            wait_until(lambda: reading(proc.pid), "cubes waits to read more")
            os.close(master)
            os.close(slave)
            failed(finish(), "read error", reason="Input/output error")

    @pytest.mark.native
    @pytest.mark.parametrize("n", [b"0", b"2147483647"], ids=shown)
    def test_close_fails(self, programs, failed, n):
        # Every write has gone through and only closing stdout fails, as a
        # file system may report a failed write then; strace makes that
        # close fail.
        strace = shutil.which("strace")
        if not strace:
            pytest.skip("no strace, which makes the close fail")
        with tempfile.TemporaryDirectory() as folder:
            listed = os.path.join(folder, "list")
            probe = [strace, "-o", os.devnull, "-P", listed, "-e", "inject=close:error=EIO"]
            if quietly([*probe, "true"]).returncode != 0:
                pytest.skip("this strace cannot inject a failure")
            with open(listed, "wb") as out:
                # LeakSanitizer cannot run under ptrace (as in Writes).
                env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
                closed = programs.run(n, stdout=out, program=[*probe, programs.cubes], env=env)
        failed(closed, reason="Input/output error")

    @pytest.mark.unix
    def test_file_too_large(self, programs, failed):
        # The list for FILE_LIMIT_BOUND goes out in one write, which the
        # limit cuts short: the bytes up to the limit are written, and the
        # write of the rest fails.  SIGXFSZ ignored, as by the shell's "trap
        # '' XFSZ", the failure is cubes' to report.
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with tempfile.TemporaryFile() as out:
            cut = programs.run(FILE_LIMIT_BOUND, stdout=out, preexec_fn=limited)
            size = os.fstat(out.fileno()).st_size
        assert size == FILE_LIMIT, "the bytes up to a file size limit are written"
        failed(cut, reason="File too large")

    def test_reader_gone(self, programs, windows, failed):
        out = self.reader_gone(programs)
        if windows:
            # No SIGPIPE on Windows: the failed write is reported, in words a
            # user knows rather than the C runtime's EINVAL.
            failed(out, case="a broken pipe")
        else:
            assert (out.returncode, out.stderr) == (
                -signal.SIGPIPE,
                b"",
            ), "as for any filter, SIGPIPE ends cubes silently when its reader has gone"


# What Enter and Ctrl-D send at a terminal.
ENTER, CTRL_D = b"\n", b"\x04"


class TestTerminal:
    """cubes typed at on a pseudo-terminal in the mode a shell leaves it in,
    canonical and echoing: what the terminal shows, the echo and the list,
    is compared exactly."""

    @staticmethod
    def typed(programs, *keys):
        """What the terminal shows when each of keys is typed once cubes
        waits to read; cubes must end with status 0 and nothing on standard
        error."""
        master, slave = os.openpty()
        with programs.started(stdin=slave, stdout=slave) as (proc, finish):

            def waiting():
                assert proc.poll() is None, "cubes waits for the keys, and ended before them"
                return pending(slave) == 0 and reading(proc.pid)

            for key in keys:
                wait_until(waiting, "cubes waits to read")
                os.write(master, key)
            os.close(slave)
            seen = b""
            # The terminal's other end is gone once cubes has ended.
            with contextlib.suppress(OSError):
                while chunk := os.read(master, 65536):
                    seen += chunk
            os.close(master)
            ended_well(finish())
        return seen

    def test_a_number_and_enter(self, programs):
        # The line is echoed, its newline as the terminal shows one.
        seen = self.typed(programs, b"1000" + ENTER)
        assert seen == b"1000\r\n" + expected(1000), "the echoed line, then the list"

    def test_ctrl_d_before_any_number(self, programs):
        assert self.typed(programs, CTRL_D) == b"", "Ctrl-D alone lists nothing"

    def test_ctrl_d_after_digits(self, programs):
        # The first Ctrl-D hands the digits over and cubes waits for more;
        # the second ends the input.
        seen = self.typed(programs, b"27" + CTRL_D, CTRL_D)
        assert seen == b"27" + expected(27), "Ctrl-D twice after digits ends the input"


# The console's screen buffer, columns by rows, as console.cpp makes it.
CONSOLE = (80, 300)


def console_screen(echo, n):
    """What the console shows once echo is typed, Enter pressed and the list
    for n (None: no list) written: the list wraps at the last column and
    the top rows scroll away; a row shows no trailing blanks, and the blank
    rows at the bottom are left out."""
    columns, lines = CONSOLE
    listed = "" if n is None else expected(n).decode()
    rows = [echo] + [listed[i : i + columns] for i in range(0, len(listed), columns)]
    if listed and len(listed) % columns == 0:
        rows.append("")
    rows = [row.rstrip(" ") for row in rows[-lines:]]
    while rows and not rows[-1]:
        rows.pop()
    return "".join(f"{row}\n" for row in rows)


def report(echo, n, *more):
    """console.cpp's report of a cubes that waited with a blank screen and
    ended with status 0, showing echo and the list for n."""
    screen = console_screen(echo, n)
    waited = "waiting before the keys: yes\nscreen before the keys:\n"
    return f"{waited}screen after:\n{screen}status: 0\n" + "".join(more)


# The keys typed at a console (console.cpp), the echo they leave and the
# bound they read as, as README.md and README.txt tell them.
TYPED = [
    (["1000", "Enter"], "1000", 1000),
    (["Ctrl-Z", "Enter"], "^Z", None),
    (["27", "Ctrl-Z", "99", "Enter"], "27^Z99", 27),
    (["2147483647", "Enter"], "2147483647", INT_MAX),
]


class TestConsole:
    """cubes.exe on a Windows console, typed at: console.cpp makes the
    console, types the keys and reads the screen back.  wine's console needs
    an X display, and the group starts an X server of its own.  The wine
    server that the tests share runs its default desktop with no display
    (EmulatorSetup), so the console opens on a desktop of its own, a window
    on that X server."""

    @pytest.fixture(scope="class")
    def display(self):
        """The environment with DISPLAY set to an X server of the group's."""
        read, write = os.pipe()
        devnull = subprocess.DEVNULL
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
            pass_fds=[write],
            stdin=devnull,
            stdout=devnull,
            stderr=devnull,
        )
        os.close(write)
        try:
            with os.fdopen(read) as displayed:
                display = displayed.readline().strip()
            assert display, "Xvfb starts a display"
            yield dict(os.environ, DISPLAY=f":{display}")
        finally:
            xvfb.terminate()
            xvfb.wait(60)

    @pytest.fixture
    def typed(self, programs, display, pytestconfig):
        def typed(keys, *options):
            """What console.cpp reports of cubes.exe typed at."""
            exe = "Z:" + os.path.abspath(programs.cubes).replace("/", "\\")
            desktop = ["explorer", "/desktop=cubes,1024x768"]
            size = [str(k) for k in CONSOLE]
            console = pytestconfig.getoption("console")
            program = [*desktop, console, *options, *size, exe, *keys]
            return ended_well(programs.run(b"", program=program, env=display), "console").decode()

        return typed

    @pytest.mark.parametrize("keys, echo, n", TYPED, ids=[" ".join(keys) for keys, _, _ in TYPED])
    def test_typed(self, typed, keys, echo, n):
        assert typed(keys) == report(echo, n), f"typed {' '.join(keys)}, the console shows"

    def test_ctrl_c(self, typed):
        # Ctrl-C stops cubes, which lists nothing.  Its status is not
        # compared: Windows ends it with STATUS_CONTROL_C_EXIT, where wine's
        # console ends its read instead, and cubes ends with 0.
        got = typed(["27", "Ctrl-C"])
        status = re.search(r"^status: (\d+)\n", got, re.M)
        assert status, f"console.cpp reports cubes' status: {got}"
        shows = got.replace(status[0], "status: 0\n")
        assert shows == report("27", None), "Ctrl-C stops cubes, which lists nothing"

    def test_started_as_explorer_starts_it(self, typed):
        # A console of its own, which waits with no prompt and closes once
        # cubes has written the list.
        got = typed(["1000", "Enter"], "--new-console")
        assert got == report("1000", 1000, "window closed: yes\n"), "its own console, closed"
