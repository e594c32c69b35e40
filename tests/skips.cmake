# ctest's last step: why each test that skipped did, as the tests wrote it
# to SKIPS (harness.tell_skips).
if(EXISTS "${SKIPS}")
  file(READ "${SKIPS}" said)
  message("Why they skipped:\n${said}")
endif()
