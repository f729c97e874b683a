# Cross-builds a static smfcarve for aarch64 Linux with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-aarch64 (qemu-user):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-aarch64 && ctest --test-dir build-aarch64
set(LINUX_CROSS_TRIPLE aarch64-linux-gnu)
set(LINUX_CROSS_PROCESSOR aarch64)
set(LINUX_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
