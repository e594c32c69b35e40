# Cross-compiles for another Linux architecture with Debian's cross g++ and
# runs the programs under test with qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
#         -DCUBES_TRIPLET=aarch64-linux-gnu
# 32-bit x86 runs natively on an x86-64 host instead: qemu does not keep the
# x87 unit's precision control, which the tests set on purpose.  Everything
# is then linked statically, as there is no i386 loader on the host.
set(CUBES_TRIPLET "" CACHE STRING "The target, as Debian names its cross compilers")
if(NOT CUBES_TRIPLET)
  message(FATAL_ERROR "Set CUBES_TRIPLET, e.g. -DCUBES_TRIPLET=aarch64-linux-gnu")
endif()
# try_compile projects need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CUBES_TRIPLET)
string(REGEX MATCH "^[^-]+" arch "${CUBES_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
# The processor as uname -m names it there, which the .tar.gz's name says,
# where the triplet's name differs.
set(uname_arm armv7l)
set(uname_powerpc64le ppc64le)
if(uname_${arch})
  set(CMAKE_SYSTEM_PROCESSOR ${uname_${arch}})
else()
  set(CMAKE_SYSTEM_PROCESSOR ${arch})
endif()
# Debian's cross g++, unless another compiler is chosen; Clang is pointed at
# the target and finds the same sysroot.
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${CUBES_TRIPLET}-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${CUBES_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${CUBES_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# qemu's names for the architectures whose name differs from the triplet's.
set(qemu_i686 i386)
set(qemu_powerpc64le ppc64le)
if(arch MATCHES "^i.86$" AND CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
else()
  if(qemu_${arch})
    set(arch ${qemu_${arch}})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${arch} -L /usr/${CUBES_TRIPLET})
endif()
