# Cross-builds a static smfcarve for i686 Linux with Debian's
# g++-i686-linux-gnu; the tests run under qemu-i386 (qemu-user):
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#   cmake --build build-i686 && ctest --test-dir build-i686
set(LINUX_CROSS_TRIPLE i686-linux-gnu)
set(LINUX_CROSS_PROCESSOR i686)
set(LINUX_CROSS_EMULATOR qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
