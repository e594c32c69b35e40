"""The options that ctest passes to the tests (tests/CMakeLists.txt), each
block for the tests of one part of what is built."""


def pytest_addoption(parser):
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
