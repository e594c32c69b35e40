# ctest's first and last steps (CTestCustom.cmake): with CLEAR, the reasons
# of the last run's skips go; without, why each test that skipped did, as
# it wrote to SKIPS (harness.tell_skips).  A ctest that a test runs (ctest
# -N, to list a build's tests) takes these steps too, and must touch
# neither: it runs with the test's CUBES_TEST in its environment.
if(DEFINED ENV{CUBES_TEST})
  return()
endif()
if(CLEAR)
  file(REMOVE "${SKIPS}")
elseif(EXISTS "${SKIPS}")
  file(READ "${SKIPS}" said)
  message("Why they skipped:\n${said}")
endif()
