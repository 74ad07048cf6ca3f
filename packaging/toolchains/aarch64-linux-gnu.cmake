# windmeter and windlog for arm64: a Raspberry Pi 3, 4, 5 or Zero 2 W on a
# 64-bit Raspberry Pi OS, or another Debian 12 board.
#   cmake -S . -B build-arm64 --toolchain packaging/toolchains/aarch64-linux-gnu.cmake
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_PROCESSOR aarch64)
set(CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
