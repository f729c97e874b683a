# Cross-builds a static smfcarve for s390x Linux with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-s390x (qemu-user):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
#   cmake --build build-s390x && ctest --test-dir build-s390x
set(LINUX_CROSS_TRIPLE s390x-linux-gnu)
set(LINUX_CROSS_PROCESSOR s390x)
set(LINUX_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
