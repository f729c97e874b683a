# Loaded through the CMAKE_TOOLCHAIN_FILE environment variable by .ci/run to
# configure the README's first command as on a machine without GoogleTest.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
