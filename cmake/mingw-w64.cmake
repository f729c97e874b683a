# The part of the MinGW-w64 toolchain files that is the same for every
# Windows target; the including file sets CMAKE_SYSTEM_PROCESSOR and
# MINGW_TRIPLE. The posix thread model is used: in GCC 12 only it gives
# std::mutex and std::condition_variable, which the run's threads share
# state under. Its libwinpthread is linked into the .exe statically.
set(CMAKE_SYSTEM_NAME Windows)

find_program(MINGW_CXX NAMES ${MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(MINGW_CC NAMES ${MINGW_TRIPLE}-gcc-posix)
find_program(MINGW_RC NAMES ${MINGW_TRIPLE}-windres)
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
if(MINGW_CC)
  set(CMAKE_C_COMPILER ${MINGW_CC})
endif()
if(MINGW_RC)
  set(CMAKE_RC_COMPILER ${MINGW_RC})
endif()

# Look for libraries and headers only in the MinGW sysroot, tools on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CMake run cross-built helpers (none today) through Wine when present.
find_program(WINE_PROGRAM NAMES wine wine64)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
