# Shared part of the Linux cross toolchains (cmake/<triple>.cmake). The
# caller sets LINUX_CROSS_TRIPLE, LINUX_CROSS_PROCESSOR and
# LINUX_CROSS_EMULATOR (the qemu-user program, Debian package qemu-user).
# Binaries are linked statically, so qemu-user runs them without the
# target's loader and libraries; the tests are then built for the target
# and ctest runs them through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LINUX_CROSS_PROCESSOR})

find_program(LINUX_CROSS_CXX NAMES ${LINUX_CROSS_TRIPLE}-g++ REQUIRED)
find_program(LINUX_CROSS_CC NAMES ${LINUX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_CROSS_CXX})
if(LINUX_CROSS_CC)
  set(CMAKE_C_COMPILER ${LINUX_CROSS_CC})
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Libraries and headers from the target's tree only, tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(LINUX_CROSS_EMULATOR_PROGRAM NAMES ${LINUX_CROSS_EMULATOR})
if(LINUX_CROSS_EMULATOR_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_CROSS_EMULATOR_PROGRAM})
endif()
