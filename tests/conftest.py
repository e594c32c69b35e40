"""The options that ctest passes to the tests (tests/CMakeLists.txt), each
block for the tests of one part of what is built."""

import os

# The top of the source tree, whose build folder is the README's build.
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pytest_addoption(parser):
    # The packages' tests
    packages = parser.getgroup("packages", "the packages' and the install's tests")
    packages.addoption("--package-cpack", metavar="CPACK", help="the build's cpack")
    packages.addoption("--package-config", metavar="FILE", help="the build's CPackConfig.cmake")
    packages.addoption("--built-exe", metavar="FILE", help="the cubes.exe built")
    packages.addoption(
        "--package-unstripped", metavar="FILE", help="a cubes.exe built without the strip"
    )
    packages.addoption("--install-cmake", metavar="CMAKE", help="the cmake that installs")
    packages.addoption("--install-build", metavar="DIR", help="the build to install")
    packages.addoption("--version-windres", metavar="WINDRES", help="the toolchain's windres")
    packages.addoption("--version-shown", metavar="VERSION", help="the version the build shows")
    packages.addoption("--version-description", help="the program's description")
    packages.addoption("--version-bits", help="its bits, 32 or 64")
    # The .rpm's tests: the build's programs that run what it installs and
    # what the build made, and whether the build is a cross build.
    rpm = parser.getgroup("rpm", "the .rpm's tests (test_rpm.py)")
    rpm.addoption("--rpm-run-target", metavar="FILE", help="the build's run-target")
    rpm.addoption("--rpm-run-cubes", metavar="FILE", help="the build's run-cubes")
    rpm.addoption("--rpm-cross", action="store_true", help="the build is a cross build")
    # The release's tests
    parser.addoption("--release-man", help="the man page as the build made it")
    parser.addoption("--release-build", help="the README's build, whose program the tests ran")
    parser.addoption("--release-build-type", help="its build type, as CMake built it")
    # The same bytes
    parser.addoption("--same-build", help="the build folder whose packages are made again")
    parser.addoption("--same-program", help="its program")
    parser.addoption(
        "--same-define",
        action="append",
        default=[],
        help="a cache entry NAME=VALUE of that build, as the second build is configured",
    )
    # The texts' tests: the build whose program, man page and packaged
    # texts they run, and the programs they run them with.
    texts = parser.getgroup("texts", "the texts' tests (test_docs*.py, test_man.py)")
    texts.addoption(
        "--texts-build",
        metavar="DIR",
        default=os.path.join(TOP, "build"),
        help="the build folder, whose cubes and texts they run (default: the README's, build)",
    )
    texts.addoption("--texts-emulator", default="", help="what runs cmd: a ;-list, or empty")
    texts.addoption("--texts-groff", default="groff", help="groff, for the man page")
    texts.addoption("--texts-cpack", default="cpack", help="cpack, for the .tar.gz")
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
