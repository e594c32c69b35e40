"""The options that ctest passes to the tests (tests/CMakeLists.txt), each
block for the tests of one part of what is built."""


def pytest_addoption(parser):
    # The program's tests (test_cubes.py): the programs a build made, how
    # they are run, and what the faulty builds' cube test passes.
    group = parser.getgroup("cubes", "the program's tests (test_cubes.py)")
    group.addoption("--cubes", help="the program under test")
    group.addoption("--near-cubes", help="near_cubes, built as the program under test is")
    group.addoption(
        "--emulator", default="", help="what runs the programs, ';' between words (default: none)"
    )
    group.addoption("--windows", action="store_true", help="cubes is a Windows program")
    group.addoption(
        "--wineserver", default="", help="wine's server, ';' between words (default: none)"
    )
    group.addoption("--console", help="console.cpp's program, which types at cubes.exe")
    group.addoption("--faulty", action="store_true", help="cubes' cube test misbehaves on purpose")
    group.addoption(
        "--exact-list",
        action="store_true",
        help="with --faulty: the cube test still passes the exact list",
    )
    group.addoption(
        "--widths-out",
        type=int,
        default=0,
        help="with --faulty: how many run widths out of its run the farthest passing number"
        " lies (default: %(default)s)",
    )
    group.addoption(
        "--literal-bound",
        type=int,
        default=10**6,
        help="the bound up to which Literal tries every integer (default: %(default)s)",
    )
    group.addoption(
        "--run-timeout",
        type=float,
        default=300,
        help="seconds a run of a program may take (default: %(default)s)",
    )


def pytest_configure(config):
    # The program's tests: what a test needs that some builds have not, which
    # those builds leave out (-m "not MARK", tests/CMakeLists.txt).
    for mark in [
        "unix: needs a pseudo-terminal or a limit on a file's size, which Windows has not",
        "native: needs strace to make the program's own system call fail, as under no emulator",
    ]:
        config.addinivalue_line("markers", mark)
