"""The options that ctest passes to the tests (tests/CMakeLists.txt), each
block for the tests of one part of what is built."""

import os

# The top of the source tree, whose build folder is the README's build.
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pytest_addoption(parser):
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
