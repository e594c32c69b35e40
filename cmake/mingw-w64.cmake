# Cross-compiles the Windows console program with MinGW-w64, for 32-bit x86
# (CUBES_TRIPLET i686-w64-mingw32) or x86-64 (x86_64-w64-mingw32), and runs
# it, and the tests, under wine with a prefix of the build's own.
set(CUBES_TRIPLET "" CACHE STRING "The target, as MinGW-w64 names its compilers")
if(NOT CUBES_TRIPLET MATCHES "^(i686|x86_64)-w64-mingw32$")
  message(FATAL_ERROR "Set CUBES_TRIPLET to i686-w64-mingw32 or x86_64-w64-mingw32")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CUBES_TRIPLET)
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${CUBES_TRIPLET}")
set(CMAKE_CXX_COMPILER ${CUBES_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${CUBES_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CUBES_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# wine's environment: a prefix of the build's own, and wine's errors shown
# but not its notes of what it leaves undone (as Debian's wine does by
# default): a run that wine cannot start says why only in its errors.
set(CUBES_WINE_ENV WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=fixme-all)
# Debian's wine has no preloader, which would keep free the addresses that
# Windows fixes before anything else is mapped; with the addresses of a
# Linux process laid out at random, about one wine64 start in five thousand
# found one taken and ended with status 1 ("failed to map the shared user
# data: c0000018").  setarch -R lays them out the same way every time.
# Debian's wine runs a 64-bit program by starting wine64 in a second
# process, which strace (the Writes test) does not follow: wine64 runs it
# itself.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${CUBES_WINE_ENV} setarch -R /usr/lib/wine/wine64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${CUBES_WINE_ENV} setarch -R wine)
endif()
