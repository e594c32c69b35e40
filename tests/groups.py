"""How the test drivers run one group of tests, a TestCase class, as one
CTest test, and the programs under test through the emulator."""

import sys
import unittest


def run_group(module, group):
    """Runs the TestCase group of module; gives the exit status: 1 when a
    test failed, 77 (CTest's skip code here) when every test was skipped,
    else 0."""
    suite = unittest.defaultTestLoader.loadTestsFromName(group, sys.modules[module])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    return 77 if len(result.skipped) == result.testsRun else 0


def emulator_command(emulator):
    """The emulator's command line, given as CMake passes a list: its words
    separated by semicolons, or empty where there is none."""
    return [word for word in emulator.split(";") if word]
