"""The options that ctest passes to the tests (tests/CMakeLists.txt), each
block for the tests of one part of what is built."""


def pytest_addoption(parser):
    pass
